#pragma once
// Environment every test process runs in (see testmain.cpp).
#include <QString>
#include <vector>

// The isolated home folder of this test process.
QString testHomeDir();

// Functions run once after the application object exists, before the tests.
using TestInitHook = void (*)();
std::vector<TestInitHook> &testInitHooks();

// Registers a hook at static-initialisation time:
//   static TestInitRegistrar reg([] { registerModuleMessageTypes(); });
struct TestInitRegistrar {
    explicit TestInitRegistrar(TestInitHook hook) { testInitHooks().push_back(hook); }
};

// In ThreadSanitizer builds, lets ThreadSanitizer see how Qt hands queued
// calls from thread to thread (tsanqtbridge.cpp); nothing otherwise.
void installQtThreadBridge();

// Spins the event loop until pred() holds or timeoutMs passes.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000);

#include "support/testenv_impl.h"

// Readable QString values in GoogleTest failure messages.
#include <ostream>
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
