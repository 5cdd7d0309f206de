// The monitoring edit model of the data-log table under the item-model
// tester, and the editors of its Sampling and Rate columns.
#include "datalog/torkmonitoredititemdelegate.h"
#include "datalog/torkmonitoringeditmodel.h"
#include "models/torkdevicedescmodel.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Statusword (unsigned16), position (integer32), a 32-bit unsigned and an
// object of a type outside the sampling size table (visible string).
const char *kObjects = R"(<CANopenObjectList>
 <CANopenObject index="6041" subIndex="00" nodeId="1" name="Statusword" objectType="7" dataType="0006" accessType="ro"/>
 <CANopenObject index="6064" subIndex="00" nodeId="1" name="Position actual value" objectType="7" dataType="0004" accessType="ro" monitorMethod="2" monitorInterval="20"/>
 <CANopenObject index="6081" subIndex="00" nodeId="1" name="Profile velocity" objectType="7" dataType="0007" accessType="rw" monitorMethod="0"/>
 <CANopenObject index="1008" subIndex="00" nodeId="1" name="Device name" objectType="7" dataType="0009" accessType="const" monitorMethod=""/>
</CANopenObjectList>)";

// Uses EXPECT_TRUE because the ASSERT macros of GoogleTest can only return from void functions.
// QDomDocument copies share one node tree, so parsing anew on each call gives every model its own
// tree, and an edit in one cannot show up in another.
QDomDocument objects()
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(QString::fromLatin1(kObjects)));
    return doc;
}

// Each test starts with a fresh model over the four objects of kObjects. The item-model tester
// watches that model for the whole test, and in Fatal mode a breach of the item-model contract
// ends the test program, so every setData below also checks the signals and indexes around it.
class MonitoringModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        model = std::make_unique<TorkMonitoringEditModel>(objects());
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The literal row numbers and the lookups below rely on all four objects having become
        // rows.
        ASSERT_EQ(model->rowCount(), 4);
    }
    QModelIndex at(int row, int column) const { return model->index(row, column); }
    // Looks a row up by the text shown in column 0, which carries an "h" the XML attribute lacks:
    // "6041" is found as "6041h". Callers use the result unchecked, so the text must match
    // exactly, and -1 means no such row.
    int rowOf(const QString &index) const
    {
        for (int r = 0; r < model->rowCount(); ++r)
            if (at(r, 0).data().toString() == index)
                return r;
        return -1;
    }

    // Declared before the tester because members are destroyed in reverse order: the tester goes
    // first, while the model it watches is still alive.
    std::unique_ptr<TorkMonitoringEditModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// Pins the column order that the other tests address by bare numbers: 3 is the name, 5 the value,
// 13 the scaling, 14 the sampling and 15 the rate. AttributeNameRole gives the XML attribute
// behind a column. Row headers count from one, so section 2 reads "3".
TEST_F(MonitoringModelTest, ColumnsAndHeaders)
{
    EXPECT_EQ(model->columnCount(), 16);
    EXPECT_EQ(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_EQ(model->headerData(5, Qt::Horizontal, AttributeNameRole).toString(), QStringLiteral("actualValue"));
    EXPECT_EQ(model->headerData(14, Qt::Horizontal).toString(), QStringLiteral("Sampling"));
    EXPECT_EQ(model->headerData(14, Qt::Horizontal, AttributeNameRole).toString(), QStringLiteral("monitorMethod"));
    EXPECT_EQ(model->headerData(15, Qt::Horizontal).toString(), QStringLiteral("Rate"));
    EXPECT_EQ(model->headerData(15, Qt::Horizontal, AttributeNameRole).toString(), QStringLiteral("monitorInterval"));
    EXPECT_EQ(model->headerData(13, Qt::Horizontal).toString(), QStringLiteral("Scaling"));
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(model->headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));
}

// Nothing is written here; the values come straight from the XML attributes. The corrections
// therefore have to happen on reading too, not just in setData.
TEST_F(MonitoringModelTest, StoredSamplingAndRateAsShown)
{
    // "2" shows as TPDO, "0" as Off, empty and missing as Software; a
    // stored rate of 20 shows as 50, a missing one as 100.
    EXPECT_EQ(at(rowOf(QStringLiteral("6064h")), 14).data().toString(), QStringLiteral("TPDO"));
    EXPECT_EQ(at(rowOf(QStringLiteral("6081h")), 14).data().toString(), QStringLiteral("Off"));
    EXPECT_EQ(at(rowOf(QStringLiteral("1008h")), 14).data().toString(), QStringLiteral("Software"));
    EXPECT_EQ(at(rowOf(QStringLiteral("6041h")), 14).data(Qt::EditRole).toString(), QStringLiteral("Software"));
    EXPECT_EQ(at(rowOf(QStringLiteral("6064h")), 15).data().toInt(), 50);
    EXPECT_EQ(at(rowOf(QStringLiteral("6041h")), 15).data().toInt(), 100);
}

// A short or unusable text is completed from the size of the row's data type. "TPDO" becomes
// TPDO1.0.2 for the two bytes of unsigned16 and TPDO1.0.4 for unsigned32, while a type without a
// known size gets length 1. Text that names no sampling method becomes Software.
TEST_F(MonitoringModelTest, SamplingTextNormalisedWithTheRowsDataType)
{
    struct Case {
        const char *index; // row by its object index (data type)
        const char *typed;
        const char *stored;
    };
    // The last two numbers are offset and length, which must fit into 8 bytes. "tpdo 2.4.2" ends
    // at 4 + 2 = 6 and is kept, only tidied. "RPDO1.6.4" would end at 10, so the length drops to 1
    // while the offset stays. In "TPDO5.9.3" the offset itself is past the end, and the whole text
    // gives way to the row's default.
    const Case cases[] = {
        {"6041h", "tpdo 2.4.2", "TPDO2.4.2"}, // unsigned16
        {"6041h", "TPDO", "TPDO1.0.2"},        {"6081h", "TPDO", "TPDO1.0.4"}, // unsigned32
        {"1008h", "TPDO", "TPDO1.0.1"}, // no size known
        {"6041h", "TPDO1,2,2", "TPDO1.2.2"}, // commas become points
        {"6081h", " RPDO1.6.4 ", "RPDO1.6.1"}, // offset + length above 8
        {"6081h", "TPDO5.9.3", "TPDO1.0.4"},   {"6041h", "xyz", "Software"},
        {"6041h", "hardware", "Hardware"},     {"6041h", "OFF", "Off"},
    };
    for (const Case &c : cases) {
        const QModelIndex cell = at(rowOf(QLatin1String(c.index)), 14);
        // setData reports success even when the typed text is replaced by a fallback. Several
        // cases write to the same row in turn, so a result may depend only on the typed text and
        // the data type, not on what was stored before.
        ASSERT_TRUE(model->setData(cell, QLatin1String(c.typed))) << c.typed;
        EXPECT_EQ(cell.data().toString(), QLatin1String(c.stored)) << c.index << " " << c.typed;
        // The normalised text, not the typed one, must reach the XML element.
        EXPECT_EQ(model->elementOf(cell).attribute(QStringLiteral("monitorMethod")), QLatin1String(c.stored));
    }
}

TEST_F(MonitoringModelTest, RatesNormalised)
{
    const QModelIndex cell = at(rowOf(QStringLiteral("6041h")), 15);
    // Zero and text that is no number count as "no rate" and give the default of 100. Other
    // numbers are clamped to 50 to 60000, so -5 gives 50 and not 100, and 100000 gives 60000.
    const QList<QPair<QVariant, int>> cases = {{0, 100},   {20, 50}, {100000, 60000}, {QStringLiteral("abc"), 100},
                                               {250, 250}, {-5, 50}, {60000, 60000}};
    for (const auto &c : cases) {
        ASSERT_TRUE(model->setData(cell, c.first)) << c.first.toString().toStdString();
        EXPECT_EQ(cell.data().toInt(), c.second) << c.first.toString().toStdString();
        EXPECT_EQ(model->elementOf(cell).attribute(QStringLiteral("monitorInterval")), QString::number(c.second));
    }
    EXPECT_EQ(TorkMonitoringEditModel::normalizedRate(QStringLiteral(" 75 ")), 75);
}

TEST_F(MonitoringModelTest, EditableColumns)
{
    // The third argument locks the sampling setup: columns 14 and 15 lose their editable flag,
    // while name and scaling keep it.
    TorkMonitoringEditModel locked(objects(), nullptr, true);
    QAbstractItemModelTester lockedTester(&locked, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Row of the writable object, so that an object editor would let its
    // value be edited; the monitoring table never does.
    const int row = rowOf(QStringLiteral("6081h"));
    for (int column = 0; column < 16; ++column) {
        const bool editable = column == 3 || column == 13 || column == 14 || column == 15;
        EXPECT_EQ(bool(model->flags(at(row, column)) & Qt::ItemIsEditable), editable) << column;
        EXPECT_EQ(bool(locked.flags(locked.index(row, column)) & Qt::ItemIsEditable), column == 3 || column == 13)
            << column;
        // The device description's flags underneath: selectable, enabled, draggable.
        EXPECT_TRUE(model->flags(at(row, column)) & Qt::ItemIsDragEnabled);
        EXPECT_TRUE(model->flags(at(row, column)) & Qt::ItemIsEnabled);
    }
}

TEST_F(MonitoringModelTest, DaqConfigurationText)
{
    const int status = rowOf(QStringLiteral("6041h"));
    // 200 lies within the range and goes out unchanged, which tells a set rate apart from the
    // default of 100 in the last two rows.
    ASSERT_TRUE(model->setData(at(status, 15), 200));
    // Rows in table order; the rate of 20 goes out as 50.
    EXPECT_EQ(model->daqConfigurationText().toStdString(),
              "001.6041h.00h,Statusword,unsigned16,Software,200\n"
              "001.6064h.00h,Position actual value,integer32,TPDO1.0.4,50\n"
              "001.6081h.00h,Profile velocity,unsigned32,Off,100\n"
              "001.1008h.00h,Device name,visible_string,Software,100\n");
    // The braces matter: with round brackets this line would declare a function instead of a
    // model.
    TorkMonitoringEditModel empty{QDomDocument()};
    EXPECT_EQ(empty.daqConfigurationText(), QString());
}

TEST_F(MonitoringModelTest, ValueTipWithoutEditHint)
{
    const QModelIndex value = at(rowOf(QStringLiteral("6081h")), 5);
    // The value arrives through RawValueRole, which works although the column is not editable. The
    // object is of type rw, the kind for which a hint about editing could appear, and the
    // comparison of the whole tip rules out any such addition.
    ASSERT_TRUE(model->setData(value, QStringLiteral("500"), RawValueRole));
    EXPECT_EQ(value.data().toString(), QStringLiteral("500"));
    EXPECT_EQ(value.data(Qt::ToolTipRole).toString(), QStringLiteral("Value = 500, Type = unsigned32"));
}

TEST_F(MonitoringModelTest, DelegateEditors)
{
    TorkMonitorEditItemDelegate delegate;
    QTableView view;
    view.setModel(model.get());
    const int row = rowOf(QStringLiteral("6041h"));
    QStyleOptionViewItem option;
    option.rect = QRect(10, 20, 90, 22);

    // The viewport is the editor's parent and would delete it too. The unique_ptr is declared
    // after the view, so the editor is destroyed first and takes itself off the parent's list,
    // which avoids a double delete.
    std::unique_ptr<QWidget> samplingEditor(delegate.createEditor(view.viewport(), option, at(row, 14)));
    auto *box = qobject_cast<QComboBox *>(samplingEditor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEditable());
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Off"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("Software"));
    // The list entries are fixed texts with length 1; they do not follow the row's data type,
    // which here has two bytes.
    EXPECT_EQ(box->itemText(2), QStringLiteral("TPDO1.0.1"));
    EXPECT_EQ(box->itemText(3), QStringLiteral("RPDO1.0.1"));
    // createEditor does not load the cell. The box stands on its first entry until setEditorData
    // is called.
    EXPECT_EQ(box->currentIndex(), 0);
    delegate.setEditorData(box, at(row, 14));
    EXPECT_EQ(box->currentText(), QStringLiteral("Software"));
    delegate.updateEditorGeometry(box, option, at(row, 14));
    EXPECT_EQ(box->geometry(), option.rect);

    // A typed "Hardware" is not in the list but is taken.
    box->setEditText(QStringLiteral("Hardware"));
    delegate.setModelData(box, model.get(), at(row, 14));
    EXPECT_EQ(at(row, 14).data().toString(), QStringLiteral("Hardware"));
    // A text that is not an entry goes into the edit field.
    delegate.setEditorData(box, at(row, 14));
    EXPECT_EQ(box->currentText(), QStringLiteral("Hardware"));
    // An entry typed in another case takes the entry's case.
    box->setEditText(QStringLiteral("tpdo1.0.1"));
    delegate.setModelData(box, model.get(), at(row, 14));
    // setModelData also moves the box to the matching entry. The model then keeps length 1, since
    // a complete and fitting text is not widened to the size of the object.
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(at(row, 14).data().toString(), QStringLiteral("TPDO1.0.1"));

    std::unique_ptr<QWidget> rateEditor(delegate.createEditor(view.viewport(), option, at(row, 15)));
    auto *spin = qobject_cast<QSpinBox *>(rateEditor.get());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), 50);
    EXPECT_EQ(spin->maximum(), 60000);
    EXPECT_EQ(spin->singleStep(), 10);
    // A new QSpinBox with this range would stand at its minimum of 50, so the 100 is put in by
    // createEditor.
    EXPECT_EQ(spin->value(), 100);
    spin->setValue(730);
    delegate.setModelData(spin, model.get(), at(row, 15));
    EXPECT_EQ(at(row, 15).data().toInt(), 730);
    // Moves the editor away from the stored 730, so that the value read back can only come from
    // the model.
    spin->setValue(50);
    delegate.setEditorData(spin, at(row, 15));
    EXPECT_EQ(spin->value(), 730);

    // What is typed is taken; outside the range the nearest rate allowed,
    // and the delegate says so.
    QSignalSpy adjusted(&delegate, &TorkMonitorEditItemDelegate::rateAdjusted);
    // A plain QSpinBox refuses the last digit of 70000 and would be left with 7000, so
    // out-of-range text must be allowed to stand in the field. Typed "0" gives 50 here, whereas
    // the model turns 0 into 100, so the delegate limits the number before handing it on. The
    // eleven digits exceed a 32-bit int and must still end at the maximum, not at the default.
    const struct {
        const char *typed;
        int taken;
        bool said;
    } typedRates[] = {
        {"250", 250, false},          {"30", 50, true},       {"50", 50, false},
        {"60000", 60000, false},      {"70000", 60000, true}, {"0", 50, true},
        {"99999999999", 60000, true}, {" 120 ", 120, false},
    };
    for (const auto &c : typedRates) {
        SCOPED_TRACE(c.typed);
        delegate.setEditorData(spin, at(row, 15));
        QLineEdit *field = spin->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        // Selecting everything makes the first key replace the old rate instead of adding digits
        // to it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed).trimmed());
        // The spy keeps counting across the cases, so each one compares against the count just
        // before its own commit.
        const int before = adjusted.count();
        delegate.setModelData(spin, model.get(), at(row, 15));
        EXPECT_EQ(at(row, 15).data().toInt(), c.taken);
        EXPECT_EQ(adjusted.count() - before, c.said ? 1 : 0);
        if (c.said) {
            // The message has to name the rate that was really stored.
            EXPECT_TRUE(adjusted.last().at(0).toString().contains(QString::number(c.taken)));
        }
    }

    // Other columns keep the standard editor and size.
    std::unique_ptr<QWidget> nameEditor(delegate.createEditor(view.viewport(), option, at(row, 3)));
    EXPECT_EQ(qobject_cast<QComboBox *>(nameEditor.get()), nullptr);
    EXPECT_EQ(qobject_cast<QSpinBox *>(nameEditor.get()), nullptr);
    QStyledItemDelegate standard;
    QStyleOptionViewItem sizeOption;
    sizeOption.initFrom(&view);
    // The sampling column asks for 20 pixels more than the standard delegate; the name column must
    // stay exactly at the standard size.
    EXPECT_EQ(delegate.sizeHint(sizeOption, at(row, 14)).width(),
              standard.sizeHint(sizeOption, at(row, 14)).width() + 20);
    EXPECT_EQ(delegate.sizeHint(sizeOption, at(row, 3)), standard.sizeHint(sizeOption, at(row, 3)));
}
