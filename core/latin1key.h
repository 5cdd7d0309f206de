#pragma once
// Compile-time property keys. QLatin1String's const char * constructor calls
// strlen, which g++ folds at compile time but clang does not; taking the
// length from the array works with both.
#include <QLatin1String>

template <int N>
constexpr QLatin1String latin1Key(const char (&text)[N])
{
    return QLatin1String(text, N - 1);
}
