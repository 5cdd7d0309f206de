#pragma once
// TorkModDataLog: the data logger and log viewer of a project (module type
// "datalog"). In live mode it asks its slaves (a CANopen gateway in front
// of a CAN interface) to sample data objects, keeps the values in the
// shared sample objects it owns, records them to a file and holds samples
// back around armed triggers; in file mode it loads a recording into the
// same objects. Its panels talk to it with TM_DAQ_CONFIG, TM_DAQ_CONTROL,
// TM_START, TM_STOP and property messages; see datalogstates.h for the
// states and payloads.
//
// Failures are reported to the master: a recording that cannot be opened
// or written answers TM_DAQ_CONTROL TS_FAIL "1,<reason>", one that cannot
// be completed when it stops TS_FAIL "2,<reason>" (to the debug log when
// the module ends); a load that fails TS_FAIL "4,<reason>".
#include "core/torkmodule.h"
#include "core/torkmodworkerwithmacho.h"

class TorkModDataLog : public TorkModule
{
    Q_OBJECT
public:
    static constexpr int MaxTriggerTimeMs = 100000;

    explicit TorkModDataLog(QObject *parent = nullptr);
    // Stops the worker, then deletes the shared sample objects of this
    // logger (waiting for readers that still hold one); other loggers'
    // objects stay.
    ~TorkModDataLog() override;

    // PreTriggerTimeMsec and PostTriggerTimeMsec: a decimal integer from 0
    // to 100000 is stored in its canonical form; anything else becomes the
    // default ("4000", "1000") and fails the check.
    bool checkProperty(const QString &key, QString &value) override;
    QString autoSlaveTypes() const override;
    TorkModuleWorker *createWorker() override;

    // The owner under which this logger registers its shared objects.
    const void *sampleObjectOwner() const { return this; }
};

class TorkModDataLogWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModDataLogWorker(TorkModDataLog *module);

    Macho::StateTarget rootState() const override;
    TorkModDataLog *dataLog() const { return m_dataLog; }

private:
    TorkModDataLog *m_dataLog;
};
