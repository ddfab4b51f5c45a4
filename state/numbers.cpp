#include "state/numbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "state/failure.h"
#include "state/work_value.h"

// Every conversion here goes through <charconv>, which ignores the C locale:
// a German desktop must not turn "5.048" into 5 or write "5,048" into a deck.

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The pieces of a decimal number already checked for its form.
struct Decimal {
    bool negative = false;
    std::string digits;  // mantissa digits, the point left out
    long point = 0;      // how many of the digits stand before the point
    long exponent = 0;   // clamped decimal exponent
};

enum class Conversion { ok, out_of_range };

// Converts a checked decimal to a double, telling too large from too small.
Conversion to_double(const Decimal& d, double& out)
{
    const auto first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        out = d.negative ? -0.0 : 0.0;
        return Conversion::ok;
    }
    // Scientific form of the significant digits: 0.ddd x 10^magnitude.
    const long magnitude = d.point - static_cast<long>(first) + d.exponent;
    if (magnitude > 400) {
        out = d.negative ? -DBL_MAX : DBL_MAX;
        return Conversion::out_of_range;
    }
    if (magnitude < -400) {
        out = d.negative ? -0.0 : 0.0;
        return Conversion::ok;
    }
    std::string text = "0.";
    text.append(d.digits, first, std::string::npos);
    text += 'e';
    text += std::to_string(magnitude);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (magnitude > 0) {
            out = d.negative ? -DBL_MAX : DBL_MAX;
            return Conversion::out_of_range;
        }
        value = 0.0;
    }
    out = d.negative ? -value : value;
    return Conversion::ok;
}

// Reads an exponent's digits, clamped far beyond any double's range.
long clamped_exponent(std::string_view digits, bool negative)
{
    long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 100000000L) {
            value = 100000000L;
            break;
        }
    }
    return negative ? -value : value;
}

// Scans the mantissa "[sign]digits[.digits]" from position i.
std::size_t scan_mantissa(std::string_view s, std::size_t i, Decimal& d, bool& any_digit)
{
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        d.negative = s[i] == '-';
        ++i;
    }
    bool seen_point = false;
    any_digit = false;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i])) {
            d.digits += s[i];
            if (!seen_point)
                ++d.point;
            any_digit = true;
        } else if (s[i] == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    return i;
}

// Scans an exponent "letter[sign]digits" at position i; returns i unchanged
// when none stands there.
std::size_t scan_exponent(std::string_view s, std::size_t i, std::string_view letters, Decimal& d)
{
    if (i >= s.size() || letters.find(s[i]) == std::string_view::npos)
        return i;
    std::size_t j = i + 1;
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
        negative = s[j] == '-';
        ++j;
    }
    const std::size_t start = j;
    while (j < s.size() && is_digit(s[j]))
        ++j;
    if (j == start)
        return i;
    d.exponent = clamped_exponent(s.substr(start, j - start), negative);
    return j;
}

std::optional<double> strict_parse(std::string_view text, bool& out_of_range)
{
    out_of_range = false;
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return std::nullopt;
    const auto end = text.find_last_not_of(' ');
    const std::string_view s = text.substr(begin, end - begin + 1);
    Decimal d;
    bool any_digit = false;
    std::size_t i = scan_mantissa(s, 0, d, any_digit);
    if (!any_digit)
        return std::nullopt;
    i = scan_exponent(s, i, "Ee", d);
    if (i != s.size())
        return std::nullopt;
    double value = 0.0;
    if (to_double(d, value) == Conversion::out_of_range) {
        out_of_range = true;
        return std::nullopt;
    }
    return value;
}

// Adds one unit in the last place to a string of decimal digits and a point.
std::string round_up(std::string s)
{
    for (std::size_t i = s.size(); i-- > 0;) {
        if (s[i] == '.')
            continue;
        if (s[i] != '9') {
            ++s[i];
            return s;
        }
        s[i] = '0';
    }
    return "1" + s;
}

// The magnitude m with exactly `places` decimals, halves away from zero.
std::string fixed_magnitude(double m, int places)
{
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, m, std::chars_format::fixed, places + 1);
    std::string longer(buffer, r.ptr);
    double back = 0.0;
    std::from_chars(longer.data(), longer.data() + longer.size(), back);
    if (longer.back() == '5' && back == m) {
        // A half (as near as a double can tell): <charconv> would round it to
        // even; the patterns round it away from zero.
        longer.pop_back();
        if (longer.back() == '.')
            longer.pop_back();
        return round_up(longer);
    }
    r = std::to_chars(buffer, buffer + sizeof buffer, m, std::chars_format::fixed, places);
    return std::string(buffer, r.ptr);
}

// What read_number looks at: the text without its blanks, tabs and line feeds.
std::string without_blanks(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n')
            s += c;
    return s;
}

} // namespace

double read_number(std::string_view text)
{
    const std::string s = without_blanks(text);
    Decimal d;
    bool any_digit = false;
    std::size_t i = scan_mantissa(s, 0, d, any_digit);
    if (!any_digit)
        return 0.0;
    scan_exponent(s, i, "EeDd", d);
    double value = 0.0;
    to_double(d, value);
    return value;
}

bool reads_whole(std::string_view text)
{
    const std::string s = without_blanks(text);
    Decimal d;
    bool any_digit = false;
    const std::size_t i = scan_mantissa(s, 0, d, any_digit);
    return any_digit && scan_exponent(s, i, "EeDd", d) == s.size();
}

std::string show_number(double x)
{
    if (x == 0.0)
        return "0";
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        x = x < 0 ? -DBL_MAX : DBL_MAX;
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific, 14);
    const std::string_view sci(buffer, r.ptr - buffer);  // d.ddddddddddddddde[+-]xx
    const auto e_pos = sci.find('e');
    std::string digits;
    digits += sci[0];
    digits.append(sci.substr(2, e_pos - 2));
    int exponent = 0;
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    digits.erase(digits.find_last_not_of('0') + 1);

    std::string out = x < 0 ? "-" : "";
    if (exponent >= -4 && exponent <= 14) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto integer_digits = static_cast<std::size_t>(exponent + 1);
            if (digits.size() <= integer_digits) {
                out += digits;
                out.append(integer_digits - digits.size(), '0');
            } else {
                out.append(digits, 0, integer_digits);
                out += '.';
                out.append(digits, integer_digits, std::string::npos);
            }
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += exponent < 0 ? '-' : '+';
    const std::string magnitude = std::to_string(std::abs(exponent));
    if (magnitude.size() < 2)
        out += '0';
    out += magnitude;
    return out;
}

std::string fixed_number(double value, int places)
{
    places = std::clamp(places, 0, 100);
    if (std::isfinite(value) && std::fabs(value) >= 1e21)
        return show_number(value);
    // Room for a sign, 21 integer digits, the point and 100 decimals.
    char buffer[128];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    if (r.ec != std::errc())
        return show_number(value);  // never the buffer's bytes
    return std::string(buffer, r.ptr);
}

std::string trimmed_fixed(double value, int places)
{
    std::string text = fixed_number(value, places);
    if (text.find('.') != std::string::npos && text.find('E') == std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

double significant(double x, int digits)
{
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, std::clamp(digits, 1, 17) - 1).ptr;
    double rounded = x;
    std::from_chars(buffer, end, rounded);
    return rounded;
}

std::string shortest_number(double x)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
    return std::string(buffer, end);
}

bool positive_finite(double x) { return std::isfinite(x) && x > 0; }

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string format_number(const Work_Value& value, std::string_view pattern)
{
    double x = 0.0;
    if (value.is_empty())
        return {};
    if (value.is_number()) {
        x = value.number();
    } else {
        const auto converted = try_strict_number(value.text());
        if (!converted)
            return value.text();
        x = *converted;
    }
    const auto point = pattern.find('.');
    const bool zero_before_point = point != std::string_view::npos && point > 0 && pattern[point - 1] == '0';
    const int places = point == std::string_view::npos
        ? 0
        : static_cast<int>(std::count(pattern.begin() + static_cast<long>(point), pattern.end(), '0'));

    const std::string fixed = fixed_magnitude(std::fabs(x), places);
    const auto dot = fixed.find('.');
    std::string integer = fixed.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : fixed.substr(dot + 1);
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (integer.empty() && zero_before_point)
        integer.assign(1, '0');

    std::string out = x < 0 ? "-" : "";
    out += integer;
    out += '.';
    out += fraction;
    return out;
}

std::optional<double> try_strict_number(std::string_view text)
{
    bool out_of_range = false;
    return strict_parse(text, out_of_range);
}

double strict_number(std::string_view text)
{
    bool out_of_range = false;
    const auto value = strict_parse(text, out_of_range);
    if (!value)
        throw Work_Failure(out_of_range ? Work_Failure_Kind::overflow : Work_Failure_Kind::type_mismatch);
    return *value;
}
