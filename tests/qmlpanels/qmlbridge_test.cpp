// The QML bridge between a real scene (loaded offscreen in a QQuickView)
// and a real data-object model: message texts both ways, values both ways
// with their 15 ms merge, the instance collection sweep, element creation
// and a scene that offers none of the contract.
#include "models/objectroles.h"
#include "models/torkdynamicuieditmodel.h"
#include "qmlpanels/torkquickview.h"
#include "qmlpanels/torkquickwidget.h"
#include "qmlpanels/uipanel/torkqmlinterface.h"
#include "support/testenv.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QMimeData>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

QString dataPath(const QString &name)
{
    // With the variable unset the path starts at /tests; if no scene is found there, rootObject()
    // is null and load() reports a failure.
    return qEnvironmentVariable("TORKWIN_SOURCE_DIR") + QStringLiteral("/tests/qmlpanels/data/") + name;
}

// One object per entry: index, UI format, instances, value.
struct Obj {
    const char *index;
    const char *format;
    const char *instances;
    const char *value;
    // Last and with a default, so entries that do not care about the name can stop after four
    // strings.
    const char *name = "Object";
};

// Node, index and subindex form the ids used throughout: node 1 and index 6040 become
// 001.6040h.00h. The strings go into the XML unescaped, so they must not contain quotes,
// ampersands or angle brackets.
QDomDocument objectList(const QList<Obj> &objects, const char *node = "1")
{
    QString xml = QStringLiteral("<CANopenObjectList>\n");
    for (const Obj &o : objects) {
        xml += QStringLiteral("<CANopenObject nodeId=\"%1\" index=\"%2\" subIndex=\"00\" name=\"%3\" objectType=\"7\" "
                              "dataType=\"0007\" accessType=\"rw\" actualValue=\"%4\" torkUiFormat=\"%5\" "
                              "dynamicUiInstances=\"%6\"/>\n")
                   .arg(QLatin1String(node), QLatin1String(o.index), QLatin1String(o.name), QLatin1String(o.value),
                        QLatin1String(o.format), QLatin1String(o.instances));
    }
    xml += QStringLiteral("</CANopenObjectList>\n");
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(xml));
    return doc;
}

class QmlBridge : public ::testing::Test
{
protected:
    // Replaces model and view, destroying the previous ones. A test that loads again calls
    // detach() first, so that the bridge is not left attached to them.
    void load(const QList<Obj> &objects, const QString &scene = QStringLiteral("scene/TorkUiMain.qml"))
    {
        model = std::make_unique<TorkDynamicUiEditModel>(objectList(objects), false);
        view = std::make_unique<TorkQuickView>();
        view->setSource(QUrl::fromLocalFile(dataPath(scene)));
        // Returns from load() only: the bridge stays unattached, and the test body still runs on.
        ASSERT_TRUE(view->rootObject()) << scene.toStdString();
        bridge.attachView(model.get(), view.get());
    }
    QObject *root() const { return view->rootObject(); }
    QStringList list(const char *property) const { return root()->property(property).toStringList(); }
    // Functions written in QML take and return QVariant, so all arguments are passed as that type.
    // An argument counts as given when it is valid; a null QString still makes a valid QVariant,
    // which is how a test can send an empty text.
    QVariant call(const char *function, const QVariant &a = QVariant(), const QVariant &b = QVariant())
    {
        QVariant result;
        if (b.isValid())
            QMetaObject::invokeMethod(root(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                      Q_ARG(QVariant, b));
        else if (a.isValid())
            QMetaObject::invokeMethod(root(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
        else
            QMetaObject::invokeMethod(root(), function, Q_RETURN_ARG(QVariant, result));
        return result;
    }
    // The scene logs its calls as text; the filter keeps the entries that contain the value
    // prefix.
    QStringList valueCalls() const { return list("calls").filter(QStringLiteral("value:")); }
    // Columns are addressed by number in these tests: 3 is the name, 5 the value, 10 the status,
    // 11 the UI format, 12 the comment, 13 the scaling and 14 the instances.
    QString instancesOf(int row) const { return model->index(row, 14).data().toString(); }
    QString idOf(int row) const { return model->index(row, 0).data(DataObjectIdRole).toString(); }

    // Members are destroyed in reverse order: the bridge goes first, then the view, then the
    // model, so the bridge does not outlive what it is attached to.
    std::unique_ptr<TorkDynamicUiEditModel> model;
    std::unique_ptr<TorkQuickView> view;
    TorkQmlInterface bridge;
};

} // namespace

// Items are split at semicolons and kept if they have exactly one colon, which is why range:0:100
// is dropped. Keys are trimmed and put in lower case, so SHAPE replaces the earlier shape. An
// empty value is kept. Plain TEST needs a suite name of its own, as googletest does not allow
// mixing it with TEST_F in one suite.
TEST(QmlBridgeFormat, UiFormatPropertiesKeepOnlyKeyValueItems)
{
    const struct {
        const char *text;
        QVariantMap expected;
    } cases[] = {
        {"shape:dial; Min : 0 ;range:0:100", {{"shape", "dial"}, {"min", "0"}}},
        {"", {}},
        {";;shape:label;;", {{"shape", "label"}}},
        {"shape:dial;SHAPE: slider", {{"shape", "slider"}}},
        {"nocolon;updates:r1000,w", {{"updates", "r1000,w"}}},
        {"key:", {{"key", ""}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseUiFormatProps(QLatin1String(c.text)), c.expected) << c.text;
}

TEST(QmlBridgeHosts, ViewAndWidgetCarryTheDesignModeFlag)
{
    // Neither host has a scene loaded: the flag belongs to the host object and works without one.
    TorkQuickView view;
    TorkQuickWidget widget;
    EXPECT_FALSE(view.isDesignMode());
    EXPECT_FALSE(widget.isDesignMode());
    view.setDesignMode(true);
    widget.setDesignMode(true);
    EXPECT_TRUE(view.isDesignMode());
    EXPECT_TRUE(widget.isDesignMode());
    view.setDesignMode(false);
    EXPECT_FALSE(view.isDesignMode());
}

TEST_F(QmlBridge, ModuleMessagesReachTheSceneWithSourceAndTarget)
{
    load({});
    TorkMessage status(TM_STATUS, TS_INFO, 1200);
    status.setSource(QStringLiteral("Drive"));
    bridge.torkMessageIn(status);
    TorkMessage start(TM_START, TS_REQUEST);
    start.setTarget(QStringLiteral("ui"));
    bridge.torkMessageIn(start);
    // The text is source, target, type, status and then the data, joined by colons. An empty
    // source or target keeps its colon, while a message without data simply ends after the status.
    EXPECT_EQ(list("messages"), (QStringList{"Drive::TM_STATUS:TS_INFO:1200", ":ui:TM_START:TS_REQUEST"}));
}

TEST_F(QmlBridge, MessageTextsFromTheSceneBecomeMessages)
{
    load({});
    QList<TorkMessage> out;
    QObject::connect(&bridge, &TorkQmlInterface::torkMessageOut, [&](TorkMessage m) { out.append(m); });

    // Texts from the scene carry no source: they begin with the target. The leading colon here
    // means an empty target, so type and status are parsed into a message of their own.
    call("userSends", QStringLiteral(":TM_START:TS_REQUEST"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].type, TM_START);
    EXPECT_EQ(out[0].status, TS_REQUEST);
    EXPECT_FALSE(out[0].data.isValid());

    call("userSends", QStringLiteral("drive1:TM_START:TS_REQUEST"));
    ASSERT_EQ(out.size(), 2);
    // A named target is not resolved by the bridge. The message becomes TM_MASTER_OUT, with the
    // complete text, target included, as its data.
    EXPECT_EQ(out[1].type, TM_MASTER_OUT);
    EXPECT_EQ(out[1].status, TS_REQUEST);
    EXPECT_EQ(out[1].data.toString(), QStringLiteral("drive1:TM_START:TS_REQUEST"));

    // Without a target an unknown type is dropped, so is an empty text.
    call("userSends", QStringLiteral(":TM_NO_SUCH_TYPE:TS_REQUEST"));
    call("userSends", QString());
    EXPECT_EQ(out.size(), 2);
    // Any target wraps the whole text, whatever follows it.
    call("userSends", QStringLiteral(" other :TM_NO_SUCH_TYPE:TS_INFO:x"));
    // Without a colon the whole text counts as the target, so it is wrapped as well.
    call("userSends", QStringLiteral("plain words"));
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[2].type, TM_MASTER_OUT);
    EXPECT_EQ(out[3].data.toString(), QStringLiteral("plain words"));
}

TEST_F(QmlBridge, ValueFromTheSceneIsStoredAndEchoedOnce)
{
    load({{"6040", "shape:dial;updates:r,w", "dial,1,2", "5"}, {"6041", "shape:label", "label,0,0", "0x0637"}});
    call("userSetsValue", QStringLiteral("001.6040h.00h"), QStringLiteral("17"));
    // The row is looked up by id, since this index is used again after the change to find the
    // status cell beside it.
    const QModelIndex value = model->index(model->indexOfDataObject(QStringLiteral("001.6040h.00h")).row(), 5);
    EXPECT_EQ(value.data().toString(), QStringLiteral("17"));
    EXPECT_EQ(model->index(value.row(), 10).data(StatusCodeRole).toInt(), int(ObjectStatusStarted));
    // No events have been processed since the call, so a push that depends on a timer cannot have
    // run yet.
    EXPECT_TRUE(valueCalls().isEmpty()) << "pushed before the 15 ms had passed";
    ASSERT_TRUE(waitUntil([&] { return !valueCalls().isEmpty(); }, 5000));
    EXPECT_EQ(valueCalls(), (QStringList{"value:001.6040h.00h=17"}));

    // An id that is no row, and one that is no id at all, change nothing.
    const QString before = model->documentText();
    call("userSetsValue", QStringLiteral("001.1234h.00h"), QStringLiteral("1"));
    call("userSetsValue", QStringLiteral("garbage"), QStringLiteral("1"));
    EXPECT_EQ(model->documentText(), before);
}

TEST_F(QmlBridge, ABurstOfChangesGivesOneCallPerObjectWithTheLastValue)
{
    load({{"6040", "shape:dial", "dial", "5"}, {"6041", "shape:label", "label", "0"}});
    const QModelIndex a = model->index(model->indexOfDataObject(QStringLiteral("001.6040h.00h")).row(), 5);
    const QModelIndex b = model->index(model->indexOfDataObject(QStringLiteral("001.6041h.00h")).row(), 5);
    // Five changes, 10 to 50, fall within one merge interval because the event loop does not run
    // in between; only the 50 is pushed.
    for (int i = 1; i <= 5; ++i)
        model->setData(a, QString::number(i * 10), RawValueRole);
    model->setData(b, QStringLiteral("99"), RawValueRole);
    // Ascending id order, one call each.
    ASSERT_TRUE(waitUntil([&] { return valueCalls().size() >= 2; }, 5000));
    // Waits beyond the expected two calls, so that a surplus push would still turn up in the
    // comparison.
    QTest::qWait(50);
    EXPECT_EQ(valueCalls(), (QStringList{"value:001.6040h.00h=50", "value:001.6041h.00h=99"}));
    // createAllDynamicUi() has not run in this test. The root of the scene gets the calls all the
    // same, but shows no value for the id.
    EXPECT_EQ(call("shownValue", QStringLiteral("001.6041h.00h")).toString(), QStringLiteral("<none>"));
}

TEST_F(QmlBridge, ConfirmedStatusAndScalingPushTheShownValueAgain)
{
    load({{"6040", "shape:dial", "dial", "40"}});
    const QModelIndex row = model->index(0, 0);
    model->setData(row.sibling(0, 10), ObjectStatusStarted, StatusCodeRole);
    // That nothing is pushed can only be seen by waiting; 60 ms is four times the merge interval.
    QTest::qWait(60);
    EXPECT_TRUE(valueCalls().isEmpty()) << "a status other than confirmed pushes nothing";
    // The value itself has not changed here. The confirmed status alone makes the bridge push the
    // current 40 again.
    model->setData(row.sibling(0, 10), ObjectStatusOk, StatusCodeRole);
    ASSERT_TRUE(waitUntil([&] { return valueCalls().size() == 1; }, 5000));
    EXPECT_EQ(valueCalls().last(), QStringLiteral("value:001.6040h.00h=40"));
    // The scene always sees the display form, scaled.
    model->setData(row.sibling(0, 13), QStringLiteral("0.5"), Qt::EditRole);
    ASSERT_TRUE(waitUntil([&] { return valueCalls().size() == 2; }, 5000));
    // The stored value stays 40; with a scaling of 0.5 the display form is 20.
    EXPECT_EQ(valueCalls().last(), QStringLiteral("value:001.6040h.00h=20"));
}

TEST_F(QmlBridge, PendingValuesWaitForTheNextHost)
{
    load({{"6040", "shape:dial", "dial", "1"}});
    model->setData(model->index(0, 5), QStringLiteral("7"), RawValueRole);
    // The event loop has not run since the change, so the value is still pending when the host
    // disappears.
    view.reset(); // the scene goes before the push
    // Called directly instead of waiting for the timer. With no live host the value stays in the
    // map and is not lost.
    bridge.processPendingValueUpdates();
    EXPECT_EQ(bridge.pendingValues().value(QStringLiteral("001.6040h.00h")), QStringLiteral("7"));

    view = std::make_unique<TorkQuickView>();
    view->setSource(QUrl::fromLocalFile(dataPath(QStringLiteral("scene/TorkUiMain.qml"))));
    // detach() drops the link to the dead host but keeps the pending values, which the new scene
    // then receives.
    bridge.detach();
    bridge.attachView(model.get(), view.get());
    bridge.processPendingValueUpdates();
    EXPECT_EQ(valueCalls(), (QStringList{"value:001.6040h.00h=7"}));
    EXPECT_TRUE(bridge.pendingValues().isEmpty());
}

TEST_F(QmlBridge, TableEditsOfNameFormatOrInstancesAskForARebuild)
{
    load({{"6040", "shape:dial", "dial", "1"}, {"6041", "shape:label", "label", "2"}});
    QSignalSpy spy(&bridge, &TorkQmlInterface::modelChangeNotify);
    model->setData(model->index(0, 3), QStringLiteral("Renamed"), Qt::EditRole);
    model->setData(model->index(1, 11), QStringLiteral("shape:slider"), Qt::EditRole);
    model->setData(model->index(1, 14), QStringLiteral("slider,3,3"), Qt::EditRole);
    // The comment column is the counter-check: four edits, but only three notifications.
    model->setData(model->index(0, 12), QStringLiteral("a comment"), Qt::EditRole);
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy[0][0].toString(), idOf(0));
    EXPECT_EQ(spy[1][0].toString(), idOf(1));
    // A change of several rows and columns notifies once per row.
    spy.clear();
    // The signal is emitted by hand to get a range over two rows that includes the name, format
    // and instances columns; one notification per column would give six.
    emit model->dataChanged(model->index(0, 0), model->index(1, 14));
    EXPECT_EQ(spy.size(), 2);
}

TEST_F(QmlBridge, ElementsAreCreatedFromTheModelAndCollectedBack)
{
    load({
        {"6040", "shape:dial; Min : 0 ;range:0:100", "dial,10,10;;dial,20,20;", "5", "Control"},
        {"6041", "shape:label", "", "0x0637"}, // no instances: nothing created
        {"6060", "  ", "label,0,0", "3"}, // no UI format: nothing created
    });
    // The instances text is split at semicolons into four parts, two of them empty, and each part
    // creates an element. The scene records instance, id, properties, name and value; the
    // properties appear in key order because QVariantMap is sorted, and range is missing because
    // of its second colon.
    bridge.createAllDynamicUi();
    EXPECT_EQ(root()->property("created").toStringList(),
              (QStringList{
                  "dial,10,10|001.6040h.00h|min=0,shape=dial|Control|5", "|001.6040h.00h|min=0,shape=dial|Control|5",
                  "dial,20,20|001.6040h.00h|min=0,shape=dial|Control|5", "|001.6040h.00h|min=0,shape=dial|Control|5"}));

    QSignalSpy notify(&bridge, &TorkQmlInterface::modelChangeNotify);
    bridge.updateModelFromQmlInstances();
    // Rows without elements in the scene are gone; the sweep notifies nothing.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(idOf(0), QStringLiteral("001.6040h.00h"));
    // Collecting joins the four instance texts with semicolons again, empty ones included, so the
    // original text comes back unchanged.
    EXPECT_EQ(instancesOf(0), QStringLiteral("dial,10,10;;dial,20,20;"));
    EXPECT_TRUE(notify.isEmpty());
    EXPECT_FALSE(bridge.isUpdatingFromQml());
}

TEST_F(QmlBridge, CollectionMatchesIdsIgnoringCaseAndDropsDuplicateRows)
{
    load({{"60ff", "shape:dial", "", "1"}, {"6040", "shape:dial", "", "2"}});
    // A second row with the id of the first.
    // A second row with the id of the first, written in upper case.
    QDomDocument extra = objectList({{"60FF", "shape:label", "", "9"}});
    // A DOM node belongs to its document, so it is imported, with its attributes and children,
    // before it can be appended to another one.
    model->document().documentElement().appendChild(
        model->document().importNode(extra.documentElement().firstChildElement(), true));
    // The row was added to the document behind the old model's back. A new model reads it from the
    // document, and the bridge has to be attached again because its model was replaced.
    model = std::make_unique<TorkDynamicUiEditModel>(model->document(), false);
    bridge.detach();
    bridge.attachView(model.get(), view.get());
    ASSERT_EQ(model->rowCount(), 3);

    // Elements are requested from the scene directly, so that their ids can be spelled differently
    // from the model: here with a leading space and upper-case letters.
    QMetaObject::invokeMethod(root(), "dynamicUiCreateRequested", Q_ARG(QVariant, QStringLiteral("a,1")),
                              Q_ARG(QVariant, QStringLiteral(" 001.60FFh.00h")), Q_ARG(QVariant, QVariantMap()),
                              Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString()));
    QMetaObject::invokeMethod(root(), "dynamicUiCreateRequested", Q_ARG(QVariant, QStringLiteral("b,2")),
                              Q_ARG(QVariant, QStringLiteral("001.60ffh.00h")), Q_ARG(QVariant, QVariantMap()),
                              Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString()));
    QMetaObject::invokeMethod(root(), "dynamicUiCreateRequested", Q_ARG(QVariant, QStringLiteral("")),
                              Q_ARG(QVariant, QStringLiteral("001.6040h.00h")), Q_ARG(QVariant, QVariantMap()),
                              Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString()));
    bridge.updateModelFromQmlInstances();

    // The first row of the id keeps both instances in the order collected,
    // the later duplicate is removed; an item with no instance text keeps
    // its row with an empty Instances cell.
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(idOf(0), QStringLiteral("001.60ffh.00h"));
    EXPECT_EQ(instancesOf(0), QStringLiteral("a,1;b,2"));
    // The value 1 identifies the surviving row as the first one; the removed duplicate had 9.
    EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(idOf(1), QStringLiteral("001.6040h.00h"));
    EXPECT_EQ(instancesOf(1), QString());
}

TEST_F(QmlBridge, ClosingAnElementSweepsHalfASecondLater)
{
    load({{"6040", "shape:dial", "dial,1,1", "1"}, {"6041", "shape:label", "label,2,2", "2"}});
    bridge.createAllDynamicUi();
    // A sweep with both elements present keeps both rows, so the loss of one below can only come
    // from the closing.
    bridge.updateModelFromQmlInstances();
    ASSERT_EQ(model->rowCount(), 2);

    QElapsedTimer clock;
    clock.start();
    call("userClosesFirst");
    EXPECT_TRUE(bridge.collectTimer()->isActive());
    // Closing only starts the timer; until it fires, the model still has the row of the closed
    // element.
    EXPECT_EQ(model->rowCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 1; }, 10000));
    // Qt's coarse timers may fire up to 5 percent early, which is 475 ms for half a second, so the
    // limit stays below that.
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_EQ(idOf(0), QStringLiteral("001.6041h.00h"));

    // Moves restart the same timer.
    QMetaObject::invokeMethod(root(), "instancePositionChanged", Q_ARG(QString, idOf(0)), Q_ARG(QString, QString()),
                              Q_ARG(int, 5), Q_ARG(int, 6));
    EXPECT_TRUE(bridge.collectTimer()->isActive());
}

TEST_F(QmlBridge, DesignModeReachesTheScene)
{
    load({});
    bridge.notifyDesignMode(true);
    // Setting true is the telling half: a property that does not exist would also read as false.
    EXPECT_TRUE(root()->property("designMode").toBool());
    bridge.notifyDesignMode(false);
    EXPECT_FALSE(root()->property("designMode").toBool());
}

TEST_F(QmlBridge, ASceneWithoutTheContractIsToleratedButLosesItsRows)
{
    load({{"6040", "shape:dial", "dial", "1"}, {"6041", "shape:label", "label", "2"}},
         QStringLiteral("bare/TorkUiMain.qml"));
    bridge.torkMessageIn(TorkMessage(TM_STATUS, TS_INFO, 1));
    bridge.notifyDesignMode(true);
    bridge.createAllDynamicUi();
    model->setData(model->index(0, 5), QStringLiteral("3"), RawValueRole);
    bridge.processPendingValueUpdates();
    // Unlike with a dead host, the values count as delivered even though this scene has nothing to
    // receive them.
    EXPECT_TRUE(bridge.pendingValues().isEmpty());
    // A scene that offers no collection counts as one without elements, so both rows are removed.
    // If the collection exists but fails, the rows stay, as the next test shows.
    bridge.updateModelFromQmlInstances();
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(QmlBridge, AFaultyCollectionLeavesTheRowsAndReportsWhy)
{
    const struct {
        const char *mode;
        const char *error;
    } rows[] = {
        {"typo", "ReferenceError: itmes is not defined"},
        {"nothing", "collectChildControlData returned undefined instead of a text"},
        {"array", "collectChildControlData returned an array instead of a text"},
        {"number", "collectChildControlData returned a number instead of a text"},
    };
    for (const auto &row : rows) {
        load({{"6040", "shape:dial", "dial", "1"}, {"6041", "shape:label", "label", "2"}},
             QStringLiteral("scene/Faulty.qml"));
        QSignalSpy spy(&bridge, &TorkQmlInterface::collectionErrorChanged);
        root()->setProperty("collectMode", QLatin1String(row.mode));
        // Both elements have to exist in the scene, or the working sweep at the end of the loop
        // body would remove the rows.
        bridge.createAllDynamicUi();
        bridge.updateModelFromQmlInstances();
        EXPECT_EQ(model->rowCount(), 2) << row.mode;
        EXPECT_EQ(instancesOf(0), QStringLiteral("dial")) << row.mode;
        EXPECT_FALSE(bridge.isUpdatingFromQml());
        // Only the start is compared, since the text may go on after it, for example with the
        // place of a thrown error.
        EXPECT_TRUE(bridge.collectionError().startsWith(QLatin1String(row.error)))
            << row.mode << ": " << bridge.collectionError().toStdString();
        ASSERT_EQ(spy.size(), 1) << row.mode;
        EXPECT_EQ(spy.at(0).at(0).toString(), bridge.collectionError());

        // Mended: the sweep works again and the error goes.
        root()->setProperty("collectMode", QStringLiteral("ok"));
        bridge.updateModelFromQmlInstances();
        EXPECT_TRUE(bridge.collectionError().isEmpty()) << row.mode;
        // One signal for the error and one for its removal; the spy is new in each round, so the
        // counts start at zero.
        ASSERT_EQ(spy.size(), 2) << row.mode;
        EXPECT_TRUE(spy.at(1).at(0).toString().isEmpty());
        EXPECT_EQ(model->rowCount(), 2) << row.mode;
        // The next load() destroys this model and view, so the bridge lets go of them first.
        bridge.detach();
    }
    // The thrown error names where it happened.
    load({{"6040", "shape:dial", "dial", "1"}}, QStringLiteral("scene/Faulty.qml"));
    // collectMode is left at the scene's own default, which already makes the sweep fail.
    bridge.updateModelFromQmlInstances();
    EXPECT_TRUE(bridge.collectionError().contains(QStringLiteral("Faulty.qml:")))
        << bridge.collectionError().toStdString();
    // An empty text is a good answer: the scene has no elements left.
    root()->setProperty("collectMode", QStringLiteral("ok"));
    // No elements were created after this load, so the working collection returns an empty text
    // and the row goes. The undefined result above was an error and kept its rows.
    bridge.updateModelFromQmlInstances();
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(QmlBridge, DetachedBridgeDoesNothing)
{
    load({{"6040", "shape:dial", "dial", "1"}});
    // Model and view stay alive, so the checks below can still read both and see that nothing
    // reached them.
    bridge.detach();
    EXPECT_FALSE(bridge.isHostAlive());
    QSignalSpy spy(&bridge, &TorkQmlInterface::modelChangeNotify);
    model->setData(model->index(0, 3), QStringLiteral("Renamed"), Qt::EditRole);
    EXPECT_TRUE(spy.isEmpty());
    bridge.torkMessageIn(TorkMessage(TM_STATUS, TS_INFO, 1));
    bridge.qmlValueChanged(QStringLiteral("001.6040h.00h"), QStringLiteral("9"));
    // An attached bridge would remove the row here, because no element was created for it.
    bridge.updateModelFromQmlInstances();
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral("1"));
    EXPECT_TRUE(list("messages").isEmpty());
}
