/*
 * Keeps the hooks in a function-local static, built on first use.
 */
#include "support/testenv.h"

std::vector<TestInitHook> &testInitHooks()
{
    static std::vector<TestInitHook> hooks;
    return hooks;
}
