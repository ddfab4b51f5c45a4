#pragma once

#include <string>
#include <variant>

// The type of every working variable: empty until first assigned, a number
// or a text. Assignment keeps the kind; arithmetic always gives a number.
class Work_Value {
public:
    Work_Value() = default;
    Work_Value(double number) : v_(number) {}
    Work_Value(int number) : v_(static_cast<double>(number)) {}
    Work_Value(std::string text) : v_(std::move(text)) {}
    Work_Value(const char* text) : v_(std::string(text)) {}

    bool is_empty() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_number() const { return std::holds_alternative<double>(v_); }
    bool is_text() const { return std::holds_alternative<std::string>(v_); }

    // The held number; only for a value that is_number().
    double number() const { return std::get<double>(v_); }
    // The held text; only for a value that is_text().
    const std::string& text() const { return std::get<std::string>(v_); }

    // The value as an arithmetic operand: empty counts as 0, a text is
    // converted with strict_number and fails as a type mismatch.
    double operand() const;

    // The text a box receives when it is set from this value.
    std::string shown() const;

private:
    std::variant<std::monostate, double, std::string> v_;
};

Work_Value operator+(const Work_Value& a, const Work_Value& b);
Work_Value operator-(const Work_Value& a, const Work_Value& b);
Work_Value operator*(const Work_Value& a, const Work_Value& b);
Work_Value operator/(const Work_Value& a, const Work_Value& b);
Work_Value operator-(const Work_Value& a);
Work_Value pow(const Work_Value& base, const Work_Value& exponent);
Work_Value abs(const Work_Value& a);

// Comparisons: numeric between numbers (empty counts as 0), character by
// character between two texts. A text against a number is compared as the
// number the text stands for.
bool operator==(const Work_Value& a, const Work_Value& b);
bool operator<(const Work_Value& a, const Work_Value& b);
inline bool operator!=(const Work_Value& a, const Work_Value& b) { return !(a == b); }
inline bool operator>(const Work_Value& a, const Work_Value& b) { return b < a; }
inline bool operator<=(const Work_Value& a, const Work_Value& b) { return a < b || a == b; }
inline bool operator>=(const Work_Value& a, const Work_Value& b) { return b <= a; }
