// Errors of the program: every failure is an exception carrying the exact
// message the user sees in the error box (the box adds a full stop).
// Internal invariants raise EAssertionFailed, "Assertion failure" unless the
// check names a message of its own.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// No graphical display could be opened: the program cannot show anything and
// reports this on standard error instead of in the error box, which needs a
// display too.
class ENoDisplay : public Exception {
public:
    explicit ENoDisplay(const std::string& message) : Exception(message) {}
};

class EAssertionFailed : public Exception {
public:
    explicit EAssertionFailed(const std::string& message = "Assertion failure") : Exception(message) {}
};

// Raises EAssertionFailed with `message` when `condition` is false.
inline void Assert(bool condition, const char* message = "Assertion failure")
{
    if (!condition)
        throw EAssertionFailed(message);
}

} // namespace platform
