#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/touchstone.h"
#include "state/failure.h"
#include "support/test_support.h"

namespace {

using cd = std::complex<double>;

TEST(Touchstone, WrittenFileReadsBackToTheSameImpedances)
{
    const std::vector<Impedance_Point> points = {
        {14.0, {24.1, -40.7}}, {14.15, {33.934, 0.0031046}}, {14.35, {61.5, 38.2}}, {14.4, {50, 0}}, {14.5, {2, 900}}};
    for (double z0 : {50.0, 75.0}) {
        const std::string text = write_touchstone(points, z0, "Halvorn sweep\nno match");
        EXPECT_EQ(text.substr(0, text.find("# ")), "! Halvorn sweep\r\n! no match\r\n");
        const Touchstone read = read_touchstone(text);
        EXPECT_EQ(read.z0, z0);
        ASSERT_EQ(read.points.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_DOUBLE_EQ(read.points[i].mhz, points[i].mhz);
            const cd z = impedance_of(read.points[i].s11, read.z0);
            EXPECT_NEAR(std::abs(z - points[i].z), 0, 1e-8 * std::abs(points[i].z)) << points[i].mhz;
        }
    }
}

// Three files as analysers write them. 0.5 at 90 degrees against 50 ohms
// is 30 + j40 ohms, 0.2 at 0 degrees 75 ohms.
TEST(Touchstone, HandMadeFilesOfEachFormatAndUnitReadRight)
{
    const struct {
        const char* what;
        const char* text;
        double z0;
        std::vector<std::pair<double, cd>> expected;  // MHz, impedance
    } cases[] = {
        {"RI in Hz, tabs, comments and CR LF",
         "! VNA export\r\n# Hz S RI R 50\r\n!freq re im\r\n14000000\t0.2\t0\r\n  14100000   0 0.5 ! note\r\n",
         50,
         {{14.0, {75, 0}}, {14.1, {30, 40}}}},
        {"MA in MHz, lower case, blank lines",
         "# mhz s ma r 50\n\n14.0 0.5 90\n14.2 0.2 0.0\n14.3 0 0\n", 50, {{14.0, {30, 40}}, {14.2, {75, 0}}, {14.3, {50, 0}}}},
        {"DB in kHz, fields in another order, 75 ohms",
         "#KHZ DB R 75 S\n14000 -6.020599913 90\n14250 -13.97940009 0\n", 75,
         {{14.0, {45, 60}}, {14.25, {75 * 1.2 / 0.8, 0}}}},
        {"defaults: GHz, S, MA, R 50", "#\n0.0141 0.5 90\n", 50, {{14.1, {30, 40}}}},
        {"a frequency's numbers over two lines", "# MHZ S RI R 50\n14.1\n0 0.5\n14.2 0.2\n0\n", 50,
         {{14.1, {30, 40}}, {14.2, {75, 0}}}},
        {"Z normalised to R", "# MHZ Z RI R 50\n14.1 0.6 0.8\n", 50, {{14.1, {30, 40}}}},
        {"Y normalised to R", "# MHZ Y RI R 50\n14.1 0.5 0\n", 50, {{14.1, {100, 0}}}},
        {"only the first option line counts", "# MHZ S RI R 50\n# GHZ S MA R 75\n14.1 0 0.5\n", 50,
         {{14.1, {30, 40}}}},
        {"CR alone ends a line", "! old Mac export\r# MHZ S RI R 50\r14.0 0.2 0\r14.1 0 0.5\r", 50,
         {{14.0, {75, 0}}, {14.1, {30, 40}}}},
        {"a byte-order mark first", "\xEF\xBB\xBF# MHZ S RI R 50\r\n14.1 0 0.5\r\n", 50, {{14.1, {30, 40}}}},
        {"a byte-order mark before a comment, the line ends mixed", "\xEF\xBB\xBF! x\n# MHZ S RI R 50\r14.0\r\n0.2 0\n",
         50, {{14.0, {75, 0}}}},
    };
    for (const auto& c : cases) {
        const Touchstone t = read_touchstone(c.text);
        EXPECT_EQ(t.z0, c.z0) << c.what;
        ASSERT_EQ(t.points.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(t.points[i].mhz, c.expected[i].first, 1e-9) << c.what;
            const cd z = impedance_of(t.points[i].s11, t.z0);
            EXPECT_NEAR(std::abs(z - c.expected[i].second), 0, 1e-6) << c.what << " at " << c.expected[i].first;
        }
    }
}

TEST(Touchstone, MalformedFilesSayWhichLineAndWhat)
{
    const struct {
        const char* text;
        const char* expected;  // a piece of the message
    } cases[] = {
        {"# MHZ S RI R 50\n14.0 0.1 0.2\n14.1 0.1 abc\n", "in line 3, \"abc\" is not a number"},
        {"# MHZ S RI R 50\n14.0 0.1 0.2\n14.1 0.1\n", "in line 3, the frequency 14.1 has 1 of its 2 values"},
        {"14.0 0.1 0.2\n# MHZ S RI R 50\n", "in line 1, data come before the option line"},
        {"# MHZ S RI R 50\n14.1 0.1 0.2\n14.0 0.1 0.2\n", "in line 3, the frequency 14 is not above the one before"},
        {"# MHZ S RI R 50\n14.1 0.1 0.2\n14.1 0.1 0.2\n", "in line 3, the frequency 14.1 is not above"},
        {"# GHZ S RI R 50\n1 .1 .2 .3 .4 .5 .6 .7 .8\n", "in line 2, there are 9 numbers for one frequency"},
        {"! a\n# MHZ S XY R 50\n", "in line 2, the option line's field \"XY\" is not known"},
        {"# MHZ S RI R\n14 0 0\n", "in line 1, the option line's R is not followed by a reference resistance"},
        {"# MHZ S RI R -50\n14 0 0\n", "in line 1, the option line's R is not followed"},
        {"# MHZ H RI R 50\n", "in line 1, the file holds H parameters"},
        {"[Version] 2.0\n# MHZ S RI R 50\n", "in line 1, the keyword \"[Version]\" belongs to Touchstone 2.0"},
        {"# MHZ S MA R 50\n14 -0.5 10\n", "in line 2, the magnitude -0.5 is below 0"},
        {"# MHZ Z RI R 50\n14 -1 0\n", "in line 2, the values -1 and 0 give no reflection coefficient"},
        {"# MHZ S RI R 50\n-14 0 0\n", "in line 2, the frequency -14 is not a frequency of 0 or above"},
        {"# MHZ S RI R 50\n14 inf 0\n", "in line 2, \"inf\" is not a number"},
        {"# MHZ S RI R 50\n14 1e999 0\n", "in line 2, \"1e999\" is not a number"},
        {"# MHZ S RI R 50\n14 0,1 0\n", "in line 2, \"0,1\" is not a number"},
        {"# MHZ S RI R 50\n! nothing\n", "holds no measured points"},
        // Lines counted alike whatever ends them.
        {"# MHZ S RI R 50\r14.0 0.1 0.2\r14.1 0.1 abc\r", "in line 3, \"abc\" is not a number"},
        {"# MHZ S RI R 50\r\n\r\n14.1 0.1 abc\r\n", "in line 3, \"abc\" is not a number"},
        {"\xEF\xBB\xBF" "14.0 0.1 0.2\n", "in line 1, data come before the option line"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF# MHZ S RI R 50\n", "in line 1, data come before"},  // one mark, not two
        {"", "holds no measured points"},
    };
    for (const auto& c : cases) {
        const std::string message = failure_of([&] { read_touchstone(c.text, "\"x.s1p\""); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << "\n" << message;
        EXPECT_NE(message.find("\"x.s1p\""), std::string::npos) << message;
    }
}

TEST(Touchstone, FilesOnDiskAndOnesThatCannotBeRead)
{
    Temp_Folder folder;
    write_file("m.s1p", "# MHZ S RI R 50\n14.1 0 0.5\n");
    const Touchstone t = read_touchstone_file(folder.path() + "/m.s1p");
    ASSERT_EQ(t.points.size(), 1u);
    EXPECT_NEAR(std::abs(impedance_of(t.points[0].s11, 50) - cd(30, 40)), 0, 1e-9);
    EXPECT_NE(failure_of([&] { read_touchstone_file(folder.path() + "/none.s1p"); }).find("could not be opened"),
              std::string::npos);
    write_file("bad.s1p", "# MHZ S RI R 50\n14.1 0 x\n");
    EXPECT_NE(failure_of([&] { read_touchstone_file("bad.s1p"); }).find("\"bad.s1p\" cannot be read: in line 2"),
              std::string::npos);
    // An open reads as an infinite impedance, not a failure.
    EXPECT_TRUE(std::isinf(impedance_of(cd(1, 0), 50).real()));
}

// What is no regular file is refused before it is opened: a named pipe
// would hold the reading until something writes into it, a device may
// never end. The read runs on a thread of its own here, so that a reader
// that waits is a failure of this test rather than a hang of the suite.
TEST(Touchstone, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    Temp_Folder folder;
    ASSERT_EQ(::mkfifo("pipe.s1p", 0644), 0);
    std::filesystem::create_directory("folder.s1p");
    std::filesystem::create_symlink("/dev/zero", "zero.s1p");
    const struct {
        const char* name;
        const char* said;
    } cases[] = {
        {"pipe.s1p", "is a named pipe, not a regular file, so it was not read"},
        {"folder.s1p", "is a folder, not a regular file"},
        {"zero.s1p", "is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        auto read = std::async(std::launch::async, [&] { return failure_of([&] { read_touchstone_file(c.name); }); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the read waits";
            // Let it go: a writer opens the pipe and closes it again.
            const int fd = ::open("pipe.s1p", O_WRONLY);
            if (fd >= 0)
                ::close(fd);
        }
        const std::string message = read.get();
        EXPECT_NE(message.find(c.said), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_TRUE(std::filesystem::is_fifo("pipe.s1p"));
}

// A stop ends a read of a large file.
TEST(Touchstone, AStopEndsTheRead)
{
    Temp_Folder folder;
    write_file("m.s1p", "# MHZ S RI R 50\n14.1 0 0.5\n");
    Run_Context stopped;
    stopped.stop();
    EXPECT_THROW(read_touchstone_file("m.s1p", stopped), Stopped);
}

// The figures line names a file wholly outside the sweep's range and the
// points no passive antenna gives.
TEST(Touchstone, MeasuredNotesSayWhatTheDrawingCannot)
{
    const Touchstone inside = read_touchstone("# MHZ S RI R 50\n14.0 0.2 0\n14.2 0 0.5\n14.5 0 0.5\n");
    EXPECT_TRUE(measured_notes(inside, 14.0, 14.35).empty());
    EXPECT_TRUE(measured_notes(inside, 14.3, 14.6).empty());  // partly inside
    EXPECT_TRUE(measured_notes(Touchstone{}, 14.0, 14.35).empty());

    const Touchstone forty = read_touchstone("# MHZ S RI R 50\n7.0 0.2 0\n7.3 0 0.5\n");
    const std::vector<std::string> outside = measured_notes(forty, 14.0, 14.35);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0], "Measured: none of its 2 points lies within the sweep's 14.000 MHz to 14.350 MHz (the "
                          "file runs from 7.000 MHz to 7.300 MHz), so none is drawn against it");

    const Touchstone active = read_touchstone("# MHZ S MA R 50\n14.0 1.25 10\n14.1 0.5 0\n14.2 1.1 0\n");
    const std::vector<std::string> above = measured_notes(active, 14.0, 14.35);
    ASSERT_EQ(above.size(), 1u);
    EXPECT_NE(above[0].find("Measured: 2 of its 3 points have |S11| above 1 (up to 1.250)"), std::string::npos)
        << above[0];
    const Touchstone one = read_touchstone("# MHZ S MA R 50\n7.0 1.5 0\n");
    const std::vector<std::string> both = measured_notes(one, 14.0, 14.35);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[1].find("1 of its 1 point has |S11| above 1"), std::string::npos) << both[1];
}

} // namespace
