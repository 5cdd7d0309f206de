/*
 * Registers the drive module's properties with their defaults and creates a worker whose state
 * machine is rooted in XenaxRoot. The labels carry the unit or the possible choices in brackets,
 * while the manual command and its answer start empty.
 */
#include "modules/torkmoddrivexenax.h"

#include "modules/drivexenaxkeys.h"
#include "modules/drivexenaxstates.h"

const char *const TorkModDriveXenax::DefaultChannel = "192.168.2.100:10001";

TorkModDriveXenax::TorkModDriveXenax(QObject *parent) : TorkModule(parent)
{
    const auto add = [this](const QString &label, const QString &value) { setProperty(label, value, false, true); };
    add(QStringLiteral("UpdateInterval [msec]"), QStringLiteral("100"));
    add(QStringLiteral("CommChannel [IP address:TCP Port]"), QString::fromLatin1(DefaultChannel));
    add(QStringLiteral("TargetPosition [mm]"), QStringLiteral("0"));
    // The default target of 0 mm lies exactly on the lower bound of the default range, 0 to 44000
    // mm.
    add(QStringLiteral("TargetPositionMin [mm]"), QStringLiteral("0"));
    add(QStringLiteral("TargetPositionMax [mm]"), QStringLiteral("44000"));
    add(QStringLiteral("PositionVelocity [mm/s]"), QStringLiteral("10"));
    add(QStringLiteral("TargetVelocity [mm/s]"), QStringLiteral("0"));
    // The superscript two is written as its two UTF-8 bytes, so this label needs fromUtf8(); read
    // as Latin-1 it would become two characters.
    add(QString::fromUtf8("PositionAcceleration [mm/s\xc2\xb2]"), QStringLiteral("100"));
    add(QStringLiteral("ActualPosition [mm]"), QStringLiteral("0"));
    add(QStringLiteral("EncoderIncrements [Increments/mm]"), QStringLiteral("1000"));
    add(QStringLiteral("OperationMode [0-Standard | 1-Cogging Comp. | 2-CCM Reference Run | 3-StepDir | 4 - No Init]"),
        QStringLiteral("0"));
    add(QStringLiteral("ManualCommand [Xenax ASCII cmd]"), QString());
    add(DriveXenaxKeys::ManualCommandAnswer, QString());
}

TorkModDriveXenax::~TorkModDriveXenax()
{
    workerShutdown();
}

TorkModuleWorker *TorkModDriveXenax::createWorker()
{
    return new TorkModDriveXenaxWorker(this);
}

Macho::StateTarget TorkModDriveXenaxWorker::rootState() const
{
    return Macho::State<DriveXenaxStates::XenaxRoot>();
}
