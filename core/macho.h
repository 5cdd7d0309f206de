#pragma once
// Macho: the hierarchical state-machine engine every module worker runs.
//
// States are classes linked to their parent:
//
//   struct Top : Macho::Link<Top, Macho::TopBase<Top>> {
//       MACHO_STATE(Top)
//       struct Box { int counter = 0; };   // optional per-state data
//       virtual void cycle() {}            // events the machine dispatches
//   };
//   struct Idle : Macho::Link<Idle, Top> {
//       MACHO_STATE(Idle)
//       void entry() { ... }  void exit() { ... }  void init() { ... }
//       void cycle() override { setState<Busy>(); }
//   };
//
// A state's box is built at each entry and destroyed at each exit. Requested
// transitions run after the operation that asked for them has returned
// (processPending), exiting up to the nearest state that contains the target
// and entering down to it, then running the target's init.
#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

namespace Macho {

class _StateInstance;
class _MachineBase;
class _StateSpecification;

// Process-wide identity of one state class.
struct _KeyData {
    _StateInstance &(*instanceGenerator)(_MachineBase &machine);
    bool (*childPredicate)(const _KeyData *other);
    const char *(*name)();
    int id;
};
using Key = const _KeyData *;

// Ids are handed out once per state class, starting at 1; 0 is the root.
int _allocateStateId();
int _stateIdCount();

// The box of states without data.
struct _EmptyBox {};
extern _EmptyBox emptyBox;

class _StateInstance
{
public:
    _StateInstance(_MachineBase &machine, _StateInstance *parent);
    virtual ~_StateInstance();

    virtual int id() const = 0;
    virtual Key key() const = 0;
    virtual const char *name() const = 0;
    virtual void createBox() = 0;
    virtual void deleteBox() = 0;

    virtual void entry() = 0;
    virtual void exit() = 0;
    virtual void init() = 0;

    _StateSpecification &specification() { return *m_spec; }
    _StateInstance *parent() const { return m_parent; }
    _MachineBase &machine() const { return m_machine; }
    void *box() const { return m_box; }
    bool hasEmptyBox() const { return m_box == &emptyBox; }
    _StateInstance *history() const { return m_history; }
    void setHistory(_StateInstance *h) { m_history = h; }

    // True when this instance is `other` or lies below it.
    bool isChild(const _StateInstance &other) const;

    // Takes ownership of a box handed over with a transition (or at
    // machine start); the box must come from plain `new`.
    virtual void adoptBox(void *box) = 0;

protected:
    void freeSpare();

    _MachineBase &m_machine;
    _StateSpecification *m_spec = nullptr;
    _StateInstance *m_history = nullptr;
    _StateInstance *m_parent;
    void *m_box = nullptr;
    void *m_spare = nullptr; // memory of a destroyed box, kept for reuse
    void (*m_boxDestroy)(void *) = nullptr;
};

// Initializers: what runs on the target of a transition after its entry.
class _Initializer
{
public:
    virtual ~_Initializer() = default;
    virtual _Initializer *clone() = 0;
    virtual void release() = 0;
    virtual Key adapt(Key key) { return key; }
    virtual void execute(_StateInstance &instance) = 0;
};

class _StaticInitializer : public _Initializer
{
public:
    _Initializer *clone() override { return this; }
    void release() override {}
};

class _DefaultInitializer : public _StaticInitializer
{
public:
    void execute(_StateInstance &instance) override;
};

class _HistoryInitializer : public _StaticInitializer
{
public:
    void execute(_StateInstance &instance) override;
};

extern _DefaultInitializer _theDefaultInitializer;
extern _HistoryInitializer _theHistoryInitializer;

// A state key with an initializer: the value by which a transition is
// requested.
class StateTarget
{
public:
    StateTarget() = default;
    StateTarget(Key key, _Initializer *init = &_theDefaultInitializer) : m_key(key), m_init(init->clone()) {}
    StateTarget(const StateTarget &o) : m_key(o.m_key), m_init(o.m_init ? o.m_init->clone() : nullptr) {}
    StateTarget &operator=(const StateTarget &o)
    {
        if (this != &o) {
            _Initializer *copy = o.m_init ? o.m_init->clone() : nullptr;
            if (m_init)
                m_init->release();
            m_key = o.m_key;
            m_init = copy;
        }
        return *this;
    }
    ~StateTarget()
    {
        if (m_init)
            m_init->release();
    }
    Key key() const { return m_key; }
    _Initializer *initializer() const { return m_init; }
    bool isValid() const { return m_key != nullptr; }

private:
    Key m_key = nullptr;
    _Initializer *m_init = nullptr;
};

// The engine: one per module worker, used by one thread only.
class _MachineBase
{
public:
    virtual ~_MachineBase();

    // Performs the requested transitions until none is pending.
    void processPending();
    // Exits every active state, innermost first; the current state becomes none.
    void shutdown();
    bool isShutDown() const { return m_current == nullptr; }

    _StateInstance &rootInstance();
    _StateInstance *currentInstance() const { return m_current; }
    Key currentKey() const;
    const char *currentName() const;
    StateTarget currentTarget() const;

    // Gets or creates the instance of a state (with all its ancestors).
    _StateInstance &getInstance(Key key);
    _StateInstance *findInstance(int id) const;
    void setInstance(int id, _StateInstance *instance);

    void setPendingState(_StateInstance &instance, _Initializer *init, void *box = nullptr);
    bool hasPending() const { return m_pendingState != nullptr; }

protected:
    _MachineBase() = default;
    void start(const StateTarget &target);
    void deleteInstances();

private:
    _StateInstance *m_current = nullptr;
    _StateInstance *m_pendingState = nullptr;
    _Initializer *m_pendingInit = nullptr;
    void *m_pendingBox = nullptr;
    std::vector<_StateInstance *> m_instances; // grows on demand
};

class _RootInstance : public _StateInstance
{
public:
    explicit _RootInstance(_MachineBase &machine);
    ~_RootInstance() override;
    int id() const override { return 0; }
    Key key() const override;
    const char *name() const override { return "Root"; }
    void createBox() override {}
    void deleteBox() override {}
    void adoptBox(void *) override {}
    void entry() override {}
    void exit() override {}
    void init() override {}
    static Key rootKey();
};

// The behaviour object of a state instance. User states derive from it
// through Link; a state's operations reach its machine through it.
class _StateSpecification
{
public:
    explicit _StateSpecification(_StateInstance &instance) : m_instance(instance) {}
    virtual ~_StateSpecification() = default;

    _StateInstance &instance() const { return m_instance; }
    _MachineBase &machine() const { return m_instance.machine(); }

    // Requests a transition; carried out after the current operation returns.
    void setStateTarget(const StateTarget &target)
    {
        machine().setPendingState(machine().getInstance(target.key()), target.initializer());
    }
    template <class S>
    void setState()
    {
        machine().setPendingState(machine().getInstance(S::key()), &_theDefaultInitializer);
    }
    // Requests a transition handing over a ready-made box to the target.
    template <class S>
    void setStateWithBox(typename S::Box *box)
    {
        machine().setPendingState(machine().getInstance(S::key()), &_theDefaultInitializer, box);
    }
    StateTarget currentTarget() const { return machine().currentTarget(); }

protected:
    _StateInstance &m_instance;
};

template <class S>
class _SubstateInstance;

template <class T>
class TopBase : public _StateSpecification
{
public:
    using _Top = T;
    explicit TopBase(_StateInstance &instance) : _StateSpecification(instance) {}
    static Key key() { return _RootInstance::rootKey(); }
    static bool isChild(Key other) { return other == key(); }
};

template <class S, class P>
class Link : public P
{
public:
    using LINK = Link<S, P>;
    using SUPER = P;
    using Box = _EmptyBox;

    explicit Link(_StateInstance &instance) : P(instance) {}

    // Non-virtual on purpose: a state without its own action gets these
    // empty ones rather than its parent's.
    void entry() {}
    void exit() {}
    void init() {}

    static Key key();
    // True when `other` names this state or one of its ancestors.
    static bool isChild(Key other) { return other == key() || P::isChild(other); }

    // The data of state S in this machine (valid while S is active).
    auto &box()
    {
        _StateInstance &inst = this->machine().getInstance(S::key());
        return *static_cast<typename S::Box *>(inst.box());
    }

private:
    static _StateInstance &generate(_MachineBase &machine);
};

template <class S>
class _SubstateInstance : public _StateInstance
{
public:
    using Box = typename S::Box;

    _SubstateInstance(_MachineBase &machine, _StateInstance *parent) : _StateInstance(machine, parent)
    {
        m_state = new S(*this);
        m_spec = m_state;
    }
    ~_SubstateInstance() override
    {
        if (m_box && m_box != &emptyBox && m_boxDestroy)
            m_boxDestroy(m_box);
        freeSpare();
        delete m_state;
    }

    int id() const override { return S::key()->id; }
    Key key() const override { return S::key(); }
    const char *name() const override { return S::_stateName(); }

    void createBox() override
    {
        if (m_box)
            return;
        if constexpr (std::is_same_v<Box, _EmptyBox>) {
            m_box = &emptyBox;
        } else {
            void *mem = m_spare ? m_spare : ::operator new(sizeof(Box));
            m_spare = nullptr;
            m_box = new (mem) Box();
            m_boxDestroy = &destroyBox;
        }
    }

    void adoptBox(void *box) override
    {
        if (m_box && m_box != &emptyBox)
            deleteBox();
        freeSpare();
        m_box = box;
        m_boxDestroy = &destroyBox;
    }

    void deleteBox() override
    {
        if (!m_box || m_box == &emptyBox) {
            m_box = nullptr;
            return;
        }
        static_cast<Box *>(m_box)->~Box();
        freeSpare();
        m_spare = m_box; // keep the memory for the next entry
        m_box = nullptr;
    }

    void entry() override { m_state->S::entry(); }
    void exit() override { m_state->S::exit(); }
    void init() override { m_state->S::init(); }

    S &state() { return *m_state; }

private:
    static void destroyBox(void *box)
    {
        static_cast<Box *>(box)->~Box();
        ::operator delete(box);
    }
    S *m_state;
};

template <class S, class P>
Key Link<S, P>::key()
{
    // Built on first use; the function-local static makes that first
    // creation safe when several module threads start at once.
    static const _KeyData data = {&Link<S, P>::generate, &S::isChild, &S::_stateName, _allocateStateId()};
    return &data;
}

template <class S, class P>
_StateInstance &Link<S, P>::generate(_MachineBase &machine)
{
    const int id = key()->id;
    if (_StateInstance *existing = machine.findInstance(id))
        return *existing;
    _StateInstance &parent = machine.getInstance(P::key());
    auto *inst = new _SubstateInstance<S>(machine, &parent);
    machine.setInstance(id, inst);
    return *inst;
}

// The machine of one top state T.
template <class T>
class StateMachine : public _MachineBase
{
public:
    // Starts in `target`; `box` becomes the top state's box (owned by the
    // machine, destroyed with the top state's exit).
    explicit StateMachine(const StateTarget &target, typename T::Box *box = nullptr)
    {
        _StateInstance &top = getInstance(T::key());
        if (box)
            top.adoptBox(box);
        start(target);
    }
    ~StateMachine() override
    {
        if (!isShutDown())
            shutdown();
        deleteInstances();
    }

    // The current state's behaviour, for dispatching the top state's operations.
    T *operator->() { return static_cast<T *>(&currentInstance()->specification()); }
    T &current() { return *operator->(); }
    typename T::Box &topBox() { return *static_cast<typename T::Box *>(getInstance(T::key()).box()); }
};

// A target naming state S with the default initializer.
template <class S>
StateTarget State()
{
    return StateTarget(S::key(), &_theDefaultInitializer);
}

// A target naming state S that returns to its history where one is saved.
template <class S>
StateTarget StateHistory()
{
    return StateTarget(S::key(), &_theHistoryInitializer);
}

} // namespace Macho

// Declares the members every state class needs; put it first in the class.
#define MACHO_STATE(S)                                                                                                 \
public:                                                                                                                \
    explicit S(::Macho::_StateInstance &instance) : LINK(instance) {}                                                  \
    static const char *_stateName()                                                                                    \
    {                                                                                                                  \
        return #S;                                                                                                     \
    }                                                                                                                  \
    friend class ::Macho::_SubstateInstance<S>;
