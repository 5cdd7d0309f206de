/*
 * Drives a two-column trigger table through edits, quiet fills and drops, and reads the result
 * back from its cells. Column 0 holds the trigger text; column 1 holds a validity flag and a
 * status icon. An edit or a drop makes the table check the row, update its status and signal the
 * whole configuration: the valid rows, in order, joined by semicolons. The fixture needs the icon
 * resource registered first, then the rows, then initRows.
 */
#include "datalog/torktriggerstablewidget.h"

#include "models/torkdevicedescmodel.h"

#include <QDomDocument>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QResource>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include "support/testenv.h"

namespace {

// The status icons come from the program's resource file, which must be
// there before the table loads them.
bool g_iconsRegistered = false;
// With TORKWIN_BIN_DIR unset the path shrinks to "/Torkwin.rcc". A failed registration only leaves
// the flag false here; SetUp turns that into a test failure.
TestInitRegistrar registerIcons([] {
    g_iconsRegistered =
        QResource::registerResource(qEnvironmentVariable("TORKWIN_BIN_DIR") + QStringLiteral("/Torkwin.rcc"));
});

struct TableFixture : ::testing::Test {
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(g_iconsRegistered);
        table.setRowCount(2);
        // setRowCount adds rows without items, while the helpers below dereference item()
        // unchecked, so this must come before any of them.
        table.initRows();
    }
    QString cell(int row) const { return table.item(row, 0)->text(); }
    // A missing flag would read as false, so even an empty row needs true stored in it.
    bool valid(int row) const { return table.item(row, 1)->data(Qt::UserRole).toBool(); }
    bool hasIcon(int row) const { return !table.item(row, 1)->icon().isNull(); }
    // The status icons are a green and a red light: tell them by colour.
    bool isGreen(int row) const
    {
        // The centre is taken from the image's own size, because a scaled display can return more
        // than 16 pixels. One channel must be over twice the other: red 40 and green 200 is green
        // (200 > 80), while equal channels are neither colour. Without an icon both helpers return
        // false.
        const QImage img = table.item(row, 1)->icon().pixmap(16).toImage();
        const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
        return c.green() > 2 * c.red();
    }
    bool isRed(int row) const
    {
        const QImage img = table.item(row, 1)->icon().pixmap(16).toImage();
        const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
        return c.red() > 2 * c.green();
    }

    TorkTriggersTableWidget table;
};

// Returns null if the file can't be opened. The caller owns the result, which is used after the
// model and document here are gone. Row 0 gives "002.6041h.00h" and row 1 "001.6064h.00h".
std::unique_ptr<QMimeData> objectMime(int row)
{
    QFile f(QStringLiteral(TORKWIN_DATALOG_TEST_DATA "/objects.xml"));
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    QDomDocument doc;
    doc.setContent(&f);
    TorkDeviceDescModel model(doc, false);
    return std::unique_ptr<QMimeData>(model.mimeData({model.index(row, 0)}));
}

} // namespace

TEST_F(TableFixture, StartsEmptyAndValid)
{
    EXPECT_EQ(table.columnCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(cell(row), QString());
        EXPECT_TRUE(valid(row));
        EXPECT_FALSE(hasIcon(row));
        EXPECT_FALSE(table.item(row, 1)->flags() & Qt::ItemIsEditable);
    }
    EXPECT_EQ(table.configurationText(), QString());
}

TEST_F(TableFixture, TypingNormalisesAndSignals)
{
    QSignalSpy spy(&table, &TorkTriggersTableWidget::triggersConfigurationChanged);
    // setText raises the same item change as typing does, so it exercises the table's edit
    // handling.
    table.item(0, 0)->setText(QStringLiteral("001.60ffh.00h<200"));
    EXPECT_EQ(cell(0), QStringLiteral("001.60ffh.00h < 200"));
    EXPECT_TRUE(valid(0));
    EXPECT_TRUE(isGreen(0));
    ASSERT_EQ(spy.count(), 1); // the write-back did not come round again
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("001.60ffh.00h < 200"));

    table.item(1, 0)->setText(QStringLiteral("  002.6041h.00h "));
    EXPECT_EQ(cell(1), QStringLiteral("002.6041h.00h"));
    ASSERT_EQ(spy.count(), 2);
    // The signal carries every valid row, not just the edited one.
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("001.60ffh.00h < 200;002.6041h.00h"));

    // An invalid row stays as typed (trimmed), red, and is left out.
    table.item(0, 0)->setText(QStringLiteral(" 001.60ffh.00h > abc "));
    EXPECT_EQ(cell(0), QStringLiteral("001.60ffh.00h > abc"));
    EXPECT_FALSE(valid(0));
    EXPECT_TRUE(isRed(0));
    EXPECT_EQ(spy.last().at(0).toString(), QStringLiteral("002.6041h.00h"));

    // Clearing both rows: no icons, empty configuration.
    table.item(0, 0)->setText(QString());
    // Blanks alone count as an empty row, not as an invalid one.
    table.item(1, 0)->setText(QStringLiteral("   "));
    EXPECT_FALSE(hasIcon(0));
    EXPECT_FALSE(hasIcon(1));
    EXPECT_TRUE(valid(0));
    EXPECT_EQ(spy.last().at(0).toString(), QString());
}

TEST_F(TableFixture, SetConfigurationIsQuiet)
{
    QSignalSpy spy(&table, &TorkTriggersTableWidget::triggersConfigurationChanged);
    // The empty part between the two semicolons takes no row, so "bad text" lands in row 1 and the
    // fourth part finds no row left.
    table.setConfiguration(QStringLiteral("001.60ffh.00h<200;;bad text;002.6041h.00h"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(cell(0), QStringLiteral("001.60ffh.00h<200")); // not normalised
    EXPECT_TRUE(valid(0));
    EXPECT_TRUE(isGreen(0));
    EXPECT_EQ(cell(1), QStringLiteral("bad text"));
    EXPECT_FALSE(valid(1));
    EXPECT_TRUE(isRed(1));
    EXPECT_EQ(table.configurationText(), QStringLiteral("001.60ffh.00h<200"));

    table.setConfiguration(QString());
    EXPECT_EQ(cell(0), QString());
    EXPECT_FALSE(hasIcon(0));
    EXPECT_EQ(spy.count(), 0);

    // Edits after a quiet fill still signal.
    table.item(1, 0)->setText(QStringLiteral("002.6041h.00h"));
    // Signals blocked for the fill and not released would leave this at 0.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(TableFixture, DroppedObjectBecomesTheTrigger)
{
    QSignalSpy spy(&table, &TorkTriggersTableWidget::triggersConfigurationChanged);
    std::unique_ptr<QMimeData> mime = objectMime(0);
    ASSERT_TRUE(mime);

    // Through the view's own drop path onto row 2.
    table.setDragDropMode(QAbstractItemView::DropOnly);
    table.resize(400, 200);
    table.show();
    // The drop point depends on the laid-out rows, so it is read only once the viewport has its
    // real height.
    ASSERT_TRUE(waitUntil([&] { return table.viewport()->height() > 60; }));
    const QPoint target = table.visualItemRect(table.item(1, 0)).center();
    // Enter, move and drop arrive in the order of a real drag, at the viewport, whose coordinates
    // visualItemRect uses. The events don't own the mime data.
    QDragEnterEvent enter(target, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &enter);
    QDragMoveEvent move(target, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &move);
    QDropEvent drop(target, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(cell(1), QStringLiteral("002.6041h.00h"));
    EXPECT_TRUE(isGreen(1));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("002.6041h.00h"));
    EXPECT_EQ(cell(0), QString());

    // Rows outside the table are clamped into it.
    struct Exposed : TorkTriggersTableWidget {
        using TorkTriggersTableWidget::dropMimeData;
    };
    auto &exposed = static_cast<Exposed &>(table);
    std::unique_ptr<QMimeData> other = objectMime(1);
    // Row 99 becomes the last row, 1, and replaces its trigger; -4 below becomes row 0. The column
    // doesn't matter either.
    EXPECT_TRUE(exposed.dropMimeData(99, 5, other.get(), Qt::CopyAction));
    EXPECT_EQ(cell(1), QStringLiteral("001.6064h.00h"));
    EXPECT_TRUE(exposed.dropMimeData(-4, 0, other.get(), Qt::CopyAction));
    EXPECT_EQ(cell(0), QStringLiteral("001.6064h.00h"));

    // Data without an object leave the table as it is.
    QMimeData junk;
    junk.setText(QStringLiteral("not xml"));
    const int before = spy.count();
    // The result is true although nothing was written, so it doesn't tell whether a row changed.
    EXPECT_TRUE(exposed.dropMimeData(0, 0, &junk, Qt::CopyAction));
    EXPECT_EQ(cell(0), QStringLiteral("001.6064h.00h"));
    EXPECT_EQ(spy.count(), before);
}
