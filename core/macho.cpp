/*
 * Carries out state transitions for one machine. setPendingState only stores a request;
 * processPending then exits, enters and initializes states until no request is left. Instances are
 * created on first use, live in a table indexed by state id and stay there until the machine is
 * destroyed, while boxes come and go with each entry and exit. The id counter is shared by all
 * machines, the rest of the engine's working data belongs to one machine and has no locking.
 */
#include "core/macho.h"

namespace Macho {

namespace {
std::atomic<int> g_nextStateId{1};
} // namespace

int _allocateStateId()
{
    return g_nextStateId.fetch_add(1);
}

int _stateIdCount()
{
    // The next free id is also the table size needed so far: after three states have ids 1 to 3
    // this returns 4, with slot 0 for the root.
    return g_nextStateId.load();
}

_EmptyBox emptyBox;
_DefaultInitializer _theDefaultInitializer;
_HistoryInitializer _theHistoryInitializer;

// --- instances ------------------------------------------------------------

_StateInstance::_StateInstance(_MachineBase &machine, _StateInstance *parent) : m_machine(machine), m_parent(parent) {}

_StateInstance::~_StateInstance() = default;

bool _StateInstance::isChild(const _StateInstance &other) const
{
    // The walk starts at this instance, so a state counts as its own child. Callers that need a
    // proper ancestor must compare for equality themselves.
    for (const _StateInstance *p = this; p; p = p->m_parent)
        if (p == &other)
            return true;
    return false;
}

void _StateInstance::freeSpare()
{
    // The box's destructor has already run when memory becomes spare, so only the raw memory is
    // released.
    if (m_spare) {
        ::operator delete(m_spare);
        m_spare = nullptr;
    }
}

namespace {
_StateInstance &rootGenerator(_MachineBase &machine)
{
    return machine.rootInstance();
}
bool rootIsChild(Key other)
{
    return other == _RootInstance::rootKey();
}
const char *rootName()
{
    return "Root";
}
} // namespace

Key _RootInstance::rootKey()
{
    static const _KeyData data = {&rootGenerator, &rootIsChild, &rootName, 0};
    return &data;
}

_RootInstance::_RootInstance(_MachineBase &machine) : _StateInstance(machine, nullptr)
{
    m_spec = new _StateSpecification(*this);
}

_RootInstance::~_RootInstance()
{
    delete m_spec;
}

Key _RootInstance::key() const
{
    return rootKey();
}

// --- initializers ---------------------------------------------------------

void _DefaultInitializer::execute(_StateInstance &instance)
{
    instance.setHistory(nullptr);
    instance.init();
}

void _HistoryInitializer::execute(_StateInstance &instance)
{
    // A saved state is reached by a further transition with the default initializer, so its init
    // runs instead of this one's. The history is used up either way.
    _StateInstance *history = instance.history();
    if (history)
        instance.machine().setPendingState(*history, &_theDefaultInitializer);
    else
        instance.init();
    instance.setHistory(nullptr);
}

// --- machine --------------------------------------------------------------

_MachineBase::~_MachineBase()
{
    deleteInstances();
}

_StateInstance &_MachineBase::rootInstance()
{
    if (m_instances.empty() || !m_instances[0])
        setInstance(0, new _RootInstance(*this));
    return *m_instances[0];
}

_StateInstance &_MachineBase::getInstance(Key key)
{
    // For a state class the generator first gets the parent the same way, so ancestors exist
    // before the child is built.
    return key->instanceGenerator(*this);
}

_StateInstance *_MachineBase::findInstance(int id) const
{
    return id >= 0 && size_t(id) < m_instances.size() ? m_instances[size_t(id)] : nullptr;
}

void _MachineBase::setInstance(int id, _StateInstance *instance)
{
    // The table grows as states are first reached, so a state class whose
    // key was created after this machine still finds its place.
    if (size_t(id) >= m_instances.size())
        m_instances.resize(std::max<size_t>(size_t(id) + 1, size_t(_stateIdCount())), nullptr);
    m_instances[size_t(id)] = instance;
}

void _MachineBase::deleteInstances()
{
    for (size_t i = m_instances.size(); i-- > 0;) {
        delete m_instances[i];
        m_instances[i] = nullptr;
    }
    // A StateMachine calls this from its own destructor and again from the base's; the empty table
    // makes the second call do nothing.
    m_instances.clear();
}

Key _MachineBase::currentKey() const
{
    return m_current ? m_current->key() : nullptr;
}

const char *_MachineBase::currentName() const
{
    return m_current ? m_current->name() : "";
}

StateTarget _MachineBase::currentTarget() const
{
    // After shutdown the key is null, so the target returned is not valid.
    return StateTarget(currentKey(), &_theDefaultInitializer);
}

void _MachineBase::setPendingState(_StateInstance &instance, _Initializer *init, void *box)
{
    // A newer request replaces one not yet performed.
    if (m_pendingInit)
        m_pendingInit->release();
    m_pendingState = &instance;
    // The request keeps its own clone because the caller's StateTarget may be gone before the
    // transition runs. The static initializers simply return themselves.
    m_pendingInit = init->clone();
    m_pendingBox = box;
}

void _MachineBase::start(const StateTarget &target)
{
    // Starting from the root means there is nothing to exit, and every state from the top one down
    // to the target is entered.
    m_current = &rootInstance();
    setPendingState(getInstance(target.key()), target.initializer());
    processPending();
}

void _MachineBase::processPending()
{
    while (m_pendingState) {
        _StateInstance *target = m_pendingState;
        _StateInstance *old = m_current;

        // 1. Exit up to the first state that properly contains the target.
        //    The root is never exited.
        _StateInstance *stop = old;
        while (stop && stop->parent()) {
            // With Idle and Busy below Top, Idle to Busy exits Idle and stops at Top. A target
            // equal to an active state does not stop the walk, so Idle to Idle leaves and
            // re-enters Idle, and Idle to Top exits both and enters Top anew.
            if (target != stop && target->isChild(*stop))
                break;
            stop->exit();
            if (!stop->hasEmptyBox())
                stop->deleteBox();
            // 2. History: no state of this system records it.
            stop = stop->parent();
        }

        // 3. The target becomes current, taking a handed-over box.
        m_current = target;
        // Comes after the exits, which destroy old boxes, and before the entries: createBox keeps
        // a box already present, so entry sees the one handed over.
        if (m_pendingBox) {
            target->adoptBox(m_pendingBox);
            m_pendingBox = nullptr;
        }

        // 4. Enter from below the stop state down to the target, outermost
        //    first. The root has nothing to enter.
        if (target->parent()) {
            std::vector<_StateInstance *> path;
            for (_StateInstance *p = target; p && p != stop; p = p->parent())
                path.push_back(p);
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                (*it)->createBox();
                (*it)->entry();
            }
        }

        // 5. Run the initializer; it may request a further transition.
        _Initializer *init = m_pendingInit;
        // Cleared before the initializer runs, so a transition requested in init stays pending for
        // the next round of the loop. Requests made during entry or exit do not survive this line.
        m_pendingState = nullptr;
        m_pendingInit = nullptr;
        if (init) {
            init->execute(*target);
            init->release();
        }
    }
}

void _MachineBase::shutdown()
{
    if (!m_current)
        return;
    // The root contains no exit stop below it, so every active state is exited. This also replaces
    // a request still waiting.
    setPendingState(rootInstance(), &_theDefaultInitializer);
    processPending();
    // A null current state marks the machine as shut down and makes a further call return at once.
    m_current = nullptr;
}

} // namespace Macho
