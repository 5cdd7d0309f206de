// The access key strip in a panel: the messages it sends and takes, the
// keys it keeps out of the debug log, and (on a real module thread in a
// real project) that no key reaches the project document.
#include "canopen/nodekeys.h"
#include "models/accesskeys.h"
#include "models/torkaccesskeywidget.h"

#include "app/debuglog/debuglogredaction.h"
#include "app/debuglog/torkdebuglog.h"
#include "app/panel/torkpanel.h"
#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"
#include "project/model/torkdommodel.h"

#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

#include "support/testenv.h"

namespace {

class KeyPanel : public TorkPanel
{
    Q_OBJECT
public:
    using TorkPanel::TorkPanel;
    TorkAccessKeyWidget *keys = nullptr;

public slots:
    void processIn(TorkMessage msg) override
    {
        if (keys)
            keys->msgIn(msg);
    }
};

const QString kTwoClasses = QStringLiteral("A,2000h,0,unsigned32\nB,2001h,0,unsigned32,1234");

class AccessKeyWidgetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerModuleMessageTypes();
        registerTorkMessageMetaType();
        panel.keys = widget;
        QObject::connect(&panel, &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m); });
        widget->attachToPanel(&panel);
    }

    // What the module reports, the way the panel passes it on.
    void report(int type, const QString &text) { panel.msgIn(TorkMessage(type, TS_ANSWER, text)); }
    QStringList sentTexts() const
    {
        QStringList out;
        for (const TorkMessage &m : sent)
            out.append(m.toString(4));
        return out;
    }
    QStringList classes() const
    {
        QStringList out;
        for (int i = 0; i < widget->comboBox()->count(); ++i)
            out.append(widget->comboBox()->itemText(i));
        return out;
    }

    KeyPanel panel;
    TorkAccessKeyWidget *widget = new TorkAccessKeyWidget(&panel);
    QList<TorkMessage> sent;
};

} // namespace

TEST_F(AccessKeyWidgetTest, FormAndRequestsOnAttach)
{
    EXPECT_EQ(widget->parentWidget(), &panel);
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("TorkAccessKeyWidget"));
    EXPECT_EQ(widget->findChild<QLabel *>(QStringLiteral("labelAccessKey"))->text(), QStringLiteral("Access Key"));
    EXPECT_EQ(widget->lineEdit()->text(), QStringLiteral("0"));
    EXPECT_EQ(widget->lineEdit()->maxLength(), 10);
    EXPECT_EQ(widget->setButton()->text(), QStringLiteral("Set"));
    EXPECT_EQ(widget->comboBox()->count(), 0);
    EXPECT_EQ(sentTexts(),
              (QStringList{QStringLiteral("GUI:TM_GETPROPERTY:TS_REQUEST:AccessKeyDefinitions"),
                           QStringLiteral("GUI:TM_GETPROPERTY:TS_REQUEST:AccessKeySet")}));
    EXPECT_TRUE(widget->isHidden());

    // A module without access keys answers with empty definitions.
    report(TM_GETPROPERTY, QStringLiteral("AccessKeyDefinitions="));
    EXPECT_TRUE(widget->isHidden());
}

TEST_F(AccessKeyWidgetTest, DefinitionsFillTheClassesOnce)
{
    report(TM_GETPROPERTY, QStringLiteral("AccessKeyDefinitions=") + kTwoClasses);
    EXPECT_FALSE(widget->isHidden());
    EXPECT_EQ(classes(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(widget->lineEdit()->text(), QStringLiteral("0"));
    widget->comboBox()->setCurrentIndex(1);
    EXPECT_EQ(widget->lineEdit()->text(), QStringLiteral("1234"));

    // The same text again changes nothing (B stays chosen).
    report(TM_SETPROPERTY, QStringLiteral("AccessKeyDefinitions=") + kTwoClasses);
    EXPECT_EQ(widget->comboBox()->currentIndex(), 1);

    // Other definitions replace the list; empty lines and nameless ones are
    // skipped, a default that is no number reads 0, "=" belongs to the value.
    report(TM_GETPROPERTY, QStringLiteral("AccessKeyDefinitions=C=1,2002h,0,unsigned32,0x10\n\n ,1,2,3,4\nD,1,2,3,x"));
    EXPECT_EQ(classes(), (QStringList{QStringLiteral("C=1"), QStringLiteral("D")}));
    // The first class is shown with its own default key at once.
    EXPECT_EQ(widget->lineEdit()->text(), QStringLiteral("16"));
    EXPECT_EQ(widget->keyOfClass(QStringLiteral("D")), 0u);

    // Other properties and other kinds are not looked at.
    report(TM_INFOTEXT, QStringLiteral("AccessKeyDefinitions=Z"));
    report(TM_GETPROPERTY, QStringLiteral("NodeId=5"));
    EXPECT_EQ(classes(), (QStringList{QStringLiteral("C=1"), QStringLiteral("D")}));
}

TEST_F(AccessKeyWidgetTest, ReportedKeysSelectTheirClassAndShowTheResult)
{
    report(TM_GETPROPERTY, QStringLiteral("AccessKeyDefinitions=") + kTwoClasses);
    const struct {
        const char *value;
        const char *style;
    } cases[] = {
        {"B,42,ok", "background-color: #5EBE37; color:black"},
        {"B,42,error", "background-color: #FF6052; color:black"},
        {"B,42", "color:black"},
        {"B,42,OK", "color:black"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        widget->comboBox()->setCurrentIndex(0);
        report(TM_SETPROPERTY, QStringLiteral("AccessKeySet=") + QLatin1String(c.value));
        EXPECT_EQ(widget->comboBox()->currentText(), QStringLiteral("B"));
        EXPECT_EQ(widget->lineEdit()->text(), QStringLiteral("42"));
        EXPECT_EQ(widget->lineEdit()->styleSheet(), QString::fromLatin1(c.style));
    }
    EXPECT_EQ(widget->keyOfClass(QStringLiteral("B")), 42u);

    // An empty key (or class) changes nothing, style included.
    report(TM_SETPROPERTY, QStringLiteral("AccessKeySet=A,,ok"));
    report(TM_GETPROPERTY, QStringLiteral("AccessKeySet=0"));
    EXPECT_EQ(widget->comboBox()->currentText(), QStringLiteral("B"));
    EXPECT_EQ(widget->lineEdit()->text(), QStringLiteral("42"));
    EXPECT_EQ(widget->lineEdit()->styleSheet(), QStringLiteral("color:black"));

    // A class the list lacks (letter case counts) keeps the current item.
    report(TM_SETPROPERTY, QStringLiteral("AccessKeySet=a,0x20,ok"));
    EXPECT_EQ(widget->comboBox()->currentText(), QStringLiteral("B"));
    EXPECT_EQ(widget->lineEdit()->text(), QStringLiteral("0x20"));
    EXPECT_EQ(widget->keyOfClass(QStringLiteral("a")), 32u);

    // Typing does not change the shown result.
    QTest::keyClicks(widget->lineEdit(), QStringLiteral("1"));
    EXPECT_EQ(widget->lineEdit()->styleSheet(), QStringLiteral("background-color: #5EBE37; color:black"));
}

TEST_F(AccessKeyWidgetTest, TypedAndForcedKeysAreSent)
{
    report(TM_GETPROPERTY, QStringLiteral("AccessKeyDefinitions=") + kTwoClasses);
    sent.clear();
    QLineEdit *edit = widget->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("0x10"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("GUI:TM_SETPROPERTY:TS_REQUEST:AccessKeySet=A,16")});
    EXPECT_EQ(widget->keyOfClass(QStringLiteral("A")), 16u);

    sent.clear();
    widget->setButton()->click();
    EXPECT_EQ(sentTexts(),
              (QStringList{QStringLiteral("GUI:TM_SETPROPERTY:TS_REQUEST:AccessKeySet="),
                           QStringLiteral("GUI:TM_SETPROPERTY:TS_REQUEST:AccessKeySet=A,16")}));

    // A text that is no number goes as 0; the key of the other class stays.
    sent.clear();
    widget->comboBox()->setCurrentIndex(1);
    edit->setText(QStringLiteral("12ab"));
    widget->setNewKey();
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("GUI:TM_SETPROPERTY:TS_REQUEST:AccessKeySet=B,0")});
    widget->comboBox()->setCurrentIndex(0);
    EXPECT_EQ(edit->text(), QStringLiteral("16"));
}

TEST_F(AccessKeyWidgetTest, KeysShownOrSentAreMaskedInDebugLogs)
{
    report(TM_GETPROPERTY, QStringLiteral("AccessKeyDefinitions=A,2000h,0,unsigned32,5150\nB,2001h,0,unsigned32"));
    report(TM_SETPROPERTY, QStringLiteral("AccessKeySet=B,0x1F2E,ok"));
    QLineEdit *edit = widget->lineEdit();
    edit->setText(QStringLiteral("0b10011101"));
    widget->setNewKey(); // 157

    const struct {
        const char *line;
        const char *logged;
    } cases[] = {
        {"GUI:TM_SETPROPERTY:TS_REQUEST:AccessKeySet=B,157", "GUI:TM_SETPROPERTY:TS_REQUEST:AccessKeySet=B,******"},
        {"w,2001h,0,unsigned32,157 # Set Access Key B = 157",
         "w,2001h,0,unsigned32,****** # Set Access Key B = ******"},
        {"AccessKeySet=B,0x1f2e,ok", "AccessKeySet=B,******,ok"},
        {"AccessKeySet=B,7982,error", "AccessKeySet=B,******,error"},
        {"AccessKeyDefinitions=A,2000h,0,unsigned32,5150", "AccessKeyDefinitions=A,2000h,0,unsigned32,******"},
        // Other numbers that merely hold the digits stay readable.
        {"10:36:52.157 node 11570 at 0x1F2E0", "10:36:52.****** node 11570 at 0x1F2E0"},
        // Key 0 means no key and is no secret.
        {"AccessKeySet=0", "AccessKeySet=0"},
        // The raw bytes of a key write on the bus: the frame's data goes,
        // whatever width the key was written with; frames without a key stay.
        {"CAN1:TM_CAN_FRAME:TS_REQUEST:605h,8,23 01 20 00 9D 00 00 00,12.50",
         "CAN1:TM_CAN_FRAME:TS_REQUEST:605h,8,******,12.50"},
        {"605h,8,2b 01 20 00 9d 00 00 00 585h,8,60 01 20 00 00 00 00 00",
         "605h,8,****** 585h,8,60 01 20 00 00 00 00 00"},
        {"ext 18ff0605h,4,2e 1f 00 00", "ext 18ff0605h,4,******"},
        {"605h,8,40 00 20 00 00 00 00 00", "605h,8,40 00 20 00 00 00 00 00"},
        {"605h,8,23 00 20 00 9e 00 00 00", "605h,8,23 00 20 00 9e 00 00 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(redactDebugLogText(QString::fromLatin1(c.line)), QString::fromLatin1(c.logged));
    }
}

// --- on a real module ---------------------------------------------------------

namespace {

// Stands in for a node module's key handling: a key set from the panel is
// reported back with the result "ok", as after a write to the drive.
class KeyWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;
    void cycle() override
    {
        TorkMessage msg;
        while (module()->takeIn(TorkModule::MasterSide, msg)) {
            if (msg.type != TM_SETPROPERTY || !msg.text().startsWith(QLatin1String("AccessKeySet=")))
                continue;
            const QStringList fields = module()->property(NodeKeys::AccessKeySet).split(QLatin1Char(','));
            if (fields.size() != 2)
                continue;
            // An ordinary property beside it is stored as always.
            setProperty(QStringLiteral("KeyClass"), fields.at(0), false);
            setProperty(NodeKeys::AccessKeySet, fields.join(QLatin1Char(',')) + QStringLiteral(",ok"), true);
        }
    }
};

class KeyModule : public TorkModule
{
public:
    KeyModule()
    {
        keepAccessKeysOutOfProject(this);
        setProperty(NodeKeys::AccessKeyDefinitions, kTwoClasses, true, false);
        setProperty(NodeKeys::AccessKeySet, QStringLiteral("0"), true, false);
    }
    ~KeyModule() override { workerShutdown(); }
    TorkModuleWorker *createWorker() override { return new KeyWorker(this); }
};

} // namespace

TEST(AccessKeyOnModule, KeyReachesTheModuleButNeitherProjectNorLog)
{
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        R"(<TorkwinProject><module label="Home" type="project"><module label="Node1" type="nodeconfig"/></module></TorkwinProject>)")));
    TorkDomModel model(doc);
    const QModelIndex node = model.index(0, 0, model.index(0, 0));

    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    TorkDebugLog::setLogFolder(logDir.path());
    TorkDebugLog log;
    log.open(QStringLiteral("keys"));
    ASSERT_TRUE(log.isOpen());

    QThread host;
    host.start();
    auto *module = new KeyModule;
    ASSERT_TRUE(module->setupTorkModule(node, &model));
    module->moveToThread(&host);
    KeyPanel panel;
    auto *keys = new TorkAccessKeyWidget(&panel);
    panel.keys = keys;
    QObject::connect(&panel, &TorkPanel::msgOut, module, &TorkModule::slaveIn, Qt::QueuedConnection);
    QObject::connect(module, &TorkModule::slaveOut, &panel, &TorkPanel::msgIn, Qt::QueuedConnection);
    // Every message both ways goes to the log, as the project's message
    // log does.
    QObject::connect(&panel, &TorkPanel::msgOut, &log, &TorkDebugLog::msgLogger);
    QObject::connect(module, &TorkModule::slaveOut, &log, &TorkDebugLog::msgLogger, Qt::QueuedConnection);
    module->start();
    keys->attachToPanel(&panel);

    ASSERT_TRUE(waitUntil([&] { return keys->comboBox()->count() == 2; }, 20000));
    EXPECT_FALSE(keys->isHidden());
    keys->lineEdit()->setText(QStringLiteral("8675309"));
    keys->setNewKey();
    ASSERT_TRUE(waitUntil([&] { return keys->lineEdit()->styleSheet().contains(QLatin1String("#5EBE37")); }, 20000));
    EXPECT_EQ(module->property(NodeKeys::AccessKeySet), QStringLiteral("A,8675309,ok"));
    EXPECT_EQ(keys->lineEdit()->text(), QStringLiteral("8675309"));

    QMetaObject::invokeMethod(
        module, [module] { TorkModule::shutdownAndDelete(module); }, Qt::BlockingQueuedConnection);
    host.quit();
    host.wait();
    QCoreApplication::processEvents();
    log.close();
    TorkDebugLog::setLogFolder(QString());

    // The ordinary property was stored, the key was not.
    ASSERT_TRUE(waitUntil([&] { return doc.toString().contains(QLatin1String("KeyClass")); }, 20000));
    const QString project = doc.toString();
    EXPECT_FALSE(project.contains(QLatin1String("8675309")));

    QFile logFile(logDir.filePath(QFileInfo(TorkDebugLog::filePathFor(QStringLiteral("keys"))).fileName()));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(logFile.readAll());
    EXPECT_TRUE(logged.contains(QLatin1String("AccessKeySet=A,******"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QLatin1String("8675309"))) << logged.toStdString();
}

#include "accesskeywidget_test.moc"
