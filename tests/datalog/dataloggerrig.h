#pragma once
// A data logger on a host thread with a probe as its master (the panels)
// and the scripted DAQ slave probe below it.
#include "core/runtime_rig.h"
#include "datalog/datalogobject.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkmoddatalog.h"
#include "support/daqslaveprobe.h"
#include "support/testenv.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

class LoggerRig
{
public:
    explicit LoggerRig(const QString &name = QStringLiteral("logger1"), bool withSlave = true)
    {
        logger = host.add(new TorkModDataLog);
        logger->setIdentity(name, QStringLiteral("datalog"), QString());
        HostRig::attachAsMaster(&panel, logger);
        if (withSlave)
            slave.attachTo(logger);
    }

    void start() { host.start(logger); }

    TorkMessage send(int type, const QVariant &data = QVariant(), int state = TS_REQUEST)
    {
        TorkMessage msg(type, state, data);
        msg.setSource(QStringLiteral("GUI"));
        panel.send(msg);
        return msg;
    }
    TorkMessage control(const QString &text, int state = TS_REQUEST) { return send(TM_DAQ_CONTROL, text, state); }
    TorkMessage setProperty(const QString &name, const QString &value)
    {
        return send(TM_SETPROPERTY, name + QLatin1Char('=') + value);
    }

    QList<TorkMessage> ofType(int type, int state = -1) const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : panel.received)
            if (m.type == type && (state < 0 || m.status == state))
                out.append(m);
        return out;
    }
    int indexOf(const std::function<bool(const TorkMessage &)> &pred, int from = 0) const
    {
        for (int i = from; i < panel.received.size(); ++i)
            if (pred(panel.received.at(i)))
                return i;
        return -1;
    }
    bool waitMessage(const std::function<bool(const TorkMessage &)> &pred, int timeoutMs = 20000, int from = 0)
    {
        return waitUntil([&] { return indexOf(pred, from) >= 0; }, timeoutMs);
    }
    // The first message with the id of sent in this state.
    bool waitReply(const TorkMessage &sent, int state, TorkMessage *out = nullptr, int timeoutMs = 20000)
    {
        return panel.waitFor(sent.id, state, out, timeoutMs);
    }
    bool waitInfo(const QString &info, int timeoutMs = 20000)
    {
        return waitUntil([&] { return logger->runtimeInfo() == info; }, timeoutMs);
    }
    bool waitStatus(int status, int timeoutMs = 20000)
    {
        return waitUntil([&] { return logger->runtimeStatus() == status; }, timeoutMs);
    }
    // The newest id list the master got.
    QMap<QString, int> sharedIds() const
    {
        const QList<TorkMessage> lists = ofType(TM_DAQ_SHARED_IDS_LIST);
        return lists.isEmpty() ? QMap<QString, int>() : parseSharedIdsList(lists.last().text());
    }
    // Samples held by the object of a data object id (-1: not claimable).
    int sampleCount(const QString &objectId)
    {
        const int id = sharedIds().value(objectId, 0);
        SampleObjectClaim claim(id, kClaimTimeoutMs);
        return claim ? int(claim->samples.size()) : -1;
    }
    static void settle(int ms = 200)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }

    // Declared so that the module goes first.
    DaqSlaveProbe slave;
    Probe panel;
    HostRig host;
    TorkModDataLog *logger = nullptr;
};

// One recording line of a time in ms after a fixed base.
inline QString sampleLine(const QString &id, qint64 ms, const QString &value)
{
    static const QDateTime base(QDate(2026, 3, 5), QTime(12, 0));
    return id + QLatin1Char(',') + base.addMSecs(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
        + QLatin1Char(',') + value + QLatin1Char('\n');
}
