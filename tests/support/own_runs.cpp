#include "support/own_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/test_support.h"

std::string own_deck(const Design& d, double start_mhz, double step_mhz, int count, const std::string& ground,
                     const std::string& pattern)
{
    char text[4096];
    std::snprintf(text, sizeof text,
                  "CM own deck\nCE\n"
                  "GW 1,25,0,%.17g,%.17g,0,%.17g,%.17g,%.17g\n"
                  "GW 2,25,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n"
                  "GE 0\nFR 0,%d,0,0,%.17g,%.17g\n%s\nEX 0,1,13,0,1.0,0.0\n%s\nEN\n",
                  d.de_half_length, d.height, -d.de_half_length, d.height, d.wire_radius, d.spacing,
                  d.parasitic_half_length, d.height, d.spacing, -d.parasitic_half_length, d.height,
                  parasitic_radius_of(d),
                  count, start_mhz, step_mhz, ground.c_str(), pattern.c_str());
    return text;
}

std::vector<Own_Frequency> own_run(const std::string& deck)
{
    write_file("own.nec", deck);
    const std::string command = "PATH='" + system_path() + "' nec2c -iown.nec -oown.out > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    std::istringstream report(read_file("own.out"));
    std::vector<Own_Frequency> points;
    std::string line;
    double mhz = 0;
    bool in_pattern = false;
    while (std::getline(report, line)) {
        if (std::sscanf(line.c_str(), " FREQUENCY : %lf", &mhz) == 1) {
            in_pattern = false;
            continue;
        }
        if (line.find("ANTENNA INPUT PARAMETERS") != std::string::npos) {
            for (int skip = 0; skip < 3 && std::getline(report, line); ++skip) {
            }
            int tag = 0, seg = 0;
            double v[6];
            if (std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &tag, &seg, &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5]) == 8)
                points.push_back({mhz, v[4], v[5], {}});
            continue;
        }
        if (line.find("RADIATION PATTERNS") != std::string::npos) {
            for (int skip = 0; skip < 4 && std::getline(report, line); ++skip) {
            }
            in_pattern = true;
            continue;
        }
        Own_Gain g;
        double vertical = 0, horizontal = 0;
        if (in_pattern && !points.empty() &&
            std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &g.theta, &g.phi, &vertical, &horizontal, &g.total_db) ==
                5)
            points.back().gains.push_back(g);
        else
            in_pattern = false;
    }
    return points;
}

std::vector<bool> front_by_rule(const std::vector<std::array<double, 3>>& rows)
{
    const auto hundredths = [](double x) -> long {
        if (std::isinf(x))
            return x > 0 ? 1L << 40 : -(1L << 40);
        return std::lround(x * 100);
    };
    const auto same_height = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    std::vector<std::size_t> undominated;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& a = rows[i];
        bool dominated = std::isnan(a[1]) || std::isnan(a[2]);
        for (const auto& b : rows)
            if (!dominated && same_height(a[0], b[0]) && !std::isnan(b[1]) && !std::isnan(b[2])) {
                const long ga = hundredths(a[1]), fa = hundredths(a[2]), gb = hundredths(b[1]), fb = hundredths(b[2]);
                dominated = gb >= ga && fb >= fa && (gb > ga || fb > fa);
            }
        if (!dominated)
            undominated.push_back(i);
    }
    std::stable_sort(undominated.begin(), undominated.end(), [&](std::size_t a, std::size_t b) {
        if (hundredths(rows[a][1]) != hundredths(rows[b][1]))
            return hundredths(rows[a][1]) > hundredths(rows[b][1]);
        return hundredths(rows[a][2]) > hundredths(rows[b][2]);
    });
    std::vector<bool> front(rows.size(), false);
    for (std::size_t i : undominated) {
        // The last kept of its height.
        const std::size_t* last = nullptr;
        for (const std::size_t& j : undominated) {
            if (j == i)
                break;
            if (front[j] && same_height(rows[j][0], rows[i][0]))
                last = &j;
        }
        front[i] = !last || std::labs(hundredths(rows[i][1]) - hundredths(rows[*last][1])) > 1 ||
                   std::labs(hundredths(rows[i][2]) - hundredths(rows[*last][2])) > 1;
    }
    return front;
}
