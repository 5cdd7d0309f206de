// The default panel on a real module running in its own thread, linked the
// way the project links them: the panel's msgOut queued to the module's
// slaveIn, the module's slaveOut queued to the panel's msgIn.
#include "panelfixture.h"

#include "app/panel/torkcontentdefault.h"
#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"

#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include "support/testenv.h"

namespace {

// Starts on TM_START with a warning-level running status, stops on TM_STOP.
class AxisWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;

    // The read-only mark is set by the worker once it runs, so the panel may show the row before
    // the mark arrives and a test has to wait for it.
    void started() override { setReadOnlyProperties(QStringLiteral("Port [device]")); }

    void cycle() override
    {
        TorkMessage msg;
        // Empties the queue in each cycle. Messages that are not requests are skipped, so an
        // answer cannot set off another answer.
        while (module()->takeIn(TorkModule::MasterSide, msg)) {
            if (msg.status != TS_REQUEST)
                continue;
            if (msg.type == TM_START) {
                setRuntimeInfo(QStringLiteral("moving"));
                setRuntimeStatus(1500);
            } else if (msg.type == TM_STOP) {
                setRuntimeInfo(QStringLiteral("stopped"));
                setRuntimeStatus(0);
            } else {
                continue;
            }
            // The request itself becomes the answer: only its status changes, so type and data go
            // back as they came.
            msg.status = TS_ANSWER;
            sendToMaster(msg);
        }
    }
};

// A module with two properties whose names carry a unit in brackets. Later look-ups use the bare
// name, "Baudrate" for "Baudrate [bit/s]".
class AxisModule : public TorkModule
{
public:
    AxisModule()
    {
        setProperty(QStringLiteral("Baudrate [bit/s]"), QStringLiteral("500000"), false, true);
        setProperty(QStringLiteral("Port [device]"), QStringLiteral("COM1"), false, true);
    }
    // The worker is stopped here, while the object is still an AxisModule; once the base
    // destructor runs, virtual calls no longer reach this class.
    ~AxisModule() override { workerShutdown(); }
    TorkModuleWorker *createWorker() override { return new AxisWorker(this); }
};

class DefaultPanelOnModule : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        host.start();
        module = new AxisModule;
        // Setup happens while the module still belongs to the test thread. The move comes after
        // it, because an object can be pushed to another thread only from the one it lives in.
        ASSERT_TRUE(module->setupTorkModule(axis(), model.get()));
        module->moveToThread(&host);

        panel = std::make_unique<TorkContentDefault>();
        // Both links are made before the module starts and the panel is filled, so nothing sent
        // during start-up is lost. Queued delivery makes each side run its slot in its own thread.
        QObject::connect(panel.get(), &TorkPanel::msgOut, module, &TorkModule::slaveIn, Qt::QueuedConnection);
        QObject::connect(module, &TorkModule::slaveOut, panel.get(), &TorkPanel::msgIn, Qt::QueuedConnection);
        module->start();
        ASSERT_TRUE(panel->setupContent(axis(), model.get()));
    }

    void TearDown() override
    {
        AxisModule *m = module;
        // The module is deleted in its own thread, and the test waits for that. The host's event
        // loop must still run here: if it had quit first, the blocking call would never return.
        QMetaObject::invokeMethod(
            m, [m] { TorkModule::shutdownAndDelete(m); }, Qt::BlockingQueuedConnection);
        host.quit();
        host.wait();
        panel.reset();
    }

    QString savedProperty(const QString &key) const
    {
        // Reads the project document, not the panel or the module, so it shows that a change was
        // stored. A missing element gives an empty text, because QDom look-ups on a null element
        // yield null again.
        return element(axis()).firstChildElement(QStringLiteral("properties")).firstChildElement(key).text();
    }

    QThread host;
    AxisModule *module = nullptr;
    std::unique_ptr<TorkContentDefault> panel;
};

TEST_F(DefaultPanelOnModule, PropertiesBecomeRowsAndEditsReachTheModule)
{
    ASSERT_TRUE(waitUntil([&] { return panel->rowNames().size() == 2; }, 20000));
    EXPECT_EQ(panel->rowNames(), (QStringList{"Baudrate [bit/s]", "Port [device]"}));
    QLineEdit *baud = panel->rowEdit(QStringLiteral("Baudrate [bit/s]"));
    QLineEdit *port = panel->rowEdit(QStringLiteral("Port [device]"));
    EXPECT_EQ(baud->text(), QStringLiteral("500000"));
    EXPECT_EQ(port->text(), QStringLiteral("COM1"));
    // The module marked its port read-only.
    ASSERT_TRUE(waitUntil([&] { return port->isReadOnly(); }, 20000));
    EXPECT_FALSE(port->isEnabled());
    EXPECT_TRUE(baud->isEnabled());

    baud->setText(QStringLiteral("250000"));
    // setText() does not emit editingFinished(), so the test emits it to stand for the user
    // leaving the field.
    emit baud->editingFinished();
    ASSERT_TRUE(
        waitUntil([&] { return module->property(QStringLiteral("Baudrate")) == QLatin1String("250000"); }, 20000));
    // The answer comes back as the panel's value and the document is written.
    EXPECT_TRUE(
        waitUntil([&] { return panel->propertyValue(QStringLiteral("Baudrate")) == QLatin1String("250000"); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return savedProperty(QStringLiteral("Baudrate")) == QLatin1String("250000"); }, 20000));
    EXPECT_EQ(baud->text(), QStringLiteral("250000"));
}

TEST_F(DefaultPanelOnModule, StartAndStopFollowTheModulesStatus)
{
    auto *start = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStart"));
    auto *stop = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStop"));
    auto *state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
    // The idle look has to be there before the click; otherwise the later colours could not be put
    // down to the buttons.
    ASSERT_TRUE(waitUntil([&] { return state->styleSheet() == QLatin1String("color:black"); }, 20000));

    start->click();
    ASSERT_TRUE(waitUntil([&] { return state->styleSheet().contains(QLatin1String("#FEE600")); }, 20000));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("background-color: #FEE600; color:black"));
    EXPECT_TRUE(start->isChecked());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    // The text is awaited separately, as it may reach the panel later than the colour.
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("moving"); }, 20000));

    stop->click();
    ASSERT_TRUE(waitUntil([&] { return state->styleSheet() == QLatin1String("color:black"); }, 20000));
    EXPECT_FALSE(start->isChecked());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // The model heard the status too.
    EXPECT_TRUE(waitUntil([&] { return model->data(axis(), 257).toInt() == 0; }, 20000));
}

} // namespace
