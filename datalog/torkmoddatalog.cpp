/*
 * Sets up a logger module's default properties and gateway types, validates its trigger times, and
 * supplies the worker whose state machine starts in DataLogStates::Root. Shared sample objects are
 * registered under the module's own address, which lets the destructor delete exactly those.
 */
#include "datalog/torkmoddatalog.h"

#include "canopen/canopengatewayvia.h"
#include "datalog/datalogkeys.h"
#include "datalog/datalogstates.h"
#include "datalog/sharedsampleobjects.h"

TorkModDataLog::TorkModDataLog(QObject *parent) : TorkModule(parent)
{
    setProperty(DataLogKeys::PreTriggerTimeMsec, QStringLiteral("4000"), false, true);
    setProperty(DataLogKeys::PostTriggerTimeMsec, QStringLiteral("1000"), false, true);
    setProperty(DataLogKeys::TriggerState, QStringLiteral("0"), true, false);
    setProperty(DataLogKeys::TriggerConfig, QString(), true, false);
    // The same types as in autoSlaveTypes; a type added to one list belongs in the other too.
    for (const char *type : {"canusb", "ethernet", "quendal"})
        registerCanOpenGatewayVia(this, QString::fromLatin1(type));
}

TorkModDataLog::~TorkModDataLog()
{
    // The worker is stopped before the sample objects are deleted, so that it cannot use them
    // afterwards.
    workerShutdown();
    // Only this logger's objects: another logger's readers keep theirs.
    deleteObjs(sampleObjectOwner());
}

bool TorkModDataLog::checkProperty(const QString &key, QString &value)
{
    const bool pre = key == DataLogKeys::PreTriggerTimeMsec;
    if (!pre && key != DataLogKeys::PostTriggerTimeMsec)
        return TorkModule::checkProperty(key, value);
    bool ok = false;
    // Surrounding spaces, a plus sign and leading zeros are accepted and then normalised: " 0500 "
    // is stored as "500".
    const int ms = value.trimmed().toInt(&ok, 10);
    if (ok && ms >= 0 && ms <= MaxTriggerTimeMs) {
        value = QString::number(ms);
        return true;
    }
    // These defaults repeat the constructor's and must change with them.
    value = pre ? QStringLiteral("4000") : QStringLiteral("1000");
    return false;
}

QString TorkModDataLog::autoSlaveTypes() const
{
    return QStringLiteral("canusb,quendal,ethernet");
}

TorkModuleWorker *TorkModDataLog::createWorker()
{
    return new TorkModDataLogWorker(this);
}

TorkModDataLogWorker::TorkModDataLogWorker(TorkModDataLog *module) : TorkModWorkerWithMacho(module), m_dataLog(module)
{
}

Macho::StateTarget TorkModDataLogWorker::rootState() const
{
    return Macho::State<DataLogStates::Root>();
}
