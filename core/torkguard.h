#pragma once
// "Cannot happen" guards: a condition that only a wiring fault breaks (a
// state whose worker has no module, a module of the wrong type) is checked,
// logged as a warning with file and line, and the function returns instead
// of going on or crashing.
//
//   TORK_GUARD(m);              // in a void function
//   TORK_GUARD(m, false);       // returns false
#include <QtGlobal>

// Writes "guard failed: <condition> at <file>:<line>" to the warning log.
void torkGuardFailed(const char *condition, const char *file, int line);

#define TORK_GUARD(cond, ...)                                                                                          \
    do {                                                                                                               \
        if (Q_UNLIKELY(!(cond))) {                                                                                     \
            torkGuardFailed(#cond, __FILE__, __LINE__);                                                                \
            return __VA_ARGS__;                                                                                        \
        }                                                                                                              \
    } while (false)
