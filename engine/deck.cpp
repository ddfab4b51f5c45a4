#include "engine/deck.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "state/failure.h"
#include "state/folder.h"
#include "state/numbers.h"
#include "state/os.h"
#include "state/work_state.h"

std::string print_number(const Work_Value& v)
{
    if (v.is_text())
        return v.text();
    const double x = v.operand();
    std::string shown = show_number(x);
    if (shown.compare(0, 2, "0.") == 0)
        shown.erase(0, 1);
    else if (shown.compare(0, 3, "-0.") == 0)
        shown.erase(1, 1);
    return (x < 0 ? "" : " ") + shown + " ";
}

namespace {

// An integer or an angle of a card, plain as the evaluation's literal cards
// write them ("90", "180", "-1").
std::string plain(double x) { return show_number(x); }

std::string ground_card(Ground ground)
{
    switch (ground) {
    case Ground::perfect:
        return "GN 1,";
    case Ground::average:
        // Relative permittivity 13, conductivity 0.005 S/m, by the
        // Sommerfeld/Norton method, the engine's exact one for a real ground.
        return "GN 2,0,0,0,13,.005,";
    case Ground::free_space:
        break;
    }
    return "GN -1,";
}

} // namespace

std::string conductivity_text(double siemens_per_metre)
{
    // "." whatever the locale.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, siemens_per_metre, std::chars_format::scientific);
    std::string text(buffer, r.ptr);
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    int exponent = std::stoi(text.substr(e + 1));
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0')
            mantissa.pop_back();
        if (mantissa.back() == '.')
            mantissa.pop_back();
    }
    return mantissa + "E" + std::to_string(exponent);
}

std::string conductivity_cards(double siemens_per_metre)
{
    if (siemens_per_metre == 0)
        return {};
    const std::string value = conductivity_text(siemens_per_metre);
    return "LD 5,1,0,0," + value + ",\r\n" + "LD 5,2,0,0," + value + ",\r\n";
}

std::string deck_cards(const Deck_Texts& t, const Request& request)
{
    std::string frequencies = "FR 0," + plain(request.count) + ",0,0," + t.f + ",";
    if (request.count != 1)
        frequencies += print_number(Work_Value(request.step_mhz)) + ",";
    const Directions& d = request.directions;
    const std::string pattern = "RP 0," + plain(d.theta_count) + "," + plain(d.phi_count) + ",1000," +
                                plain(d.theta_start) + "," + plain(d.phi_start) + "," + plain(d.theta_step) + "," +
                                plain(d.phi_step) + ",0,1000,";

    std::string deck;
    deck += "CM 2 el beam\r\n";
    deck += "CE\r\n";
    deck += "GW 1,25,0," + t.l + "," + t.h + ",0," + t.minus_l + "," + t.h + "," + t.wire + ",\r\n";
    const std::string& parasitic_wire = t.parasitic_wire.empty() ? t.wire : t.parasitic_wire;
    deck += "GW 2,25," + t.s + "," + t.lp + "," + t.h + "," + t.s + "," + t.minus_lp + "," + t.h + "," + parasitic_wire +
            ",\r\n";
    deck += "GE 0,\r\n";
    deck += conductivity_cards(request.conductivity);
    deck += "PT -1,\r\n";
    deck += frequencies + "\r\n";
    deck += ground_card(request.ground) + "\r\n";
    deck += "EX 0,1,13,0,1.0,0.0,\r\n";
    deck += pattern + "\r\n";
    deck += "EN\r\n";
    return deck;
}

std::string deck_text(const Work_State& ws, const std::vector<std::string>& comments)
{
    Deck_Texts t;
    t.l = print_number(ws.l);
    t.lp = print_number(ws.lp);
    t.s = print_number(ws.s);
    t.h = print_number(ws.h);
    t.wire = print_number(ws.wire);
    t.minus_l = print_number(-ws.l);
    t.minus_lp = print_number(-ws.lp);
    t.f = print_number(ws.f);
    std::string deck = deck_cards(t, single_request(0));
    std::string lines;
    for (const std::string& c : comments)
        lines += c + "\r\n";
    deck.insert(deck.find("\r\n") + 2, lines);
    return deck;
}

namespace {

// nec2c reads at most this many characters of a card and fails on a longer
// one.
constexpr std::size_t longest_card = 133;

} // namespace

std::string deck_for(const Design& design, const Request& request)
{
    // Every number in full (15 digits) unless a wire card would then be
    // longer than the engine reads, as six solved lengths and a substitute's
    // radius in full make it: then to 12 significant digits, which no
    // element's length or radius tells apart (a picometre in ten metres).
    for (const int digits : {15, 12}) {
        const auto n = [&](double x) { return print_number(Work_Value(digits == 15 ? x : significant(x, digits))); };
        Deck_Texts t;
        t.l = n(design.de_half_length);
        t.lp = n(design.parasitic_half_length);
        t.s = n(design.spacing);
        t.h = n(design.height);
        t.wire = n(design.wire_radius);
        if (design.parasitic_radius)
            t.parasitic_wire = n(*design.parasitic_radius);
        t.minus_l = n(-design.de_half_length);
        t.minus_lp = n(-design.parasitic_half_length);
        t.f = n(request.start_mhz);
        const std::string deck = deck_cards(t, request);
        bool fits = true;
        for (std::size_t from = 0; from < deck.size();) {
            const std::size_t end = deck.find("\r\n", from);
            fits = fits && end - from <= longest_card;
            from = end + 2;
        }
        if (fits || digits == 12)
            return deck;
    }
    return {};
}

void write_text_file(const std::string& name, const std::string& content)
{
    const int error = os::write_file(name, content);
    if (error == 0)
        return;
    const std::string where = name.find('/') == std::string::npos ? " in the folder " + current_folder() : std::string();
    throw Failure("The file \"" + name + "\" could not be written" + where + ": " + std::strerror(error) +
                  ". Check that the folder exists, is writable and has free space.");
}
