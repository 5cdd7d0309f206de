// Module properties: keys and labels, defaults, notices, rewriting by
// checkProperty, refused keys, and the document the values persist in.
#include "project/model/propertykey.h"
#include "project/model/torkmoduledocument.h"
#include "runtime_rig.h"

#include "support/testenv.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// The project model as the module sees it: identity roles, the saved
// properties of each element, and the writes and reports it receives.
class FakeDocument : public QStandardItemModel, public TorkModuleDocument
{
public:
    // One call of writeModuleProperty. inOwnThread tells whether it ran in the thread the document
    // belongs to, which a module running in another thread has to ensure.
    struct Write {
        int row;
        QString key;
        QString value;
        bool inOwnThread;
    };

    // Adds a row with the type under role 256 and the description under role 259, where
    // setupTorkModule finds them. Both lists grow by one entry together with the rows, so a row
    // number is also the index into them; rows must not be inserted or removed in any other way.
    QModelIndex addModule(const QString &label, const QString &type, const QString &description, bool element = true)
    {
        auto *item = new QStandardItem(label);
        item->setData(type, 256);
        item->setData(description, 259);
        appendRow(item);
        m_element.append(element);
        m_saved.append(QList<QPair<QString, QString>>());
        return item->index();
    }
    // Prepares what a module will load. The row must have been added before, and the call does not
    // count as a write.
    void saveProperty(int row, const QString &key, const QString &value) { m_saved[row].append({key, value}); }

    // A row outside the list, such as the -1 of an invalid index, gives false.
    bool isModuleElement(const QModelIndex &index) const override { return m_element.value(index.row()); }
    QList<QPair<QString, QString>> savedModuleProperties(const QModelIndex &index) const override
    {
        return m_saved.value(index.row());
    }
    // Records the call without changing the saved properties, so a later load still sees the
    // prepared values.
    void writeModuleProperty(const QModelIndex &index, const QString &key, const QString &value) override
    {
        writes.append({index.row(), key, value, QThread::currentThread() == thread()});
    }
    void setRuntimeStatus(const QModelIndex &index, int status) override { statuses.append({index.row(), status}); }
    void setRuntimeInfo(const QModelIndex &index, const QString &info) override { infos.append({index.row(), info}); }

    QList<Write> writes;
    QList<QPair<int, int>> statuses;
    QList<QPair<int, QString>> infos;

private:
    QList<bool> m_element;
    QList<QList<QPair<QString, QString>>> m_saved;
};

TEST(PropertyKeys, LabelsNameKeysAndOnlyXmlNamesAreKeys)
{
    // The key is the part of a label before the first space. "NodeId  [1..127]" gives "NodeId", a
    // leading space gives an empty key, and a tab does not end the key.
    const std::vector<std::pair<QString, QString>> labels = {
        {"Baudrate [kBit/s]", "Baudrate"},
        {"Baudrate", "Baudrate"},
        {" Baudrate", ""},
        {"NodeId  [1..127]", "NodeId"},
        {"", ""},
        {"Time\tout x", "Time\tout"},
    };
    for (const auto &l : labels)
        EXPECT_EQ(TorkModule::propertyName(l.first), l.second) << l.first.toStdString();

    // A key becomes the name of an XML element, as in <Speed>42</Speed>, so it has to be a valid
    // name. The colon is refused too, although XML itself permits it in names, and so is half of a
    // surrogate pair.
    const std::vector<std::pair<QString, bool>> keys = {
        {"NodeId", true},
        {"_ReadOnly", true},
        {"a-b.c1", true},
        {QStringLiteral("\u00c4rger"), true},
        {"x\u00b7y", true},
        {"", false},
        {"1x", false},
        {"a<b", false},
        {"-a", false},
        {".a", false},
        {"a:b", false},
        {"a&b", false},
        {"Time\tout", false},
        {"a\"b", false},
        {QString(QChar(0xD800)), false},
    };
    for (const auto &k : keys)
        EXPECT_EQ(isValidPropertyKey(k.first), k.second) << k.first.toStdString();
}

TEST(ModuleProperties, DefaultsLabelsAndLookups)
{
    TestModule m(QStringLiteral("Drive 1"), QStringLiteral("drive"));
    // The third argument asks for a notice to the master, the fourth makes the value the default.
    EXPECT_TRUE(m.setProperty(QStringLiteral("Timeout [ms]"), QStringLiteral("500"), false, true));
    // Setting an empty value brings the default back, here 500.
    EXPECT_TRUE(m.setProperty(QStringLiteral("Timeout"), QString()));
    EXPECT_EQ(m.property(QStringLiteral("Timeout")), QStringLiteral("500"));
    EXPECT_EQ(m.property(QStringLiteral("Timeout [ms]")), QStringLiteral("500"));
    // The unit in a label plays no part in a lookup: "Timeout [s]" and "Timeout [ms]" both lead to
    // the key Timeout.
    m.setProperty(QStringLiteral("Timeout"), QStringLiteral("20"));
    EXPECT_EQ(m.property(QStringLiteral("Timeout [s]")), QStringLiteral("20"));

    // The first label stays; a default set to empty really is empty.
    m.setProperty(QStringLiteral("Baudrate [kBit/s]"), QStringLiteral("500K"));
    m.setProperty(QStringLiteral("Baudrate"), QStringLiteral("1M"));
    m.setProperty(QStringLiteral("Name"), QString(), false, true);
    m.setProperty(QStringLiteral("Name"), QString());
    // The list is sorted, not in the order of setting: Timeout was set first and comes last.
    EXPECT_EQ(m.allPropertiesText(), QStringLiteral("Baudrate [kBit/s]=1M\nName=\nTimeout [ms]=20"));
    EXPECT_EQ(m.property(QStringLiteral("Missing")), QString());
}

TEST(ModuleProperties, NoticeGoesToTheMasterOnlyWhenAsked)
{
    TestModule m(QStringLiteral("Drive 1"), QStringLiteral("drive"));
    QSignalSpy out(&m, &TorkModule::slaveOut);
    m.setProperty(QStringLiteral("Quiet"), QStringLiteral("1"));
    m.setProperty(QStringLiteral("Loud [x]"), QStringLiteral("2"), true);
    // The notice arrives some time after setProperty has returned, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return out.count() >= 1; }));
    // Gives a notice for Quiet the chance to arrive too, so that the count of one means something.
    QCoreApplication::processEvents();
    ASSERT_EQ(out.count(), 1);
    const auto notice = out.at(0).at(0).value<TorkMessage>();
    EXPECT_EQ(notice.type, TM_SETPROPERTY);
    EXPECT_EQ(notice.status, TS_INFO);
    // The notice carries the key alone, without the "[x]" of the label.
    EXPECT_EQ(notice.data.toString(), QStringLiteral("Loud=2"));
    EXPECT_EQ(notice.source(), QStringLiteral("Drive 1"));

    // A request is answered, never followed by a notice.
    out.clear();
    m.slaveIn(request(TM_SETPROPERTY, QStringLiteral("Loud=3")));
    QCoreApplication::processEvents();
    // A notice would come later than the answer. Without this pause the count could be one simply
    // because it was read too early.
    QThread::msleep(20);
    QCoreApplication::processEvents();
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out.at(0).at(0).value<TorkMessage>().status, TS_ANSWER);
}

TEST(ModuleProperties, CheckPropertyRewritesWhatIsStoredAndAnswered)
{
    TestModule m(QStringLiteral("Drive 1"), QStringLiteral("drive"));
    // The check receives the value by reference and may change it. Returning false reports the
    // change to the caller of setProperty, but the changed value is stored all the same.
    m.onCheck = [&m](const QString &key, QString &value) {
        if (key != QLatin1String("Speed"))
            return true;
        // Reading another property from inside the check must not deadlock.
        const int limit = m.property(QStringLiteral("Limit")).toInt();
        if (value.toInt() > limit) {
            value = QString::number(limit);
            return false;
        }
        return true;
    };
    // The limit has to be set first. While it is missing, property() returns an empty string,
    // toInt() makes it 0, and any positive speed would be cut to 0.
    m.setProperty(QStringLiteral("Limit"), QStringLiteral("3000"), false, true);
    // 5000 is above 3000, so the check writes 3000 and returns false.
    EXPECT_FALSE(m.setProperty(QStringLiteral("Speed [rpm]"), QStringLiteral("5000")));
    EXPECT_EQ(m.property(QStringLiteral("Speed")), QStringLiteral("3000"));
    EXPECT_TRUE(m.setProperty(QStringLiteral("Speed"), QStringLiteral("100")));

    QSignalSpy out(&m, &TorkModule::slaveOut);
    const TorkMessage req = request(TM_SETPROPERTY, QStringLiteral("Speed=9000"));
    m.slaveIn(req);
    // No events are processed in between, so the answer is sent before slaveIn returns.
    ASSERT_EQ(out.count(), 1);
    const auto answer = out.at(0).at(0).value<TorkMessage>();
    EXPECT_EQ(answer.id, req.id);
    EXPECT_EQ(answer.status, TS_ANSWER);
    // A corrected value still counts as an answer and not as a rejection. The sender learns from
    // the data that 3000 was stored instead of 9000.
    EXPECT_EQ(answer.data.toString(), QStringLiteral("Speed=3000"));
    EXPECT_EQ(m.property(QStringLiteral("Speed")), QStringLiteral("3000"));
}

TEST(ModuleProperties, KeysThatAreNoXmlNamesAreRefusedAndNeverStored)
{
    FakeDocument doc;
    const QModelIndex idx = doc.addModule(QStringLiteral("Drive 1"), QStringLiteral("drive"), QString());
    TestModule m(QStringLiteral("x"), QStringLiteral("y"));
    ASSERT_TRUE(m.setupTorkModule(idx, &doc));
    m.setProperty(QStringLiteral("Good"), QStringLiteral("1"));
    QCoreApplication::processEvents();
    // Setting Good may have caused a write of its own. It is let through and dropped here, so that
    // the list shows only what the refused keys cause.
    doc.writes.clear();
    const QString before = m.allPropertiesText();

    QSignalSpy out(&m, &TorkModule::slaveOut);
    // The first payload begins with a space, so its key is empty, just as in "=2". The others have
    // text before the equals sign that is no valid key.
    const QStringList payloads = {QStringLiteral(" label=1"), QStringLiteral("=2"), QStringLiteral("1x=3"),
                                  QStringLiteral("a<b=4"), QStringLiteral("a:b=5")};
    for (const QString &p : payloads) {
        SCOPED_TRACE(p.toStdString());
        out.clear();
        const TorkMessage req = request(TM_SETPROPERTY, p);
        m.slaveIn(req);
        ASSERT_EQ(out.count(), 1);
        const auto answer = out.at(0).at(0).value<TorkMessage>();
        EXPECT_EQ(answer.status, TS_REJECT);
        EXPECT_EQ(answer.data.toString(), p);
        // The direct call is refused as well, even with both the notice and the default asked for.
        EXPECT_FALSE(m.setProperty(p.section(QLatin1Char('='), 0, 0), QStringLiteral("v"), true, true));
    }
    // Writes to the document may still be queued, so they are let through before the list is
    // expected to be empty.
    QCoreApplication::processEvents();
    EXPECT_EQ(m.allPropertiesText(), before);
    EXPECT_TRUE(doc.writes.isEmpty());
}

// A request marked as coming from a network peer may read every property
// but never set one that names a file or a script; the same requests from
// the program's own panels and scripts pass.
TEST(ModuleProperties, PeersCannotSetWhatNamesFilesOrScripts)
{
    TestModule m(QStringLiteral("x"), QStringLiteral("y"));
    m.setProperty(QStringLiteral("ScriptFileName"), QStringLiteral("own.py"));
    QSignalSpy out(&m, &TorkModule::slaveOut);
    const struct {
        const char *payload;
        // Applies to the peer round alone; from the program every row is accepted. "recordingpath"
        // shows that a name in lower case is caught too.
        bool refusedFromPeer;
    } rows[] = {
        {"ScriptFileName=/dev/zero", true},
        {"Script=import os", true},
        {"ConfigFilePath=/etc/x", true},
        {"LogFolder=/tmp", true},
        {"recordingpath=/tmp/x", true},
        {"Speed=5", false},
        {"NodeId=3", false},
    };
    for (const auto &row : rows) {
        for (const bool peer : {true, false}) {
            SCOPED_TRACE(std::string(row.payload) + (peer ? " from a peer" : " from the program"));
            out.clear();
            const QString name = QString::fromLatin1(row.payload).section(QLatin1Char('='), 0, 0);
            // Set directly and not through a request, so the peer rule does not apply. It gives a
            // known value that a refused request must leave in place.
            m.setProperty(name, QStringLiteral("before"));
            TorkMessage req = request(TM_SETPROPERTY, QString::fromLatin1(row.payload));
            req.fromPeer = peer;
            m.slaveIn(req);
            ASSERT_EQ(out.count(), 1);
            const auto answer = out.at(0).at(0).value<TorkMessage>();
            const bool refused = peer && row.refusedFromPeer;
            EXPECT_EQ(answer.status, refused ? TS_REJECT : TS_ANSWER);
            // Compares two truth values: the old value is still there exactly when the request was
            // refused.
            EXPECT_EQ(m.property(name) == QLatin1String("before"), refused);
            if (refused) {
                // The rejection carries a reason in its text, so the peer can tell it from other
                // refusals.
                EXPECT_TRUE(answer.data.toString().contains(QLatin1String("(refused: ")))
                    << answer.data.toString().toStdString();
            }
        }
        // Reading stays open to peers.
        out.clear();
        TorkMessage get = request(TM_GETPROPERTY, QStringLiteral("ScriptFileName"));
        get.fromPeer = true;
        m.slaveIn(get);
        ASSERT_EQ(out.count(), 1);
        EXPECT_EQ(out.at(0).at(0).value<TorkMessage>().status, TS_ANSWER);
    }
}

TEST(ModuleProperties, SetupLoadsTheDocumentAndWritesGoBackToIt)
{
    FakeDocument doc;
    // Takes row 0, so the module under test sits in row 1 and a mix-up of rows would show in the
    // checks below.
    doc.addModule(QStringLiteral("Other"), QStringLiteral("x"), QString());
    const QModelIndex idx =
        doc.addModule(QStringLiteral("Drive 1"), QStringLiteral("drive"), QStringLiteral("A drive"));
    const QModelIndex notElement = doc.addModule(QStringLiteral("Loose"), QStringLiteral("x"), QString(), false);
    doc.saveProperty(1, QStringLiteral("NodeId"), QStringLiteral("5"));
    doc.saveProperty(1, QStringLiteral("Extra"), QStringLiteral("e"));

    HostRig rig;
    auto *m = rig.add(new TestModule(QString(), QString()));
    // Defaults and labels are set before the setup. The saved 5 then replaces the default 1, while
    // the label with its range stays.
    m->setProperty(QStringLiteral("NodeId [1..127]"), QStringLiteral("1"), false, true);
    m->setProperty(QStringLiteral("AccessKey"), QString(), false, true);
    // The name is given as a label here and reduced to its key, so it matches the AccessKey set
    // above.
    m->setPropertyNotStored(QStringLiteral("AccessKey [hex]"));
    bool ok = false;
    rig.inHost([&] { ok = m->setupTorkModule(idx, &doc); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(m->name(), QStringLiteral("Drive 1"));
    EXPECT_EQ(m->type(), QStringLiteral("drive"));
    EXPECT_EQ(m->description(), QStringLiteral("A drive"));
    // Extra has no default in the module and is loaded from the document nevertheless.
    EXPECT_EQ(m->allPropertiesText(), QStringLiteral("AccessKey=\nExtra=e\nNodeId [1..127]=5"));

    // Values set in the module thread reach the document in its own thread;
    // a key marked not stored never does.
    rig.start(m);
    m->post([](TestWorker &w) {
        w.setProperty(QStringLiteral("NodeId"), QStringLiteral("7"));
        w.setProperty(QStringLiteral("AccessKey"), QStringLiteral("secret"));
        w.setRuntimeStatus(1000);
        // Repeats the same status on purpose: the document must receive a single report.
        w.setRuntimeStatus(1000);
        w.setRuntimeInfo(QStringLiteral("opening"));
    });
    ASSERT_TRUE(waitUntil([&] { return !doc.writes.isEmpty() && !doc.statuses.isEmpty() && !doc.infos.isEmpty(); }));
    // The wait above ends with the first write. This pause lets a wrong second one, such as
    // AccessKey, arrive before the count is checked.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    // The list was never cleared, so a count of one also proves that loading the saved values
    // caused no write back.
    ASSERT_EQ(doc.writes.size(), 1);
    EXPECT_EQ(doc.writes[0].row, 1);
    EXPECT_EQ(doc.writes[0].key, QStringLiteral("NodeId"));
    EXPECT_EQ(doc.writes[0].value, QStringLiteral("7"));
    EXPECT_TRUE(doc.writes[0].inOwnThread);
    // Not stored concerns the document alone; the module itself keeps the value and returns it.
    EXPECT_EQ(m->property(QStringLiteral("AccessKey")), QStringLiteral("secret"));
    EXPECT_EQ(doc.statuses, (QList<QPair<int, int>>{{1, 1000}}));
    EXPECT_EQ(doc.infos, (QList<QPair<int, QString>>{{1, QStringLiteral("opening")}}));
    EXPECT_EQ(m->runtimeStatus(), 1000);
    EXPECT_EQ(m->runtimeInfo(), QStringLiteral("opening"));

    // The project refreshes the identity; the module never reads the model again.
    m->setIdentity(QStringLiteral("Drive 2"), QStringLiteral("drive"), QStringLiteral("renamed"));
    EXPECT_EQ(m->name(), QStringLiteral("Drive 2"));

    // The braces matter: with round brackets this line would declare a function instead of an
    // object.
    TestModule loose{QString(), QString()};
    // The setup fails because the row is no module element, yet the name is still taken from the
    // model. There is nothing to load from it, so loadProperties fails too.
    EXPECT_FALSE(loose.setupTorkModule(notElement, &doc));
    EXPECT_EQ(loose.name(), QStringLiteral("Loose"));
    EXPECT_FALSE(loose.loadProperties());
}

} // namespace
