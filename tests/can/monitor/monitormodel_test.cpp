// The CAN monitor's table model and filter proxy: the bounded table and
// pending list, monitor text in and out, decoders, the filter language,
// auto filters and searching.
#include "can/frame/canframe.h"
#include "can/monitor/torkcanmonfilterproxy.h"
#include "can/monitor/torkmonitortablemodel.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

#include "support/testenv.h"

namespace {

// EXPECT_TRUE is used because the fatal ASSERT macros need a function that returns void. A
// malformed line therefore marks the test failed but still returns a message holding whatever the
// parser left in the bytes. The state decides the direction: TS_ANSWER shows up as "TX", the
// default TS_INFO as a blank Dir cell.
TorkMessage frameMessage(const QString &line, int state = TS_INFO)
{
    QByteArray bytes;
    EXPECT_TRUE(canFrameFromText(line, bytes)) << line.toStdString();
    return TorkMessage(TM_CAN_FRAME, state, bytes);
}

// An invalid index also gives an empty string, so a check against an empty text does not prove
// that the row exists. The tests check the row count for that.
QString cell(const QAbstractItemModel &model, int row, int column)
{
    return model.index(row, column).data().toString();
}

// The caller owns the result. Where a test passes textData(...).get() straight into a call, the
// temporary lives until the end of that full expression, which is long enough for the call but not
// for a stored pointer.
std::unique_ptr<QMimeData> textData(const QString &text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// A table with a proxy over it.
struct Monitor {
    // Runs after both members are built, so the proxy gets a complete source model.
    Monitor() { proxy.setSourceModel(&model); }
    // A frame added here only joins the pending list. Tests must call model.update() before the
    // proxy can show it.
    void add(const QString &line, int state = TS_INFO) { model.addFrame(frameMessage(line, state)); }
    // The identifier texts of the visible rows.
    QStringList visibleIds() const
    {
        // Rows are read through the proxy in its own order, so comparing the list checks the order
        // of the rows as well as which ones pass the filter.
        QStringList out;
        for (int row = 0; row < proxy.rowCount(); ++row)
            out.append(cell(proxy, row, TorkMonitorTableModel::ColId));
        return out;
    }
    // Declared ahead of the proxy so that it is destroyed after it; the proxy never outlives its
    // source.
    TorkMonitorTableModel model;
    TorkCanMonFilterProxy proxy;
};

} // namespace

TEST(MonitorTableModel, FramesBecomeRowsInBatches)
{
    TorkMonitorTableModel model;
    // Stays attached for the whole test and aborts the run as soon as a change of the model breaks
    // Qt's rules for signals and indexes, even where no expectation below looks.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.columnCount(), 6);
    QStringList headers;
    // Goes one section past the last column on purpose: section 6 must give an empty text.
    for (int c = 0; c < 7; ++c)
        headers.append(model.headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(headers, (QStringList{"Frame #", "t [msec]", "ID", "Data", "Dir", "Description", ""}));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);

    // The fields are identifier, length, data bytes and time. The time is optional, as other tests
    // leave it out.
    model.addFrame(frameMessage(QStringLiteral("601h,8,40 18 10 02 00 00 00 00,1234.56"), TS_ANSWER));
    model.addFrame(frameMessage(QStringLiteral("ext 1234h,2,aa bb,77")));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.pendingCount(), 2);
    // The refresh timer moves them in one block.
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 2; }, 5000));
    EXPECT_EQ(model.pendingCount(), 0);
    EXPECT_EQ(model.frameCounter(), 2);

    // The cell holds a number, not a text, and counting starts at 1.
    EXPECT_EQ(model.index(0, 0).data(), QVariant(1));
    EXPECT_EQ(cell(model, 0, 1), QStringLiteral("1234.56"));
    EXPECT_EQ(cell(model, 0, 2), QStringLiteral("601h"));
    EXPECT_EQ(cell(model, 0, 3), QStringLiteral("40 18 10 02 00 00 00 00"));
    EXPECT_EQ(cell(model, 0, 4), QStringLiteral("TX"));
    EXPECT_EQ(cell(model, 0, 5), QString());
    // Role 256 (Qt::UserRole) carries the value behind the text as a number, which spares the
    // reader from parsing "601h".
    EXPECT_EQ(model.index(0, 2).data(256).toInt(), 0x601);
    // The Data column gives the object index under this role: bytes 1 and 2, low byte first, so 18
    // 10 becomes 0x1018.
    EXPECT_EQ(model.index(0, 3).data(256).toInt(), 0x1018);
    // Under the same role the Dir column has nothing to do with the direction; it gives byte 3,
    // the subindex, here 02.
    EXPECT_EQ(model.index(0, 4).data(256).toInt(), 2);
    EXPECT_FALSE(model.index(0, 5).data(256).isValid());
    EXPECT_EQ(cell(model, 1, 1), QStringLiteral("77"));
    EXPECT_EQ(cell(model, 1, 2), QStringLiteral("ext 1234h"));
    EXPECT_EQ(cell(model, 1, 4), QString());
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);

    // Rows outside the table are skipped.
    EXPECT_TRUE(model.removeRows(1, 5));
    // The call asked for rows 1 to 5, of which only row 1 existed.
    EXPECT_EQ(model.rowCount(), 1);
    // A range wholly outside the table still returns true, and the row count stays at 1.
    EXPECT_TRUE(model.removeRows(4, 2));
    EXPECT_TRUE(model.insertRows(0, 2));
    EXPECT_EQ(model.rowCount(), 3);
    // Inserted rows are blank and sit at the front, so row 0 no longer holds the first frame.
    EXPECT_FALSE(model.index(0, 0).data().isValid());
}

TEST(MonitorTableModel, TableAndPendingListStayBounded)
{
    TorkMonitorTableModel model;
    const TorkMessage msg = frameMessage(QStringLiteral("181h,1,01"));
    for (int i = 0; i < TorkMonitorTableModel::MaxRows; ++i)
        model.addFrame(msg);
    // No event loop runs in this test, so the refresh timer cannot fire and the batch moves
    // exactly here.
    model.update();
    // The literal pins the value of MaxRows; a changed limit has to be changed here too.
    ASSERT_EQ(model.rowCount(), 20000);
    int removed = 0;
    // Adds up the length of each removed range, so the total is right whether the rows go in one
    // block or one by one.
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first, int last) { removed += last - first + 1; });
    for (int i = 0; i < 10; ++i)
        model.addFrame(msg);
    model.update();
    EXPECT_EQ(removed, 10);
    EXPECT_EQ(model.rowCount(), 20000);
    // 20010 frames have arrived and the first ten rows are gone, so the numbers run from 11 to
    // 20010. Rows keep their number when others are dropped.
    EXPECT_EQ(cell(model, 0, 0), QStringLiteral("11"));
    EXPECT_EQ(cell(model, 19999, 0), QStringLiteral("20010"));

    // The pending list drops its oldest rows beyond 20000.
    TorkMonitorTableModel burst;
    // Five frames more than the limit arrive before any update, so the pending list itself has to
    // drop some.
    for (int i = 0; i < TorkMonitorTableModel::MaxRows + 5; ++i)
        burst.addFrame(msg);
    EXPECT_EQ(burst.pendingCount(), 20000);
    burst.update();
    // Frames 1 to 5 were dropped while pending, yet they used up their numbers. A gap at the start
    // therefore shows how many were lost.
    EXPECT_EQ(cell(burst, 0, 0), QStringLiteral("6"));
}

TEST(MonitorTableModel, MonitorTextBecomesRows)
{
    TorkMonitorTableModel model;
    const QString text = QStringLiteral("2026-12-16\t14:05:09\tTrace File Started\n"
                                        "Frame #\tt [msec]\tID\tData\tDir\tDescription\n"
                                        "7\t12.50\t601h\t40 18 10 01 00 00 00 00\tTX\r\n"
                                        "clip 8\t \text 1fffffffh\taa bb\t\n"
                                        "9   100   181h   01 02 03\n"
                                        "x10\t1\t181h\t01\n"
                                        "11\t1\t181h\n"
                                        "12\t1\tnot an id\t01\n"
                                        "\n"
                                        "2026-12-16\t14:06:00\tTrace file stopped\n");
    // A link action is refused before any text is taken in.
    EXPECT_FALSE(model.insertText(textData(text).get(), Qt::LinkAction, 0, 0, QModelIndex(), false));
    EXPECT_EQ(model.rowCount(), 0);
    // The last argument marks the text as coming from a trace file, which gives the rows their
    // "file" prefix.
    ASSERT_TRUE(model.insertText(textData(text).get(), Qt::CopyAction, 0, 0, QModelIndex(), true));
    ASSERT_EQ(model.rowCount(), 3);
    // Rows from text keep their own number and leave the counter for live frames alone.
    EXPECT_EQ(model.frameCounter(), 0);
    EXPECT_EQ(cell(model, 0, 0), QStringLiteral("file 7"));
    EXPECT_EQ(cell(model, 0, 1), QStringLiteral("12.50"));
    EXPECT_EQ(cell(model, 0, 4), QStringLiteral("TX"));
    EXPECT_EQ(model.index(0, 3).data(256).toInt(), 0x1018);
    EXPECT_EQ(cell(model, 1, 0), QStringLiteral("file 8"));
    // The single blank that stands for an unknown time is read back as an empty cell.
    EXPECT_EQ(cell(model, 1, 1), QString());
    EXPECT_EQ(cell(model, 1, 2), QStringLiteral("ext 1fffffffh"));
    // The largest 29-bit identifier, to show that the full extended range survives the way through
    // text.
    EXPECT_EQ(model.index(1, 2).data(256).toUInt(), 0x1fffffffu);
    // Three blanks in a row count as a tab.
    EXPECT_EQ(cell(model, 2, 0), QStringLiteral("file 9"));
    // Single blanks do not split a field, so the data bytes stay together in one cell.
    EXPECT_EQ(cell(model, 2, 3), QStringLiteral("01 02 03"));

    // A drop is a paste: "clip" rows, appended.
    ASSERT_TRUE(
        model.dropMimeData(textData(QStringLiteral("5\t\t181h\t01")).get(), Qt::MoveAction, 0, 0, QModelIndex()));
    // The drop named row 0, but the row lands behind the three existing ones: the drop position is
    // ignored.
    EXPECT_EQ(cell(model, 3, 0), QStringLiteral("clip 5"));
}

TEST(MonitorTableModel, DecodersFillTheDescription)
{
    TorkMonitorTableModel model;
    // An unknown type is refused, and without a decoder there is nothing that could take a
    // configuration.
    EXPECT_FALSE(model.setDecoderType(QStringLiteral("none")));
    EXPECT_FALSE(model.setDecoderConfig(QStringLiteral("x")));
    ASSERT_TRUE(model.setDecoderType(QStringLiteral("canOPEN")));
    model.addFrame(frameMessage(QStringLiteral("701h,1,00")));
    // Pasting moves the pending frames into the table first. Without any update() the live 701h
    // frame is therefore row 0 and the pasted line row 1, which keeps the order of arrival.
    ASSERT_TRUE(
        model.insertText(textData(QStringLiteral("1\t\t181h\t05")).get(), Qt::CopyAction, 0, 0, QModelIndex(), false));
    // In CANopen's default identifiers the low seven bits are the node: 701h is 700h plus node 1,
    // and 181h is 180h plus node 1.
    EXPECT_EQ(cell(model, 0, 5), QStringLiteral("Boot-up 1: 00"));
    EXPECT_EQ(cell(model, 1, 5), QStringLiteral("TPDO1 1: 05"));

    QFile script(QDir::current().filePath(QStringLiteral("desc.js")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script sees the identifier ahead of the data: b[0] is its low byte, so 185h gives 0x85 =
    // 133 even though the frame has no data. The mask keeps the result in 0 to 255 if the byte
    // arrives signed.
    script.write("function decode(b) { return 'id ' + (b[0] & 0xff); }\n");
    // Closing flushes the text to disk before the model reads the script by its relative name.
    script.close();
    ASSERT_TRUE(model.setDecoderType(QStringLiteral("Script")));
    ASSERT_TRUE(model.setDecoderConfig(QStringLiteral("desc.js")));
    model.addFrame(frameMessage(QStringLiteral("185h,0,")));
    model.update();
    EXPECT_EQ(cell(model, 2, 5), QStringLiteral("id 133"));

    // A refused configuration removes the decoder.
    ASSERT_TRUE(model.setDecoderType(QStringLiteral("Script")));
    // The type alone was accepted just before; the missing file makes the configuration fail, and
    // that failure also drops the decoder.
    EXPECT_FALSE(model.setDecoderConfig(QStringLiteral("missing.js")));
    EXPECT_FALSE(model.hasDecoder());
    model.addFrame(frameMessage(QStringLiteral("185h,0,")));
    model.update();
    // Without a decoder frames are still added, with an empty description.
    EXPECT_EQ(cell(model, 3, 5), QString());
}

TEST(MonitorFilterProxy, FilterLanguage)
{
    Monitor m;
    QAbstractItemModelTester tester(&m.proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char *line : {"100h,0,", "181h,2,01 02", "182h,1,00", "18fh,1,00", "190h,1,00", "200h,1,00",
                             "581h,8,43 18 10 01 00 00 00 00", "701h,1,05"})
        m.add(QString::fromLatin1(line));
    // The only transmitted frame, which makes it the single match for "dir=tx". It arrives last
    // and so ends each list it appears in, behind 701h.
    m.add(QStringLiteral("601h,8,40 18 10 01 00 00 00 00"), TS_ANSWER);
    m.model.update();
    // Taken while the filter is still off, so it holds each row in order of arrival.
    const QStringList all = m.visibleIds();
    ASSERT_EQ(all.size(), 9);

    // Numbers are hexadecimal with or without 0x, and ranges include both ends: 180-18f takes 18fh
    // but not 190h. Terms split by commas are alternatives, so "data=43*,id=701" finds two
    // different rows. A leading "exclude" turns the result round. A term without "=" is a pattern
    // in which a dot stands for one character. Text after "#" or ";" is a note, so the id=182
    // behind it has no effect.
    const struct {
        const char *filter;
        // Rows that have no value for a column fail "!=" as well: "subindex!=0" finds just the two
        // frames with eight data bytes. An unknown column or an empty filter matches nothing,
        // which "exclude" turns into all rows.
        QStringList ids;
    } cases[] = {
        {"id=181", {"181h"}},
        {"ID = 181", {"181h"}},
        {"id=180-18f", {"181h", "182h", "18fh"}},
        {"id!=181", {"100h", "182h", "18fh", "190h", "200h", "581h", "701h", "601h"}},
        {"id=0x100-200", {"100h", "181h", "182h", "18fh", "190h", "200h"}},
        {"id=0x100-0x181", {"100h", "181h"}},
        {"exclude id=181, id=701", {"100h", "182h", "18fh", "190h", "200h", "581h", "601h"}},
        {"index=1018", {"581h", "601h"}},
        {"index=1018, subindex=1", {"581h", "601h"}},
        {"subindex!=0", {"581h", "601h"}},
        {"dir=tx", {"601h"}},
        {"data=40 18 10 *", {"601h"}},
        {"data=43*,id=701", {"581h", "701h"}},
        {"181h", {"181h"}},
        {"18.h", {"181h", "182h", "18fh"}},
        {"id=181 # note, id=182", {"181h"}},
        {"id=181 ; note", {"181h"}},
        {"nosuchcolumn=1", {}},
        {"", {}},
        {"exclude", all},
        {"exclude nosuchcolumn=1", all},
    };
    m.proxy.setActive(true);
    for (const auto &c : cases) {
        m.proxy.setFilter(QString::fromLatin1(c.filter));
        EXPECT_EQ(m.visibleIds(), c.ids) << "filter: " << c.filter;
    }
    m.proxy.setFilter(QStringLiteral("  ID=181 # Note "));
    // The text is trimmed and put in lower case as a whole, the note included.
    EXPECT_EQ(m.proxy.filterText(), QStringLiteral("id=181 # note"));
    // Off: every row.
    m.proxy.setActive(false);
    EXPECT_EQ(m.visibleIds(), all);
    m.proxy.setActive(true);
    // Switching off kept the filter, so switching on applies id=181 again without setting it anew.
    EXPECT_EQ(m.visibleIds(), QStringList{"181h"});
}

TEST(MonitorFilterProxy, AutoFilterHidesTheMostFrequentPrefixes)
{
    Monitor m;
    for (int i = 0; i < 5; ++i)
        m.add(QStringLiteral("181h,8,11 22 33 44 55 66 77 88"));
    for (int i = 0; i < 3; ++i)
        m.add(QStringLiteral("281h,5,aa bb cc dd ee"));
    for (int i = 0; i < 2; ++i)
        m.add(QStringLiteral("701h,1,05"));
    m.add(QStringLiteral("381h,4,01 02 03 04"));
    m.add(QStringLiteral("080h,0,"));
    m.model.update();

    m.proxy.setFilter(QStringLiteral("id=181 # mine"));
    // A filter that does not start with "auto" is replaced completely, its note included, and
    // filtering is switched on.
    m.proxy.autoFilter();
    EXPECT_TRUE(m.proxy.isActive());
    // The term uses the first four data bytes of the most frequent rows, here the five 181h
    // frames, followed by a wildcard. With "auto" in front, matching rows are hidden, not shown.
    EXPECT_EQ(m.proxy.filterText(), QStringLiteral("auto data = 11 22 33 44 *"));
    EXPECT_EQ(m.visibleIds(), (QStringList{"281h", "281h", "281h", "701h", "701h", "381h", "80h"}));

    // Appends a note to the automatic filter to show that the next call extends such a filter and
    // puts its new term before the note.
    m.proxy.setFilter(m.proxy.filterText() + QStringLiteral(" ; mine"));
    m.proxy.autoFilter();
    EXPECT_EQ(m.proxy.filterText(), QStringLiteral("auto data = 11 22 33 44 * , data = aa bb cc dd * ;mine"));
    EXPECT_EQ(m.visibleIds(), (QStringList{"701h", "701h", "381h", "80h"}));

    // Short frames are hidden too: their term names the whole data text.
    m.proxy.autoFilter();
    // The third call hides the two 701h frames, whose data is only "05".
    EXPECT_EQ(m.visibleIds(), (QStringList{"381h", "80h"}));
    m.proxy.autoFilter();
    // Two single frames are left, one with exactly four bytes and one with none. Each call adds
    // one term, so two calls are needed to empty the view.
    m.proxy.autoFilter();
    EXPECT_TRUE(m.visibleIds().isEmpty()) << m.proxy.filterText().toStdString();
    // Nothing left to hide: no change.
    const QString before = m.proxy.filterText();
    m.proxy.autoFilter();
    EXPECT_EQ(m.proxy.filterText(), before);
}

TEST(MonitorFilterProxy, FindNextWrapsAndLeavesFilteringOff)
{
    Monitor m;
    QModelIndex current;
    // An empty table is a plain miss, even with an invalid start index.
    EXPECT_FALSE(m.proxy.findNext(current, QStringLiteral("id=181")));
    for (const char *line : {"181h,0,", "182h,0,", "181h,0,", "183h,0,"})
        m.add(QString::fromLatin1(line));
    m.model.update();
    m.proxy.setActive(true);
    m.proxy.setFilter(QStringLiteral("id=183"));
    ASSERT_EQ(m.proxy.rowCount(), 1);

    current = m.proxy.index(0, 0); // the 183h row
    // The start index is row 0 of the filtered view. Filtering is switched off first, which makes
    // the same frame row 3 of four, so the search goes on at row 0.
    ASSERT_TRUE(m.proxy.findNext(current, QStringLiteral("id=181")));
    EXPECT_FALSE(m.proxy.isActive());
    EXPECT_EQ(m.proxy.rowCount(), 4);
    EXPECT_EQ(current.row(), 0); // wrapped
    // A hit is reported in the Data column, whatever column the search started from.
    EXPECT_EQ(current.column(), 3);
    ASSERT_TRUE(m.proxy.findNext(current, QStringLiteral("id=181")));
    EXPECT_EQ(current.row(), 2);
    // The start row itself is tested last.
    current = m.proxy.index(1, 0);
    ASSERT_TRUE(m.proxy.findNext(current, QStringLiteral("id=182")));
    // Row 1 is the only 182h frame and is reached after rows 2, 3 and 0.
    EXPECT_EQ(current.row(), 1);
    // The exclude flag counts.
    ASSERT_TRUE(m.proxy.findNext(current, QStringLiteral("exclude id=181-182")));
    // Only the 183h frame lies outside the excluded range.
    EXPECT_EQ(current.row(), 3);
    ASSERT_FALSE(m.proxy.findNext(current, QStringLiteral("id=7ff")));
    // After a miss the index stays on its row, but its column goes back from 3 to 0.
    EXPECT_EQ(current.row(), 3);
    EXPECT_EQ(current.column(), 0);
    // No current row: from the first.
    current = QModelIndex();
    ASSERT_TRUE(m.proxy.findNext(current, QStringLiteral("id=181")));
    // An invalid index counts as row 0, and the start row is tested last. The match in row 0 is
    // therefore passed over in favour of row 2.
    EXPECT_EQ(current.row(), 2);
}

TEST(MonitorFilterProxy, CopiedRowsPasteBackAsClipRows)
{
    Monitor m;
    // Frame i gets identifier 18i, data "0i ff" and time i*10 plus .25, so each row differs in
    // each copied field. Frame 4 is the transmitted one.
    for (int i = 0; i < 7; ++i)
        m.add(QStringLiteral("18%1h,2,0%1 ff,%2.25").arg(i).arg(i * 10), i == 4 ? TS_ANSWER : TS_INFO);
    m.model.update();

    // Rows out of order and in different columns: the copy must hold whole rows, sorted as in the
    // table.
    const QModelIndexList selection{m.proxy.index(5, 1), m.proxy.index(3, 0), m.proxy.index(4, 5)};
    // The caller takes over the returned object, hence the unique_ptr.
    std::unique_ptr<QMimeData> copied(m.proxy.mimeData(selection));
    ASSERT_TRUE(copied);
    EXPECT_EQ(m.proxy.mimeTypes(), QStringList{"text/plain"});
    const QStringList lines = copied->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One heading line and three rows; the empty piece after the last line break was skipped.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), QStringLiteral("Frame #\tt [msec]\tID\tData\tDir\tDescription"));
    // Row 4 is frame number 5. The trailing tab keeps the place of the empty description, so each
    // line has six fields.
    EXPECT_EQ(lines.at(2), QStringLiteral("5\t40.25\t184h\t04 ff\tTX\t"));
    for (const QString &line : lines)
        EXPECT_EQ(line.split(QLatin1Char('\t')).size(), 6);
    std::unique_ptr<QMimeData> everything(m.proxy.mimeData({}));
    // An empty selection copies the whole table: the heading and seven rows.
    EXPECT_EQ(everything->text().count(QLatin1Char('\n')), 8);

    // The target position and parent are arbitrary; the rows still have to go to the end of the
    // source table.
    ASSERT_TRUE(m.proxy.dropMimeData(copied.get(), Qt::CopyAction, 5, 2, m.proxy.index(1, 1)));
    ASSERT_EQ(m.model.rowCount(), 10);
    for (int i = 0; i < 3; ++i) {
        // Pasted rows keep the number they had when copied: rows 3 to 5 were frames 4 to 6.
        EXPECT_EQ(cell(m.model, 7 + i, 0), QStringLiteral("clip %1").arg(4 + i));
        for (int c = 1; c < 5; ++c)
            EXPECT_EQ(cell(m.model, 7 + i, c), cell(m.model, 3 + i, c)) << i << "," << c;
        // The identifier is parsed again from the text, so its number must match too, not just the
        // text in the cell.
        EXPECT_EQ(m.model.index(7 + i, 2).data(256), m.model.index(3 + i, 2).data(256));
    }
}
