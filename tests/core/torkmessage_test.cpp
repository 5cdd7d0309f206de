/*
 * Checks how a message is built, copied, numbered, printed as text and parsed back. Most tests
 * parse a string in one of the numbered text formats, compare the resulting fields and print the
 * message again with the same format number. Ids come from one counter shared by all threads, so
 * one test moves that counter on purpose and another draws from it on eight threads at once.
 * Parsing by name needs filled name tables, so the registration is set up ahead of the tests.
 */
#include "core/torkmessage.h"

#include "support/testenv.h"

#include <QSet>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Built during static initialization and given the registration as a callback, so the tests can
// use type names without registering them first.
TestInitRegistrar g_tables([] { registerModuleMessageTypes(); });
}

TEST(TorkMessage, IdsAndEquality)
{
    // Both messages hold the same type, status and payload, so what tells them apart is the id
    // each one drew when it was built. A copy keeps the id and therefore compares equal.
    TorkMessage a(TM_STATUS, TS_INFO, 1000);
    TorkMessage b(TM_STATUS, TS_INFO, 1000);
    EXPECT_GT(a.id, 0);
    EXPECT_NE(a, b);
    TorkMessage c = a;
    EXPECT_EQ(c, a);
    EXPECT_EQ(c.id, a.id);
    c = c; // self-assignment changes nothing
    EXPECT_EQ(c.id, a.id);
    TorkMessage def;
    EXPECT_EQ(def.type, TM_UNDEFINED);
    EXPECT_EQ(def.status, TS_INFO);
    EXPECT_FALSE(def.data.isValid());
}

TEST(TorkMessage, IdCounterWrapsToOne)
{
    // Starting one below the maximum, the next message gets the maximum and the one after it wraps
    // to 1, leaving out 0 and the negative numbers.
    TorkMessageInternal::setIdCounter(std::numeric_limits<TorkMessageId>::max() - 1);
    EXPECT_EQ(TorkMessage(TM_STOP, TS_INFO).id, std::numeric_limits<TorkMessageId>::max());
    EXPECT_EQ(TorkMessage(TM_STOP, TS_INFO).id, 1);
    // Parsing text that has no id field draws from the same counter, hence 2.
    EXPECT_EQ(TorkMessage(QStringLiteral("TM_STOP")).id, 2);
}

TEST(TorkMessage, IdsUniqueAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20000;
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed.
    std::vector<std::vector<TorkMessageId>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[size_t(t)].push_back(TorkMessage(TM_STATUS, TS_INFO, i).id);
        });
    for (auto &th : threads)
        th.join();
    // A set folds duplicates, so 8 * 20000 = 160000 entries means that no id was handed out twice.
    QSet<TorkMessageId> all;
    for (const auto &v : ids)
        for (TorkMessageId id : v) {
            EXPECT_GT(id, 0);
            all.insert(id);
        }
    EXPECT_EQ(all.size(), kThreads * kPerThread);
}

TEST(TorkMessage, TextFormsTable)
{
    // The printed text has its own field because the round trip is not exact. A trailing colon is
    // dropped, spaces around the names go while the payload keeps its leading one, and unknown
    // names print as TM_UNDEFINED:TS_INFO. In format 0 only the first two colons separate fields,
    // so "a:b" survives inside a payload.
    struct Case {
        int format;
        const char *text;
        int type;
        int status;
        const char *payload; // nullptr: invalid payload
        const char *source;
        const char *target;
        const char *printed;
    } cases[] = {
        {0, "TM_SETPROPERTY:TS_REQUEST:name=a:b", TM_SETPROPERTY, TS_REQUEST, "name=a:b", "", "",
         "TM_SETPROPERTY:TS_REQUEST:name=a:b"},
        {0, "TM_STATUS:TS_REQUEST", TM_STATUS, TS_REQUEST, nullptr, "", "", "TM_STATUS:TS_REQUEST"},
        {0, "TM_STATUS:TS_REQUEST:", TM_STATUS, TS_REQUEST, nullptr, "", "", "TM_STATUS:TS_REQUEST"},
        {0, " TM_STATUS : TS_INFO : 1000", TM_STATUS, TS_INFO, " 1000", "", "", "TM_STATUS:TS_INFO: 1000"},
        {0, "FOO:BAR", TM_UNDEFINED, TS_INFO, nullptr, "", "", "TM_UNDEFINED:TS_INFO"},
        {0, "TM_STOP", TM_STOP, TS_INFO, nullptr, "", "", "TM_STOP:TS_INFO"},
        {0, "", TM_UNDEFINED, TS_INFO, nullptr, "", "", "TM_UNDEFINED:TS_INFO"},
        {1, "Drive 1:TM_WHOAMI:TS_REQUEST", TM_WHOAMI, TS_REQUEST, nullptr, "", "Drive 1",
         "Drive 1:TM_WHOAMI:TS_REQUEST"},
        {2, "Drive 1::TM_STATUS:TS_INFO:1000", TM_STATUS, TS_INFO, "1000", "Drive 1", "",
         "Drive 1::TM_STATUS:TS_INFO:1000"},
        {4, ":TM_START:TS_REQUEST", TM_START, TS_REQUEST, nullptr, "", "", ":TM_START:TS_REQUEST"},
        {4, "GUI:TM_START:TS_REQUEST:x", TM_START, TS_REQUEST, "x", "GUI", "", "GUI:TM_START:TS_REQUEST:x"},
        {7, "TM_START:TS_REQUEST", TM_START, TS_REQUEST, nullptr, "", "", "TM_START:TS_REQUEST"},
        {0, "TM_CANCEL_INTERVIEWS:TS_CANCEL", TM_CANCEL_INTERVIEWS, TS_CANCEL, nullptr, "", "",
         "TM_CANCEL_INTERVIEWS:TS_CANCEL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Format 0 goes through the constructor without a format number, which also pins down the
        // default.
        const TorkMessage m = c.format == 0 ? TorkMessage(QString::fromLatin1(c.text))
                                            : TorkMessage(QString::fromLatin1(c.text), c.format);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.status, c.status);
        if (c.payload) {
            EXPECT_EQ(m.data.toString(), QString::fromLatin1(c.payload));
        } else {
            // toString would give an empty string for an unset payload too, so validity is what
            // has to be checked here.
            EXPECT_FALSE(m.data.isValid());
        }
        EXPECT_EQ(m.source(), QString::fromLatin1(c.source));
        EXPECT_EQ(m.target(), QString::fromLatin1(c.target));
        EXPECT_EQ(m.toString(c.format), QString::fromLatin1(c.printed));
    }
}

TEST(TorkMessage, Format3CarriesTheId)
{
    // Format 3 reads id, source, target, type and status. The 17 is taken from the text, not from
    // the counter.
    const TorkMessage m(QStringLiteral("17:GUI:Drive 1:TM_WHOAMI:TS_REQUEST"), 3);
    EXPECT_EQ(m.id, 17);
    EXPECT_EQ(m.source(), QStringLiteral("GUI"));
    EXPECT_EQ(m.target(), QStringLiteral("Drive 1"));
    EXPECT_EQ(m.toString(3), QStringLiteral("17:GUI:Drive 1:TM_WHOAMI:TS_REQUEST"));
    // An id field that is not a number gives 0, a value the counter skips when it wraps.
    const TorkMessage bad(QStringLiteral("x:GUI::TM_WHOAMI:TS_REQUEST"), 3);
    EXPECT_EQ(bad.id, 0);
}

TEST(TorkMessage, StatusPrintsWithSourceAndNumbersWithoutNames)
{
    TorkMessage m(TM_STATUS, TS_INFO, 1000);
    EXPECT_EQ(m.toString(0), QStringLiteral("TM_STATUS:TS_INFO:1000"));
    m.setSource(QStringLiteral("Drive 1"));
    // Format 2 keeps the place of the empty target between two colons, while format 4 prints the
    // source alone.
    EXPECT_EQ(m.toString(2), QStringLiteral("Drive 1::TM_STATUS:TS_INFO:1000"));
    EXPECT_EQ(m.toString(4), QStringLiteral("Drive 1:TM_STATUS:TS_INFO:1000"));
    m.setSource(QString());
    EXPECT_EQ(m.source(), QString());
    // Neither number has a name, so both sides of the separator stay empty, and the unset payload
    // adds no second colon.
    TorkMessage odd(50, 9, QVariant());
    EXPECT_EQ(odd.toString(0), QStringLiteral(":"));
    EXPECT_EQ(TorkMessage::typeName(132), QString());
    EXPECT_EQ(TorkMessage::typeName(TM_SERNOVA), QStringLiteral("TM_SERNOVA"));
    EXPECT_EQ(TorkMessage::statusName(TS_TIMEOUT), QStringLiteral("TS_TIMEOUT"));
}

TEST(TorkMessage, CanFramePayloadBecomesBytes)
{
    // The text after the status is packed into 19 bytes, and text() builds the readable line from
    // them again.
    const TorkMessage m(QStringLiteral("TM_CAN_FRAME:TS_INFO:601h,8,40 00 10 00 00 00 00 00"));
    ASSERT_EQ(m.data.type(), QVariant::ByteArray);
    EXPECT_EQ(m.data.toByteArray().size(), 19);
    EXPECT_EQ(m.text(), QStringLiteral("601h,8,40 00 10 00 00 00 00 00"));
    EXPECT_EQ(m.toString(0), QStringLiteral("TM_CAN_FRAME:TS_INFO:601h,8,40 00 10 00 00 00 00 00"));

    // The parser's success is not consulted: a bad line still becomes bytes.
    const TorkMessage bad(QStringLiteral("TM_CAN_FRAME:TS_INFO:nonsense"));
    EXPECT_EQ(bad.data.type(), QVariant::ByteArray);

    // Five bytes are too few for a frame, so the text is empty. The payload is still valid, which
    // is why the second colon is printed.
    TorkMessage shortOne(TM_CAN_FRAME, TS_INFO, QByteArray(5, 'x'));
    EXPECT_EQ(shortOne.text(), QString());
    EXPECT_EQ(shortOne.toString(0), QStringLiteral("TM_CAN_FRAME:TS_INFO:"));
}

TEST(TorkMessage, RegisteringTwiceLeavesTablesAlone)
{
    registerModuleMessageTypes();
    registerBaseMessageTypes();
    EXPECT_EQ(TorkMessage::typeFromName(QStringLiteral("TM_DAQ_DATA")), TM_DAQ_DATA);
    // Names are matched with regard to case.
    EXPECT_EQ(TorkMessage::typeFromName(QStringLiteral("tm_daq_data")), TM_UNDEFINED);
    EXPECT_EQ(TorkMessage::statusFromName(QStringLiteral("TS_CANCEL")), TS_CANCEL);
}

TEST(TorkMessage, QueuedThroughMetaType)
{
    registerTorkMessageMetaType();
    const int typeId = QMetaType::type("TorkMessage");
    ASSERT_NE(typeId, QMetaType::UnknownType);
    TorkMessage m(TM_START, TS_REQUEST, QStringLiteral("go"));
    m.setTarget(QStringLiteral("t"));
    // Copies the message through its registered meta type, as a queued connection does with its
    // arguments. Id, target and payload must survive this.
    void *copy = QMetaType::create(typeId, &m);
    const TorkMessage *back = static_cast<TorkMessage *>(copy);
    EXPECT_EQ(back->id, m.id);
    EXPECT_EQ(back->target(), QStringLiteral("t"));
    EXPECT_EQ(back->data.toString(), QStringLiteral("go"));
    // Memory obtained from QMetaType::create has to go back through destroy with the same type id.
    QMetaType::destroy(typeId, copy);
}
