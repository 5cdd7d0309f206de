#pragma once
// The state tree of the CANopen node module's worker:
//
//   NodeRoot                (object lists, access keys, shared tick)
//    +- NodeStopped
//    +- NodeError
//    +- NodeStarted
//    |   +- ReadWriteObjects
//    +- CommInit            (opens communication through the slave)
//    +- CommAutoId          (finds the node ID by a scan)
//
// Drive and network manager modules hang their own states below NodeRoot
// and reach these through the aliases: 0 where to continue once
// communication is open, 1 the error state, 2 the idle state.
#include "core/torkmodworkerwithmacho.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>

class TorkObjEditModel;

namespace TorkNodeStates {

struct NodeRootData {
    TorkMessage currentRequest;
    TorkMessage commOpenRequest;
    QList<TorkMessage> listQueue;
    TorkMessage listRequest;
    TorkMessage listInterview;
    bool silent = false;
    int listBudgetMs = 0;
    QElapsedTimer listTimer;
    bool noticeHeld = false;
    bool commOpened = false;
    QString errorText;
    QElapsedTimer noticeTimer;
    QMap<int, Macho::StateTarget> aliases;
    bool xmlList = false;
    QPointer<TorkObjEditModel> converter;
    QString accessKeyName;
    QString accessKeyValue;
    bool accessKeyOk = false;
    TorkMessage accessKeyInterview;
    // AccessKeySet as it was when the key was written: the result is only
    // added while the user has not set another key since.
    QString accessKeySetWritten;
    bool autoIdAllowed = true;
    // The state the last object-list answer was given to the master with.
    int lastListState = 0;
};

struct NodeRoot : Macho::Link<NodeRoot, TorkModWorkerStates::Top> {
    MACHO_STATE(NodeRoot)
    using Box = NodeRootData;
    void entry();
    void init();
    void cycle() override;

    NodeRootData &node() { return Link<NodeRoot, TorkModWorkerStates::Top>::box(); }

    void registerAlias(int key, const Macho::StateTarget &alias);
    bool goToAlias(int key);
    void finishRequest(bool ok);
    int nodeId();
    void setNodeId(int n);
    void showNotice(const QString &text);
    bool isStopped();
    static bool isStartRequest(const TorkMessage &msg);
    static bool isStopRequest(const TorkMessage &msg);
    bool nodeCycle();

    // Object lists.
    bool queueObjectList(const TorkMessage &msg);
    void cancelObjectLists();
    bool startNextObjectList();
    TorkMessage objectListInterview(QString &text, int kind);
    bool handleObjectListAnswer(const TorkMessage &msg);

    // Access keys.
    void writeAccessKey();
    bool handleAccessKeyAnswer(const TorkMessage &msg);

    // A new request to the slaves, stamped with the module name.
    TorkMessage sendRequestDown(int type, const QVariant &data = QVariant());

private:
    // Returns false when the request moved the machine.
    bool handleMasterRequest(const TorkMessage &msg);
    bool commInitRequired();
};

struct NodeStopped : Macho::Link<NodeStopped, NodeRoot> {
    MACHO_STATE(NodeStopped)
    void entry();
    void cycle() override;
};

struct NodeError : Macho::Link<NodeError, NodeRoot> {
    MACHO_STATE(NodeError)
    void entry();
    void cycle() override;
};

struct NodeStarted : Macho::Link<NodeStarted, NodeRoot> {
    MACHO_STATE(NodeStarted)
    void entry();
    void cycle() override;
};

struct ReadWriteObjects : Macho::Link<ReadWriteObjects, NodeStarted> {
    MACHO_STATE(ReadWriteObjects)
    void cycle() override;
};

struct CommInitData {
    QElapsedTimer timer;
};

struct CommInit : Macho::Link<CommInit, NodeRoot> {
    MACHO_STATE(CommInit)
    using Box = CommInitData;
    void entry();
    void cycle() override;
};

struct CommAutoIdData {
    TorkMessage interview;
    QElapsedTimer timer;
    int timeoutMs = 5000;
    bool failed = false;
};

struct CommAutoId : Macho::Link<CommAutoId, NodeRoot> {
    MACHO_STATE(CommAutoId)
    using Box = CommAutoIdData;
    void entry();
    void cycle() override;
};

} // namespace TorkNodeStates
