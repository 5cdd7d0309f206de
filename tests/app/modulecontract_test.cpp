// The contract every registered module type keeps, run over each type the
// program registers: a type registered later gets these checks without a
// line of its own. Each module runs alone on a host thread with a probe as
// its master.
#include "app/torkwintypes.h"
#include "canopen/torkmodnode.h"
#include "core/modulekeys.h"
#include "core/runtimestatus.h"
#include "core/torkmessage.h"
#include "datalog/torkmoddatalog.h"
#include "modules/torkmodremotecontrol.h"
#include "modules/torkmodtestcycle.h"
#include "project/torktyperegistry.h"
#include "scripting/torkmodautomation.h"

#include "support/modulerig.h"
#include "support/testenv.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

static TestInitRegistrar reg([] {
    registerModuleMessageTypes();
    registerTorkwinTypes();
});

std::vector<std::string> registeredModuleTypes()
{
    registerModuleMessageTypes();
    registerTorkwinTypes();
    std::vector<std::string> out;
    for (const QString &key : TorkTypeRegistry::instance().moduleFactories().keys())
        out.push_back(key.toStdString());
    return out;
}

using Rig = ModuleRig<TorkModule>;

// How a module of this kind shows that its master started and stopped it.
enum class Shown {
    Answer, // the requests are answered
    Status, // unanswered; the runtime status enters the running band, then idle
};

// How a module of this kind is started and stopped by its master, or why
// the contract leaves that to the kind's own suite.
struct StartStop {
    int start = TM_START;
    int stop = TM_STOP;
    const char *elsewhere = nullptr;
    Shown shown = Shown::Answer;
};

StartStop startStopOf(TorkModule *module)
{
    // The data logger's panels follow its live run by its status; it
    // answers neither request.
    if (dynamic_cast<TorkModDataLog *>(module))
        return {TM_START, TM_STOP, nullptr, Shown::Status};
    if (module->property(ModuleKeys::NoStartStop) == QLatin1String("1"))
        return {TM_START, TM_STOP, "a module marked _NoStartStop takes no start or stop from its master"};
    if (dynamic_cast<TorkModNode *>(module))
        return {TM_START, TM_STOP, "CANopen nodes, drives and the network manager start through their gateway"};
    if (dynamic_cast<TorkModAutomation *>(module))
        return {TM_SCRIPT_CONTROL, TM_STOP, "the automation module starts a script run (its own suite)"};
    if (dynamic_cast<TorkModRemoteControl *>(module))
        return {TM_COMM_OPEN, TM_COMM_CLOSE,
                "the remote control answers its close once networking runs (its own suite)"};
    if (dynamic_cast<TorkModTestCycle *>(module))
        return {TM_START, TM_STOP,
                "the test cycle answers neither its start nor its stop; it shows its run in its runtime status (its "
                "own suite)"};
    return {};
}

std::unique_ptr<Rig> makeRig(const QString &type, const QMap<QString, QString> &properties = {})
{
    const TorkModuleFactory factory = TorkTypeRegistry::instance().moduleFactories().value(type);
    if (!factory)
        return nullptr;
    return std::make_unique<Rig>(factory(nullptr), QStringLiteral("m1"), type, properties, [](TorkModule *) {});
}

class ModuleContract : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        m_rig = makeRig(type());
        ASSERT_TRUE(m_rig) << "no factory for " << GetParam();
    }
    QString type() const { return QString::fromStdString(GetParam()); }

    // Sends a request and returns its answer (status TS_REQUEST when none came).
    TorkMessage ask(int msgType, const QVariant &data = QVariant(), int timeoutMs = 15000)
    {
        const TorkMessage sent = m_rig->send(msgType, data);
        TorkMessage answer = sent;
        m_rig->waitAnswer(sent.id, &answer, timeoutMs);
        return answer;
    }

    std::unique_ptr<Rig> m_rig;
};

TEST_P(ModuleContract, TellsItsTypeAndName)
{
    const TorkMessage answer = ask(TM_WHOAMI);
    ASSERT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(answer.data.toString().section(QLatin1Char('\n'), 0, 1), type() + QStringLiteral("\nm1"));
}

TEST_P(ModuleContract, APropertySetIsReadBack)
{
    TorkMessage answer = ask(TM_SETPROPERTY, QStringLiteral("ContractProbe=42"));
    ASSERT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(answer.data.toString(), QStringLiteral("ContractProbe=42"));
    answer = ask(TM_GETPROPERTY, QStringLiteral("ContractProbe"));
    ASSERT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(answer.data.toString(), QStringLiteral("ContractProbe=42"));
    EXPECT_EQ(m_rig->module->property(QStringLiteral("ContractProbe")), QStringLiteral("42"));
}

TEST_P(ModuleContract, APropertyKeyThatIsNoNameIsRejected)
{
    // Such a key would make the saved project unreadable.
    const TorkMessage answer = ask(TM_SETPROPERTY, QStringLiteral("1key=1"));
    EXPECT_EQ(answer.status, TS_REJECT);
    EXPECT_TRUE(m_rig->module->property(QStringLiteral("1key")).isEmpty());
}

bool isRunningBand(int status)
{
    return status >= RuntimeStatus::Running && status < RuntimeStatus::Busy;
}

TEST_P(ModuleContract, StartAndStopAreAcknowledged)
{
    const StartStop how = startStopOf(m_rig->module);
    if (how.elsewhere)
        GTEST_SKIP() << how.elsewhere;
    if (how.shown == Shown::Status) {
        m_rig->send(how.start);
        EXPECT_TRUE(waitUntil([&] { return isRunningBand(m_rig->lastStatus()); }, 30000))
            << "last status " << m_rig->lastStatus();
        m_rig->send(how.stop);
        EXPECT_TRUE(m_rig->waitStatus(RuntimeStatus::Idle, 30000)) << "last status " << m_rig->lastStatus();
        for (const TorkMessage &msg : m_rig->master.received)
            EXPECT_FALSE(msg.type == how.start || msg.type == how.stop) << "answered " << msg.type;
        return;
    }
    const TorkMessage started = ask(how.start, QVariant(), 30000);
    EXPECT_NE(started.status, TS_REQUEST) << "no answer to the start request";
    const TorkMessage stopped = ask(how.stop, QVariant(), 30000);
    EXPECT_NE(stopped.status, TS_REQUEST) << "no answer to the stop request";
}

// A loopback port nobody listens on.
quint16 closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The types whose start can fail: a start towards a peer that is not there
// ends in the error band, whatever the type's own status numbers are.
TEST(ModuleContractErrorBand, AFailingStartEndsInTheErrorBand)
{
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort());
    const struct {
        const char *type;
        QMap<QString, QString> properties;
    } rows[] = {
        {"commchannel", {{QStringLiteral("CommChannel"), nobody}}},
        {"drive_xenax", {{QStringLiteral("CommChannel"), nobody}}},
        {"canusb", {{QStringLiteral("Port"), QStringLiteral("ulvexnet:") + nobody}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<Rig> rig = makeRig(QLatin1String(row.type), row.properties);
        ASSERT_TRUE(rig);
        rig->send(TM_START);
        EXPECT_TRUE(waitUntil([&] { return rig->lastStatus() >= RuntimeStatus::Error; }, 30000))
            << "last status " << rig->lastStatus();
    }
}

INSTANTIATE_TEST_SUITE_P(RegisteredTypes, ModuleContract, ::testing::ValuesIn(registeredModuleTypes()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
