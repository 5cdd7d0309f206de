#pragma once
// The chain of NodeRig with a positioning drive module over a simulated
// CiA 402 drive (node ID 5 unless asked otherwise). The T9 variant sits
// behind a CAN interface module of type "quendal" and the module type
// "drive_qdlT9".
#include "canopen/nodekeys.h"
#include "canopen/torkmodposdrive.h"
#include "support/simcia402drive.h"

#include "noderig.h"

// Built before NodeRig, which gets its device.
struct SimDriveHolder {
    explicit SimDriveHolder(SimCia402Drive::Variant variant, quint8 nodeId)
        : sim(std::make_unique<SimCia402Drive>(nodeId, variant))
    {
    }
    std::unique_ptr<SimCia402Drive> sim;
};

class DriveRig : public SimDriveHolder, public NodeRig
{
public:
    explicit DriveRig(SimCia402Drive::Variant variant = SimCia402Drive::Standard, quint8 nodeId = 5)
        : SimDriveHolder(variant, nodeId),
          NodeRig(new TorkModPosDrive,
                  variant == SimCia402Drive::T9 ? QStringLiteral("drive_qdlT9") : QStringLiteral("drive_canopen"),
                  sim->device(), variant == SimCia402Drive::T9 ? QStringLiteral("quendal") : QStringLiteral("canusb"))
    {
        drive = static_cast<TorkModPosDrive *>(node);
        drive->setProperty(NodeKeys::NodeId, QString::number(nodeId));
    }

    // Starts the modules and the drive; true when the drive is operating.
    bool startOperating()
    {
        start();
        start_ = send(TM_DRIVE_START);
        return answerTo(start_, 30000).status == TS_ANSWER && waitInfo(QStringLiteral("Operating"));
    }

    // Asks for a profile mode and waits for the drive to report it.
    bool enterMode(int mode, const QString &info)
    {
        const TorkMessage sent = send(TM_SET_PROFILE_MODE, mode);
        return answerTo(sent).status == TS_ANSWER && waitInfo(info)
            && waitUntil([&] { return sim->modeDisplay() == mode; }, 10000);
    }

    // The device's decoded record from the entry on (inclusive) that
    // satisfies first, without the entries for which skip holds.
    QStringList record(const QString &first = QString(),
                       const std::function<bool(const QString &)> &skip = nullptr) const
    {
        const QStringList all = device->accessRecord();
        QStringList out;
        bool on = first.isEmpty();
        for (const QString &entry : all) {
            on = on || entry == first;
            if (on && !(skip && skip(entry)))
                out.append(entry);
        }
        return out;
    }

    // Writes of the record only.
    QStringList writes() const
    {
        return record(QString(), [](const QString &e) { return !e.startsWith(QLatin1String("write ")); });
    }

    TorkModPosDrive *drive = nullptr;
    TorkMessage start_;
};
