/*
 * Gives a module's logic its link to the module. Messages and property accesses go through a
 * guarded pointer to it and do nothing, or return an empty result, once it is gone. A changed
 * status or info text is stored here, announced upward as a message and then handed to the module
 * object by a signal. The virtual hooks are empty defaults for derived workers.
 */
#include "core/torkmoduleworker.h"

#include "core/modulekeys.h"
#include "core/torkinterview.h"
#include "core/torkmodule.h"

#include <QStringList>

TorkModuleWorker::TorkModuleWorker(TorkModule *module) : m_module(module)
{
    if (module) {
        // Emitted in the module thread, received in the host thread: queued.
        connect(this, &TorkModuleWorker::queuedSetRuntimeStatus, module, &TorkModule::setRuntimeStatus);
        connect(this, &TorkModuleWorker::queuedSetRuntimeInfo, module, &TorkModule::setRuntimeInfo);
    }
}

TorkModuleWorker::~TorkModuleWorker() = default;

void TorkModuleWorker::started() {}

void TorkModuleWorker::cycle() {}

bool TorkModuleWorker::handleInterview(TorkInterview &)
{
    return false;
}

void TorkModuleWorker::sendToMaster(TorkMessage msg, bool stampSource)
{
    TorkModule *m = module();
    if (!m)
        return;
    // msg is a by-value copy, so stamping the name leaves the caller's message as it was.
    if (stampSource)
        msg.setSource(m->name());
    m->queueOut(TorkModule::MasterSide, msg);
}

void TorkModuleWorker::sendToSlaves(TorkMessage msg, bool stampSource)
{
    TorkModule *m = module();
    if (!m)
        return;
    if (stampSource)
        msg.setSource(m->name());
    m->queueOut(TorkModule::SlaveSide, msg);
}

bool TorkModuleWorker::setProperty(const QString &name, const QString &value, bool notifyMaster, bool asDefault)
{
    TorkModule *m = module();
    return m ? m->setProperty(name, value, notifyMaster, asDefault) : false;
}

QString TorkModuleWorker::property(const QString &name) const
{
    TorkModule *m = module();
    return m ? m->property(name) : QString();
}

void TorkModuleWorker::setRuntimeStatus(int status)
{
    // The stored status starts at 0, so a first call with 0 sends nothing; broadcastStatus()
    // announces the value regardless.
    if (status == m_runtimeStatus)
        return;
    // Stored first, because broadcastStatus() builds its message from this field.
    m_runtimeStatus = status;
    broadcastStatus();
    if (module())
        emit queuedSetRuntimeStatus(status);
}

void TorkModuleWorker::setRuntimeInfo(const QString &text)
{
    if (text == m_runtimeInfo)
        return;
    m_runtimeInfo = text;
    sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, text), true);
    if (module())
        emit queuedSetRuntimeInfo(text);
}

void TorkModuleWorker::broadcastStatus()
{
    TorkModule *m = module();
    if (!m)
        return;
    const TorkMessage msg(TM_STATUS, TS_INFO, m_runtimeStatus);
    sendToMaster(msg, true);
    if (m->statusToSlaves())
        sendToSlaves(msg, true);
}

void TorkModuleWorker::setReadOnlyProperties(const QString &list)
{
    QStringList keys;
    const QStringList items = list.split(QLatin1Char(','));
    // Keeps the text before the first space, so "Speed [rpm],Mode" gives "Speed,Mode". Items must
    // follow the comma directly: " Mode" would give an empty key.
    for (const QString &item : items)
        keys.append(item.section(QLatin1Char(' '), 0, 0));
    setProperty(ModuleKeys::ReadOnly, keys.join(QLatin1Char(',')), true, false);
}
