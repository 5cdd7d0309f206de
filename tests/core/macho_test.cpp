/*
 * Checks the order in which a hierarchical state machine enters, leaves and initialises its
 * states, and how long their boxes live. The states append a line to a shared trace for each
 * action they define, and the tests compare that trace with the expected one. A transition takes
 * two steps: a target is requested, then processPending carries it out, which goTo does in one
 * call. The trace and the box counters are global, so a test clears them or takes the old content
 * before it compares.
 */
#include "core/macho.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_trace;
int g_boxesBuilt = 0;
int g_boxesDestroyed = 0;
// Addresses are kept for comparison and are not dereferenced, since the boxes may be gone by then.
std::vector<const void *> g_boxAddresses;

// The box of Top, created by the test with new and destroyed by the machine. Its construction is
// not counted but its destruction is, so g_boxesDestroyed can end higher than g_boxesBuilt.
struct TopData {
    int topBoxDestroyed = 0;
    ~TopData() { ++g_boxesDestroyed; }
};

// Top
//  |- A
//  |   |- B
//  |   |   `- B1
//  |   `- C       (init goes to C1)
//  |       `- C1
//  `- X           (has a box)
struct Top : Macho::Link<Top, Macho::TopBase<Top>> {
    MACHO_STATE(Top)
    using Box = TopData;
    void entry() { g_trace.push_back("entry Top"); }
    void exit() { g_trace.push_back("exit Top"); }
    void init() { g_trace.push_back("init Top"); }
    // Reached through m->event(n), which calls the override of the active state. A state without
    // one inherits from its nearest ancestor, so outside X an event does nothing.
    virtual void event(int) {}
    virtual std::string where() { return "Top"; }
};

// Gives a state its own three actions, with the name turned into text, so that B writes "entry B".
// A state without them leaves no trace, as Quiet shows.
#define TRACE_ACTIONS(Name)                                                                                            \
    void entry()                                                                                                       \
    {                                                                                                                  \
        g_trace.push_back("entry " #Name);                                                                             \
    }                                                                                                                  \
    void exit()                                                                                                        \
    {                                                                                                                  \
        g_trace.push_back("exit " #Name);                                                                              \
    }                                                                                                                  \
    void init()                                                                                                        \
    {                                                                                                                  \
        g_trace.push_back("init " #Name);                                                                              \
    }

struct X;
struct C;
struct B1;

struct A : Macho::Link<A, Top> {
    MACHO_STATE(A)
    TRACE_ACTIONS(A)
    std::string where() override { return "A"; }
};

struct B : Macho::Link<B, A> {
    MACHO_STATE(B)
    TRACE_ACTIONS(B)
};

struct B1 : Macho::Link<B1, B> {
    MACHO_STATE(B1)
    TRACE_ACTIONS(B1)
    std::string where() override { return "B1"; }
};

struct C1;
struct C : Macho::Link<C, A> {
    MACHO_STATE(C)
    void entry() { g_trace.push_back("entry C"); }
    void exit() { g_trace.push_back("exit C"); }
    void init();
};

struct C1 : Macho::Link<C1, C> {
    MACHO_STATE(C1)
    TRACE_ACTIONS(C1)
};

// Runs when C itself is the target. C1 lies inside C, so the move continues inwards without
// leaving C: "entry C", "init C", "entry C1", "init C1".
void C::init()
{
    g_trace.push_back("init C");
    setState<C1>();
}

struct XBox {
    int value = 42;
    XBox()
    {
        ++g_boxesBuilt;
        g_boxAddresses.push_back(this);
    }
    ~XBox() { ++g_boxesDestroyed; }
};

struct X : Macho::Link<X, Top> {
    MACHO_STATE(X)
    using Box = XBox;
    TRACE_ACTIONS(X)
    void event(int n) override
    {
        // Changes the box that the self transition is about to destroy: 42 becomes 47 for an event
        // of 5, and the new box starts at 42 again.
        box().value += n;
        // The last of several requests wins.
        setState<A>();
        setState<X>();
    }
};

// A state that inherits actions from nowhere: its parent's actions must not
// run on its behalf.
struct Quiet : Macho::Link<Quiet, X> {
    MACHO_STATE(Quiet)
};

using Machine = Macho::StateMachine<Top>;

// The swap leaves the global trace empty, so the next call returns only what happened since.
std::vector<std::string> takeTrace()
{
    std::vector<std::string> t;
    t.swap(g_trace);
    return t;
}

void goTo(Machine &m, const Macho::StateTarget &target)
{
    m->setStateTarget(target);
    m.processPending();
}

} // namespace

TEST(Macho, StartEntersOutermostFirst)
{
    g_trace.clear();
    Machine m(Macho::State<B1>(), new TopData);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"entry Top", "entry A", "entry B", "entry B1", "init B1"}));
    EXPECT_STREQ(m.currentName(), "B1");
    EXPECT_EQ(m->where(), "B1");
}

// States are left from the innermost outwards up to the common ancestor, then entered downwards,
// and init runs for the target. A target that is the active state or one of its ancestors is
// itself left and entered again: from B1 to A the trace is exit B1, B, A, then entry A. From A to
// B1, A stays active, so it has no lines.
TEST(Macho, TransitionTraceTable)
{
    struct Case {
        const char *name;
        Macho::StateTarget start;
        Macho::StateTarget target;
        std::vector<std::string> trace;
        const char *endState;
    };
    const std::vector<Case> cases = {
        {"sibling", Macho::State<B>(), Macho::State<C>(), {"exit B", "entry C", "init C", "entry C1", "init C1"}, "C1"},
        {"self", Macho::State<B>(), Macho::State<B>(), {"exit B", "entry B", "init B"}, "B"},
        {"to parent", Macho::State<B>(), Macho::State<A>(), {"exit B", "exit A", "entry A", "init A"}, "A"},
        {"to child", Macho::State<A>(), Macho::State<B1>(), {"entry B", "entry B1", "init B1"}, "B1"},
        {"across", Macho::State<B1>(), Macho::State<X>(), {"exit B1", "exit B", "exit A", "entry X", "init X"}, "X"},
        {"to grandparent",
         Macho::State<B1>(),
         Macho::State<A>(),
         {"exit B1", "exit B", "exit A", "entry A", "init A"},
         "A"},
        {"to top", Macho::State<X>(), Macho::State<Top>(), {"exit X", "exit Top", "entry Top", "init Top"}, "Top"},
        {"no own actions", Macho::State<X>(), Macho::State<Quiet>(), {}, "Quiet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.start, new TopData);
        // Drops the lines written while entering the start state.
        takeTrace();
        goTo(m, c.target);
        EXPECT_EQ(takeTrace(), c.trace);
        EXPECT_STREQ(m.currentName(), c.endState);
    }
}

TEST(Macho, BoxesLiveWhileTheirStateIsActiveAndReuseMemory)
{
    g_boxesBuilt = g_boxesDestroyed = 0;
    g_boxAddresses.clear();
    {
        Machine m(Macho::State<X>(), new TopData);
        // Only X's box is counted here, as TopData does not count its construction.
        EXPECT_EQ(g_boxesBuilt, 1);
        m->event(5); // requests A, then X: only X happens (self transition)
        m.processPending();
        EXPECT_STREQ(m.currentName(), "X");
        EXPECT_EQ(g_boxesBuilt, 2);
        EXPECT_EQ(g_boxesDestroyed, 1);
        ASSERT_EQ(g_boxAddresses.size(), 2u);
        EXPECT_EQ(g_boxAddresses[0], g_boxAddresses[1]); // spare memory reused
        goTo(m, Macho::State<B1>());
        EXPECT_EQ(g_boxesDestroyed, 2);
        goTo(m, Macho::State<X>());
        // The third entry into X builds a third box. At the end of the block it is destroyed
        // together with the top box, which takes the count of destroyed boxes from 2 to 4.
        EXPECT_EQ(g_boxesBuilt, 3);
    }
    // X's box and the top box go with the machine.
    EXPECT_EQ(g_boxesDestroyed, 4);
}

TEST(Macho, ShutdownExitsInnermostFirstAndDestroysTopBox)
{
    g_boxesDestroyed = 0;
    Machine m(Macho::State<B1>(), new TopData);
    takeTrace();
    m.shutdown();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"exit B1", "exit B", "exit A", "exit Top"}));
    EXPECT_TRUE(m.isShutDown());
    // Just the top box: none of A, B and B1 declares a box of its own.
    EXPECT_EQ(g_boxesDestroyed, 1);
    m.shutdown(); // a second shutdown does nothing
    EXPECT_TRUE(takeTrace().empty());
}

TEST(Macho, CurrentTargetComesBack)
{
    Machine m(Macho::State<C>(), new TopData);
    EXPECT_STREQ(m.currentName(), "C1");
    // Taken after C's init has moved on, so it holds C1 and not C. Coming back therefore enters C
    // on the way without running its init.
    const Macho::StateTarget here = m.currentTarget();
    goTo(m, Macho::State<X>());
    takeTrace();
    goTo(m, here);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"exit X", "entry A", "entry C", "entry C1", "init C1"}));
}

TEST(Macho, KeysAreDistinctAndStable)
{
    EXPECT_EQ(Top::key()->id, Top::key()->id);
    EXPECT_NE(A::key()->id, B::key()->id);
    EXPECT_GT(A::key()->id, 0);
    EXPECT_EQ(Macho::TopBase<Top>::key()->id, 0);
    // B lies between the two, so isChild holds across more than one level.
    EXPECT_TRUE(B1::isChild(A::key()));
    EXPECT_FALSE(A::isChild(B1::key()));
}
