// A module whose worker never returns from its cycle. Stopping it must log,
// leave the thread running, detach the module from its parent and return;
// the process must then exit normally.
#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <atomic>
#include <cstdio>

namespace {

// Heap-held so nothing the hung thread touches is destroyed at exit.
std::atomic<bool> *g_inCycle = new std::atomic<bool>(false);

class HungWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;
    void cycle() override
    {
        g_inCycle->store(true);
        for (;;)
            QThread::msleep(5);
    }
};

class HungModule : public TorkModule
{
public:
    using TorkModule::TorkModule;
    QString name() const override { return QStringLiteral("Hung"); }
    TorkModuleWorker *createWorker() override { return new HungWorker(this); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerModuleMessageTypes();
    registerTorkMessageMetaType();

    auto *parent = new QObject;
    auto *module = new HungModule(parent);
    module->setShutdownTimeoutMs(300);
    module->start();
    QElapsedTimer t;
    t.start();
    while (!g_inCycle->load() && t.elapsed() < 20000)
        QThread::msleep(1);
    if (!g_inCycle->load())
        return 3;

    TorkModule::shutdownAndDelete(module);
    std::printf("shutdown returned\n");
    if (module->parent() == nullptr)
        std::printf("detached\n");
    // Destroying the former parent must not take the running module with it.
    delete parent;
    std::fflush(stdout);
    return 0;
}
