// A stand-in for nec2++ in tests: it does what the file "fake.cfg" in its
// working folder says, so a test can script the engine's behaviour and its
// figures. Every run appends "begin" to "engine.log" when it starts and
// "end" when it ends by itself.
//
//   copy FILE              write FILE as the report and end
//   slow FILE CUT MS       write the first CUT bytes of FILE, pause MS
//                          milliseconds, write the rest and end
//   late FILE MS           pause MS milliseconds, then as copy
//   linger FILE MS         as copy, then pause MS milliseconds before ending
//   none STATUS TEXT...    say TEXT on the error output, end with STATUS,
//                          write no report
//   hang                   write nothing and never end

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_out(const std::string& name, const std::string& text, bool append = false)
{
    std::ofstream out(name, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

int main(int argc, char** argv)
{
    std::string output;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "-o")
            output = argv[i + 1];
    write_out("engine.log", "begin\n", true);
    const auto done = [] {
        write_out("engine.log", "end\n", true);
        return 0;
    };

    std::istringstream config(read_file("fake.cfg"));
    std::string mode;
    config >> mode;
    if (mode == "copy" || mode == "late" || mode == "linger") {
        std::string file;
        long ms = 0;
        config >> file >> ms;
        if (mode == "late")
            sleep_ms(ms);
        write_out(output, read_file(file));
        if (mode == "linger")
            sleep_ms(ms);
        return done();
    }
    if (mode == "slow") {
        std::string file;
        std::size_t cut = 0;
        long ms = 0;
        config >> file >> cut >> ms;
        const std::string report = read_file(file);
        {
            std::ofstream out(output, std::ios::binary);
            out << report.substr(0, cut);
            out.flush();
            sleep_ms(ms);
            out << report.substr(cut);
        }
        return done();
    }
    if (mode == "none") {
        int status = 1;
        config >> status;
        std::string said;
        std::getline(config, said);
        std::cerr << said << "\n";
        return status;
    }
    if (mode == "hang") {
        for (;;)
            sleep_ms(1000);
    }
    std::cerr << "fake nec2++: no or unknown fake.cfg\n";
    return 2;
}
