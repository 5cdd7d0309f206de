#pragma once
// The state tree of the serial-terminal module's worker:
//
//   Root                   (the library binding, the method table and the
//    |                      status timer; the library unloads when the
//    |                      module ends)
//    +- NotInitialized
//    +- Initialized        (leaving it terminates the library's object)
//    +- InitializationError
//
// All three children run the same cycle. Internal to the modules library.
#include "core/torkmodworkerwithmacho.h"
#include "modules/sernovacallparser.h"
#include "modules/torksernovalibrary.h"

#include <QElapsedTimer>

namespace SernovaModStates {

struct RootBox {
    TorkSernovaLibrary library;
    SernovaMethodTable methods;
    QElapsedTimer statusTimer;
    // The report of a port that was lost ("General I/O error on COM9"),
    // shown until communication is started, stopped or reopened.
    QString lostPort;
};

struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    using Box = RootBox;
    void entry();
    void cycle() override;

protected:
    RootBox &data() { return Link<Root, TorkModWorkerStates::Top>::box(); }
    // One cycle of the three children; initialized tells which state runs it.
    void serve(bool initialized);

private:
    // False when the library could not be loaded or initialised.
    bool initialize();
    void carryOut(TorkMessage msg);
    // Runs the parsed call; its result text.
    QString call(const QString &method, const QStringList &params);
    void pump();
    void forward(const QString &text);
    // Notes a lost port reported in window data.
    void noteReports(const QString &window);
    void pollStatus();
};

struct NotInitialized : Macho::Link<NotInitialized, Root> {
    MACHO_STATE(NotInitialized)
    void entry();
    void cycle() override { serve(false); }
};

struct Initialized : Macho::Link<Initialized, Root> {
    MACHO_STATE(Initialized)
    void entry();
    void exit();
    void cycle() override { serve(true); }
};

struct InitializationError : Macho::Link<InitializationError, Root> {
    MACHO_STATE(InitializationError)
    void entry();
    void cycle() override { serve(false); }
};

} // namespace SernovaModStates
