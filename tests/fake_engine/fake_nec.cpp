// A stand-in for nec2++ in tests: it does what the file "fake.cfg" in its
// working folder says (or the file FAKE_NEC_CONFIG names, for a run in a
// folder the test cannot reach), so a test can script the engine's
// behaviour and its figures. A run appends its process id to the file
// FAKE_NEC_PIDS names, if set, so a test can tell that it is gone. Every run appends "begin L LP S" (the deck's half lengths and
// spacing) to "engine.log" when it starts, and "end" when it ends by itself.
//
//   copy FILE              write FILE as the report and end
//   slow FILE CUT MS       write the first CUT bytes of FILE, pause MS
//                          milliseconds, write the rest and end
//   late FILE MS           pause MS milliseconds, then as copy
//   linger FILE MS         as copy, then pause MS milliseconds before ending
//   none STATUS TEXT...    say TEXT on the error output, end with STATUS,
//                          write no report
//   cut FILE BYTES         write the first BYTES of FILE as the report and
//                          end with status 0, as on a full disk
//   said FILE STATUS       say the bytes of FILE on the error output, end
//                          with STATUS, write no report
//   broken FILE STATUS     write FILE as the report and end with STATUS
//   signal N               write nothing and end by the signal N
//   hang                   write nothing and never end
//   real MS                pause MS milliseconds, then become Debian's
//                          nec2c on the same deck: a slow real engine
//   nec2c HOW              run nec2c on the deck, changed as HOW says: "raise"
//                          multiplies the FR card's frequency by 1.25,
//                          "flat" sets its step to 0; "double" runs the
//                          deck as it is and prints the first pattern row
//                          twice, the first time with a total gain of 99.99;
//                          any other HOW runs the deck as it is
//   model KEY=VALUE...     write a report whose figures are functions of the
//                          deck's lengths (see Model); fail_at=N makes run N
//                          end without a report

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

// The design in a deck laid out as Halvorn writes it.
struct Design {
    double l = 0, lp = 0, s = 0;
};

Design read_design(const std::string& deck)
{
    std::vector<std::vector<std::string>> fields;
    std::istringstream lines(deck);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("GW", 0) != 0)
            continue;
        std::vector<std::string> f;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, ','))
            f.push_back(part);
        fields.push_back(f);
    }
    Design d;
    if (fields.size() >= 2 && fields[0].size() >= 4 && fields[1].size() >= 4) {
        d.l = std::atof(fields[0][3].c_str());
        d.s = std::atof(fields[1][2].c_str());
        d.lp = std::atof(fields[1][3].c_str());
    }
    return d;
}

// reactance = xc + xk (l - x0), but exactly 0 for zlo <= l < zhi;
// fgain = g0 + g1 lp - gk (lp - p0)^2; rgain = r0 + rk (lp - p0)^2.
struct Model {
    double xc = 0, xk = 100, x0 = 5, zlo = 0, zhi = 0;
    double g0 = 6, g1 = 0, gk = 0, p0 = 5.3;
    double r0 = -5, rk = 0;
    long fail_at = 0;
    long late = 0;  // milliseconds before the report is written
};

Model read_model(std::istream& config)
{
    Model m;
    std::string pair;
    while (config >> pair) {
        const auto eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        const double value = std::atof(pair.substr(eq + 1).c_str());
        for (auto [name, field] : {std::pair{"xc", &m.xc}, {"xk", &m.xk}, {"x0", &m.x0}, {"zlo", &m.zlo}, {"zhi", &m.zhi},
                                   {"g0", &m.g0}, {"g1", &m.g1}, {"gk", &m.gk}, {"p0", &m.p0},
                                   {"r0", &m.r0}, {"rk", &m.rk}})
            if (key == name)
                *field = value;
        if (key == "fail_at")
            m.fail_at = static_cast<long>(value);
        if (key == "late")
            m.late = static_cast<long>(value);
    }
    return m;
}

std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// A report with the lines Halvorn reads, in nec2++'s columns.
std::string model_report(const Model& m, const Design& d)
{
    double react = m.xc + m.xk * (d.l - m.x0);
    if (d.l >= m.zlo && d.l < m.zhi)
        react = 0;
    const double off = d.lp - m.p0;
    const double fgain = m.g0 + m.g1 * d.lp - m.gk * off * off;
    const double rgain = m.r0 + m.rk * off * off;
    std::string r = "                        --------- ANTENNA INPUT PARAMETERS ---------\n";
    r += "  TAG   SEG       VOLTAGE (VOLTS)         CURRENT (AMPS)         IMPEDANCE (OHMS)\n";
    r += "  NO.   NO.     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY    REAL\n";
    // Resistance in characters 61 to 72, reactance in 73 to 85.
    r += "    1    13  1.0000E+00  0.0000E+00  2.9750E-02 -1.2829E-04 " + format("%12.4E", 33.6) +
         format("%13.6E", react) + "\n\n";
    r += " ---- ANGLES -----     ----- POWER GAINS -----\n";
    r += "   90.00      0.00   -999.99    -4.89" + format("%9.4f", rgain) + "      0.0000\n";
    r += "   90.00    180.00   -999.99     6.29" + format("%9.4f", fgain) + "      0.0000\n";
    r += "\n  TOTAL RUN TIME: 0 msec";
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    std::string output;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "-o")
            output = argv[i + 1];
    const Design design = read_design(read_file("i.txt"));
    write_out("engine.log", "begin " + format("%.17g", design.l) + " " + format("%.17g", design.lp) + " " +
                                format("%.17g", design.s) + "\n",
              true);
    const auto done = [] {
        write_out("engine.log", "end\n", true);
        return 0;
    };

    if (const char* pids = std::getenv("FAKE_NEC_PIDS"); pids != nullptr && *pids != '\0')
        write_out(pids, std::to_string(getpid()) + "\n", true);

    const char* named = std::getenv("FAKE_NEC_CONFIG");
    std::istringstream config(read_file(named != nullptr && *named != '\0' ? named : "fake.cfg"));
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
    if (mode == "model") {
        const Model model = read_model(config);
        long runs = 0;
        std::istringstream log(read_file("engine.log"));
        for (std::string line; std::getline(log, line);)
            runs += line.rfind("begin", 0) == 0;
        if (runs == model.fail_at) {
            std::cerr << "scripted failure of run " << runs << "\n";
            return 1;
        }
        sleep_ms(model.late);
        write_out(output, model_report(model, design));
        return done();
    }
    if (mode == "cut") {
        std::string file;
        std::size_t bytes = 0;
        config >> file >> bytes;
        write_out(output, read_file(file).substr(0, bytes));
        return done();
    }
    if (mode == "said") {
        std::string file;
        int status = 1;
        config >> file >> status;
        std::cerr << read_file(file);
        return status;
    }
    if (mode == "real") {
        long ms = 0;
        config >> ms;
        sleep_ms(ms);
        // The same process, so that a stop ends it as it would the engine.
        const std::string out = "-o" + output;
        execlp("nec2c", "nec2c", "-ii.txt", out.c_str(), static_cast<char*>(nullptr));
        std::cerr << "fake nec2++: nec2c could not be started\n";
        return 127;
    }
    if (mode == "nec2c") {
        std::string how;
        config >> how;
        std::string deck = read_file("i.txt");
        const auto fr = deck.find("FR ");
        if (fr != std::string::npos && how != "double") {
            const auto end = deck.find('\r', fr);
            std::vector<std::string> f;
            std::istringstream parts(deck.substr(fr, end - fr));
            for (std::string part; std::getline(parts, part, ',');)
                f.push_back(part);
            if (how == "raise")
                f[4] = format("%.17g", 1.25 * std::atof(f[4].c_str()));
            if (how == "flat" && f.size() > 5)
                f[5] = "0";
            std::string card;
            for (const std::string& part : f)
                card += part + ",";
            deck.replace(fr, end - fr, card);
        }
        write_out("changed.txt", deck);
        if (std::system("nec2c -ichanged.txt -onec2c.txt >/dev/null 2>&1") != 0)
            return 1;
        std::string report = read_file("nec2c.txt");
        if (how == "double") {
            const auto title = report.find("---- ANGLES -----");
            const auto row = report.find('\n', report.find("DEGREES", title)) + 1;
            std::string first = report.substr(row, report.find('\n', row) + 1 - row);
            first.replace(37, 9, "    99.99");
            report.insert(row, first);
        }
        write_out(output, report);
        return done();
    }
    if (mode == "broken") {
        std::string file;
        int status = 1;
        config >> file >> status;
        write_out(output, read_file(file));
        return status;
    }
    if (mode == "signal") {
        int signal = 0;
        config >> signal;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 1;
    }
    if (mode == "hang") {
        for (;;)
            sleep_ms(1000);
    }
    std::cerr << "fake nec2++: no or unknown fake.cfg\n";
    return 2;
}
