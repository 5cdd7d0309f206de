// The new plot dialog offscreen: colours by row position, preselection,
// the trimmed title, Enter in the title field and the warning when nothing
// is checked (answered by the scripted prompt).
#include "app/prompt/torkscriptedprompt.h"
#include "datalog/torknewplotdialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds pairs of id and display name. The row number goes into the id as two hexadecimal digits
// and into the name as a decimal number, so row 10 is "001.600ah.00h Object 10". The letter in
// that id is what the letter-case test needs.
QList<QPair<QString, QString>> objectList(int count)
{
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("001.60%1h.00h").arg(i, 2, 16, QLatin1Char('0'));
        out.append(qMakePair(id, id + QStringLiteral(" Object %1").arg(i)));
    }
    return out;
}

// The scripted prompt is installed before a dialog exists, so that a warning is answered by the
// script. Each plotConfigured signal adds one entry to titles and one to configurations, which
// lets the tests count emissions as well as compare their contents.
class NewPlotDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        prompt.install();
        dialog = std::make_unique<TorkNewPlotDialog>();
        QObject::connect(dialog.get(), &TorkNewPlotDialog::plotConfigured,
                         [this](const QString &title, const QList<TorkNewPlotConfigurationData> &c) {
                             titles.append(title);
                             configurations.append(c);
                         });
    }
    // Fills the dialog and looks up its widgets. The pointers belong to the current dialog, so a
    // test that replaces the dialog must call this again before using them.
    void setup(int count, const QString &title = QStringLiteral("Plot 1"), const QString &preselected = QString())
    {
        dialog->setup(objectList(count), title, preselected);
        table = dialog->findChild<QTableWidget *>();
        title_ = dialog->findChild<QLineEdit *>();
        create = dialog->findChild<QPushButton *>(QStringLiteral("btnCreate"));
        cancel = dialog->findChild<QPushButton *>(QStringLiteral("btnCancel"));
        ASSERT_TRUE(table && title_ && create && cancel);
    }
    void check(int row, bool on) { table->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    // Clears all rows first, because without a preselected id the dialog starts with every row
    // checked.
    void checkOnly(const QList<int> &rows)
    {
        for (int r = 0; r < table->rowCount(); ++r)
            check(r, false);
        for (int r : rows)
            check(r, true);
    }

    // Declared before the dialog and therefore destroyed after it, so the prompt is still there
    // while the dialog is taken down.
    TorkScriptedPrompt prompt;
    std::unique_ptr<TorkNewPlotDialog> dialog;
    QTableWidget *table = nullptr;
    QLineEdit *title_ = nullptr;
    QPushButton *create = nullptr;
    QPushButton *cancel = nullptr;
    QStringList titles;
    QList<QList<TorkNewPlotConfigurationData>> configurations;
};

} // namespace

TEST_F(NewPlotDialogTest, Form)
{
    setup(3);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Create New Plot"));
    // Title and close button only (Qt adds the system menu itself).
    const Qt::WindowFlags flags = dialog->windowFlags();
    for (Qt::WindowType flag : {Qt::Dialog, Qt::WindowTitleHint, Qt::CustomizeWindowHint, Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    for (Qt::WindowType flag :
         {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
        EXPECT_FALSE(flags.testFlag(flag)) << flag;
    EXPECT_EQ(dialog->findChild<QLabel *>()->text(), QStringLiteral("Plot Title"));
    EXPECT_EQ(title_->maxLength(), 40);
    EXPECT_EQ(title_->text(), QStringLiteral("Plot 1"));
    EXPECT_EQ(create->text(), QStringLiteral("Create Plot"));
    EXPECT_TRUE(create->isDefault());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Index"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Name"));
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(table->item(1, 0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // Only the index column carries a check box; the name can be selected but neither checked nor
    // edited.
    EXPECT_EQ(table->item(1, 1)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(table->item(2, 1)->text(), QStringLiteral("001.6002h.00h Object 2"));
    // An empty preselection means that all objects are chosen.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(table->item(r, 0)->checkState(), Qt::Checked) << r;
    const QStringList names = {"navy", "maroon", "green", "teal", "olive",  "purple",
                               "blue", "red",    "lime",  "aqua", "yellow", "fuchsia"};
    ASSERT_EQ(dialog->curveColors().size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dialog->curveColors().at(i), QColor(names.at(i))) << i;
}

TEST_F(NewPlotDialogTest, ColoursFollowTheRowPosition)
{
    // A colour belongs to the row, not to the order of the checked objects. With rows 0 and 2
    // checked the second curve is green, the third colour, and maroon is left out. After twelve
    // rows the colours start again: row 12 is navy (12 - 12 = 0) and row 13 maroon, while row 11
    // still has the last one, fuchsia.
    struct Case {
        int rows;
        QList<int> checked;
        QList<QColor> colours;
    };
    const QList<Case> cases = {
        {3, {0, 2}, {QColor("navy"), QColor("green")}},
        {14, {12, 13}, {QColor("navy"), QColor("maroon")}},
        {14, {1, 11}, {QColor("maroon"), QColor("fuchsia")}},
    };
    for (const Case &c : cases) {
        // A connection ends with its sender, so the recorder from SetUp does not see this new
        // dialog and has to be connected again.
        dialog = std::make_unique<TorkNewPlotDialog>();
        QObject::connect(dialog.get(), &TorkNewPlotDialog::plotConfigured,
                         [this](const QString &title, const QList<TorkNewPlotConfigurationData> &list) {
                             titles.append(title);
                             configurations.append(list);
                         });
        setup(c.rows);
        checkOnly(c.checked);
        // Leaves only the entry of the coming click, so a size of 1 proves a single emission for
        // this case.
        configurations.clear();
        create->click();
        ASSERT_EQ(configurations.size(), 1);
        const QList<TorkNewPlotConfigurationData> &got = configurations.first();
        // Must stop the test on a mismatch, since the loop below reads got and the colours by
        // position.
        ASSERT_EQ(got.size(), c.colours.size());
        int i = 0;
        // The checked lists are in ascending order, and the configurations are expected in that
        // same row order.
        for (int row : c.checked) {
            EXPECT_EQ(got.at(i).dataObjectId, objectList(c.rows).at(row).first);
            EXPECT_EQ(got.at(i).objectName, objectList(c.rows).at(row).second);
            EXPECT_EQ(got.at(i).color, c.colours.at(i)) << c.rows << " row " << row;
            ++i;
        }
    }
}

TEST_F(NewPlotDialogTest, PreselectedIdInOtherLetterCaseChecksThatRowOnly)
{
    // Row 10 has the id "001.600ah.00h", so the match must ignore case. A preselection that is
    // found replaces the "all checked" start: the other 13 rows are off.
    setup(14, QStringLiteral("Plot"), QStringLiteral("001.600AH.00H"));
    for (int r = 0; r < 14; ++r)
        EXPECT_EQ(table->item(r, 0)->checkState(), r == 10 ? Qt::Checked : Qt::Unchecked) << r;
}

TEST_F(NewPlotDialogTest, TitleTrimmedAndEnterCreates)
{
    setup(2);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    title_->setText(QStringLiteral("  Speed  "));
    title_->setFocus();
    QTest::keyClick(title_, Qt::Key_Return);
    // Comparing the whole list also catches a second emission, which could come about if Enter
    // acted both through the title field and through the default button.
    ASSERT_EQ(titles, QStringList{QStringLiteral("Speed")});
    // Both rows were left checked, so both objects go into the plot.
    EXPECT_EQ(configurations.first().size(), 2);
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog->isVisible());

    titles.clear();
    dialog = std::make_unique<TorkNewPlotDialog>();
    QObject::connect(
        dialog.get(), &TorkNewPlotDialog::plotConfigured,
        [this](const QString &title, const QList<TorkNewPlotConfigurationData> &) { titles.append(title); });
    setup(2);
    title_->setText(QStringLiteral("   "));
    create->click();
    // A title of blanks is trimmed to an empty one and still creates the plot: the list holds one
    // empty title and is not itself empty. No question is asked, as only a missing selection leads
    // to a warning.
    EXPECT_EQ(titles, QStringList{QString()});
    EXPECT_TRUE(prompt.asked().isEmpty());
}

TEST_F(NewPlotDialogTest, NothingCheckedWarnsAndEmitsNothing)
{
    setup(3);
    dialog->show();
    checkOnly(QList<int>());
    // The answer has to be in place before the click, because the warning comes up while the click
    // is being handled.
    prompt.answerButton(QMessageBox::Ok);
    create->click();
    EXPECT_TRUE(titles.isEmpty());
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().first().kind, TorkPrompt::Kind::Warning);
    EXPECT_EQ(prompt.asked().first().title, QStringLiteral("No Data Selected"));
    EXPECT_EQ(prompt.asked().first().text, QStringLiteral("You must select at least one data object for this plot."));
    EXPECT_EQ(prompt.asked().first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // After the warning the dialog stays open, so the user can check an object and try again.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(prompt.mismatches().isEmpty());
}

TEST_F(NewPlotDialogTest, CancelEmitsNothing)
{
    setup(3);
    dialog->show();
    cancel->click();
    EXPECT_TRUE(titles.isEmpty());
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    // QDialog::Rejected is also the result of a dialog that was never closed, so it takes this
    // check to show that the button closed it.
    EXPECT_FALSE(dialog->isVisible());
}

// The dialog opens wide enough that the Name column shows whole, the names
// being what the user chooses by.
TEST_F(NewPlotDialogTest, OpensWideEnoughForTheNames)
{
    QList<QPair<QString, QString>> objects = objectList(3);
    // The long name sits in the middle row, so a width taken from the first or last row alone
    // would be too small. The test calls the dialog's own setup because the fixture's version can
    // only pass the short generated names.
    objects[1].second = QStringLiteral("001.6001h.00h Position actual value, axis 2");
    dialog->setup(objects, QStringLiteral("Plot 1"), QString());
    table = dialog->findChild<QTableWidget *>();
    ASSERT_TRUE(table);
    dialog->show();
    // Sizes are read only once the window is exposed, when its layout has been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // The bare text width without cell margins, hence a lower limit for the column.
    const int nameNeeds = table->fontMetrics().horizontalAdvance(objects.at(1).second);
    EXPECT_GE(table->columnWidth(1), nameNeeds) << table->columnWidth(1) << " " << nameNeeds;
    // The right edge of the name column must lie inside the viewport. A wide column alone would
    // not do, as it could still be reached only by scrolling.
    EXPECT_GE(table->viewport()->width(), table->columnViewportPosition(1) + table->columnWidth(1));
    // All three rows should have room at the default row height.
    EXPECT_GE(table->viewport()->height(), 3 * table->verticalHeader()->defaultSectionSize());
}
