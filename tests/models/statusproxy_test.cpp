/*
 * Checks a proxy that folds a flat list of objects into a grid with one row per node and one
 * column per object name. Each case writes its source rows as XML text, which StatusRig parses
 * into a document, loads into the edit model and puts behind the proxy. The source model has to be
 * set before setup() builds the grid. From there the cases compare headers, cells and index
 * mapping in both directions, then change a source value and watch which signals the proxy sends.
 */
#include "models/torkobjeditmodel.h"
#include "models/torkstatusproxy.h"

#include "modelsfixture.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// The multi-argument arg() fills all places in one pass, so a value containing a percent sign is
// not expanded again. The fixed type 0006 and access "ro" are what the tooltip check later shows
// as unsigned16 and Read Only.
QString row(const char *node, const char *name, const char *index, const char *value)
{
    return QStringLiteral(
               R"(<CANopenObject index="%3" subIndex="00" nodeId="%1" name="%2" objectType="7" dataType="0006" accessType="ro" actualValue="%4"/>)")
        .arg(QString::fromLatin1(node), QString::fromLatin1(name), QString::fromLatin1(index),
             QString::fromLatin1(value));
}

// Member order matters: the document is parsed before the model takes it, and the proxy is
// destroyed before its source model.
struct StatusRig {
    QDomDocument doc;
    TorkObjEditModel model;
    TorkStatusProxy proxy;
    explicit StatusRig(const QString &rows)
        : doc(documentFromText(QStringLiteral("<CANopenObjectList>%1</CANopenObjectList>").arg(rows))),
          model(doc, false)
    {
        proxy.setSourceModel(&model);
        proxy.setup();
    }
};

} // namespace

TEST(TorkStatusProxy, GridOfNodesAndObjects)
{
    StatusRig rig(row("1", "A", "6041", "0x0637") + row("1", "B", "1001", "0") + row("2", "A", "6041", "0x0237")
                  + row("2", "B", "1001", "8") + row("3", "A", "6041", "1"));
    // The tester checks the proxy now and again on its later change signals, and aborts at the
    // first broken model rule.
    QAbstractItemModelTester tester(&rig.proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Five source rows give three nodes and two names, so one of the six cells stays empty.
    ASSERT_EQ(rig.proxy.rowCount(), 3);
    ASSERT_EQ(rig.proxy.columnCount(), 2);
    EXPECT_EQ(rig.proxy.headerData(0, Qt::Vertical).toString(), QStringLiteral("Node 1"));
    EXPECT_EQ(rig.proxy.headerData(1, Qt::Vertical).toString(), QStringLiteral("Node 2"));
    EXPECT_EQ(rig.proxy.headerData(0, Qt::Horizontal).toString(), QStringLiteral("A"));
    EXPECT_EQ(rig.proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("B"));
    EXPECT_FALSE(rig.proxy.headerData(1, Qt::Horizontal, Qt::UserRole).isValid());
    EXPECT_FALSE(rig.proxy.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(rig.proxy.headerData(3, Qt::Vertical).isValid());

    // Each cell shows what the edit model shows in that Value cell.
    const QModelIndex cell = rig.proxy.index(1, 1);
    EXPECT_EQ(cell.model(), &rig.proxy);
    EXPECT_EQ(cell.data().toString(), QStringLiteral("8"));
    // Node 2 with name B is the fourth source row, hence row 3; column 5 is Value. Other columns
    // of that row have no place in the grid.
    EXPECT_EQ(rig.proxy.mapToSource(cell), rig.model.index(3, 5));
    EXPECT_EQ(rig.proxy.mapFromSource(rig.model.index(3, 5)), cell);
    EXPECT_FALSE(rig.proxy.mapFromSource(rig.model.index(3, 4)).isValid());
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("Value = 8, Type = unsigned16. Read Only."));
    // Node 3 has no B: an empty cell.
    EXPECT_FALSE(rig.proxy.index(2, 1).data().isValid());
    EXPECT_FALSE(rig.proxy.mapToSource(rig.proxy.index(2, 1)).isValid());
    EXPECT_FALSE(rig.proxy.parent(cell).isValid());

    // A value change repaints without a rebuild.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    // QSignalSpy can record the arguments of layoutChanged only if their types are registered
    // first.
    QSignalSpy layout(&rig.proxy, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&rig.proxy, &QAbstractItemModel::modelReset);
    // The change is made in the source model; the proxy has to pass it on as a single layout
    // change, without a reset.
    rig.model.setData(rig.model.index(3, 5), QStringLiteral("9"), RawValueRole);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rig.proxy.index(1, 1).data().toString(), QStringLiteral("9"));

    // A table view works on the proxy's own indexes.
    QTableView view;
    view.setModel(&rig.proxy);
    view.setCurrentIndex(rig.proxy.index(1, 0));
    EXPECT_EQ(view.currentIndex(), rig.proxy.index(1, 0));
    EXPECT_EQ(view.verticalHeader()->count(), 3);
}

TEST(TorkStatusProxy, EmptyNodeAndNoSource)
{
    // An empty node ID still forms a node of its own, and the two rows of node 4 share one cell,
    // so three source rows give two grid rows.
    StatusRig rig(row("", "A", "6041", "1") + row("4", "A", "6041", "2") + row("4", "A", "6041", "3"));
    ASSERT_EQ(rig.proxy.rowCount(), 2);
    EXPECT_EQ(rig.proxy.headerData(0, Qt::Vertical).toString(), QStringLiteral("Node "));
    // The later of two rows with the same node and name wins.
    EXPECT_EQ(rig.proxy.index(1, 0).data().toString(), QStringLiteral("3"));

    // Without a source, setup() still resets the model once and leaves an empty grid.
    TorkStatusProxy lonely;
    QSignalSpy reset(&lonely, &QAbstractItemModel::modelReset);
    lonely.setup();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(lonely.rowCount(), 0);
    EXPECT_EQ(lonely.columnCount(), 0);
    EXPECT_FALSE(lonely.index(0, 0).isValid());
}
