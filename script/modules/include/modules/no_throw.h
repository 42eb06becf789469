// Native work inside a host function: a C++ exception must never unwind through the
// interpreter's frames, so it ends where the work was called.
#ifndef CORVANE_SCRIPT_MODULES_NO_THROW_H
#define CORVANE_SCRIPT_MODULES_NO_THROW_H

#include <type_traits>

// The result of operation, or fallback when it throws.
template <typename Operation>
std::invoke_result_t<Operation> without_exceptions(std::invoke_result_t<Operation> fallback,
                                                   Operation&& operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return fallback;
    }
}

#endif
