#include "datalog/torkmoddatalog.h"

#include "canopen/canopengatewayvia.h"
#include "datalog/datalogstates.h"
#include "datalog/sharedsampleobjects.h"

namespace {
const QString kPreTrigger = QStringLiteral("PreTriggerTimeMsec");
const QString kPostTrigger = QStringLiteral("PostTriggerTimeMsec");
} // namespace

TorkModDataLog::TorkModDataLog(QObject *parent) : TorkModule(parent)
{
    setProperty(kPreTrigger, QStringLiteral("4000"), false, true);
    setProperty(kPostTrigger, QStringLiteral("1000"), false, true);
    setProperty(QStringLiteral("TriggerState"), QStringLiteral("0"), true, false);
    setProperty(QStringLiteral("TriggerConfig"), QString(), true, false);
    for (const char *type : {"canusb", "ethernet", "quendal"})
        registerCanOpenGatewayVia(this, QString::fromLatin1(type));
}

TorkModDataLog::~TorkModDataLog()
{
    workerShutdown();
    // Only this logger's objects: another logger's readers keep theirs.
    deleteObjs(sampleObjectOwner());
}

bool TorkModDataLog::checkProperty(const QString &key, QString &value)
{
    const bool pre = key == kPreTrigger;
    if (!pre && key != kPostTrigger)
        return TorkModule::checkProperty(key, value);
    bool ok = false;
    const int ms = value.trimmed().toInt(&ok, 10);
    if (ok && ms >= 0 && ms <= MaxTriggerTimeMs) {
        value = QString::number(ms);
        return true;
    }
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
