#pragma once

#include <stdexcept>
#include <string>

// A failure that ends the command it happens in. Its message is written for
// the user: what failed and, where there is one, what to do about it.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The three ways arithmetic on working values can fail.
enum class Work_Failure_Kind { type_mismatch, division_by_zero, overflow };

class Work_Failure : public Failure {
public:
    explicit Work_Failure(Work_Failure_Kind kind);
    Work_Failure_Kind kind() const { return kind_; }

private:
    Work_Failure_Kind kind_;
};
