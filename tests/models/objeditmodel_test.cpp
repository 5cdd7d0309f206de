/*
 * Checks the object list model through the item model interface and through the XML beneath it:
 * what each column shows, what may be edited, how a shown value is scaled and turned back into the
 * stored attribute, and what the exports contain. Most tests build an EditRig, which loads
 * editlist.xml afresh, so changes in one test do not reach another. Rows are found by their index
 * attribute and cells by column number. The dynamic UI model, which has one more column, is tested
 * last.
 */
#include "models/torkdynamicuieditmodel.h"
#include "models/torkobjeditmodel.h"
#include "models/torkscaling.h"

#include "modelsfixture.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

// doc must stay declared before model, since members are built in that order and the model is
// constructed from the document. text() returns what a view would get, while attribute() reads the
// XML element, so a test can tell the display from the stored value.
struct EditRig {
    QDomDocument doc = loadTestDocument(QStringLiteral("editlist.xml"));
    TorkObjEditModel model{doc, false};
    QModelIndex cell(const char *indexText, int column)
    {
        return model.index(rowOfIndex(model, QString::fromLatin1(indexText)), column);
    }
    QString text(const char *indexText, int column, int role = Qt::DisplayRole)
    {
        return model.data(cell(indexText, column), role).toString();
    }
    QString attribute(const char *indexText, const char *name)
    {
        return model.elementOf(cell(indexText, 0)).attribute(QString::fromLatin1(name));
    }
};

} // namespace

TEST(TorkObjEditModel, ColumnsAndHeaders)
{
    EditRig rig;
    // The tester follows the model's signals and checks its consistency for as long as it lives;
    // in Fatal mode a violation aborts the test program.
    QAbstractItemModelTester tester(&rig.model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rig.model.columnCount(), 14);
    const char *const attributes[] = {"torkStatusTxt", "torkUiFormat", "torkComment", "torkScaling"};
    const char *const headers[] = {"Status", "UI Format", "Edit Comment", "Scaling"};
    // Columns 10 to 13 pair with array entries 0 to 3, so column 12 must give torkComment as
    // attribute name and "Edit Comment" as header.
    for (int c = 10; c < 14; ++c) {
        EXPECT_EQ(rig.model.headerData(c, Qt::Horizontal, AttributeNameRole).toString(),
                  QString::fromLatin1(attributes[c - 10]));
        EXPECT_EQ(rig.model.headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(headers[c - 10]));
    }
    // Vertical headers count from 1, so section 4 reads "5".
    EXPECT_EQ(rig.model.headerData(4, Qt::Vertical).toString(), QStringLiteral("5"));
    EXPECT_EQ(rig.model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(rig.text("6060", 1), QStringLiteral("0h"));
    EXPECT_EQ(rig.text("6040", 12), QStringLiteral("enable"));
    // The status code belongs to the row: it is asked for on value column 5 here, not on status
    // column 10.
    EXPECT_EQ(rig.model.data(rig.cell("6040", 5), StatusCodeRole).toInt(), 1);
    EXPECT_EQ(rig.model.data(rig.cell("6041", 5), StatusCodeRole).toInt(), 0);
}

TEST(TorkObjEditModel, ScaledValuesAndEdits)
{
    EditRig rig;
    QSignalSpy changed(&rig.model, &QAbstractItemModel::dataChanged);
    // Raw 1000 and 500 show as 1 and 0.5, a factor of 0.001, in the value column 5 and the default
    // column 6 alike. RawValueRole goes round the scaling.
    EXPECT_EQ(rig.text("6081", 5), QStringLiteral("1"));
    EXPECT_EQ(rig.text("6081", 6), QStringLiteral("0.5"));
    EXPECT_EQ(rig.text("6081", 5, RawValueRole), QStringLiteral("1000"));
    // A value in hexadecimal does not read as a number and shows unscaled.
    rig.model.setData(rig.cell("6081", 13), QStringLiteral("2"));
    EXPECT_EQ(rig.text("6040", 5), QStringLiteral("0x00FF"));
    // A decimal comma is accepted but stored as a point.
    rig.model.setData(rig.cell("6081", 13), QStringLiteral("0,001"));
    EXPECT_EQ(rig.attribute("6081", "torkScaling"), QStringLiteral("0.001"));

    // This index can be kept through the edits below because they change cell contents, not rows.
    const QModelIndex velocity = rig.cell("6081", 5);
    EXPECT_TRUE(rig.model.flags(velocity) & Qt::ItemIsEditable);
    changed.clear();
    // The edit is scaled back before it is stored: 2.5 / 0.001 = 2500. The same call sets status
    // code 2 and the text "modified", yet dataChanged may be emitted only once.
    ASSERT_TRUE(rig.model.setData(velocity, QStringLiteral("2.5")));
    EXPECT_EQ(rig.attribute("6081", "actualValue"), QStringLiteral("2500"));
    EXPECT_EQ(rig.model.data(velocity, StatusCodeRole).toInt(), 2);
    EXPECT_EQ(rig.text("6081", 10), QStringLiteral("modified"));
    EXPECT_EQ(changed.count(), 1);
    // Text that is no number cannot be divided by the factor, so the edit is refused.
    EXPECT_FALSE(rig.model.setData(velocity, QStringLiteral("fast")));

    // Halves round up: 0.0025 / 0.001 = 2.5 -> 3; -0.0025 -> -2.
    rig.model.setData(rig.cell("6081", 13), QStringLiteral("0.5"));
    // The factor is now 0.5, so 1.25 / 0.5 = 2.5 is stored as 3 and -1.25 / 0.5 = -2.5 as -2: a
    // half goes towards the larger number, not away from zero.
    rig.model.setData(velocity, QStringLiteral("1.25"));
    EXPECT_EQ(rig.attribute("6081", "actualValue"), QStringLiteral("3"));
    rig.model.setData(velocity, QStringLiteral("-1.25"));
    EXPECT_EQ(rig.attribute("6081", "actualValue"), QStringLiteral("-2"));

    // A formula has no inverse: not editable, and a forced edit is refused.
    const QModelIndex offset = rig.cell("2100", 5);
    // Only the display is 8; the stored value is 7 and must still be 7 after the refused edit.
    EXPECT_EQ(rig.text("2100", 5), QStringLiteral("8"));
    EXPECT_FALSE(rig.model.flags(offset) & Qt::ItemIsEditable);
    EXPECT_TRUE(rig.text("2100", 5, Qt::ToolTipRole).endsWith(QStringLiteral(". Display value, no edit.")));
    EXPECT_FALSE(rig.model.setData(offset, QStringLiteral("3")));
    EXPECT_EQ(rig.attribute("2100", "actualValue"), QStringLiteral("7"));

    // A factor of 0 is editable, but no edit can be scaled back.
    EXPECT_TRUE(rig.model.flags(rig.cell("2101", 5)) & Qt::ItemIsEditable);
    // Scaling back would divide by 0, so even the text "0" is refused.
    EXPECT_FALSE(rig.model.setData(rig.cell("2101", 5), QStringLiteral("0")));

    // Same text again: true, no signal.
    changed.clear();
    EXPECT_TRUE(rig.model.setData(rig.cell("6040", 12), QStringLiteral("enable")));
    EXPECT_EQ(changed.count(), 0);
    // Column 4 takes no edits, and the editable name column 3 refuses a write under
    // Qt::DisplayRole.
    EXPECT_FALSE(rig.model.setData(rig.cell("6040", 4), QStringLiteral("x")));
    EXPECT_FALSE(rig.model.setData(rig.cell("6040", 3), QStringLiteral("x"), Qt::DisplayRole));

    // One record per formula text.
    EXPECT_EQ(rig.model.scalingOf(rig.cell("6081", 0)), rig.model.scalingOf(rig.cell("6081", 7)));
    EXPECT_EQ(rig.model.scalingOf(rig.cell("6040", 0)), nullptr);
}

TEST(TorkObjEditModel, RawValuesKeepTheirRadix)
{
    // The stored text sets the notation and the written number is converted to it: 300 over
    // "0x00FF" becomes 0x012c, and 255 over "12h" becomes ffh. The digit count does not follow the
    // stored text, as 5 over the four digits of "0b0001" gives eight. Over a decimal such as "123"
    // the new text is kept as written, and so it is for the string object 1008, even though its
    // stored "0x1" looks like hexadecimal.
    const struct {
        const char *index;
        const char *stored;
        const char *written;
        const char *result;
    } cases[] = {
        {"6040", "0x00FF", "300", "0x012c"},
        {"2000", "12h", "255", "ffh"},
        {"2001", "0b0001", "5", "0b00000101"},
        {"6040", "123", "0x10", "0x10"},
        // A negative answer of a signed object keeps its bit pattern...
        {"6060", "0xff", "-2", "0xfe"},
        // ...and text that is no number is not turned into zero.
        {"6040", "0x00FF", "n/a", "n/a"},
        {"1008", "0x1", "5", "5"},
    };
    // Several cases use 6040, so each pass needs a rig of its own; otherwise one result would be
    // the stored text of the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index + std::string(" ") + c.stored + " <- " + c.written);
        EditRig rig;
        // Setting the attribute on the element avoids setData(), which could convert the starting
        // text.
        rig.model.elementOf(rig.cell(c.index, 0))
            .setAttribute(QStringLiteral("actualValue"), QString::fromLatin1(c.stored));
        ASSERT_TRUE(rig.model.setData(rig.cell(c.index, 5), QString::fromLatin1(c.written), RawValueRole));
        EXPECT_EQ(rig.attribute(c.index, "actualValue"), QString::fromLatin1(c.result));
        // A raw write is no edit: the status stays.
        EXPECT_NE(rig.text(c.index, 10), QStringLiteral("modified"));
    }
}

TEST(TorkObjEditModel, FlagsAndReadOnlyColumns)
{
    EditRig rig;
    // The access type governs the value column, not the whole row: 6041 is ro, so column 5 is
    // locked while its name in column 3 stays editable. Columns 0 and 10 are locked as well.
    EXPECT_FALSE(rig.model.flags(rig.cell("6041", 5)) & Qt::ItemIsEditable);
    EXPECT_TRUE(rig.model.flags(rig.cell("6041", 3)) & Qt::ItemIsEditable);
    EXPECT_FALSE(rig.model.flags(rig.cell("6041", 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(rig.model.flags(rig.cell("6041", 10)) & Qt::ItemIsEditable);
    EXPECT_TRUE(rig.model.flags(rig.cell("6040", 5)) & Qt::ItemIsEditable);
    // The column lock comes on top of the access type; once it is lifted, the rw object must be
    // editable again.
    rig.model.setColumnReadOnly(5, true);
    EXPECT_FALSE(rig.model.flags(rig.cell("6040", 5)) & Qt::ItemIsEditable);
    rig.model.setColumnReadOnly(5, false);
    EXPECT_TRUE(rig.model.flags(rig.cell("6040", 5)) & Qt::ItemIsEditable);
    // The invalid index stands for the root and must give flags without the editable bit.
    EXPECT_FALSE(rig.model.flags(QModelIndex()) & Qt::ItemIsEditable);
}

TEST(TorkObjEditModel, ToolTipsIconsAndColours)
{
    // The icon checks below need the registered resources, so the test stops here if they are
    // missing.
    ASSERT_TRUE(registerProgramResources());
    EditRig rig;
    // The last sentence of a value tooltip tells what an edit would do, which depends on access,
    // type and scaling. The default column 6 leaves that sentence out, as the second check on 6040
    // shows.
    EXPECT_EQ(rig.text("1000", 5, Qt::ToolTipRole),
              QStringLiteral("Value = 0x00020192, Type = unsigned32. Const value, never changes."));
    EXPECT_EQ(rig.text("6041", 5, Qt::ToolTipRole), QStringLiteral("Value = 0x0637, Type = unsigned16. Read Only."));
    EXPECT_EQ(rig.text("6040", 5, Qt::ToolTipRole),
              QStringLiteral("Value = 0x00FF, Type = unsigned16. Edit in decimal, hex (0x.. or ..h) or binary format "
                             "(0b...) possible."));
    EXPECT_EQ(rig.text("6040", 6, Qt::ToolTipRole), QStringLiteral("Value = 0x00FF, Type = unsigned16"));
    EXPECT_EQ(rig.text("1008", 5, Qt::ToolTipRole),
              QStringLiteral("Value = T9, Type = visible_string. Write access not supported in the current version."));
    EXPECT_EQ(rig.text("6081", 6, Qt::ToolTipRole), QStringLiteral("Scaled = 1, Unscaled = 500, Type = unsigned32"));
    EXPECT_EQ(
        rig.text("6081", 5, Qt::ToolTipRole),
        QStringLiteral("Scaled = 1, Unscaled = 1000, Type = unsigned32. Value is scaled back to raw data on write."));
    EXPECT_FALSE(rig.model.data(rig.cell("6081", 3), Qt::ToolTipRole).isValid());

    // Status code 1 of 6040 gives one icon and code 3 another, while code 0 of 6041 gives none.
    // QIcon has no equality operator, so the cache keys are compared instead.
    const QIcon green = rig.model.data(rig.cell("6040", 10), Qt::DecorationRole).value<QIcon>();
    EXPECT_FALSE(green.isNull());
    rig.model.setData(rig.cell("6040", 10), 3, StatusCodeRole);
    const QIcon red = rig.model.data(rig.cell("6040", 10), Qt::DecorationRole).value<QIcon>();
    EXPECT_FALSE(red.isNull());
    EXPECT_NE(red.cacheKey(), green.cacheKey());
    EXPECT_FALSE(rig.model.data(rig.cell("6041", 10), Qt::DecorationRole).isValid());
    // In the value column the icon marks a scaled row: 6081 has one, the unscaled 6040 has none.
    EXPECT_FALSE(rig.model.data(rig.cell("6081", 5), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(rig.model.data(rig.cell("6040", 5), Qt::DecorationRole).isValid());

    // Black is kept for a value that can be edited. The read-only value of 6041 is dark grey, but
    // so is the name of 6040, so grey alone does not mean that a cell is locked.
    EXPECT_EQ(rig.model.data(rig.cell("6040", 5), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
    EXPECT_EQ(rig.model.data(rig.cell("6041", 5), Qt::ForegroundRole).value<QBrush>().color(), QColor(64, 64, 64));
    EXPECT_EQ(rig.model.data(rig.cell("6040", 3), Qt::ForegroundRole).value<QBrush>().color(), QColor(64, 64, 64));
}

TEST(TorkObjEditModel, CopyDefaultValues)
{
    EditRig rig;
    // The cells only name the rows, whatever their column. 2000 takes its default, and its status
    // goes to "default" with code 0. 6041 has an empty default, which must not wipe its value or
    // touch its status text.
    rig.model.copyDefaultValues({rig.cell("2000", 3), rig.cell("6041", 0)});
    EXPECT_EQ(rig.attribute("2000", "actualValue"), QStringLiteral("20h"));
    EXPECT_EQ(rig.text("2000", 10), QStringLiteral("default"));
    EXPECT_EQ(rig.model.data(rig.cell("2000", 0), StatusCodeRole).toInt(), 0);
    EXPECT_EQ(rig.attribute("6041", "actualValue"), QStringLiteral("0x0637"));
    EXPECT_TRUE(rig.attribute("6041", "torkStatusTxt").isEmpty());
}

TEST(TorkObjEditModel, CsvText)
{
    EditRig rig;
    // The name has to contain the separator before the export, so that the quoting can be checked
    // further down.
    rig.model.setData(rig.cell("6041", 3), QStringLiteral("Status; word"));
    const QStringList lines = rig.model.csvText({}).split(QLatin1Char('\n'));
    // An empty index list exports all rows. The two extra lines are the header and the empty piece
    // that split() leaves after the last line break.
    ASSERT_EQ(lines.size(), rig.model.rowCount() + 2);
    EXPECT_EQ(lines.at(0),
              QStringLiteral("index;subIndex;name;actualValue;defaultValue;dataType;accessType;torkStatusTxt"));
    // The + 1 steps over the header line. Values go out raw, so 6081 below has 1000 and 500, not
    // the scaled 1 and 0.5.
    EXPECT_EQ(lines.at(rowOfIndex(rig.model, QStringLiteral("6040")) + 1),
              QStringLiteral("6040h;00h;Controlword;0x00FF;6;unsigned16;rw;10:00:00 read ok"));
    EXPECT_EQ(lines.at(rowOfIndex(rig.model, QStringLiteral("6081")) + 1),
              QStringLiteral("6081h;00h;Profile velocity;1000;500;unsigned32;rw;"));
    // A separator inside a field is quoted so the columns stay in place.
    EXPECT_EQ(lines.at(rowOfIndex(rig.model, QStringLiteral("6041")) + 1),
              QStringLiteral("6041h;00h;\"Status; word\";0x0637;;unsigned16;ro;"));
    EXPECT_TRUE(lines.last().isEmpty());
}

TEST(TorkObjEditModel, ConciseDcf)
{
    // The rows differ in type to cover each way of encoding: integers of several widths, a
    // negative number, a string, and a real32 that has to be left out.
    QDomDocument doc = documentFromText(QStringLiteral(R"(<CANopenObjectList>
      <CANopenObject index="6040" subIndex="00" objectType="7" dataType="0006" accessType="rw" actualValue="15"/>
      <CANopenObject index="6081" subIndex="00" objectType="7" dataType="0008" accessType="rw" actualValue="1.5"/>
      <CANopenObject index="2000" subIndex="3" objectType="7" dataType="0002" accessType="rw" actualValue="-2"/>
      <CANopenObject index="1008" subIndex="00" objectType="7" dataType="0009" accessType="rw" actualValue="Ab"/>
      <CANopenObject index="2001" subIndex="00" objectType="7" dataType="0007" accessType="rw" actualValue="0x12345678"/>
    </CANopenObjectList>)"));
    TorkObjEditModel model(doc, false);
    // Numbers are stored lowest byte first: a row count of 1 in four bytes, index 40 60, subindex
    // 00, a data length of 2 in four bytes, then 15 as 0f 00.
    EXPECT_EQ(model.conciseDcfBytes({model.index(0, 0)}).toHex(' '),
              QByteArray("01 00 00 00 40 60 00 02 00 00 00 0f 00"));
    // The real32 row is skipped and not counted.
    EXPECT_EQ(model.conciseDcfBytes({}).toHex(' '),
              QByteArray("04 00 00 00 "
                         "40 60 00 02 00 00 00 0f 00 "
                         "00 20 03 01 00 00 00 fe "
                         "08 10 00 02 00 00 00 41 62 "
                         "01 20 00 04 00 00 00 78 56 34 12"));
}

TEST(TorkObjEditModel, ExportedRowsLeaveTheirStatusBehind)
{
    EditRig rig;
    // The caller owns the object returned by mimeData(), hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(rig.model.mimeData({rig.cell("6040", 0)}));
    ASSERT_TRUE(mime);
    // The search for "torkStatus" also catches torkStatusTxt, since it is the start of that name.
    EXPECT_FALSE(mime->text().contains(QStringLiteral("torkStatus")));
    EXPECT_TRUE(mime->text().contains(QStringLiteral("torkComment=\"enable\"")));
    // The status is dropped from the exported text only; the element in the model must keep it.
    EXPECT_EQ(rig.attribute("6040", "torkStatus"), QStringLiteral("1"));
}

TEST(TorkDynamicUiEditModel, InstancesColumnAndUpdatesRule)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("editlist.xml"));
    TorkDynamicUiEditModel model(doc, true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.columnCount(), 15);
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_EQ(model.headerData(14, Qt::Horizontal).toString(), QStringLiteral("Instances"));
    EXPECT_EQ(model.headerData(14, Qt::Horizontal, AttributeNameRole).toString(), QStringLiteral("dynamicUiInstances"));
    const int row = rowOfIndex(model, QStringLiteral("6041"));
    // The instances column is editable even on 6041, whose access is read-only, but it takes no
    // drops.
    EXPECT_TRUE(model.flags(model.index(row, 14)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(row, 14)) & Qt::ItemIsDropEnabled);
    ASSERT_TRUE(model.setData(model.index(row, 14), QStringLiteral("dial1")));
    EXPECT_EQ(model.data(model.index(row, 14)).toString(), QStringLiteral("dial1"));

    EXPECT_FALSE(model.flags(model.index(row, 5)) & Qt::ItemIsEditable);
    // The w in the updates rule opens the value of an ro object for editing. The key is found
    // although it is capitalised and comes second, after the shape entry.
    model.setData(model.index(row, 11), QStringLiteral("shape:dial; Updates: r,w"));
    EXPECT_TRUE(model.flags(model.index(row, 5)) & Qt::ItemIsEditable);
    const int control = rowOfIndex(model, QStringLiteral("6040"));
    EXPECT_TRUE(model.flags(model.index(control, 5)) & Qt::ItemIsEditable);
    // The rule also works the other way: without a w it locks the value of 6040, although that
    // object is rw and was editable a moment ago.
    model.setData(model.index(control, 11), QStringLiteral("updates:r500"));
    EXPECT_FALSE(model.flags(model.index(control, 5)) & Qt::ItemIsEditable);
}
