#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "state/failure.h"
#include "state/work_value.h"

namespace {

Work_Failure_Kind failure_of(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Work_Failure& failure) {
        EXPECT_FALSE(std::string(failure.what()).empty());
        return failure.kind();
    }
    ADD_FAILURE() << "no failure";
    return Work_Failure_Kind::overflow;
}

TEST(WorkValue, KeepsTheKindItWasGiven)
{
    Work_Value v;
    EXPECT_TRUE(v.is_empty());
    EXPECT_EQ(v.shown(), "");
    v = Work_Value("5.048");
    EXPECT_TRUE(v.is_text());
    EXPECT_EQ(v.shown(), "5.048");
    v = Work_Value(2.61);
    EXPECT_TRUE(v.is_number());
    EXPECT_EQ(v.shown(), "2.61");
}

TEST(WorkValue, ArithmeticConvertsTextsAndCountsEmptyAsZero)
{
    const Work_Value five("5.0480");
    EXPECT_TRUE((five + 1).is_number());
    EXPECT_EQ((five * 2).number(), 10.096);
    EXPECT_EQ((-five).number(), -5.048);
    EXPECT_EQ((Work_Value(" 3 ") - Work_Value("1")).number(), 2);
    EXPECT_EQ((Work_Value() + 2).number(), 2);
    EXPECT_EQ((Work_Value(300) / Work_Value("14.15")).number(), 300 / 14.15);
    EXPECT_EQ(pow(Work_Value(1.1), 0.5).number(), std::pow(1.1, 0.5));
    EXPECT_EQ(abs(Work_Value(-2.2)).number(), 2.2);
}

TEST(WorkValue, ArithmeticFailsInThreeWays)
{
    EXPECT_EQ(failure_of([] { (void)(Work_Value("abc") + 1); }), Work_Failure_Kind::type_mismatch);
    EXPECT_EQ(failure_of([] { (void)(Work_Value("") * 1); }), Work_Failure_Kind::type_mismatch);
    EXPECT_EQ(failure_of([] { (void)(-Work_Value("14.15 MHz")); }), Work_Failure_Kind::type_mismatch);
    EXPECT_EQ(failure_of([] { (void)(Work_Value(300) / Work_Value()); }), Work_Failure_Kind::division_by_zero);
    EXPECT_EQ(failure_of([] { (void)(Work_Value(300) / Work_Value("0")); }), Work_Failure_Kind::division_by_zero);
    EXPECT_EQ(failure_of([] { (void)(Work_Value(0) / Work_Value(0)); }), Work_Failure_Kind::division_by_zero);
    EXPECT_EQ(failure_of([] { (void)(Work_Value(DBL_MAX) * 2); }), Work_Failure_Kind::overflow);
    EXPECT_EQ(failure_of([] { (void)(Work_Value(1e300) / Work_Value(1e-300)); }), Work_Failure_Kind::overflow);
}

TEST(WorkValue, ComparesNumbersByValueAndTextsByCharacters)
{
    EXPECT_TRUE(Work_Value(1) == Work_Value(1.0));
    EXPECT_TRUE(Work_Value() == Work_Value(0));
    EXPECT_TRUE(Work_Value(-0.5) < Work_Value());
    EXPECT_TRUE(Work_Value(1.0000116) > Work_Value(1.00001));
    EXPECT_FALSE(Work_Value(0) > Work_Value(0));
    EXPECT_TRUE(Work_Value("GW") == Work_Value("GW"));
    EXPECT_FALSE(Work_Value("5.0") == Work_Value("5.00"));
}

} // namespace
