/*
 * Runs a module's logic as a state machine: started() builds it, then cycle() and
 * handleInterview() pass each call to the current state and let the machine process what is
 * pending. States reach the module through the worker pointer in the top state's box, and without
 * a worker the forwarding methods do nothing or return false or an empty value. Before started(),
 * the two calls have no effect.
 */
#include "core/torkmodworkerwithmacho.h"

#include "core/torkguard.h"
#include "core/torkinterview.h"
#include "core/torkmodule.h"

#include <QCoreApplication>

namespace TorkModWorkerStates {

bool Top::handleInterview(TorkInterview &)
{
    return false;
}

TorkModWorkerWithMacho *Top::worker()
{
    return box().worker.data();
}

TorkModule *Top::module()
{
    TorkModWorkerWithMacho *w = worker();
    return w ? w->module() : nullptr;
}

void Top::setRuntimeStatus(int status)
{
    if (TorkModWorkerWithMacho *w = worker())
        w->setRuntimeStatus(status);
}

void Top::setRuntimeInfo(const QString &text)
{
    if (TorkModWorkerWithMacho *w = worker())
        w->setRuntimeInfo(text);
}

void Top::sendToMaster(const TorkMessage &msg, bool stampSource)
{
    if (TorkModWorkerWithMacho *w = worker())
        w->sendToMaster(msg, stampSource);
}

void Top::sendToSlaves(const TorkMessage &msg, bool stampSource)
{
    if (TorkModWorkerWithMacho *w = worker())
        w->sendToSlaves(msg, stampSource);
}

QString Top::property(const QString &name)
{
    TorkModWorkerWithMacho *w = worker();
    return w ? w->property(name) : QString();
}

bool Top::setProperty(const QString &name, const QString &value, bool notifyMaster)
{
    TorkModWorkerWithMacho *w = worker();
    return w && w->setProperty(name, value, notifyMaster);
}

void Top::setReadOnly(const QString &list)
{
    if (TorkModWorkerWithMacho *w = worker())
        w->setReadOnlyProperties(list);
}

void Top::answer(TorkMessage msg, int state)
{
    // msg is a copy, so the caller's request keeps its status. sendToMaster() stamps the module's
    // name as the source by default.
    msg.status = state;
    sendToMaster(msg);
}

bool Top::takeMasterRequests(const std::function<bool(TorkMessage &)> &handler, SlaveQueue slaves)
{
    TorkModule *m = module();
    TORK_GUARD(m, false);
    // Cleared once, before the loop, so that replies arriving after a handler sends a command are
    // not thrown away with the old messages.
    if (slaves == SlaveQueue::Clear)
        m->clearIn(TorkModule::SlaveSide);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        // Messages not yet taken stay queued for the next call. Stopping early still returns true.
        if (!handler(msg))
            break;
    }
    return true;
}

QString Top::tr(const char *text)
{
    return QCoreApplication::translate("Top", text);
}

} // namespace TorkModWorkerStates

TorkModWorkerWithMacho::TorkModWorkerWithMacho(TorkModule *module) : TorkModuleWorker(module) {}

TorkModWorkerWithMacho::~TorkModWorkerWithMacho()
{
    // Exit actions run while the worker is still whole, so states may still
    // report through it.
    if (m_machine) {
        // The QPointer in the box is cleared only in QObject's destructor, which runs after this
        // body, so worker() still finds this object during the exit actions.
        m_machine->shutdown();
        m_machine.reset();
    }
}

void TorkModWorkerWithMacho::started()
{
    auto *box = new TorkModWorkerStates::Top::Box;
    // Set before the machine is constructed, so the pointer is there for state code that runs
    // while it starts.
    box->worker = this;
    m_machine = std::make_unique<Machine>(rootState(), box);
}

void TorkModWorkerWithMacho::cycle()
{
    if (!m_machine)
        return;
    m_machine->current().cycle();
    m_machine->processPending();
}

bool TorkModWorkerWithMacho::handleInterview(TorkInterview &interview)
{
    if (!m_machine)
        return false;
    // The result is taken before pending work runs, because that may make another state current
    // and the answer belongs to this one.
    const bool understood = m_machine->current().handleInterview(interview);
    m_machine->processPending();
    return understood;
}
