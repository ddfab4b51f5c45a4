#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "engine/deck.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/work_value.h"

namespace {

struct Shown {
    double value;
    const char* text;
};

TEST(ShowNumber, GivesTheTextOfABox)
{
    const Shown cases[] = {
        {0.2, "0.2"},           {3, "3"},
        {-12.5, "-12.5"},       {0.1 + 0.2, "0.3"},
        {100.0 / 3, "33.3333333333333"}, {0.0001, "0.0001"},
        {0.00001, "1E-05"},     {1.5e20, "1.5E+20"},
        {0, "0"},               {-0.0, "0"},
        {10.600706713780918, "10.6007067137809"},
        {33.613, "33.613"},     {0.14494, "0.14494"},
        {-4.89, "-4.89"},       {1e14, "100000000000000"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E+15"},        {-1.25e-7, "-1.25E-07"},
        {1e100, "1E+100"},      {123456789012345678.0, "1.23456789012346E+17"},
        {0.000123456789012345678, "0.000123456789012346"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show_number(c.value), c.text) << c.value;
}

// The one fixed-decimals writer of the core: every value gives its digits,
// whatever its size, never the bytes of a buffer too small for it.
TEST(FixedNumber, WritesEveryValueWithItsDecimals)
{
    const struct {
        double value;
        int places;
        const char* text;
    } cases[] = {
        {14.15, 3, "14.150"},
        {-0.004, 2, "-0.00"},
        {2.5, 0, "2"},  // to_chars, as %.0f, rounds a tie to even
        {1e20, 2, "100000000000000000000.00"},
        {-999999999999999999999.0, 1, "-1E+21"},
        {1e300, 3, "1E+300"},
        {-1e100, 1, "-1E+100"},
        {DBL_MAX, 2, "1.79769313486232E+308"},
        {1.5, 200, "1.5000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {1.5, -3, "2"},
        {HUGE_VAL, 2, "inf"},
        {-HUGE_VAL, 0, "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixed_number(c.value, c.places), c.text) << c.value << " to " << c.places;
}

// The decimals' ending zeros dropped, and nothing else: never the zeros of
// an exponent.
TEST(TrimmedFixed, DropsTheZerosThatEndTheDecimals)
{
    const struct {
        double value;
        int places;
        const char* text;
    } cases[] = {
        {22.225, 3, "22.225"}, {25.4, 3, "25.4"},     {12, 3, "12"},         {-0.04, 1, "-0"},
        {100, 0, "100"},       {1.5e30, 3, "1.5E+30"}, {-1e100, 1, "-1E+100"}, {HUGE_VAL, 2, "inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmed_fixed(c.value, c.places), c.text) << c.value << " to " << c.places;
}

struct Formatted {
    Work_Value value;
    const char* pattern;
    const char* text;
};

TEST(FormatNumber, FollowsItsPatterns)
{
    const char* patterns[] = {"###.000", "###.0000", "##.00000", "##0.000"};
    struct Row {
        Work_Value value;
        const char* texts[4];
    };
    const Row rows[] = {
        {0.5, {".500", ".5000", ".50000", "0.500"}},
        {0.001, {".001", ".0010", ".00100", "0.001"}},
        {5.0476325, {"5.048", "5.0476", "5.04763", "5.048"}},
        {-5.0476325, {"-5.048", "-5.0476", "-5.04763", "-5.048"}},
        {14.15, {"14.150", "14.1500", "14.15000", "14.150"}},
        {1234.56789, {"1234.568", "1234.5679", "1234.56789", "1234.568"}},
        {Work_Value("5.048"), {"5.048", "5.0480", "5.04800", "5.048"}},
        {Work_Value("abc"), {"abc", "abc", "abc", "abc"}},
    };
    for (const auto& row : rows)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(format_number(row.value, patterns[i]), row.texts[i]) << row.value.shown() << " " << patterns[i];
}

TEST(FormatNumber, RoundsHalvesAwayFromZeroAndKeepsEveryIntegerDigit)
{
    const Formatted cases[] = {
        {0.0005, "###.000", ".001"},
        {-0.0005, "###.000", "-.001"},
        {2.5, "###.0000", "2.5000"},
        {0.12345, "###.0000", ".1235"},
        {0.9999, "###.000", "1.000"},
        {99.9995, "##0.000", "100.000"},
        {0.1254999, "###.00", ".13"},
        {Work_Value(" 2e2 "), "###.000", "200.000"},
        {1e20, "###.000", "100000000000000000000.000"},
        {0, "###.000", ".000"},
        {0, "##0.000", "0.000"},
        {Work_Value("3m"), "###.000", "3m"},
        {Work_Value(""), "###.000", ""},
        {Work_Value(), "###.000", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_number(c.value, c.pattern), c.text) << c.value.shown() << " " << c.pattern;
    EXPECT_EQ(format_number(DBL_MAX, "###.000").size(), 309u + 4u);
}

struct Read {
    const char* text;
    double value;
};

TEST(ReadNumber, ReadsALeadingNumberAndNeverFails)
{
    const Read cases[] = {
        {" 1 2.5", 12.5},  {" 1 2.5e1x", 125},  {"1D2", 100},     {"1d-2", 0.01},
        {"-.5", -0.5},     {"+7", 7},           {"e5", 0},        {"", 0},
        {"abc", 0},        {"-", 0},            {".", 0},         {"2,5", 2},
        {"1.2.3", 1.2},    {"1e", 1},           {"1e+", 1},       {"14.15 MHz", 14.15},
        {"\t3\n", 3},      {"   3.3613E+01", 33.613}, {"1.4494E-01", 0.14494},
        {"    -4.89 ", -4.89}, {"5.", 5},        {"0x10", 0},      {"1e-400", 0},
        {"1e99999999999999999999", DBL_MAX},     {"-1e400", -DBL_MAX},
        {"0.000000000000000000000000000001e30", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(StrictNumber, ConvertsAWholeTextOrFails)
{
    const Read good[] = {{" 3 ", 3}, {".5", 0.5}, {"14.", 14}, {"2e2", 200}, {"-2E-2", -0.02}, {"+1", 1}};
    for (const auto& c : good)
        EXPECT_EQ(strict_number(c.text), c.value) << '"' << c.text << '"';

    for (const char* bad : {"3m", "", " ", ".", "1e", "1D2", "1 2", "--1", "\t3", "e5", "1.2.3"}) {
        try {
            strict_number(bad);
            ADD_FAILURE() << '"' << bad << "\" was accepted";
        } catch (const Work_Failure& failure) {
            EXPECT_EQ(failure.kind(), Work_Failure_Kind::type_mismatch) << bad;
        }
    }
    try {
        strict_number("1e400");
        ADD_FAILURE() << "1e400 was accepted";
    } catch (const Work_Failure& failure) {
        EXPECT_EQ(failure.kind(), Work_Failure_Kind::overflow);
    }
}

TEST(PrintNumber, RendersDeckValues)
{
    const struct {
        Work_Value value;
        const char* text;
    } cases[] = {
        {2.668, " 2.668 "},  {-2.668, "-2.668 "}, {0.001, " .001 "}, {-0.5, "-.5 "},
        {0, " 0 "},          {10.600706713780918, " 10.6007067137809 "}, {0.00001, " 1E-05 "},
        {-0.00001, "-1E-05 "}, {Work_Value("5.0480"), "5.0480"}, {Work_Value(""), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(print_number(c.value), c.text) << c.value.shown();
}

// A desktop with a decimal comma must read and write the same figures.
TEST(Numbers, IgnoreTheUsersLocale)
{
    QTemporaryDir locales;
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        const std::string make = "localedef -i de_DE -f UTF-8 '" + locales.path().toStdString() +
                                 "/de_DE.UTF-8' >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (Debian package locales) is needed for this test";
        ::setenv("LOCPATH", locales.path().toLocal8Bit().constData(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(read_number("5.048"), 5.048);
    EXPECT_EQ(read_number("2,5"), 2);
    EXPECT_EQ(strict_number("14.15"), 14.15);
    EXPECT_EQ(show_number(10.600706713780918), "10.6007067137809");
    EXPECT_EQ(format_number(5.0476325, "###.0000"), "5.0476");
    EXPECT_EQ(print_number(-0.5), "-.5 ");

    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

} // namespace
