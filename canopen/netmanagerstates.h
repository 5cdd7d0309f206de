#pragma once
// The states of the network manager's worker, below the node module's
// NodeRoot:
//
//   MgrRoot                 (reads ProjectTypes, sets the aliases)
//    +- MgrIdle
//    +- StatusMon           (serves object lists for the panel)
//    +- NetScan             (scan for node IDs, then read identities)
//    +- BuildProject        (remove old modules, add one per node)
//    +- MgrError
//
// CommInit of NodeRoot runs between MgrIdle and NetScan or StatusMon.
#include "canopen/nodestates.h"

#include <QMap>
#include <QStringList>

namespace TorkNodeStates {

struct MgrRootData {
    // Key (vendor ID, device-name text or "default") -> module type key.
    QMap<QString, QString> projectTypes;
};

struct MgrRoot : Macho::Link<MgrRoot, NodeRoot> {
    MACHO_STATE(MgrRoot)
    using Box = MgrRootData;
    void entry();
    void cycle() override;

    MgrRootData &mgr() { return Link<MgrRoot, NodeRoot>::box(); }

    void parseProjectTypes();
    // False when the request moved the machine.
    bool handleMgrRequest(const TorkMessage &msg);
    bool handleMgrSlaveMessage(const TorkMessage &msg);
    // Master requests through handleMgrRequest (object lists queued), then
    // the slave side through handleMgrSlaveMessage; false when the machine
    // moved or has no module.
    bool takeMgrMessages();
    // The module type for a node's identity; empty when none fits.
    QString moduleTypeFor(quint32 vendorId, const QString &deviceName);
};

struct MgrIdle : Macho::Link<MgrIdle, MgrRoot> {
    MACHO_STATE(MgrIdle)
    void entry();
    void cycle() override;
};

struct StatusMon : Macho::Link<StatusMon, MgrRoot> {
    MACHO_STATE(StatusMon)
    void entry();
    void exit();
    void cycle() override;
};

struct NetScanData {
    TorkMessage scanInterview;
    TorkMessage identityInterview;
};

struct NetScan : Macho::Link<NetScan, MgrRoot> {
    MACHO_STATE(NetScan)
    using Box = NetScanData;
    void entry();
    void cycle() override;

private:
    void takeScanAnswer(const TorkMessage &msg);
    void takeIdentityAnswer(const TorkMessage &msg);
};

struct BuildProjectData {
    TorkMessage removeRequest;
    int step = 0;
    TorkMessage addRequest;
    QStringList ids;
    QStringList types;
    bool failed = false;
    QStringList createdNow;
    QStringList createdBefore;
    QStringList managedTypes;
    bool removalPending = false;
    // Before anything is removed, the main window is asked whether it can
    // create each type to be added ("canaddmodule"), one at a time: a
    // Build that cannot create them all leaves the project as it was.
    QStringList typesToCheck;
    TorkMessage checkRequest;
    bool checkPending = false;
};

struct BuildProject : Macho::Link<BuildProject, MgrRoot> {
    MACHO_STATE(BuildProject)
    using Box = BuildProjectData;
    void entry();
    void cycle() override;

private:
    // True once every type to add can be created; false while an answer
    // is awaited or after the state was left for MgrError.
    bool checkTypes();
    bool removeOldModules();
    TorkMessage sendAppControl(const QString &command);
};

struct MgrError : Macho::Link<MgrError, MgrRoot> {
    MACHO_STATE(MgrError)
    void entry();
    void cycle() override;
};

} // namespace TorkNodeStates
