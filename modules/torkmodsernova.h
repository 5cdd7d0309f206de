#pragma once
// TorkModSernova: the serial-terminal module (type "sernova"). Its master
// sends TM_SERNOVA requests whose text is a method call such as
// "SendSequence(\"Hello\")"; the module checks the call against its method
// table, calls the export of libSernovaFunctions.so (loaded from the
// program folder on the first request) and answers with the result or the
// library's error. While the library is initialised it pumps the
// communication engine every idle cycle, forwards received data and
// receive comments up as TM_COMM_DATA and TM_LOGTEXT, and shows the state
// of the two channels as its runtime status. Every library call comes from
// the module thread. Shown with the default module panel, without start
// and stop buttons.
#include "core/torkmodule.h"
#include "core/torkmodworkerwithmacho.h"

class TorkModSernova : public TorkModule
{
    Q_OBJECT
public:
    explicit TorkModSernova(QObject *parent = nullptr);
    ~TorkModSernova() override;

    TorkModuleWorker *createWorker() override;
};

class TorkModSernovaWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModSernovaWorker(TorkModule *module) : TorkModWorkerWithMacho(module) {}
    Macho::StateTarget rootState() const override;
};
