#pragma once
// TorkModWorkerWithMacho: a module worker that runs a hierarchical state
// machine, and TorkModWorkerStates::Top, the top state of every module's
// state tree. A module declares its states in a namespace of its own:
//
//   namespace MyStates {
//   struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
//       MACHO_STATE(Root)
//       void init() { setState<Idle>(); }
//   };
//   struct Idle : Macho::Link<Idle, Root> {
//       MACHO_STATE(Idle)
//       void entry() { setRuntimeStatus(0); }
//       void cycle() override { ... module()->takeIn(1, msg) ... }
//   };
//   }
//
// and returns Macho::State<MyStates::Root>() from its worker's rootState().
#include "core/macho.h"
#include "core/torkmoduleworker.h"

#include <QPointer>
#include <functional>
#include <memory>

class TorkModWorkerWithMacho;

namespace TorkModWorkerStates {

struct Top : Macho::Link<Top, Macho::TopBase<Top>> {
    MACHO_STATE(Top)

    // The top state's data: the worker that owns the machine.
    struct Box {
        QPointer<TorkModWorkerWithMacho> worker;
    };

    // Once per run-loop turn while the state is current.
    virtual void cycle() {}
    // One interview step; false when the state does not understand it.
    virtual bool handleInterview(TorkInterview &interview);

    // Services for every state, through the worker.
    TorkModWorkerWithMacho *worker();
    TorkModule *module();
    void setRuntimeStatus(int status);
    void setRuntimeInfo(const QString &text);
    void sendToMaster(const TorkMessage &msg, bool stampSource = true);
    void sendToSlaves(const TorkMessage &msg, bool stampSource = true);
    QString property(const QString &name);
    // Sets a property through the worker; false without a worker or when
    // the module refuses the key.
    bool setProperty(const QString &name, const QString &value, bool notifyMaster = true);
    // "Key [unit],Other" -> the read-only keys, with notice to the panels.
    void setReadOnly(const QString &list);
    // Answers a request in place: the status becomes `state` (TS_ANSWER or
    // TS_ERROR) and the message goes back up.
    void answer(TorkMessage msg, int state = TS_ANSWER);

    // A request (TS_REQUEST) of either type.
    static bool isRequest(const TorkMessage &msg, int type, int otherType)
    {
        return msg.status == TS_REQUEST && (msg.type == type || msg.type == otherType);
    }

    // What takeMasterRequests does with the slave side first.
    enum class SlaveQueue { Clear, Keep };
    // The loop of a waiting state: clears the slave side (unless kept),
    // then hands the master side's messages to `handler` one by one until
    // the queue is empty or the handler returns false (it changed state).
    // False when the state has no module (a wiring fault, logged).
    bool takeMasterRequests(const std::function<bool(TorkMessage &)> &handler, SlaveQueue slaves = SlaveQueue::Clear);

    // Texts that states show, in the translation context "Top".
    static QString tr(const char *text);
};

} // namespace TorkModWorkerStates

class TorkModWorkerWithMacho : public TorkModuleWorker
{
    Q_OBJECT
public:
    using Machine = Macho::StateMachine<TorkModWorkerStates::Top>;

    explicit TorkModWorkerWithMacho(TorkModule *module);
    // Runs the exit actions of every active state, innermost first.
    ~TorkModWorkerWithMacho() override;

    void started() override;
    void cycle() override;
    bool handleInterview(TorkInterview &interview) override;

    // The module's root state with its initializer.
    virtual Macho::StateTarget rootState() const = 0;

    Machine *machine() const { return m_machine.get(); }

private:
    std::unique_ptr<Machine> m_machine;
};
