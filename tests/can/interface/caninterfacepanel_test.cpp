// The CAN interface panel offscreen: its widgets, the requests it sends,
// the module's state on the on/off button, the lamps and the port and
// bit-rate lists; then bound to a real module through the project, on the
// simulator and over TCP to the loopback adapter.
#include "can/drivers/asciiadapter.h"
#include "can/panel/cantypes.h"
#include "can/panel/torkcontentcaninterface.h"
#include "project/model/torkdommodel.h"
#include "project/torkwinproject.h"
#include "support/asciicanadapterserver.h"
#include "support/projectrig.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two fixtures share the project builder below. The first feeds hand-made messages straight into a
// panel and records what it sends, so most checks need no waiting. The second loads the same
// project text through a rig, where a real module answers in its own time, so its tests poll with
// a time limit before each step that depends on an answer. Both need the message and CAN types
// registered first, which this registrar arranges.
TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    registerCanTypes();
});

// The CAN interface module of that type alone in the project.
QString canProject(const QString &type, const QString &port, const QString &baud)
{
    return projectText(moduleXml(type, "CAN", {{"Port", port}, {"Baudrate", baud}}), "Home");
}

// Records what the panel emits. Rendering through toString lets a test compare a whole sequence,
// order included, in one check, such as "TM_STATUS:TS_REQUEST" followed by
// "TM_GETPROPERTY:TS_REQUEST:Port".
struct Sent {
    QList<TorkMessage> messages;
    QStringList texts() const
    {
        QStringList out;
        for (const TorkMessage &m : messages)
            out.append(m.toString());
        return out;
    }
};

class CanInterfacePanel : public ::testing::Test
{
protected:
    // Puts a panel on the single module of a parsed project, with this fixture standing in for the
    // module. It returns void because the ASSERT macros can only be used in functions that do.
    void bind(const QString &type = QStringLiteral("canusb"))
    {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(canProject(type, QStringLiteral("simulator"), QStringLiteral("500K"))));
        model = std::make_unique<TorkDomModel>(doc);
        panel = std::make_unique<TorkContentCanInterface>();
        // Connected before setupContent, because the panel sends its first requests during setup
        // and they would otherwise go unrecorded.
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.messages.append(m); });
        // The module is the first child of the first top-level row, which holds because canProject
        // writes just one module.
        ASSERT_TRUE(panel->setupContent(model->index(0, 0, model->index(0, 0)), model.get()));
    }

    // Finds a widget by object name at any depth. The result is null when the name is unknown or
    // the widget is not a W, so renaming a widget in the panel breaks these tests.
    template <class W>
    W *child(const char *name) const
    {
        return panel->findChild<W *>(QLatin1String(name));
    }
    QPushButton *start() const { return child<QPushButton>("pushButtonStart"); }
    QComboBox *com() const { return child<QComboBox>("comboBoxCOM"); }
    QComboBox *baud() const { return child<QComboBox>("comboBoxBaud"); }
    // Calls msgIn directly, so the panel has handled the message by the time this returns and the
    // result can be checked on the next line.
    void feed(int type, const QVariant &data, int state = TS_INFO) { panel->msgIn(TorkMessage(type, state, data)); }

    // Declared before the panel on purpose: members are destroyed in reverse order, so the panel
    // goes before the model it was given a pointer to.
    std::unique_ptr<TorkDomModel> model;
    std::unique_ptr<TorkContentCanInterface> panel;
    Sent sent;
};

} // namespace

TEST_F(CanInterfacePanel, WidgetsEntriesAndLampTest)
{
    // Built without bind, so everything checked here has to come from the constructor and not from
    // setupContent.
    panel = std::make_unique<TorkContentCanInterface>();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("CAN Interface Setup"));
    for (const char *name : {"gridLayout", "gridLayout_2"})
        EXPECT_TRUE(panel->findChild<QGridLayout *>(QLatin1String(name))) << name;
    ASSERT_TRUE(start() && child<QPushButton>("pushButtonStop") && com() && baud());
    EXPECT_TRUE(start()->isCheckable());
    EXPECT_FALSE(start()->isChecked());
    EXPECT_EQ(start()->text(), QStringLiteral("Start Interface"));
    EXPECT_FALSE(child<QPushButton>("pushButtonStop")->isEnabled());
    // Esc is the panel's own, not a shortcut of the whole window.
    EXPECT_TRUE(child<QPushButton>("pushButtonStop")->shortcut().isEmpty());
    int escapes = 0;
    for (QShortcut *shortcut : panel->findChildren<QShortcut *>()) {
        if (shortcut->key() == QKeySequence(Qt::Key_Escape)) {
            ++escapes;
            EXPECT_EQ(shortcut->context(), Qt::WidgetWithChildrenShortcut);
        }
    }
    // Exactly one, since Qt reports two enabled shortcuts with the same key in the same context as
    // ambiguous and does not emit activated for either.
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(com()->isEditable());
    EXPECT_FALSE(baud()->isEditable());
    // With a block limit the text edit drops its oldest lines as new ones are appended, so a long
    // session cannot grow the log without end.
    EXPECT_EQ(child<QPlainTextEdit>("plainTextEditStatus")->maximumBlockCount(), 1000);

    QStringList ports;
    for (int i = 0; i < com()->count(); ++i)
        ports.append(com()->itemText(i));
    // The order matters as well as the names: other tests here select ports by index and expect
    // "(first found)" at 0.
    EXPECT_EQ(
        ports,
        (QStringList{"(first found)", "quarra", "lindquar", "ulvex", "net:127.0.0.1:10001", "ulvexnet:127.0.0.1:10001",
                     "ixxat", "lawicel", "peak", "kvaser", "ems", "castor", "mhs", "zanthic"}));
    QStringList rates;
    for (int i = 0; i < baud()->count(); ++i)
        rates.append(baud()->itemText(i));
    EXPECT_EQ(rates, (QStringList{"20K", "50K", "100K", "125K", "250K", "500K", "800K", "1M", "(Scan)"}));

    // All three lamps light at construction and go dark after 230 ms.
    EXPECT_EQ(child<QLabel>("labelTx")->styleSheet(), QStringLiteral("background-color: lemonchiffon;"));
    EXPECT_EQ(child<QLabel>("labelRx")->styleSheet(), QStringLiteral("background-color: lightskyblue;"));
    EXPECT_EQ(child<QLabel>("labelErr")->styleSheet(), QStringLiteral("background-color: tomato;"));
    // Only ERR is waited for. TX is then read at once, so it has to go dark no later than ERR.
    EXPECT_TRUE(waitUntil([&] { return child<QLabel>("labelErr")->styleSheet().isEmpty(); }, 3000));
    EXPECT_TRUE(child<QLabel>("labelTx")->styleSheet().isEmpty());
}

TEST_F(CanInterfacePanel, ButtonsSendRequestsAndShowTheModuleState)
{
    bind();
    // Setup asks for the log text and the state first, then for the two properties. The exact
    // order is part of the check.
    EXPECT_EQ(sent.texts(),
              (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:Port",
                           "TM_GETPROPERTY:TS_REQUEST:Baudrate"}));
    sent.messages.clear();

    // A click only sends; the look follows the module's status.
    start()->click();
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages.at(0).type, TM_COMM_OPEN);
    EXPECT_EQ(sent.messages.at(0).status, TS_REQUEST);
    EXPECT_EQ(sent.messages.at(0).source(), QStringLiteral("GUI"));
    // The open request carries no data; port and rate travel separately as TM_SETPROPERTY
    // messages.
    EXPECT_FALSE(sent.messages.at(0).data.isValid());
    // No status has been fed yet, so the click alone locks the port and enables Stop, while the
    // button's text and colour wait for the module.
    EXPECT_FALSE(com()->isEnabled());
    EXPECT_TRUE(child<QPushButton>("pushButtonStop")->isEnabled());

    // The rows run in order on one panel, each starting from the state the row before left. 2417
    // shows that Error is not tied to 2000 alone, and -3 that a negative status counts as running.
    // Only 0 releases the button. The last row leaves the panel on Running, which the check after
    // the loop relies on.
    const struct {
        int status;
        const char *text;
        const char *colour;
        bool checked;
    } cases[] = {
        {1000, "Init", "#FEE600", true},          {1, "Running", "#5EBE37", true},
        {1001, "Warning", "#FEE600", true},       {1002, "Warning", "#FEE600", true},
        {1003, "Warning", "#FEE600", true},       {1010, "Scanning", "#FEE600", true},
        {1011, "Updating", "#FEE600", true},      {2000, "Error", "#FF6052", true},
        {2417, "Error", "#FF6052", true},         {-3, "Running", "#5EBE37", true},
        {0, "Start Interface", "#c0c0c0", false}, {3, "Running", "#5EBE37", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // Status 3 goes in as an answer and the others as info, so both accepted states are
        // covered.
        feed(TM_STATUS, c.status, c.status == 3 ? TS_ANSWER : TS_INFO);
        EXPECT_EQ(start()->text(), QString::fromLatin1(c.text));
        // All three colour groups are compared because a palette can hold a different colour for
        // each, and the button must not change its look when the window loses focus.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_EQ(start()->palette().color(group, QPalette::Button), QColor(QString::fromLatin1(c.colour)));
        EXPECT_EQ(start()->isChecked(), c.checked);
        // The port and rate are locked exactly while the button is checked.
        EXPECT_EQ(com()->isEnabled(), !c.checked);
        EXPECT_EQ(baud()->isEnabled(), !c.checked);
    }
    // Only info and answers count; status changes sent nothing.
    feed(TM_STATUS, 2000, TS_REQUEST);
    EXPECT_EQ(start()->text(), QStringLiteral("Running"));
    // The one message is still the open request from the first click. Checking and unchecking the
    // button from a status must not be taken for a click, or the panel would send requests in
    // reply to the module's own reports.
    EXPECT_EQ(sent.messages.size(), 1);

    // Clicking the checked button, or Stop, closes.
    feed(TM_STATUS, 2000);
    start()->click();
    EXPECT_FALSE(child<QPushButton>("pushButtonStop")->isEnabled());
    // The first close disabled Stop, and clicking a disabled button does nothing. A running status
    // enables it again.
    feed(TM_STATUS, 1);
    child<QPushButton>("pushButtonStop")->click();
    ASSERT_EQ(sent.messages.size(), 3);
    EXPECT_EQ(sent.messages.at(1).type, TM_COMM_CLOSE);
    EXPECT_EQ(sent.messages.at(2).type, TM_COMM_CLOSE);

    // Info texts land in the list with a time stamp.
    feed(TM_INFOTEXT, QStringLiteral("Open (500K)"));
    feed(TM_INFOTEXT, QStringLiteral("ignored"), TS_FAIL);
    const QString log = child<QPlainTextEdit>("plainTextEditStatus")->toPlainText();
    // The leading space separates the text from the time stamp before it. Matching the end of the
    // log also shows that the failed message added no line after it.
    EXPECT_TRUE(log.endsWith(QStringLiteral(" Open (500K)"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("ignored")));
}

TEST_F(CanInterfacePanel, LampsFollowTheEventBits)
{
    bind();
    // The lamp test at construction has to run out first, otherwise a lamp still lit from it would
    // pass for one lit by an event.
    ASSERT_TRUE(waitUntil([&] { return child<QLabel>("labelTx")->styleSheet().isEmpty(); }, 3000));
    auto tx = [&] { return !child<QLabel>("labelTx")->styleSheet().isEmpty(); };
    auto rx = [&] { return !child<QLabel>("labelRx")->styleSheet().isEmpty(); };
    auto err = [&] { return !child<QLabel>("labelErr")->styleSheet().isEmpty(); };

    QElapsedTimer t;
    t.start();
    // 0x03 sets the two lowest bits. Bit 0 is TX, as the step from 0x60 to 0x61 below shows, which
    // leaves bit 1 for RX.
    feed(TM_COMM_STATUS, 0x03);
    EXPECT_TRUE(tx() && rx() && !err());
    // The same bits again do not restart the timer: dark 230 ms after the first.
    QTest::qWait(120);
    // Sent about 120 ms into the flash. A restarted timer would keep the lamps lit until about 350
    // ms instead of 230 ms.
    feed(TM_COMM_STATUS, 0x03);
    ASSERT_TRUE(waitUntil([&] { return !tx(); }, 3000));
    EXPECT_LT(t.elapsed(), 340 + 1000); // generous on a loaded machine
    EXPECT_FALSE(rx());

    // The error bit lights ERR; the other bits light nothing but count.
    feed(TM_COMM_STATUS, 0x04);
    EXPECT_TRUE(err() && !tx() && !rx());
    ASSERT_TRUE(waitUntil([&] { return !err(); }, 3000));
    feed(TM_COMM_STATUS, 0x60);
    EXPECT_FALSE(tx() || rx() || err());
    // Differs from the value before only in bit 0, and that is enough to light TX while the two
    // higher bits stay set.
    feed(TM_COMM_STATUS, 0x61);
    EXPECT_TRUE(tx());
}

TEST_F(CanInterfacePanel, PortAndBitRateLists)
{
    bind();
    // Drops the requests made by bind, so the emptiness check below sees only what the module's
    // values cause.
    sent.messages.clear();
    // The module's values select entries; "scan" selects "(Scan)".
    feed(TM_GETPROPERTY, QStringLiteral("Baudrate=scan"), TS_ANSWER);
    EXPECT_EQ(baud()->currentText(), QStringLiteral("(Scan)"));
    feed(TM_SETPROPERTY, QStringLiteral("Baudrate=500K"), TS_INFO);
    EXPECT_EQ(baud()->currentText(), QStringLiteral("500K"));
    feed(TM_GETPROPERTY, QStringLiteral("Port=simulator"), TS_ANSWER);
    EXPECT_EQ(com()->currentText(), QStringLiteral("simulator"));
    // Values coming from the module must not be sent back to it as requests, although they change
    // the same combo boxes that a user changes.
    EXPECT_TRUE(sent.messages.isEmpty()) << sent.texts().join(" | ").toStdString();

    // A rate picked by the user goes to the module.
    baud()->setCurrentIndex(baud()->findText(QStringLiteral("250K")));
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages.at(0).toString(), QStringLiteral("TM_SETPROPERTY:TS_REQUEST:Baudrate=250K"));
    sent.messages.clear();

    // A typed port: trimmed, added once, then selected again.
    const int before = com()->count();
    com()->setEditText(QStringLiteral("  COM7 "));
    // Setting the text from code does not finish the edit, so the signal that Return or a loss of
    // focus would give is emitted by hand.
    emit com()->lineEdit()->editingFinished();
    EXPECT_EQ(com()->count(), before + 1);
    EXPECT_EQ(com()->currentText(), QStringLiteral("COM7"));
    EXPECT_EQ(com()->itemText(com()->count() - 1), QStringLiteral("COM7"));
    ASSERT_FALSE(sent.messages.isEmpty());
    EXPECT_EQ(sent.messages.last().toString(), QStringLiteral("TM_SETPROPERTY:TS_REQUEST:Port=COM7"));

    // Moves to another entry first, so that ending on COM7 proves the existing entry was found and
    // selected again. The count stays at before + 1.
    com()->setCurrentIndex(1);
    com()->setEditText(QStringLiteral("COM7"));
    emit com()->lineEdit()->editingFinished();
    EXPECT_EQ(com()->count(), before + 1);
    EXPECT_EQ(com()->currentText(), QStringLiteral("COM7"));

    // Return in the editor finishes the entry the same way (the combo box
    // would otherwise add the untrimmed text too).
    panel->show();
    com()->lineEdit()->setFocus();
    // With the old text selected, the typed keys replace COM7 instead of being inserted into it.
    com()->lineEdit()->selectAll();
    QTest::keyClicks(com()->lineEdit(), QStringLiteral(" COM9 "));
    QTest::keyClick(com()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(com()->count(), before + 2);
    EXPECT_EQ(com()->itemText(com()->count() - 1), QStringLiteral("COM9"));
    EXPECT_EQ(com()->currentText(), QStringLiteral("COM9"));
    // Looks at every message, because an untrimmed port sent first and corrected right after would
    // not show in the last one.
    for (const TorkMessage &m : sent.messages)
        EXPECT_NE(m.text(), QStringLiteral("Port= COM9 "));
    EXPECT_EQ(sent.messages.last().toString(), QStringLiteral("TM_SETPROPERTY:TS_REQUEST:Port=COM9"));

    // Nothing typed: "(first found)".
    com()->setEditText(QStringLiteral("   "));
    emit com()->lineEdit()->editingFinished();
    EXPECT_EQ(com()->currentIndex(), 0);
    EXPECT_EQ(sent.messages.last().toString(), QStringLiteral("TM_SETPROPERTY:TS_REQUEST:Port=(first found)"));
}

TEST_F(CanInterfacePanel, QuendalShowsNoPortOrRate)
{
    bind(QStringLiteral("quendal"));
    // Children of a hidden window report themselves as not visible, so without this the first loop
    // would pass for any panel and the second would fail.
    panel->show();
    EXPECT_EQ(sent.texts(), (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST"}));
    for (const char *name : {"labelCOM", "comboBoxCOM", "labelBaud", "comboBoxBaud"})
        EXPECT_FALSE(panel->findChild<QWidget *>(QLatin1String(name))->isVisible()) << name;
    for (const char *name :
         {"pushButtonStart", "pushButtonStop", "labelTx", "labelRx", "labelErr", "plainTextEditStatus"})
        EXPECT_TRUE(panel->findChild<QWidget *>(QLatin1String(name))->isVisible()) << name;
    // Changes the hidden port box from code. For this module type even that must not produce a
    // TM_SETPROPERTY, which the loop at the end checks.
    com()->setCurrentIndex(3);
    start()->click();
    EXPECT_EQ(sent.texts().last(), QStringLiteral("TM_COMM_OPEN:TS_REQUEST"));
    for (const TorkMessage &m : sent.messages)
        EXPECT_NE(m.type, TM_SETPROPERTY);
}

// --- the panel on its module, created by the project ------------------------------------

class CanInterfaceInProject : public ::testing::Test
{
protected:
    // Loads the project and opens the panel on its canusb module. The result is null when loading
    // fails or the content is of another class, so callers assert on it before use. The tests use
    // the pointer but do not delete it.
    TorkContentCanInterface *load(const QString &port, const QString &baud)
    {
        if (!rig.loadProject(canProject(QStringLiteral("canusb"), port, baud), QStringLiteral("can.torkpro")))
            return nullptr;
        return qobject_cast<TorkContentCanInterface *>(
            rig.createContent(findItemOfType(rig.project.get(), QStringLiteral("canusb"))));
    }

    ProjectRig rig;
};

TEST_F(CanInterfaceInProject, StartsOnTheSimulatorAndTurnsRunning)
{
    TorkContentCanInterface *panel = load(QStringLiteral("simulator"), QStringLiteral("500K"));
    ASSERT_TRUE(panel);
    auto *start = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStart"));
    auto *com = panel->findChild<QComboBox *>(QStringLiteral("comboBoxCOM"));
    // The port shown is the module's answer to the panel's request, so waiting for it makes sure
    // the two are talking before the click.
    ASSERT_TRUE(waitUntil([&] { return com->currentText() == QLatin1String("simulator"); }, 20000));
    start->click();
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Running"); }, 20000));
    EXPECT_EQ(start->palette().color(QPalette::Button), QColor(QStringLiteral("#5EBE37")));
    EXPECT_TRUE(start->isChecked());
    auto *log = panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"));
    // Waited for separately, as the log text and the status are different messages and need not
    // arrive together.
    EXPECT_TRUE(waitUntil([&] { return log->toPlainText().contains(QLatin1String("Open (500K)")); }, 20000));

    panel->findChild<QPushButton *>(QStringLiteral("pushButtonStop"))->click();
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Start Interface"); }, 20000));
    EXPECT_FALSE(start->isChecked());
    rig.close();
}

TEST_F(CanInterfaceInProject, StartsOverTcpOnTheLoopbackAdapter)
{
    AsciiCanAdapterServer server;
    // Started before the project is loaded, because the server's address becomes part of the port
    // name.
    ASSERT_TRUE(server.start());
    TorkContentCanInterface *panel = load(QStringLiteral("ulvexnet:") + server.address(), QStringLiteral("250K"));
    ASSERT_TRUE(panel);
    auto *start = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStart"));
    auto *rx = panel->findChild<QLabel *>(QStringLiteral("labelRx"));
    auto *baud = panel->findChild<QComboBox *>(QStringLiteral("comboBoxBaud"));
    ASSERT_TRUE(waitUntil([&] { return baud->currentText() == QLatin1String("250K"); }, 20000));
    start->click();
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Running"); }, 30000));
    EXPECT_TRUE(server.channelOpen(0));

    // Traffic on the bus lights the receive lamp.
    ASSERT_TRUE(waitUntil([&] { return rx->styleSheet().isEmpty(); }, 3000));
    CanFrameRecord frame;
    frame.id = 0x181;
    frame.length = 1;
    frame.flags = CanFrame::FlagStandard;
    bool lit = false;
    // The lamp lights only briefly, so frames are repeated with 20 ms pauses until it is seen. The
    // result is kept in lit, since the lamp may be dark again by the time it is checked.
    waitUntil(
        [&] {
            server.sendFrame(frame);
            QTest::qWait(20);
            lit = !rx->styleSheet().isEmpty();
            return lit;
        },
        20000);
    EXPECT_TRUE(lit);

    start->click();
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Start Interface"); }, 20000));
    // The status on the button and the closing of the TCP connection are separate events, so the
    // server's side gets its own wait.
    EXPECT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }, 20000));
    rig.close();
}

// "(Scan)" written in the project file, as the panel's list spells it: the
// module scans the bit rates and finds the bus, as it does for the panel's
// choice.
TEST_F(CanInterfaceInProject, ScanWrittenInTheProjectFileScansTheBitRates)
{
    AsciiCanAdapterServer server;
    ASSERT_TRUE(server.start());
    // The device on the bus boots again on an NMT reset, heard only at 250K.
    const int code = AsciiAdapter::bitRateCode(250000);
    AsciiCanAdapterServer *s = &server;
    // Plays a single device. It answers only when the channel's current rate code matches the one
    // for 250K, so a reset sent at another rate gets no reply and the scan has to move on.
    server.setFrameHandler([s, code](int connection, const CanFrameRecord &in, QVector<CanFrameRecord> &out) {
        if (in.id == 0 && in.length == 2 && in.data[0] == 0x82 && s->channelBitRateCode(connection) == code) {
            CanFrameRecord boot;
            // In CANopen a boot-up message uses identifier 0x700 plus the node number and one data
            // byte of 0, so this is node 1.
            boot.id = 0x701;
            boot.flags = CanFrame::FlagStandard;
            boot.length = 1;
            boot.data[0] = 0;
            out.append(boot);
        }
    });
    TorkContentCanInterface *panel = load(QStringLiteral("ulvexnet:") + server.address(), QStringLiteral("(Scan)"));
    ASSERT_TRUE(panel);
    auto *start = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStart"));
    auto *baud = panel->findChild<QComboBox *>(QStringLiteral("comboBoxBaud"));
    auto *log = panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"));
    ASSERT_TRUE(waitUntil([&] { return baud->currentText() == QLatin1String("(Scan)"); }, 20000));
    start->click();
    // Allowed longer than the other starts, because the module tries bit rates before it reports
    // Running.
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Running"); }, 60000))
        << log->toPlainText().toStdString();
    EXPECT_TRUE(log->toPlainText().contains(QLatin1String("Bootup msg scan"))) << log->toPlainText().toStdString();
    // The rate that was found replaces "(Scan)" in the panel's list, so the user sees which one
    // the bus runs at.
    EXPECT_TRUE(waitUntil([&] { return baud->currentText() == QLatin1String("250K"); }, 20000));
    start->click();
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Start Interface"); }, 20000));
    rig.close();
}
