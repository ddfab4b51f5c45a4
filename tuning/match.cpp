#include "tuning/match.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "state/failure.h"
#include "state/numbers.h"

namespace {

constexpr double pi = 3.14159265358979323846;
const Impedance j(0, 1);

double omega(double mhz) { return 2 * pi * mhz * 1e6; }

// Two impedances side by side; a short on either side shorts both.
Impedance parallel(Impedance a, Impedance b)
{
    if (a == 0.0 || b == 0.0)
        return 0;
    return 1.0 / (1.0 / a + 1.0 / b);
}

// A shunt part across z; a part that is none is an open.
Impedance across(Impedance z, const Lumped_Part& part, double mhz)
{
    if (part.kind == Lumped_Part::Kind::none)
        return z;
    return parallel(z, j * part.reactance(mhz));
}

Impedance in_series(Impedance z, const Lumped_Part& part, double mhz)
{
    if (part.kind == Lumped_Part::Kind::none)
        return z;
    return z + j * part.reactance(mhz);
}

void check_load(Impedance z, double z0, double mhz)
{
    if (!positive_finite(z0))
        throw Failure("The reference impedance Z0 is " + fixed_number(z0, 3) + " ohms; it must be above 0.");
    if (!positive_finite(mhz))
        throw Failure("The design frequency is " + fixed_number(mhz, 3) + " MHz; it must be above 0.");
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag()) || !(z.real() > 0))
        throw Failure("The feed impedance " + fixed_number(z.real(), 3) + (z.imag() < 0 ? " - j" : " + j") +
                      fixed_number(std::fabs(z.imag()), 3) +
                      " ohms has no resistance above 0, so no lossless network can match it. "
                      "Check the design with Run once.");
}

} // namespace

std::string impedance_words(Impedance z)
{
    return fixed_number(z.real(), 2) + (z.imag() < 0 ? " - j" : " + j") + fixed_number(std::fabs(z.imag()), 2) +
           " ohms";
}

double Lumped_Part::reactance(double mhz) const
{
    switch (kind) {
    case Kind::inductor:
        return omega(mhz) * value * 1e-9;
    case Kind::capacitor:
        return -1 / (omega(mhz) * value * 1e-12);
    case Kind::none:
        break;
    }
    return 0;
}

Lumped_Part part_for_reactance(double x, double mhz)
{
    Lumped_Part part;
    if (x == 0 || !std::isfinite(x))
        return part;
    if (x > 0) {
        part.kind = Lumped_Part::Kind::inductor;
        part.value = x / omega(mhz) * 1e9;
    } else {
        part.kind = Lumped_Part::Kind::capacitor;
        part.value = 1 / (omega(mhz) * -x) * 1e12;
    }
    return part;
}

std::string match_name(const Match& match)
{
    switch (match.index()) {
    case 1:
        return "hairpin";
    case 2:
        return "quarter-wave";
    case 3:
        return "L-network";
    }
    return "none";
}

Impedance through_match(const Match& match, Impedance z, double mhz)
{
    if (const auto* h = std::get_if<Hairpin>(&match)) {
        Lumped_Part l{Lumped_Part::Kind::inductor, h->inductance_nh};
        return h->inductance_nh > 0 ? across(z, l, mhz) : Impedance(0);
    }
    if (const auto* q = std::get_if<Quarter_Wave>(&match)) {
        // The lossless line's input impedance, in sines and cosines so that
        // a quarter wave exactly (tan infinite) needs no special case.
        const double theta = pi / 2 * mhz / q->design_mhz;
        const double c = std::cos(theta), s = std::sin(theta);
        const Impedance den = q->zt * c + j * z * s;
        if (den == 0.0)
            return Impedance(INFINITY, 0);
        return q->zt * (z * c + j * q->zt * s) / den;
    }
    if (const auto* l = std::get_if<L_Network>(&match)) {
        if (l->layout == L_Network::Layout::series_at_load)
            return across(in_series(z, l->series, mhz), l->shunt, mhz);
        return in_series(across(z, l->shunt, mhz), l->series, mhz);
    }
    return z;
}

double swr_of(Impedance z, double z0) { return swr(z.real(), z.imag(), z0); }

std::vector<Sweep_Point> points_through_match(const std::vector<Sweep_Point>& points, const Match& match,
                                              double z0)
{
    std::vector<Sweep_Point> matched = points;
    for (Sweep_Point& p : matched) {
        const Impedance z = through_match(match, Impedance(p.resistance, p.reactance), p.frequency);
        p.resistance = z.real();
        p.reactance = z.imag();
        p.swr = swr_of(z, z0);
    }
    return matched;
}

void add_matched_column(Table& table, const std::vector<Sweep_Point>& matched)
{
    table.columns.push_back({"matched_swr", "", Column::Decimals::fixed, 3, 99});
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        table.rows[i].push_back(i < matched.size() ? matched[i].swr : NAN);
}

double swr_through(const Match& match, double resistance, double reactance, double mhz, double z0)
{
    return swr_of(through_match(match, Impedance(resistance, reactance), mhz), z0);
}

Sweep_Figures figures_through_match(const std::vector<Sweep_Point>& points, const Match& match, double z0)
{
    return sweep_figures(points_through_match(points, match, z0));
}

void check_match(const Match& match)
{
    const auto fail = [](const std::string& what) { throw Failure("The match cannot be used: " + what); };
    if (const auto* h = std::get_if<Hairpin>(&match)) {
        if (!positive_finite(h->inductance_nh))
            fail("its inductance is " + fixed_number(h->inductance_nh, 1) + " nH; it must be above 0.");
    } else if (const auto* q = std::get_if<Quarter_Wave>(&match)) {
        if (!positive_finite(q->zt))
            fail("the quarter-wave line's impedance is " + fixed_number(q->zt, 1) + " ohms; it must be above 0.");
        if (!positive_finite(q->vf) || q->vf > 1)
            fail("the quarter-wave line's velocity factor is " + fixed_number(q->vf, 2) +
                 "; it must be above 0 and at most 1.");
        if (!positive_finite(q->design_mhz))
            fail("the quarter-wave line's design frequency is " + fixed_number(q->design_mhz, 3) +
                 " MHz; it must be above 0.");
    } else if (const auto* l = std::get_if<L_Network>(&match)) {
        for (const Lumped_Part* p : {&l->series, &l->shunt})
            if (p->kind != Lumped_Part::Kind::none && !positive_finite(p->value))
                fail("a part's value is " + fixed_number(p->value, 1) + "; it must be above 0.");
    }
}

Match_Choice read_match_choice(std::string_view text)
{
    std::string t(text);
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto unknown = [&] {
        return Failure("The match \"" + std::string(text) +
                       "\" is not known: give none, hairpin, l-network, or quarter-wave:ZT[:VF] with the line's "
                       "impedance in ohms and its velocity factor (e.g. quarter-wave:37.5:0.66).");
    };
    Match_Choice choice;
    if (t == "none")
        return choice;
    if (t == "hairpin") {
        choice.kind = Match_Choice::Kind::hairpin;
        return choice;
    }
    if (t == "l-network") {
        choice.kind = Match_Choice::Kind::l_network;
        return choice;
    }
    const std::string prefix = "quarter-wave:";
    if (t.compare(0, prefix.size(), prefix) != 0)
        throw unknown();
    const std::string rest = t.substr(prefix.size());
    const std::size_t colon = rest.find(':');
    const std::optional<double> zt = try_strict_number(rest.substr(0, colon));
    const std::optional<double> vf =
        colon == std::string::npos ? std::optional<double>(1.0) : try_strict_number(rest.substr(colon + 1));
    if (!zt || !vf)
        throw unknown();
    choice.kind = Match_Choice::Kind::quarter_wave;
    choice.zt = *zt;
    choice.vf = *vf;
    check_match(Quarter_Wave{choice.zt, choice.vf, 1});
    return choice;
}

double hairpin_target_reactance(double resistance, double z0)
{
    if (!positive_finite(z0))
        throw Failure("The reference impedance Z0 is " + fixed_number(z0, 3) + " ohms; it must be above 0.");
    if (!(resistance > 0) || !std::isfinite(resistance))
        throw Failure("The feed resistance is " + fixed_number(resistance, 3) +
                      " ohms; a hairpin needs a resistance above 0. Check the design with Run once.");
    if (resistance >= z0)
        throw Failure("The feed resistance is " + fixed_number(resistance, 2) + " ohms, not below Z0 (" + fixed_number(z0, 2) +
                      " ohms): a hairpin across the feed can only raise a resistance that is below Z0. "
                      "Use a quarter-wave line or an L-network for this design.");
    return -std::sqrt(resistance * (z0 - resistance));
}

Hairpin hairpin_for(Impedance z, double mhz)
{
    if (!positive_finite(mhz))
        throw Failure("The design frequency is " + fixed_number(mhz, 3) + " MHz; it must be above 0.");
    if (!(z.real() > 0) || !(z.imag() < 0) || !std::isfinite(std::norm(z)))
        throw Failure("A hairpin needs a capacitive feed impedance (R above 0, X below 0); it is " +
                      fixed_number(z.real(), 3) + (z.imag() < 0 ? " - j" : " + j") + fixed_number(std::fabs(z.imag()), 3) +
                      " ohms. Tune the hairpin match first.");
    // The shunt reactance that cancels the load's susceptance -X / |z|^2.
    const double x_l = std::norm(z) / -z.imag();
    return Hairpin{x_l / omega(mhz) * 1e9};
}

Hairpin_Line hairpin_line(const Hairpin& hairpin, double mhz, double conductor_diameter, double spacing,
                          double vf)
{
    if (!positive_finite(hairpin.inductance_nh) || !positive_finite(mhz) || !positive_finite(conductor_diameter) ||
        !positive_finite(spacing) || !positive_finite(vf))
        throw Failure("The hairpin's inductance, frequency, conductor diameter, spacing and velocity factor "
                      "must all be above 0.");
    if (!(spacing > conductor_diameter))
        throw Failure("The hairpin's conductors are " + fixed_number(conductor_diameter * 1000, 1) +
                      " mm thick at a centre spacing of " + fixed_number(spacing * 1000, 1) +
                      " mm: the spacing must be more than the diameter.");
    Hairpin_Line line;
    line.line_impedance = two_wire_scale * std::acosh(spacing / conductor_diameter);
    const double x_l = Lumped_Part{Lumped_Part::Kind::inductor, hairpin.inductance_nh}.reactance(mhz);
    const double beta_l = std::atan(x_l / line.line_impedance);
    line.electrical_degrees = beta_l * 180 / pi;
    line.length = beta_l / (2 * pi) * vf * speed_of_light / (mhz * 1e6);
    return line;
}

double quarter_wave_length(const Quarter_Wave& q) { return q.vf * speed_of_light / (q.design_mhz * 1e6) / 4; }

Quarter_Wave quarter_wave_for(double resistance, double z0, double design_mhz, double vf)
{
    check_load(Impedance(resistance, 0), z0, design_mhz);
    return Quarter_Wave{std::sqrt(resistance * z0), vf, design_mhz};
}

L_Network l_network_for(Impedance z, double z0, double mhz)
{
    check_load(z, z0, mhz);
    const double r = z.real(), x = z.imag();
    L_Network best;
    bool have = false;
    int best_rank = -1;
    for (double sign : {1.0, -1.0}) {
        L_Network n;
        double series_x = 0, shunt_x = INFINITY;
        if (r <= z0) {
            // In series first, to the reactance x1 at which the conductance
            // is 1/z0; the shunt part cancels the susceptance left.
            n.layout = L_Network::Layout::series_at_load;
            const double x1 = sign * std::sqrt(r * (z0 - r));
            series_x = x1 - x;
            const double b1 = -x1 / (r * z0);
            shunt_x = b1 == 0 ? INFINITY : 1 / b1;
        } else {
            // Across first, to the susceptance b1 at which the resistance is
            // z0; the series part cancels the reactance left.
            n.layout = L_Network::Layout::shunt_at_load;
            const Impedance y = 1.0 / z;
            const double g = y.real(), b = y.imag();
            const double b1 = sign * std::sqrt(std::max(0.0, g / z0 - g * g));
            const double shunt_b = b1 - b;
            shunt_x = shunt_b == 0 ? INFINITY : -1 / shunt_b;
            series_x = b1 * z0 / g;
        }
        n.series = part_for_reactance(series_x, mhz);
        n.shunt = part_for_reactance(shunt_x, mhz);
        // A low pass (series inductor, shunt capacitor) first, then any
        // series inductor.
        const bool series_l = n.series.kind != Lumped_Part::Kind::capacitor;
        const bool shunt_c = n.shunt.kind != Lumped_Part::Kind::inductor;
        const int rank = (series_l ? 2 : 0) + (shunt_c ? 1 : 0);
        if (!have || rank > best_rank) {
            best = n;
            best_rank = rank;
            have = true;
        }
    }
    return best;
}
