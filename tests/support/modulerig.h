#pragma once
// One module on a host thread with a probe as its master (the panel) and
// one as its slave, and the waits the module tests share. The CAN interface
// rig derives from it; rigs of several modules use waitAnswerIn.
#include "core/runtime_rig.h"
#include "support/testenv.h"

#include <QStringList>

// The first message a probe received with this id that is no longer a
// request, waited for up to timeoutMs.
inline const TorkMessage *answerIn(const Probe &probe, int id)
{
    for (const TorkMessage &m : probe.received) {
        if (m.id == id && m.status != TS_REQUEST)
            return &m;
    }
    return nullptr;
}
inline bool waitAnswerIn(const Probe &probe, int id, TorkMessage *out = nullptr, int timeoutMs = 15000)
{
    const bool ok = waitUntil([&] { return answerIn(probe, id) != nullptr; }, timeoutMs);
    if (ok && out)
        *out = *answerIn(probe, id);
    return ok;
}

template <class M>
class ModuleRig
{
public:
    // `prepare` runs before the module moves to the host thread.
    template <class Prepare>
    ModuleRig(const QString &name, const QString &type, const QMap<QString, QString> &properties, Prepare prepare)
        : ModuleRig(new M, name, type, properties, prepare)
    {
    }
    // A module made elsewhere, for example by a registered type's factory.
    template <class Prepare>
    ModuleRig(M *made, const QString &name, const QString &type, const QMap<QString, QString> &properties,
              Prepare prepare)
    {
        module = made;
        module->setIdentity(name, type, QString());
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            module->setProperty(it.key(), it.value());
        prepare(module);
        host.add(module);
        HostRig::attachAsMaster(&master, module);
        HostRig::attachAsSlave(&slave, module);
        host.start(module);
    }
    ModuleRig(const QString &name, const QString &type, const QMap<QString, QString> &properties = {})
        : ModuleRig(name, type, properties, [](M *) {})
    {
    }

    TorkMessage send(int type, const QVariant &data = QVariant(), const QString &target = QString())
    {
        TorkMessage msg = request(type, data, target);
        msg.setSource(QStringLiteral("GUI"));
        master.send(msg);
        return msg;
    }

    // The first message from the module with this id that is no longer a request.
    bool waitAnswer(int id, TorkMessage *out = nullptr, int timeoutMs = 15000)
    {
        return waitAnswerIn(master, id, out, timeoutMs);
    }
    const TorkMessage *answerOf(int id) const { return answerIn(master, id); }

    int lastStatus() const
    {
        for (int i = master.received.size() - 1; i >= 0; --i) {
            if (master.received.at(i).type == TM_STATUS && master.received.at(i).status == TS_INFO)
                return master.received.at(i).data.toInt();
        }
        return -1;
    }
    bool waitStatus(int status, int timeoutMs = 15000)
    {
        return waitUntil([&] { return lastStatus() == status; }, timeoutMs);
    }

    QStringList infos() const { return texts(TM_INFOTEXT); }
    QString lastInfo() const
    {
        const QStringList all = infos();
        return all.isEmpty() ? QString() : all.last();
    }
    bool waitInfo(const QString &text, int timeoutMs = 15000)
    {
        return waitUntil([&] { return infos().contains(text); }, timeoutMs);
    }
    // Payload texts of the TS_INFO messages of one type sent to the master.
    QStringList texts(int type) const
    {
        QStringList out;
        for (const TorkMessage &m : master.received) {
            if (m.type == type && m.status == TS_INFO)
                out.append(m.data.toString());
        }
        return out;
    }
    // Property notices "key=value" sent to the master.
    QStringList notices() const { return texts(TM_SETPROPERTY); }

    Probe master;
    Probe slave;
    HostRig host;
    M *module = nullptr;
};
