#include "state/work_value.h"

#include <cmath>

#include "state/failure.h"
#include "state/numbers.h"

namespace {

const char* failure_message(Work_Failure_Kind kind)
{
    switch (kind) {
    case Work_Failure_Kind::type_mismatch:
        return "Type mismatch: a text that is not a number was used in a calculation. "
               "Check the input boxes for a value that is not a number.";
    case Work_Failure_Kind::division_by_zero:
        return "Division by zero: a calculation divided by zero. "
               "Check that the frequency is not 0 or empty.";
    case Work_Failure_Kind::overflow:
        return "Overflow: the result of a calculation is beyond the range of numbers. "
               "Check the input boxes for values that are far too large or too small.";
    }
    return "A calculation failed.";
}

Work_Value checked(double result)
{
    if (!std::isfinite(result))
        throw Work_Failure(Work_Failure_Kind::overflow);
    return result;
}

} // namespace

Work_Failure::Work_Failure(Work_Failure_Kind kind) : Failure(failure_message(kind)), kind_(kind) {}

double Work_Value::operand() const
{
    if (is_number())
        return number();
    if (is_empty())
        return 0.0;
    return strict_number(text());
}

std::string Work_Value::shown() const
{
    if (is_number())
        return show_number(number());
    if (is_text())
        return text();
    return {};
}

Work_Value operator+(const Work_Value& a, const Work_Value& b) { return checked(a.operand() + b.operand()); }
Work_Value operator-(const Work_Value& a, const Work_Value& b) { return checked(a.operand() - b.operand()); }
Work_Value operator*(const Work_Value& a, const Work_Value& b) { return checked(a.operand() * b.operand()); }

Work_Value operator/(const Work_Value& a, const Work_Value& b)
{
    const double dividend = a.operand();
    const double divisor = b.operand();
    if (divisor == 0.0)
        throw Work_Failure(Work_Failure_Kind::division_by_zero);
    return checked(dividend / divisor);
}

Work_Value operator-(const Work_Value& a) { return checked(-a.operand()); }
Work_Value pow(const Work_Value& base, const Work_Value& exponent)
{
    return checked(std::pow(base.operand(), exponent.operand()));
}
Work_Value abs(const Work_Value& a) { return checked(std::fabs(a.operand())); }

bool operator==(const Work_Value& a, const Work_Value& b)
{
    if (a.is_text() && b.is_text())
        return a.text() == b.text();
    return a.operand() == b.operand();
}

bool operator<(const Work_Value& a, const Work_Value& b)
{
    if (a.is_text() && b.is_text())
        return a.text() < b.text();
    return a.operand() < b.operand();
}
