/*
 * Exercises an item model that shows the CANopen objects of a QDomDocument as rows, their
 * sub-objects as child rows and their attributes as columns. The model works on the nodes of the
 * document it is given, so the tests change one side and read the other. Drags export rows as XML
 * text, and drops parse such text and merge it into the list by object id. Work on many rows at
 * once is checked against the same work done row by row. Where a QAbstractItemModelTester is
 * attached, it aborts the run on the first inconsistent index or signal.
 */
#include "models/torkdevicedescmodel.h"

#include "modelsfixture.h"
#include "support/testenv.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

// An invalid QVariant turns into an empty string here, so tests that must tell "no value" from
// "empty text" call data() themselves.
QString cell(const QAbstractItemModel &m, int row, int column, const QModelIndex &parent = QModelIndex(),
             int role = Qt::DisplayRole)
{
    return m.data(m.index(row, column, parent), role).toString();
}

// The rows are in index order and all belong to node 3. The tests rely on the positions: row 1 is
// the controlword 6040, and 6081 is the last row.
const char *const kFlatList = R"(<CANopenObjectList>
  <CANopenObject index="1000" subIndex="00" nodeId="3" name="Device type" objectType="7" dataType="0007" accessType="ro" actualValue="1"/>
  <CANopenObject index="6040" subIndex="00" nodeId="3" name="Controlword" objectType="7" dataType="0006" accessType="rw" actualValue="6"/>
  <CANopenObject index="6081" subIndex="00" nodeId="3" name="Profile velocity" objectType="7" dataType="0007" accessType="rw" actualValue="100"/>
</CANopenObjectList>)";

// The callers pass .get() of the returned temporary, which lives until the end of that statement.
// The data is therefore there only while dropMimeData() runs.
std::unique_ptr<QMimeData> textMime(const QString &text)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

} // namespace

// A document has one root element: a list appended beside it would be a
// second one, and every export would write it out.
TEST(TorkDeviceDescModel, DocumentWithoutListKeepsItsOneRoot)
{
    QDomDocument doc = documentFromText(QStringLiteral("<Other><x/></Other>"));
    const QString before = doc.toString(1);
    TorkDeviceDescModel model(doc, false);
    EXPECT_EQ(model.rowCount(), 0);
    // The columns are fixed and do not depend on there being a list to show.
    EXPECT_EQ(model.columnCount(), 10);
    EXPECT_EQ(doc.toString(1), before);
    EXPECT_EQ(doc.childNodes().size(), 1);
    // Nothing can be dropped or inserted into it either.
    auto mime = std::make_unique<QMimeData>();
    mime->setText(
        QStringLiteral(R"(<CANopenObjectList><CANopenObject index="6040" objectType="7"/></CANopenObjectList>)"));
    // The dropped text is a well-formed list with a usable object, so the refusal comes from the
    // target document and not from the data.
    EXPECT_FALSE(model.dropMimeData(mime.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model.insertRows(0, 1));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(doc.toString(1), before);

    // An empty document gets the list as its root.
    QDomDocument empty;
    empty.setContent(QStringLiteral("<?xml version=\"1.0\"?>"));
    // The constructor adds the missing root. It shows up in the test's own variable because both
    // QDomDocument objects refer to the same nodes.
    TorkDeviceDescModel model3(empty, false);
    EXPECT_EQ(empty.documentElement().tagName(), QStringLiteral("CANopenObjectList"));

    // A null document: the model holds a list of its own.
    TorkDeviceDescModel model2(QDomDocument(), false);
    // A null QDomDocument has no nodes to share, so the new list can be reached only through
    // document().
    EXPECT_EQ(model2.document().documentElement().tagName(), QStringLiteral("CANopenObjectList"));
    EXPECT_EQ(model2.rowCount(), 0);
}

// A comment inside the list (as drive.xdd has) is no row: a count of child
// nodes would promise a row that index() cannot give.
TEST(TorkDeviceDescModel, RowsAreTheObjectElementsOnly)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceDescModel model(doc, false);
    // The tester is attached before the first read, and in Fatal mode a broken parent or row count
    // ends the test at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 7);
    for (int r = 0; r < model.rowCount(); ++r)
        EXPECT_TRUE(model.index(r, 0).isValid()) << r;
    const QModelIndex identity = model.index(1, 0);
    // Row 1 is the record 1018 with the sub-indexes 00, 01 and 02 as its children.
    EXPECT_EQ(model.rowCount(identity), 3);
    // Only column 0 has children. The same row asked through column 3 must report none.
    EXPECT_EQ(model.rowCount(model.index(1, 3)), 0);
    // The parent of a cell in any column is the record's cell in column 0, so a child in column 5
    // leads back to the index used to reach it.
    EXPECT_EQ(model.parent(model.index(2, 5, identity)), identity);
}

TEST(TorkDeviceDescModel, CellTexts)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceDescModel model(doc, false);
    const QModelIndex identity = model.index(1, 0);

    // The document writes 1000 without a mark; the model adds the h to show that the digits are
    // hexadecimal.
    EXPECT_EQ(cell(model, 0, 0), QStringLiteral("1000h"));
    // Types are stored as codes and shown as names: dataType 0007 reads unsigned32, and objectType
    // 7 reads var.
    EXPECT_EQ(cell(model, 0, 8), QStringLiteral("unsigned32"));
    EXPECT_EQ(cell(model, 0, 7), QStringLiteral("var"));
    EXPECT_EQ(cell(model, 0, 9), QStringLiteral("const"));
    EXPECT_EQ(cell(model, 1, 7), QStringLiteral("record"));
    // A missing attribute gives an invalid QVariant and not an empty string, which cell() could
    // not tell apart.
    EXPECT_FALSE(model.data(model.index(1, 8)).isValid()); // no data type
    EXPECT_FALSE(model.data(model.index(0, 1)).isValid()); // no subIndex

    // A sub-object without index shows its object's.
    EXPECT_EQ(cell(model, 1, 0, identity), QStringLiteral("1018h"));
    EXPECT_EQ(cell(model, 1, 1, identity), QStringLiteral("01h"));
    // The inherited index also serves the other roles: as a number it is 0x1018, and in the id it
    // is the middle part between node and sub-index.
    EXPECT_EQ(model.data(model.index(1, 0, identity), NumericValueRole).toInt(), 0x1018);
    EXPECT_EQ(model.data(model.index(1, 0, identity), DataObjectIdRole).toString(), QStringLiteral("000.1018h.01h"));
    EXPECT_EQ(cell(model, 1, 4, identity), QStringLiteral("000.1018h.01h"));
    // Column 4 is put together from node, index and sub-index. It is no attribute of the element,
    // so it has neither a number nor, in the header below, an attribute name.
    EXPECT_FALSE(model.data(model.index(1, 4, identity), NumericValueRole).isValid());

    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Value / Editor"));
    EXPECT_EQ(model.headerData(5, Qt::Horizontal, AttributeNameRole).toString(), QStringLiteral("actualValue"));
    EXPECT_FALSE(model.headerData(4, Qt::Horizontal, AttributeNameRole).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());

    QDomDocument other = documentFromText(QStringLiteral(
        R"(<CANopenObjectList><CANopenObject index="0x1018" subIndex="0x1" dataType="0099" objectType="3" name=" Padded "/></CANopenObjectList>)"));
    TorkDeviceDescModel m2(other, false);
    // An index that already has a 0x prefix is shown as written, with no h added. The numeric role
    // still reads it as hexadecimal: 0x1018 is 4120.
    EXPECT_EQ(cell(m2, 0, 0), QStringLiteral("0x1018"));
    EXPECT_EQ(m2.data(m2.index(0, 0), NumericValueRole).toInt(), 4120);
    EXPECT_EQ(m2.data(m2.index(0, 1), NumericValueRole).toInt(), 1);
    // Codes the model has no name for, here data type 0099 and object type 3, give no value
    // instead of the raw code.
    EXPECT_FALSE(m2.data(m2.index(0, 8)).isValid());
    EXPECT_FALSE(m2.data(m2.index(0, 7)).isValid());
    // Blanks around an attribute's text are cut off for display.
    EXPECT_EQ(cell(m2, 0, 3), QStringLiteral("Padded"));
}

TEST(TorkDeviceDescModel, LockedNodeId)
{
    QDomDocument doc = documentFromText(QString::fromLatin1(kFlatList));
    TorkDeviceDescModel model(doc, true);
    // A new node id changes the id of every row, so a model reset is expected. Setting the same id
    // again must not cause one, as a reset costs views their selection.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setLockedNodeId(QStringLiteral("5"));
    EXPECT_EQ(reset.count(), 1);
    model.setLockedNodeId(QStringLiteral("5"));
    EXPECT_EQ(reset.count(), 1);
    // The XML still says nodeId 3; in a locked model the locked id takes its place in the node
    // column and in the object ids.
    EXPECT_EQ(cell(model, 1, 2), QStringLiteral("5"));
    // The node cell is disabled while the lock holds, but the other cells of the row stay enabled.
    EXPECT_FALSE(model.flags(model.index(1, 2)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model.flags(model.index(1, 3)) & Qt::ItemIsEnabled);
    EXPECT_EQ(model.data(model.index(1, 0), DataObjectIdRole).toString(), QStringLiteral("005.6040h.00h"));

    // Only the number counts for the id: "0 (Scan)" becomes 000, and the words behind it are left
    // out.
    model.setLockedNodeId(QStringLiteral("0 (Scan)"));
    EXPECT_EQ(model.data(model.index(1, 0), DataObjectIdRole).toString(), QStringLiteral("000.6040h.00h"));

    // The second constructor argument decides whether a lock is possible. With false the call is
    // ignored, and the rows keep node 3 from the XML.
    TorkDeviceDescModel unlockable(doc, false);
    unlockable.setLockedNodeId(QStringLiteral("9"));
    EXPECT_TRUE(unlockable.lockedNodeId().isEmpty());
    EXPECT_EQ(cell(unlockable, 1, 2), QStringLiteral("3"));
    EXPECT_EQ(unlockable.data(unlockable.index(1, 0), DataObjectIdRole).toString(), QStringLiteral("003.6040h.00h"));
}

TEST(TorkDeviceDescModel, FindObject)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceDescModel model(doc, false);
    // Search texts are compared as numbers: 0x6040 and 6040h are the same index, and 4120 further
    // down is decimal for 1018h. An object without a subIndex is found as sub-index 0.
    const QModelIndex controlword =
        model.findObject(QStringLiteral("0"), QStringLiteral("0x6040"), QStringLiteral("0"));
    EXPECT_EQ(controlword, model.index(3, 0));
    // Node 7 finds the same row in this document. In the flat list below, where the rows carry
    // nodeId 3, a search for node 4 finds nothing.
    EXPECT_EQ(model.findObject(QStringLiteral("7"), QStringLiteral("6040h"), QStringLiteral("0")), controlword);

    // Sub-index 0 of a record is its first sub-object with that sub-index.
    const QModelIndex entries = model.findObject(QStringLiteral("0"), QStringLiteral("4120"), QStringLiteral("0"));
    EXPECT_EQ(entries, model.index(0, 0, model.index(1, 0)));
    EXPECT_EQ(model.findObject(QStringLiteral("0"), QStringLiteral("4120"), QStringLiteral("2")),
              model.index(2, 0, model.index(1, 0)));
    EXPECT_FALSE(model.findObject(QStringLiteral("0"), QStringLiteral("4120"), QStringLiteral("5")).isValid());
    // A sub-index is one byte, so 256 is out of range. Cut to eight bits it would become 0 and
    // wrongly hit the controlword.
    EXPECT_FALSE(model.findObject(QStringLiteral("0"), QStringLiteral("6040h"), QStringLiteral("256")).isValid());

    // The way back from an id as DataObjectIdRole gives it to the row, nested sub-objects
    // included.
    EXPECT_EQ(model.indexOfDataObject(QStringLiteral("000.1018h.02h")), model.index(2, 0, model.index(1, 0)));
    EXPECT_FALSE(model.indexOfDataObject(QString()).isValid());
    // An id without the padding zeros, 1 for 001 and 0h for 00h, finds nothing.
    EXPECT_FALSE(model.indexOfDataObject(QStringLiteral("1.6040h.0h")).isValid());

    QDomDocument flat = documentFromText(QString::fromLatin1(kFlatList));
    TorkDeviceDescModel flatModel(flat, false);
    EXPECT_FALSE(flatModel.findObject(QStringLiteral("4"), QStringLiteral("6040h"), QStringLiteral("0")).isValid());
    EXPECT_TRUE(flatModel.findObject(QStringLiteral("3"), QStringLiteral("6040h"), QStringLiteral("0")).isValid());
}

TEST(TorkDeviceDescModel, FindObjectElementByExactTexts)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    // The sub-object is found under index 1018 through its record, as it need not carry an index
    // of its own.
    EXPECT_EQ(findObjectElement(doc, QString(), QStringLiteral("1018"), QStringLiteral("01"))
                  .attribute(QStringLiteral("name")),
              QStringLiteral("Vendor-ID"));
    // An empty sub-index asks for an element without that attribute, so the record itself is found
    // and not its sub-object 00.
    EXPECT_EQ(findObjectElement(doc, QString(), QStringLiteral("1018"), QString()).attribute(QStringLiteral("name")),
              QStringLiteral("Identity object"));
    EXPECT_EQ(findObjectElement(doc, QString(), QStringLiteral("6040"), QString()).attribute(QStringLiteral("name")),
              QStringLiteral("Controlword"));
    // Unlike findObject() of the model, this search compares texts: 0x6040 is the same number as
    // 6040 but does not match.
    EXPECT_TRUE(findObjectElement(doc, QString(), QStringLiteral("0x6040"), QString()).isNull());
    EXPECT_TRUE(findObjectElement(doc, QStringLiteral("1"), QStringLiteral("1018"), QStringLiteral("01")).isNull());
}

// A record exports only its VAR sub-objects, each with the record's index,
// in sub-index order behind the objects before it.
TEST(TorkDeviceDescModel, DragRecordExportsItsSubObjects)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceDescModel model(doc, true);
    model.setLockedNodeId(QStringLiteral("0 (Scan)"));
    // The record is named first and by a cell in column 3. Neither the order of the list nor the
    // column matters for the export, which begins with 1000. The caller owns the returned data.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(1, 3), model.index(0, 0)}));
    ASSERT_TRUE(mime);
    QDomDocument out = documentFromText(mime->text());
    const QDomElement list = out.documentElement();
    ASSERT_EQ(list.tagName(), QStringLiteral("CANopenObjectList"));
    QStringList seen;
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        seen << e.tagName() + QLatin1Char(':') + e.attribute(QStringLiteral("index")) + QLatin1Char('.')
                + e.attribute(QStringLiteral("subIndex")) + QLatin1Char(':') + e.attribute(QStringLiteral("nodeId"));
    // Each entry reads tag:index.subIndex:nodeId. Object 1000 has no subIndex, which leaves
    // nothing after its dot. The locked node 0 is written as nodeId 1, as 0 is no valid CANopen
    // node.
    EXPECT_EQ(
        seen,
        QStringList({QStringLiteral("CANopenObject:1000.:1"), QStringLiteral("CANopenSubObject:1018.00:1"),
                     QStringLiteral("CANopenSubObject:1018.01:1"), QStringLiteral("CANopenSubObject:1018.02:1")}));
    EXPECT_FALSE(mime->text().contains(QStringLiteral("(Scan)"), Qt::CaseInsensitive));
    EXPECT_EQ(model.mimeTypes(), QStringList{QStringLiteral("text/plain")});

    // The source document is not changed by the export.
    EXPECT_FALSE(model.elementOf(model.index(0, 0, model.index(1, 0))).hasAttribute(QStringLiteral("index")));

    std::unique_ptr<QMimeData> all(model.mimeDataAll());
    ASSERT_TRUE(all);
    // The document has seven rows, one of them the record. The record itself is not exported,
    // which leaves six objects and its three sub-objects.
    EXPECT_EQ(documentFromText(all->text()).elementsByTagName(QStringLiteral("CANopenSubObject")).size(), 3);
    EXPECT_EQ(documentFromText(all->text()).elementsByTagName(QStringLiteral("CANopenObject")).size(), 6);
}

TEST(TorkDeviceDescModel, DropUpdatesInPlaceOrInsertsInIdentifierOrder)
{
    QDomDocument doc = documentFromText(QString::fromLatin1(kFlatList));
    TorkDeviceDescModel model(doc, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    // The first element matches a row of the list and updates it; the second is new and has to be
    // inserted.
    const QString text = QStringLiteral(R"(<CANopenObjectList>
      <CANopenObject index="6040" subIndex="00" nodeId="3" objectType="7" actualValue="15" torkComment="edited"/>
      <CANopenSubObject index="6060" subIndex="00" nodeId="3" name="Modes" objectType="7" dataType="0002" actualValue="1"/>
    </CANopenObjectList>)");
    // Row and column -1 mean a drop beside any item. The place comes from the id alone: 6060 goes
    // between 6040 and 6081, which makes it row 2.
    ASSERT_TRUE(model.dropMimeData(textMime(text).get(), Qt::CopyAction, -1, -1, QModelIndex()));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(cell(model, 2, 0), QStringLiteral("6060h"));
    // The dropped element keeps its tag even though it now stands at the top level of the list.
    EXPECT_EQ(model.elementOf(model.index(2, 0)).tagName(), QStringLiteral("CANopenSubObject"));
    EXPECT_EQ(cell(model, 1, 5), QStringLiteral("15"));
    EXPECT_EQ(cell(model, 1, 3), QStringLiteral("Controlword")); // attributes not dropped stay
    EXPECT_EQ(model.elementOf(model.index(1, 0)).attribute(QStringLiteral("torkComment")), QStringLiteral("edited"));

    // The updated row is signalled once, later, from column 0 to the last.
    EXPECT_EQ(changed.count(), 0);
    // The drop set several attributes of the row, among them actualValue and torkComment, yet one
    // signal covers them all.
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }, 5000));
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model.index(1, 0));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model.index(1, 9));

    const QString before = model.documentText();
    // Broken XML, empty text and a link action are each refused, and a refused drop must leave the
    // document exactly as it was.
    EXPECT_FALSE(model.dropMimeData(textMime(QStringLiteral("no <xml")).get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(textMime(QString()).get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(textMime(text).get(), Qt::LinkAction, 0, 0, QModelIndex()));
    EXPECT_EQ(model.documentText(), before);
    // A move is accepted like a copy. Both objects are in the list by now, so they are updated and
    // the count stays at 4.
    EXPECT_TRUE(model.dropMimeData(textMime(text).get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_EQ(model.rowCount(), 4);
}

// A drop of many rows at once gives the list that dropping them one by one
// gives: rows already there take the new attributes, new rows go before the
// first row whose id is not below their own, a row dropped twice is one row.
// The rows go in as blocks; the tester checks every signal.
TEST(TorkDeviceDescModel, DropOfManyRowsEqualsOneByOne)
{
    // Object 1000 stands behind 6040 on purpose: in an unsorted list the place of a new row
    // depends on the search from the top, and the block insert has to find the same place.
    const QString existing = QStringLiteral(R"(<CANopenObjectList>
      <CANopenObject index="2000" subIndex="00" nodeId="3" objectType="7" name="a"/>
      <CANopenObject index="6040" subIndex="00" nodeId="3" objectType="7" name="b"/>
      <CANopenObject index="1000" subIndex="00" nodeId="3" objectType="7" name="unsorted"/>
      <CANopenObject index="6081" subIndex="00" nodeId="3" objectType="7" name="c"/>
      <CANopenObject index="1018" objectType="9" nodeId="3" name="Identity">
        <CANopenSubObject subIndex="01" nodeId="3" objectType="7" name="Vendor"/>
      </CANopenObject>
    </CANopenObjectList>)");
    QStringList dropped;
    // The order matters: 1800 comes twice with different attributes, so the second has to find the
    // row that the first one of the same drop creates.
    for (const char *row : {R"(index="6081" subIndex="00" nodeId="3" objectType="7" actualValue="5")",
                            R"(index="1800" subIndex="01" nodeId="3" objectType="7" name="new1")",
                            R"(index="0FFF" subIndex="00" nodeId="3" objectType="7" name="first")",
                            R"(index="7000" subIndex="00" nodeId="3" objectType="7" name="last")",
                            R"(index="1800" subIndex="01" nodeId="3" objectType="7" actualValue="9")",
                            R"(index="1018" subIndex="01" nodeId="3" objectType="7" actualValue="77")",
                            R"(index="6040" subIndex="00" nodeId="0" objectType="7" actualValue="1")",
                            R"(index="3000" subIndex="02" nodeId="4" objectType="7" name="node4")",
                            R"(index="3000" subIndex="02" nodeId="3" objectType="7" name="node3")",
                            R"(index="2000" subIndex="00" nodeId="3" objectType="7" name="a2")"})
        dropped.append(QStringLiteral("<CANopenObject %1/>").arg(QLatin1String(row)));

    QDomDocument oneDoc = documentFromText(existing);
    TorkDeviceDescModel one(oneDoc, false);
    // Each row is dropped as a list of its own. The resulting document is the reference for the
    // single large drop below.
    for (const QString &row : dropped)
        ASSERT_TRUE(
            one.dropMimeData(textMime(QStringLiteral("<CANopenObjectList>%1</CANopenObjectList>").arg(row)).get(),
                             Qt::CopyAction, 0, 0, QModelIndex()));

    // The text is parsed again because a copy of oneDoc would share its nodes and already hold the
    // dropped rows.
    QDomDocument allDoc = documentFromText(existing);
    TorkDeviceDescModel all(allDoc, false);
    QAbstractItemModelTester tester(&all, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&all, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(all.dropMimeData(
        textMime(QStringLiteral("<CANopenObjectList>%1</CANopenObjectList>").arg(dropped.join(QString()))).get(),
        Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_EQ(all.documentText(), one.documentText());
    // Five rows were there and five are new: 0FFF, 1800, 7000, and 3000 for nodes 3 and 4. The
    // second 1800, the 6040 with nodeId 0 and the 1018 with sub-index 01 update what exists.
    EXPECT_EQ(all.rowCount(), 10);
    // The new rows go to three places (before 2000, before 6040, at the
    // end): one block each, not one signal a row.
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(cell(all, 0, 3), QStringLiteral("first"));
    // The drop named 1018.01 as a plain object. A valid parent proves that it updated the
    // sub-object inside the record and did not become a row of its own.
    const QModelIndex vendor = all.indexOfDataObject(QStringLiteral("003.1018h.01h"));
    ASSERT_TRUE(vendor.parent().isValid());
    EXPECT_EQ(all.data(vendor.sibling(vendor.row(), 5)).toString(), QStringLiteral("77"));
    for (int r = 0; r < all.rowCount(); ++r)
        EXPECT_EQ(all.index(r, 0).row(), r);
}

// A copy of many rows is the list that copying them one by one gives:
// sorted by index and sub-index texts, the first copy of an object counts.
TEST(TorkDeviceDescModel, CopyOfManyRowsEqualsOneByOne)
{
    // The list mixes the cases that could make the two ways differ: unsorted rows, a repeated
    // object, one without a node, sub-objects in reverse order and an object that is not a VAR.
    const QString list = QStringLiteral(R"(<CANopenObjectList>
      <CANopenObject index="6081" subIndex="00" nodeId="3" objectType="7" name="c"/>
      <CANopenObject index="2000" subIndex="00" nodeId="3" objectType="7" name="a"/>
      <CANopenObject index="2000" subIndex="00" nodeId="4" objectType="7" name="a4"/>
      <CANopenObject index="2000" subIndex="00" nodeId="3" objectType="7" name="a again"/>
      <CANopenObject index="2000" subIndex="00" objectType="7" name="any node"/>
      <CANopenObject index="1018" objectType="9" nodeId="3" name="Identity">
        <CANopenSubObject subIndex="02" nodeId="3" objectType="7" name="Product"/>
        <CANopenSubObject subIndex="01" nodeId="3" objectType="7" name="Vendor"/>
      </CANopenObject>
      <CANopenObject index="1000" subIndex="00" nodeId="3" objectType="9" name="not a VAR"/>
    </CANopenObjectList>)");
    // Both modes are needed because the lock replaces the node ids: rows of nodes 3 and 4 then
    // both belong to node 7, which can change what counts as the same object.
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "free");
        QDomDocument doc = documentFromText(list);
        TorkDeviceDescModel model(doc, locked);
        if (locked)
            model.setLockedNodeId(QStringLiteral("7"));
        // It starts as a null document and is filled by copyObjectNode() alone, one element at a
        // time, with each record's sub-objects passed separately after the record.
        QDomDocument expected;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex row = model.index(r, 0);
            model.copyObjectNode(model.elementOf(row), expected, false);
            for (int c = 0; c < model.rowCount(row); ++c)
                model.copyObjectNode(model.elementOf(model.index(c, 0, row)), expected, false);
        }
        std::unique_ptr<QMimeData> mime(model.mimeDataAll());
        ASSERT_TRUE(mime);
        // The texts are compared whole, so order, attributes and the indent of 1 must all agree.
        EXPECT_EQ(mime->text(), expected.toString(1));
    }
}

TEST(TorkDeviceDescModel, DropIntoLockedModelTakesItsNodeId)
{
    QDomDocument doc = documentFromText(QString::fromLatin1(kFlatList));
    TorkDeviceDescModel model(doc, true);
    model.setLockedNodeId(QStringLiteral("5"));
    // Node 9 in the text: in a locked model the node of the rows is 5.
    const QString text = QStringLiteral(
        R"(<CANopenObjectList><CANopenObject index="6040" subIndex="00" nodeId="9" objectType="7" actualValue="7"/></CANopenObjectList>)");
    ASSERT_TRUE(model.dropMimeData(textMime(text).get(), Qt::CopyAction, -1, -1, QModelIndex()));
    // The row count stays at 3: the row was found although the text says node 9 and the stored
    // element node 3, so neither keeps it from matching in a locked model.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(model, 1, 5), QStringLiteral("7"));
}

TEST(TorkDeviceDescModel, RemoveAndInsertRows)
{
    QString xml = QStringLiteral("<CANopenObjectList>");
    // Row i holds index 2000h + i, so the texts left at the end tell which rows were removed.
    for (int i = 0; i < 7; ++i)
        xml += QStringLiteral(R"(<CANopenObject index="%1" objectType="7"/>)").arg(0x2000 + i, 0, 16);
    xml += QStringLiteral("</CANopenObjectList>");
    QDomDocument doc = documentFromText(xml);
    TorkDeviceDescModel model(doc, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);

    // Rows 2, 5 and 3, with row 5 selected in two columns: 5, 3, 2 go, and
    // only once each.
    ASSERT_TRUE(model.removeIndexes({model.index(2, 0), model.index(5, 0), model.index(5, 3), model.index(3, 1)}));
    // Argument 1 of the signal is the first row removed. Going from the highest row down keeps the
    // numbers of the rows still to be removed valid: taking out 5 does not move 3 or 2.
    ASSERT_EQ(removed.count(), 3);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 5);
    EXPECT_EQ(removed.at(1).at(1).toInt(), 3);
    EXPECT_EQ(removed.at(2).at(1).toInt(), 2);
    QStringList left;
    for (int r = 0; r < model.rowCount(); ++r)
        left << cell(model, r, 0);
    EXPECT_EQ(left,
              QStringList({QStringLiteral("2000h"), QStringLiteral("2001h"), QStringLiteral("2004h"),
                           QStringLiteral("2006h")}));
    // With nothing to remove the result is false, not an empty success.
    EXPECT_FALSE(model.removeIndexes({}));

    // Four rows are left, so 4 is the last allowed position and appends, while 5 is refused. A
    // count of 0 and a parent other than the root are refused too.
    EXPECT_FALSE(model.insertRows(5, 1));
    EXPECT_FALSE(model.insertRows(0, 0));
    EXPECT_FALSE(model.insertRows(0, 1, model.index(0, 0)));
    EXPECT_TRUE(model.insertRows(4, 2));
    EXPECT_TRUE(model.insertRow(1));
    EXPECT_EQ(model.rowCount(), 7);
    // Four rows plus two appended and one inserted make seven, in the document as well as in the
    // model.
    EXPECT_EQ(doc.elementsByTagName(QStringLiteral("CANopenObject")).size(), 7);
    EXPECT_FALSE(model.data(model.index(1, 0)).isValid()); // an empty element
    EXPECT_EQ(cell(model, 2, 0), QStringLiteral("2001h"));

    // Row 7 is one past the end and is refused. From row 5 only rows 5 and 6 exist, so asking for
    // ten removes two and leaves five.
    EXPECT_FALSE(model.removeRows(7, 1));
    EXPECT_TRUE(model.removeRows(5, 10)); // never more rows than there are
    EXPECT_EQ(model.rowCount(), 5);
}
