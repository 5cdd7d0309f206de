/*
 * Tests how the model turns rows into request texts, sends them as messages and applies the
 * answers to the rows. Requests leave through objectUpdateOut and are collected by RequestRig; the
 * test then plays the module and returns a message through objectUpdateIn. One request is
 * outstanding at a time, and reads asked for meanwhile go out once it is answered. The automatic
 * update adds timers for repeated reads and delayed writes, so those tests need a running event
 * loop and real time.
 */
#include "models/torkobjeditmodel.h"

#include "modelsfixture.h"
#include "support/testenv.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The connected lambda captures this, so a rig must stay where it was built and must not be
// copied.
struct RequestRig {
    QDomDocument doc = loadTestDocument(QStringLiteral("editlist.xml"));
    TorkObjEditModel model{doc, true};
    QList<TorkMessage> sent;
    RequestRig()
    {
        // The locked node ID 5 becomes the "005." at the start of the request lines.
        model.setLockedNodeId(QStringLiteral("5"));
        // Without a context object the lambda runs directly inside the emit, so a request is
        // already in sent when the emitting call returns.
        QObject::connect(&model, &TorkObjEditModel::objectUpdateOut, [this](const TorkMessage &m) { sent.append(m); });
    }
    QModelIndex cell(const char *indexText, int column = 0)
    {
        return model.index(rowOfIndex(model, QString::fromLatin1(indexText)), column);
    }
    QString statusText(const char *indexText) { return model.data(cell(indexText, 10)).toString(); }
    int statusCode(const char *indexText) { return model.data(cell(indexText), StatusCodeRole).toInt(); }
    QString value(const char *indexText)
    {
        return model.elementOf(cell(indexText)).attribute(QStringLiteral("actualValue"));
    }
    // The answer of the module: the request's serial number and kind.
    TorkMessage answer(const TorkMessage &request, int state, const QString &text)
    {
        TorkMessage m = request;
        m.status = state;
        m.data = text;
        return m;
    }
};

// "hh:mm:ss text"
QString withoutTime(const QString &status)
{
    // Eight characters of time and one blank are cut off, because the time differs from run to
    // run.
    return status.mid(9);
}

} // namespace

TEST(ObjEditRequests, ReadRefusesWriteOnlyRows)
{
    RequestRig rig;
    // Building the text also updates the rows: those included get "read started" and code 2, while
    // 2200 is left out of the text and marked as an error with code 3. Read lines end with an
    // empty value field.
    const QString text =
        rig.model.objectListText({rig.cell("6040"), rig.cell("2200"), rig.cell("6041")}, TM_OBJLIST_READ, false);
    EXPECT_EQ(text,
              QStringLiteral("005.6040h.00h,unsigned16, # Controlword\n"
                             "005.6041h.00h,unsigned16, # Statusword\n"));
    EXPECT_EQ(withoutTime(rig.statusText("2200")), QStringLiteral("read not allowed"));
    EXPECT_EQ(rig.statusCode("2200"), 3);
    EXPECT_EQ(withoutTime(rig.statusText("6040")), QStringLiteral("read started"));
    EXPECT_EQ(rig.statusCode("6040"), 2);
    // A colon at position 2 shows that the status starts with a time, which withoutTime() would
    // hide.
    EXPECT_EQ(rig.statusText("6040").at(2), QLatin1Char(':'));

    // The last argument puts the line SilentReadWrite in front of the rows.
    EXPECT_EQ(rig.model.objectListText({rig.cell("6081")}, TM_OBJLIST_VERIFY, true),
              QStringLiteral("SilentReadWrite\n005.6081h.00h,unsigned32,1 # Profile velocity\n"));
}

TEST(ObjEditRequests, WriteLinesNormaliseIntegers)
{
    RequestRig rig;
    // These texts go straight into the XML, past any check an edit would make: 0x1FF is 511, too
    // large for an unsigned8, the next is empty, and the last has a letter o between its digits.
    rig.model.elementOf(rig.cell("2000")).setAttribute(QStringLiteral("actualValue"), QStringLiteral("0x1FF"));
    rig.model.elementOf(rig.cell("2001")).setAttribute(QStringLiteral("actualValue"), QString());
    rig.model.elementOf(rig.cell("6040")).setAttribute(QStringLiteral("actualValue"), QStringLiteral("0x10"));
    rig.model.elementOf(rig.cell("2100")).setAttribute(QStringLiteral("actualValue"), QStringLiteral("1o0"));
    // An empty index list means all rows. Integers go out in decimal whatever their stored
    // notation, so 0x10 becomes 16, and the oversized 511 becomes 255. Rows that cannot be written
    // are left out and get a status that says why.
    const QString text = rig.model.objectListText({}, TM_OBJLIST_WRITE, false);
    EXPECT_EQ(text,
              QStringLiteral("005.1008h.00h,visible_string,T9 # Device name\n"
                             "005.2000h.00h,unsigned8,255 # Gain\n"
                             "005.2101h.00h,integer16,4 # Zeroed\n"
                             "005.2200h.00h,unsigned32,1 # Command\n"
                             "005.6040h.00h,unsigned16,16 # Controlword\n"
                             "005.6060h.00h,integer8,-1 # Modes of operation\n"
                             "005.6081h.00h,unsigned32,1000 # Profile velocity\n"));
    EXPECT_EQ(withoutTime(rig.statusText("6041")), QStringLiteral("is read-only"));
    // A read-only row met during a write is no error, so it has code 2, not 3.
    EXPECT_EQ(rig.statusCode("6041"), 2);
    EXPECT_EQ(withoutTime(rig.statusText("1000")), QStringLiteral("is read-only"));
    EXPECT_EQ(withoutTime(rig.statusText("2001")), QStringLiteral("empty / unused"));
    EXPECT_EQ(rig.statusCode("2001"), 0);
    // Text that is no number is never sent as 0.
    EXPECT_EQ(withoutTime(rig.statusText("2100")), QStringLiteral("invalid value"));
    EXPECT_EQ(rig.statusCode("2100"), 3);
    EXPECT_EQ(withoutTime(rig.statusText("6040")), QStringLiteral("write started"));

    // The write list export leaves the rows alone.
    RequestRig other;
    // 6041 is ro and is dropped without a status, and 6040 keeps the code 1 it was loaded with.
    // objectListText() would have changed both.
    const QString list = other.model.writeListText({other.cell("6040"), other.cell("6041")});
    EXPECT_EQ(list, QStringLiteral("005.6040h.00h,unsigned16,255 # Controlword\n"));
    EXPECT_EQ(other.statusText("6041"), QString());
    EXPECT_EQ(other.statusCode("6040"), 1);
}

TEST(ObjEditRequests, AnswersMarkRows)
{
    RequestRig rig;
    // The row starts from another value, so the check shows that the answer was stored.
    rig.model.elementOf(rig.cell("6041")).setAttribute(QStringLiteral("actualValue"), QStringLiteral("0x0000"));
    // The field after the value holds an error text. For 6040 it is filled, so the 7 is ignored,
    // the text becomes the status and the code is 3. The unknown 7777 and the blank line must be
    // skipped.
    rig.model.applyObjectListAnswer(QStringLiteral("005.6041h.00h,unsigned16,0x0637, # Statusword\n"
                                                   "005.6040h.00h,unsigned16,7,SDO abort 06010002 # Controlword\n"
                                                   "005.7777h.00h,unsigned16,1,\n\n"),
                                    TM_OBJLIST_READ, false);
    EXPECT_EQ(rig.value("6041"), QStringLiteral("0x0637"));
    EXPECT_EQ(withoutTime(rig.statusText("6041")), QStringLiteral("read ok"));
    EXPECT_EQ(rig.statusCode("6041"), 1);
    EXPECT_EQ(rig.value("6040"), QStringLiteral("0x00FF"));
    EXPECT_EQ(withoutTime(rig.statusText("6040")), QStringLiteral("SDO abort 06010002"));
    EXPECT_EQ(rig.statusCode("6040"), 3);

    // The index form: node from the locked ID, "6041" without h is decimal.
    rig.model.applyObjectListAnswer(QStringLiteral("r,6041h,00h,unsigned16,1591,"), TM_OBJLIST_READ, false);
    // 1591 is 0x0637, which the row holds already, so only the next answer, 1592 or 0x0638, proves
    // that this form is applied.
    EXPECT_EQ(rig.value("6041"), QStringLiteral("0x0637"));
    rig.model.applyObjectListAnswer(QStringLiteral("r,6041h,00h,unsigned16,1592,"), TM_OBJLIST_READ, false);
    EXPECT_EQ(rig.value("6041"), QStringLiteral("0x0638"));
    // Decimal 6041 is 0x1799, which matches no row, so the value must stay.
    rig.model.applyObjectListAnswer(QStringLiteral("r,6041,00h,unsigned16,1,"), TM_OBJLIST_READ, false);
    EXPECT_EQ(rig.value("6041"), QStringLiteral("0x0638"));

    // With the last argument true the whole answer counts as failed: the row is marked even
    // without an error text of its own, and the 5 is not stored.
    rig.model.applyObjectListAnswer(QStringLiteral("005.6041h.00h,unsigned16,5,"), TM_OBJLIST_WRITE, true);
    EXPECT_EQ(withoutTime(rig.statusText("6041")), QStringLiteral("write error"));
    EXPECT_EQ(rig.value("6041"), QStringLiteral("0x0638"));
}

TEST(ObjEditRequests, OneRequestAtATimeMatchedBySerial)
{
    RequestRig rig;
    // readObject() only queues. The first two reads are merged into one request, in row order and
    // not in the order of the calls, and the unknown 9999 is dropped.
    rig.model.readObject(QStringLiteral("005.6041h.00h"));
    rig.model.readObject(QStringLiteral("005.6040h.00h"));
    rig.model.readObject(QStringLiteral("005.9999h.00h"));
    ASSERT_TRUE(waitUntil([&] { return rig.sent.size() == 1; }));
    const TorkMessage request = rig.sent.at(0);
    EXPECT_EQ(request.type, TM_OBJLIST_READ);
    EXPECT_EQ(request.status, TS_REQUEST);
    EXPECT_EQ(request.data.toString(),
              QStringLiteral("005.6040h.00h,unsigned16, # Controlword\n"
                             "005.6041h.00h,unsigned16, # Statusword\n"));
    // The message went out as TS_REQUEST; the model's own record of it now waits for the answer.
    EXPECT_EQ(rig.model.currentRequest().status, TS_WAITING);

    // Writes queued meanwhile wait for the answer.
    rig.model.readObject(QStringLiteral("005.6081h.00h"));
    // The wait runs the event loop long enough for a second request to show up if the queue did
    // not hold it back.
    QTest::qWait(60);
    EXPECT_EQ(rig.sent.size(), 1);

    // This message is built anew and not copied from the request, so its serial number does not
    // match. It must neither change the row nor release the queued read.
    TorkMessage stranger(TM_OBJLIST_READ, TS_ANSWER, QStringLiteral("005.6041h.00h,unsigned16,1,"));
    rig.model.objectUpdateIn(stranger);
    EXPECT_EQ(rig.value("6041"), QStringLiteral("0x0637"));
    EXPECT_EQ(rig.sent.size(), 1);

    // A failed answer echoing the request marks the rows as errors and
    // keeps their values.
    rig.model.objectUpdateIn(rig.answer(request, TS_TIMEOUT, request.data.toString()));
    EXPECT_EQ(rig.value("6041"), QStringLiteral("0x0637"));
    EXPECT_EQ(rig.value("6040"), QStringLiteral("0x00FF"));
    EXPECT_EQ(withoutTime(rig.statusText("6041")), QStringLiteral("read error"));
    EXPECT_EQ(rig.statusCode("6041"), 3);

    // The answer sends the queued read at once.
    ASSERT_EQ(rig.sent.size(), 2);
    EXPECT_EQ(rig.sent.at(1).data.toString(), QStringLiteral("005.6081h.00h,unsigned32, # Profile velocity\n"));
    rig.model.objectUpdateIn(rig.answer(rig.sent.at(1), TS_ANSWER, QStringLiteral("005.6081h.00h,unsigned32,2000,")));
    EXPECT_EQ(rig.value("6081"), QStringLiteral("2000"));
    // An id of 0 means that no request is outstanding.
    EXPECT_EQ(rig.model.currentRequest().id, 0);
    // Nothing outstanding: an empty message is no answer.
    rig.model.objectUpdateIn(TorkMessage());
    EXPECT_EQ(rig.value("6081"), QStringLiteral("2000"));
}

TEST(ObjEditRequests, RowRemovedWhileQueued)
{
    RequestRig rig;
    rig.model.readObject(QStringLiteral("005.6041h.00h"));
    // The queued entry now points to a row that is gone. It must not be sent, and it must not
    // block the read of 6040 that follows.
    rig.model.removeRow(rig.cell("6041").row());
    QTest::qWait(60);
    EXPECT_TRUE(rig.sent.isEmpty());
    rig.model.readObject(QStringLiteral("005.6040h.00h"));
    ASSERT_TRUE(waitUntil([&] { return rig.sent.size() == 1; }));
    EXPECT_EQ(rig.sent.at(0).data.toString(), QStringLiteral("005.6040h.00h,unsigned16, # Controlword\n"));
}

TEST(ObjEditRequests, AutomaticUpdateCycle)
{
    RequestRig rig;
    // The number after r is an interval in milliseconds, and r alone asks for a single read. The
    // four rules cover a periodic object, two read-once objects and an interval beyond the upper
    // limit.
    rig.model.setData(rig.cell("6041", 11), QStringLiteral("updates:r500; shape:label"));
    rig.model.setData(rig.cell("1000", 11), QStringLiteral("updates:r"));
    rig.model.setData(rig.cell("6040", 11), QStringLiteral("updates:r,w"));
    rig.model.setData(rig.cell("6081", 11), QStringLiteral("updates:r100000"));

    rig.model.initObjectUpdate();
    // The first read goes out within the call, with the four rows that have a rule in one silent
    // request.
    ASSERT_EQ(rig.sent.size(), 1);
    const TorkMessage first = rig.sent.at(0);
    EXPECT_EQ(first.data.toString(),
              QStringLiteral("SilentReadWrite\n"
                             "005.1000h.00h,unsigned32, # Device type\n"
                             "005.6040h.00h,unsigned16, # Controlword\n"
                             "005.6041h.00h,unsigned16, # Statusword\n"
                             "005.6081h.00h,unsigned32, # Profile velocity\n"));
    // An interval of 0 stands for read once and -1 for an object without a rule. The 100000 of
    // 6081 is cut to 9999.
    EXPECT_EQ(rig.model.objectInterval(QStringLiteral("005.6041h.00h")), 500);
    EXPECT_EQ(rig.model.objectInterval(QStringLiteral("005.1000h.00h")), 0);
    EXPECT_EQ(rig.model.objectInterval(QStringLiteral("005.6040h.00h")), 0);
    EXPECT_EQ(rig.model.objectInterval(QStringLiteral("005.6081h.00h")), 9999);
    EXPECT_EQ(rig.model.objectInterval(QStringLiteral("005.2000h.00h")), -1);

    // 1000 is answered with an error text to start its retry; the other three succeed.
    rig.model.objectUpdateIn(rig.answer(first, TS_ANSWER,
                                        QStringLiteral("005.1000h.00h,unsigned32,0,SDO abort\n"
                                                       "005.6040h.00h,unsigned16,6,\n"
                                                       "005.6041h.00h,unsigned16,0x0240,\n"
                                                       "005.6081h.00h,unsigned32,9,\n")));
    QTimer *statusTimer = rig.model.objectTimer(QStringLiteral("005.6041h.00h"));
    ASSERT_TRUE(statusTimer);
    EXPECT_TRUE(statusTimer->isActive());
    EXPECT_EQ(statusTimer->interval(), 500);
    // A read-once object that failed is read again after 5 s plus stagger.
    QTimer *typeTimer = rig.model.objectTimer(QStringLiteral("005.1000h.00h"));
    ASSERT_TRUE(typeTimer);
    EXPECT_TRUE(typeTimer->isActive());
    EXPECT_GE(typeTimer->interval(), 5000);
    EXPECT_LT(typeTimer->interval(), 5200);
    // A read-once object that was answered keeps its timer, but the timer no longer runs.
    EXPECT_FALSE(rig.model.objectTimer(QStringLiteral("005.6040h.00h"))->isActive());

    // The status word comes again after 500 ms, then its watchdog runs.
    ASSERT_TRUE(waitUntil([&] { return rig.sent.size() == 2; }, 5000));
    EXPECT_EQ(rig.sent.at(1).data.toString(),
              QStringLiteral("SilentReadWrite\n005.6041h.00h,unsigned16, # Statusword\n"));
    // While its request is open, the object's timer is set to 10 s or more instead of 500 ms; the
    // answer below brings the 500 back.
    EXPECT_GE(statusTimer->interval(), 10000);

    // Two edits within 400 ms go out together; a periodically read object
    // is not written by itself.
    rig.model.objectUpdateIn(rig.answer(rig.sent.at(1), TS_ANSWER, QStringLiteral("005.6041h.00h,unsigned16,1,")));
    EXPECT_EQ(statusTimer->interval(), 500);
    // 6040 has a w in its rule and 2000 has no rule at all, yet both edits must be written.
    rig.model.setData(rig.cell("6040", 5), QStringLiteral("15"));
    rig.model.setData(rig.cell("2000", 5), QStringLiteral("3"));
    // Periodic reads may come in between, so the write is looked for by its type and not by its
    // position in sent.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const TorkMessage &m : rig.sent)
                if (m.type == TM_OBJLIST_WRITE)
                    return true;
            return false;
        },
        5000));
    int writes = 0;
    for (const TorkMessage &m : rig.sent) {
        if (m.type != TM_OBJLIST_WRITE)
            continue;
        ++writes;
        EXPECT_EQ(m.data.toString(),
                  QStringLiteral("SilentReadWrite\n"
                                 "005.2000h.00h,unsigned8,3 # Gain\n"
                                 "005.6040h.00h,unsigned16,15 # Controlword\n"));
    }
    // A single write request proves that the two edits were joined and not sent one by one.
    EXPECT_EQ(writes, 1);

    // Stop and start again: a new first read although nothing answered.
    const int before = rig.sent.size();
    // Stopping has to remove the timers and drop any open request; otherwise the rule of one
    // request at a time would hold back the new first read.
    rig.model.stopObjectUpdate();
    EXPECT_FALSE(rig.model.objectTimer(QStringLiteral("005.6041h.00h")));
    rig.model.initObjectUpdate();
    ASSERT_EQ(rig.sent.size(), before + 1);
    EXPECT_TRUE(rig.sent.last().data.toString().startsWith(QStringLiteral("SilentReadWrite\n005.1000h")));

    // A global interval replaces the objects' own, for the periodic 6041 and the read-once 1000
    // alike. It is kept between 100 and 9999, so 50 becomes 100 and 20000 becomes 9999.
    rig.model.setGlobalUpdateInterval(50);
    EXPECT_EQ(rig.model.objectInterval(QStringLiteral("005.6041h.00h")), 100);
    EXPECT_EQ(rig.model.objectInterval(QStringLiteral("005.1000h.00h")), 100);
    rig.model.setGlobalUpdateInterval(20000);
    EXPECT_EQ(rig.model.globalUpdateInterval(), 9999);

    // Editing a UI format rebuilds that object's update and reads it.
    rig.model.setGlobalUpdateInterval(0);
    // The count is taken after the global interval was set to 0, so the check below sees only the
    // request caused by the new rule.
    const int sentBefore = rig.sent.size();
    rig.model.setData(rig.cell("6041", 11), QStringLiteral("updates:r2000"));
    // With the global interval at 0 the object's own rule counts again, here 2000.
    EXPECT_EQ(rig.model.objectInterval(QStringLiteral("005.6041h.00h")), 2000);
    ASSERT_EQ(rig.sent.size(), sentBefore + 1);
    EXPECT_EQ(rig.sent.last().data.toString(),
              QStringLiteral("SilentReadWrite\n005.6041h.00h,unsigned16, # Statusword\n"));
}
