// The value editor on a real object edit model: rows with their editor
// formats, access texts and scalings as the node configuration panel has
// them; every write the widget makes is counted.
#include "models/torkeditorwidget.h"
#include "models/torkobjeditmodel.h"

#include "modelsfixture.h"

#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The tests address these objects by index, and several are edge cases: 2004 has a bound in
// exponent form, 2006 a value above its range, 2007 a hexadecimal value, 2008 and 2009 the same
// value with different choices, and 200C two types in one format.
const char *const kObjects = R"(<CANopenObjectList>
  <CANopenObject index="2000" subIndex="00" name="Speed" dataType="0005" accessType="ro" actualValue="17"
                 torkUiFormat="type:integer; range:0,255" torkComment="motor speed"/>
  <CANopenObject index="2001" subIndex="00" name="Gain" dataType="0007" accessType="rw" actualValue="500"
                 torkUiFormat="type:integer; range:0,1000"/>
  <CANopenObject index="2002" subIndex="00" name="Small" dataType="0005" accessType="rw" actualValue="100"
                 torkUiFormat="type:integer; range:0,100"/>
  <CANopenObject index="2003" subIndex="00" name="Mode" dataType="0005" accessType="rw" actualValue="0"
                 torkUiFormat="type:combo; options:0,Off|1,On"/>
  <CANopenObject index="2004" subIndex="00" name="Huge" dataType="0007" accessType="rw" actualValue="7"
                 torkUiFormat="type:integer; range:0,4.29497e+09"/>
  <CANopenObject index="2005" subIndex="00" name="Label" dataType="0009" accessType="rw" actualValue="abc"
                 torkUiFormat="type:text"/>
  <CANopenObject index="2006" subIndex="00" name="Limit" dataType="0005" accessType="rw" actualValue="300"
                 torkUiFormat="type:integer; range:0,255"/>
  <CANopenObject index="2007" subIndex="00" name="Mask" dataType="0006" accessType="rw" actualValue="0x0010"
                 torkUiFormat="type:integer; range:0,1000"/>
  <CANopenObject index="2008" subIndex="00" name="Switch" dataType="0005" accessType="rw" actualValue="1"
                 torkUiFormat="type:combo; options:0,Off|1,On"/>
  <CANopenObject index="2009" subIndex="00" name="Relay" dataType="0005" accessType="rw" actualValue="1"
                 torkUiFormat="type:combo; options:0,Open|1,Closed"/>
  <CANopenObject index="200A" subIndex="00" name="Offset" dataType="0003" accessType="rw" actualValue="5"
                 torkUiFormat="type:integer; range:-10,100"/>
  <CANopenObject index="200B" subIndex="00" name="Ratio" dataType="0008" accessType="rw" actualValue="1.5"
                 torkUiFormat="type:float; range:0,10"/>
  <CANopenObject index="200C" subIndex="00" name="Both" dataType="0005" accessType="rw" actualValue="x"
                 torkUiFormat="type:integer; range:0,10; type:text"/>
</CANopenObjectList>)";

// Records every write that reaches the model.
class CountingModel : public TorkObjEditModel
{
public:
    using TorkObjEditModel::TorkObjEditModel;
    // The write is recorded before the base class handles it, so an attempt the model refuses
    // would be counted as well. Changes to other columns, such as access or scaling, are left out,
    // which lets the tests reconfigure a row without disturbing the count.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override
    {
        if (index.column() == ColValue && role == Qt::EditRole)
            writes.append(value.toString());
        return TorkObjEditModel::setData(index, value, role);
    }
    QStringList writes;
};

// Connects one widget to one counting model and gives the tests direct access to the child
// editors. They drive those editors as a user would and then compare the widget, the model and the
// recorded writes.
class EditorWidgetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        model = std::make_unique<CountingModel>(documentFromText(QString::fromLatin1(kObjects)), false);
        widget.setModel(model.get());
        // The editors are found by object name, so renaming one in the form makes findChild()
        // return null. The assertion at the end then fails and the test body is not run, which
        // keeps the tests from using a null pointer. The widget owns these children.
        dial = widget.findChild<QDial *>(QStringLiteral("dial"));
        slider = widget.findChild<QSlider *>(QStringLiteral("horizontalSlider"));
        line = widget.findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        combo = widget.findChild<QComboBox *>(QStringLiteral("comboBox"));
        spin = widget.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox"));
        name = widget.findChild<QLabel *>(QStringLiteral("labelName"));
        comment = widget.findChild<QLabel *>(QStringLiteral("labelComment"));
        ASSERT_TRUE(dial && slider && line && combo && spin && name && comment);
    }

    // Looks the row up by its object index, so the order of the objects in the list above does not
    // matter to the tests.
    QModelIndex row(const char *index, int column = TorkObjEditModel::ColName)
    {
        return model->index(rowOfIndex(*model, QString::fromLatin1(index)), column);
    }
    // Reads from the model and not from an editor, which shows whether an edit really arrived
    // there.
    QString value(const char *index) { return row(index, TorkObjEditModel::ColValue).data().toString(); }
    // Passes an index in the name column on purpose: the widget has to find the value column of
    // that row itself.
    void select(const char *index) { widget.selected(row(index)); }

    // Declared before the widget so that it is destroyed after it; members go in reverse order.
    // The widget only refers to the model.
    std::unique_ptr<CountingModel> model;
    TorkEditorWidget widget;
    QDial *dial = nullptr;
    QSlider *slider = nullptr;
    QLineEdit *line = nullptr;
    QComboBox *combo = nullptr;
    QDoubleSpinBox *spin = nullptr;
    QLabel *name = nullptr;
    QLabel *comment = nullptr;
};

} // namespace

TEST_F(EditorWidgetTest, FormStartsEmptyAndReadOnly)
{
    EXPECT_EQ(widget.windowTitle(), QStringLiteral("TorkEditorWidget"));
    EXPECT_EQ(widget.size(), QSize(532, 204));
    // The empty format leaves the name (none yet) in the name label.
    EXPECT_EQ(name->text(), QString());
    EXPECT_EQ(comment->text(), QStringLiteral("-"));
    EXPECT_TRUE(widget.isReadOnly());
    EXPECT_FALSE(line->isHidden());
    EXPECT_TRUE(combo->isHidden());
    EXPECT_TRUE(dial->isHidden());
    EXPECT_TRUE(slider->isHidden());
    EXPECT_TRUE(spin->isHidden());
    EXPECT_EQ(spin->decimals(), 0);
}

TEST_F(EditorWidgetTest, AccessTextsEnableOrDisableTheEditors)
{
    // The empty access text counts as writable, the same as rw. Only ro and const lock the
    // editors.
    const struct {
        const char *access;
        bool enabled;
    } cases[] = {{"rw", true}, {"wo", true}, {"ro", false}, {"const", false}, {"", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.access);
        // This goes through the counting override, but the access column is not recorded, so the
        // check for no writes after the loop stays meaningful. Selecting the row again makes the
        // widget take up the new access.
        ASSERT_TRUE(model->setData(row("2001", TorkObjEditModel::ColAccess), QString::fromLatin1(c.access)));
        select("2001");
        EXPECT_EQ(widget.isReadOnly(), !c.enabled);
        // The casts give the list one element type, without which the range could not be deduced
        // from five different widget classes.
        for (QWidget *w : {static_cast<QWidget *>(dial), static_cast<QWidget *>(slider), static_cast<QWidget *>(line),
                           static_cast<QWidget *>(combo), static_cast<QWidget *>(spin)})
            EXPECT_EQ(w->isEnabled(), c.enabled) << w->objectName().toStdString();
        // A read-only object shows no dial.
        EXPECT_EQ(dial->isHidden(), !c.enabled);
    }
    // Nothing was written by showing the rows.
    EXPECT_TRUE(model->writes.isEmpty());
}

TEST_F(EditorWidgetTest, ReadOnlyObjectWithRangeShowsSliderAndNamedRange)
{
    select("2000");
    // The range is appended to the name when the format has a usable one.
    EXPECT_EQ(name->text(), QStringLiteral("Speed [0 - 255]"));
    EXPECT_EQ(comment->text(), QStringLiteral("motor speed"));
    EXPECT_FALSE(slider->isHidden());
    EXPECT_TRUE(dial->isHidden());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 17);
    EXPECT_EQ(line->text(), QStringLiteral("17"));
    // The row was selected by its name column, yet the edited index lies in the value column.
    EXPECT_EQ(widget.editedIndex(), QModelIndex(row("2000", TorkObjEditModel::ColValue)));

    // An invalid selection empties and disables everything.
    widget.selected(QModelIndex());
    EXPECT_FALSE(widget.editedIndex().isValid());
    EXPECT_EQ(name->text(), QString());
    EXPECT_EQ(comment->text(), QString());
    EXPECT_EQ(line->text(), QString());
    EXPECT_FALSE(line->isEnabled());
    EXPECT_TRUE(slider->isHidden());
    EXPECT_TRUE(model->writes.isEmpty());
}

TEST_F(EditorWidgetTest, BoundInExponentFormHoldsNoRange)
{
    // The upper bound 4.29497e+09 is not taken as a range, so the name stays without brackets, no
    // dial or slider appears, and the high end reads 0. The dictionary model writes large bounds
    // in this same notation.
    select("2004");
    EXPECT_TRUE(dial->isHidden());
    EXPECT_TRUE(slider->isHidden());
    EXPECT_EQ(name->text(), QStringLiteral("Huge"));
    EXPECT_EQ(widget.rangeHigh(), 0);
}

TEST_F(EditorWidgetTest, ComboOptionsShowAndWriteTheirValues)
{
    select("2003");
    EXPECT_FALSE(combo->isHidden());
    EXPECT_TRUE(line->isHidden());
    ASSERT_EQ(combo->count(), 2);
    // Each choice shows its text followed by the value in brackets.
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Off (0)"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("On (1)"));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(name->text(), QStringLiteral("Mode"));
    EXPECT_TRUE(model->writes.isEmpty());

    // Changing the selection counts as an edit even when done from code. What reaches the model is
    // the option's value "1", not the label "On (1)".
    combo->setCurrentIndex(1);
    EXPECT_EQ(model->writes, QStringList{QStringLiteral("1")});
    EXPECT_EQ(value("2003"), QStringLiteral("1"));

    // A value no option has selects none.
    widget.setValue(QStringLiteral("7"));
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(EditorWidgetTest, DialMoveWritesOnceAndItsEchoNothing)
{
    select("2001");
    EXPECT_EQ(dial->value(), 500);
    dial->setValue(600); // as a user's turn of the dial does
    EXPECT_EQ(model->writes, QStringList{QStringLiteral("600")});
    EXPECT_EQ(value("2001"), QStringLiteral("600"));
    // The other editors follow the dial, and their own change signals must not add further writes
    // to the single one recorded above.
    EXPECT_EQ(slider->value(), 600);
    EXPECT_EQ(line->text(), QStringLiteral("600"));

    // The model's change signal for the row brings the same text back.
    emit model->dataChanged(row("2001", 0), row("2001", 13));
    EXPECT_EQ(model->writes.size(), 1);
    // The slider already stands at 600 and emits no change for an equal value.
    slider->setValue(600);
    EXPECT_EQ(model->writes.size(), 1);

    // A change made elsewhere in the model shows without a write.
    ASSERT_TRUE(model->TorkObjEditModel::setData(row("2001", TorkObjEditModel::ColValue), QStringLiteral("250")));
    EXPECT_EQ(dial->value(), 250);
    EXPECT_EQ(line->text(), QStringLiteral("250"));
    EXPECT_EQ(model->writes.size(), 1);
}

TEST_F(EditorWidgetTest, StepsFollowRangeAndScaling)
{
    // Without scaling, a range of 1000 gives steps of 10 and 50, a hundredth and a twentieth of
    // it; a range of 10 would give less than 1 and is held at 1. A numeric scaling sets both
    // steps: -2.7 loses its sign and fraction and becomes 2, and 0.001 is raised to 1. A formula
    // such as =x/10 is no number and gives 1 and 5.
    const struct {
        const char *range;
        const char *scaling;
        int single;
        int page;
    } cases[] = {
        {"0,1000", "", 10, 50},   {"0,10", "", 1, 1},        {"0,1000", "20", 20, 20},
        {"0,1000", "-2.7", 2, 2}, {"0,1000", "0.001", 1, 1}, {"0,1000", "=x/10", 1, 5},
    };
    for (const auto &c : cases) {
        // One operand has to be a std::string, since two character pointers cannot be added.
        SCOPED_TRACE(std::string(c.range) + " / " + c.scaling);
        ASSERT_TRUE(model->setData(row("2001", TorkObjEditModel::ColUiFormat),
                                   QStringLiteral("type:integer; range:%1").arg(QLatin1String(c.range))));
        ASSERT_TRUE(model->setData(row("2001", TorkObjEditModel::ColScaling), QString::fromLatin1(c.scaling)));
        // Selecting again after both changes makes the widget configure its editors from the new
        // format and scaling together.
        select("2001");
        EXPECT_EQ(dial->singleStep(), c.single);
        EXPECT_EQ(dial->pageStep(), c.page);
        EXPECT_EQ(slider->singleStep(), c.single);
        EXPECT_EQ(slider->pageStep(), c.page);
    }
    // A combo format steps by 1 and 5.
    ASSERT_TRUE(model->setData(row("2003", TorkObjEditModel::ColUiFormat),
                               QStringLiteral("type:combo; range:0,1000; options:0,Off|1,On")));
    select("2003");
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->pageStep(), 5);
    EXPECT_TRUE(slider->isHidden());
    EXPECT_EQ(name->text(), QStringLiteral("Mode"));
}

TEST_F(EditorWidgetTest, LaterTypeInTheFormatWins)
{
    select("200C");
    // The format still carries range:0,10, but with the text type in force the range brings up no
    // slider and the non-numeric value "x" is shown unchanged.
    EXPECT_EQ(widget.editorType(), TorkEditorWidget::TextEditor);
    EXPECT_TRUE(slider->isHidden());
    EXPECT_EQ(line->text(), QStringLiteral("x"));
}

// A value outside the dial's range is clamped by the dial; that clamp is
// no edit and must not be written to the device.
TEST_F(EditorWidgetTest, ShowingAValueOutsideTheRangeWritesNothing)
{
    select("2006");
    EXPECT_EQ(dial->value(), 255);
    // The line edit shows the model's text and not the dial's position, so the real value remains
    // visible although the dial stops at 255.
    EXPECT_EQ(line->text(), QStringLiteral("300"));
    EXPECT_EQ(value("2006"), QStringLiteral("300"));
    EXPECT_TRUE(model->writes.isEmpty());
}

// Configuring the editors for a new row moves the old value into the new
// range; the new row's value must still show in full.
TEST_F(EditorWidgetTest, NewRowShowsItsOwnValue)
{
    select("2001"); // 500 in 0..1000
    select("2002"); // 100 in 0..100
    EXPECT_EQ(line->text(), QStringLiteral("100"));
    EXPECT_EQ(slider->value(), 100);

    // Two combo rows with the same value text but other choices.
    select("2008");
    EXPECT_EQ(combo->currentText(), QStringLiteral("On (1)"));
    // The value text is "1" in both rows, so an unchanged text must not be taken as a reason to
    // keep the old choices.
    select("2009");
    EXPECT_EQ(combo->currentText(), QStringLiteral("Closed (1)"));
    EXPECT_TRUE(model->writes.isEmpty());
}

// A value written in hexadecimal sits on the dial at its number; read as
// decimal it would show 0, and a move would start from there.
TEST_F(EditorWidgetTest, HexValueShowsAtItsNumber)
{
    select("2007");
    EXPECT_EQ(dial->value(), 16);
    EXPECT_EQ(slider->value(), 16);
    EXPECT_EQ(line->text(), QStringLiteral("0x0010"));
    EXPECT_TRUE(model->writes.isEmpty());
    // A move writes a plain decimal number; the hexadecimal notation of the old value is not kept.
    dial->setValue(17);
    EXPECT_EQ(model->writes, QStringList{QStringLiteral("17")});
    EXPECT_EQ(value("2007"), QStringLiteral("17"));
}

TEST_F(EditorWidgetTest, LineEditWritesOnlyAcceptableTexts)
{
    select("200A"); // -10..100
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    // Keys arrive one at a time, so the widget sees "-" before "-7". Only the second is a complete
    // number within -10 to 100, which is why a single write is expected.
    QTest::keyClicks(line, QStringLiteral("-7"));
    EXPECT_EQ(model->writes, QStringList{QStringLiteral("-7")});
    EXPECT_EQ(value("200A"), QStringLiteral("-7"));
    // An emptied field, a lone minus and 500 (above the range) are texts
    // the validator has not accepted: none of them is written.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, QStringLiteral("-"));
    EXPECT_EQ(model->writes, QStringList{QStringLiteral("-7")});
    QTest::keyClick(line, Qt::Key_Backspace);
    // Typing 500 passes through "5" and "50", both within the range and both written. The third
    // digit stays visible in the field but is not written, so the model keeps 50 while the line
    // edit shows 500.
    QTest::keyClicks(line, QStringLiteral("500"));
    EXPECT_EQ(line->text(), QStringLiteral("500"));
    EXPECT_EQ(model->writes, (QStringList{QStringLiteral("-7"), QStringLiteral("5"), QStringLiteral("50")}));
    EXPECT_EQ(value("200A"), QStringLiteral("50"));

    // A text row after a ranged one takes any text.
    select("2005");
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("xyz"));
    EXPECT_EQ(value("2005"), QStringLiteral("xyz"));

    // A float range takes fractions.
    select("200B");
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("2.5"));
    EXPECT_EQ(value("200B"), QStringLiteral("2.5"));
}

TEST_F(EditorWidgetTest, DeletedModelStopsReadsAndWrites)
{
    select("2001");
    // Destroys the model while one of its rows is still being edited. The widget must notice this
    // by itself, as nobody calls setModel() to detach it.
    model.reset();
    EXPECT_EQ(widget.model(), nullptr);
    // Without a model the value is still displayed; there is just nothing to write it to.
    widget.setValue(QStringLiteral("42"));
    EXPECT_EQ(line->text(), QStringLiteral("42"));
    widget.selected(QModelIndex());
    EXPECT_EQ(line->text(), QString());
}
