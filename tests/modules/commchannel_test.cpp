/*
 * Exercises the channel module over a real loopback socket, and in its simulation mode, by sending
 * it messages and watching what it reports back. The usual path is makeRig, then open(), then a
 * wait for status 1 before data is sent, because data outside the connected state gets no answer.
 * Received data comes up as TM_COMM_DATA information, which pieces() collects from the rig's
 * running record of messages. Answers, statuses, info texts and log texts arrive separately, so
 * most checks wait for their own message instead of relying on an earlier one.
 */
#include "modules/commchannelkeys.h"
#include "modules/torkmodcommchannel.h"
#include "support/loopbacktcppeer.h"
#include "support/modulerig.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Rig = ModuleRig<TorkModCommChannel>;

// The keys are full property names with their bracketed hints; later changes use the short key.
// Mode "0" is ASCII.
std::unique_ptr<Rig> makeRig(const QString &channel, const QString &mode = QStringLiteral("0"))
{
    return std::make_unique<Rig>(
        QStringLiteral("TCP01"), QStringLiteral("commchannel"),
        QMap<QString, QString>{{"CommChannel [IP address:TCP Port]", channel}, {"Mode [0:ASCII, 1:Binary]", mode}});
}

// Opens and waits until connected; returns the answer.
TorkMessage open(Rig &rig, int type = TM_COMM_OPEN)
{
    // The answer is matched by request id. It confirms the request only: a blank channel gets
    // TS_ANSWER too, so tests that need a connection also wait for status 1.
    const TorkMessage req = rig.send(type);
    TorkMessage answer;
    EXPECT_TRUE(rig.waitAnswer(req.id, &answer));
    return answer;
}

// Pieces the module sent up as TM_COMM_DATA information.
QList<QVariant> pieces(const Rig &rig)
{
    QList<QVariant> out;
    for (const TorkMessage &m : rig.master.received) {
        // TS_INFO keeps out the answers to sent data, which have the status TS_ANSWER.
        if (m.type == TM_COMM_DATA && m.status == TS_INFO)
            out.append(m.data);
    }
    return out;
}

// The texts are joined because log lines may be spread over several messages.
QString allLogText(const Rig &rig)
{
    return rig.texts(TM_LOGTEXT).join(QString());
}

TEST(CommChannel, AsciiSendsLinesAndCutsReceivedDataAtCarriageReturns)
{
    LoopbackTcpPeer peer;
    auto rig = makeRig(peer.hostAndPort());
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Idle")));
    // The read-only list may come a moment after the info text.
    EXPECT_TRUE(waitUntil([&] {
        return rig->notices().contains(
            QStringLiteral("_ReadOnly=ManualCommand,ManualCommandAnswer,ConnectedStatusSet"));
    }));
    EXPECT_EQ(open(*rig).status, TS_ANSWER);
    ASSERT_TRUE(rig->waitStatus(1));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Connecting %1...").arg(peer.hostAndPort())));
    EXPECT_EQ(rig->lastInfo(), QStringLiteral("Connected"));
    // ManualCommand leaves the read-only list once the channel is connected.
    EXPECT_TRUE(rig->notices().contains(QStringLiteral("_ReadOnly=ManualCommandAnswer,ConnectedStatusSet")));

    const TorkMessage data = rig->send(TM_COMM_DATA, QStringLiteral("abc"));
    TorkMessage answer;
    ASSERT_TRUE(rig->waitAnswer(data.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(answer.data.toString(), QStringLiteral("abc"));
    rig->send(TM_COMM_DATA, QStringLiteral("x\n"));
    rig->send(TM_COMM_DATA, QStringLiteral("y\r"));
    // A carriage return is added only to text without a line end: "abc" becomes "abc\r", while
    // "x\n" and "y\r" go out unchanged.
    ASSERT_TRUE(peer.waitForReceived("abc\rx\ny\r"));

    // Only "a\r" is complete; "b" has to wait in the buffer until its own carriage return arrives.
    peer.send("a\rb");
    ASSERT_TRUE(waitUntil([&] { return pieces(*rig).size() == 1; }));
    EXPECT_EQ(pieces(*rig).first().toString(), QStringLiteral("a\r"));
    // The condition is never true, so this is a plain 50 ms pause that gives a wrongly sent "b"
    // time to show up.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(pieces(*rig).size(), 1);
    peer.send("\r");
    ASSERT_TRUE(waitUntil([&] { return pieces(*rig).size() == 2; }));
    EXPECT_EQ(pieces(*rig).at(1).toString(), QStringLiteral("b\r"));
    EXPECT_EQ(pieces(*rig).at(1).userType(), int(QMetaType::QString));

    // Lines written within 550 ms of each other go up as one log text.
    ASSERT_TRUE(waitUntil([&] { return allLogText(*rig).contains(QStringLiteral("RX: b\r")); }));
    const QString log = allLogText(*rig);
    EXPECT_TRUE(log.contains(QStringLiteral(" TX: abc\r\n")));
    // The log adds its own newline after the text, so "x\n" ends in two.
    EXPECT_TRUE(log.contains(QStringLiteral(" TX: x\n\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" RX: a\r\n")));
    EXPECT_TRUE(
        QRegExp(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} TX: abc\r\n.*")).exactMatch(log));
    // Three sent and two received lines make five entries, so fewer than five texts means that at
    // least two were merged.
    EXPECT_LT(rig->texts(TM_LOGTEXT).size(), 5);

    // Stop: Idle again, the connection closed.
    const TorkMessage stop = rig->send(TM_STOP);
    ASSERT_TRUE(rig->waitAnswer(stop.id));
    ASSERT_TRUE(rig->waitStatus(0));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Closing Connection %1").arg(peer.hostAndPort())));
    EXPECT_TRUE(waitUntil([&] { return peer.openConnections() == 0; }));
}

TEST(CommChannel, OnlyTheExactModeOneIsBinary)
{
    // None of these is exactly "1", not even with a trailing space or a leading zero, so each must
    // behave as ASCII.
    for (const char *mode : {"1 ", "binary", "01", ""}) {
        LoopbackTcpPeer peer;
        auto rig = makeRig(peer.hostAndPort(), QString::fromLatin1(mode));
        open(*rig);
        ASSERT_TRUE(rig->waitStatus(1));
        // "01" tells the modes apart: ASCII sends the two digits and a carriage return, binary
        // would send the single byte 0x01.
        rig->send(TM_COMM_DATA, QStringLiteral("01"));
        EXPECT_TRUE(peer.waitForReceived("01\r")) << mode;
    }
}

TEST(CommChannel, BinaryModeSendsHexDigitsAndPassesBytesUp)
{
    LoopbackTcpPeer peer;
    auto rig = makeRig(peer.hostAndPort(), QStringLiteral("1"));
    // TM_START opens the channel just as TM_COMM_OPEN does.
    open(*rig, TM_START);
    ASSERT_TRUE(rig->waitStatus(1));
    // Separators and the non-hex "zz" are dropped, leaving the bytes 01 ff 0a. No carriage return
    // is added in this mode.
    rig->send(TM_COMM_DATA, QStringLiteral("01 ff,0A zz"));
    // A byte array goes out as it is; the explicit length is needed because the data starts with a
    // zero byte.
    rig->send(TM_COMM_DATA, QByteArray("\x00\x7f", 2));
    ASSERT_TRUE(peer.waitForReceived(QByteArray("\x01\xff\x0a\x00\x7f", 5)));
    EXPECT_EQ(peer.received(), QByteArray("\x01\xff\x0a\x00\x7f", 5));

    // The carriage return in the middle must not cut the data here: all three bytes come up as one
    // piece.
    peer.send(QByteArray("\x10\r\x20", 3));
    ASSERT_TRUE(waitUntil([&] { return !pieces(*rig).isEmpty(); }));
    EXPECT_EQ(pieces(*rig).first().userType(), int(QMetaType::QByteArray));
    EXPECT_EQ(pieces(*rig).first().toByteArray(), QByteArray("\x10\r\x20", 3));
    ASSERT_TRUE(waitUntil([&] { return allLogText(*rig).contains(QStringLiteral("RX: binary 100d20")); }));
    EXPECT_TRUE(allLogText(*rig).contains(QStringLiteral("TX: binary 01ff0a\n")));
    EXPECT_TRUE(allLogText(*rig).contains(QStringLiteral("TX: binary 007f\n")));
}

TEST(CommChannel, ManualCommandIsSentOnceAndTheNextPieceIsItsAnswer)
{
    LoopbackTcpPeer peer;
    auto rig = makeRig(peer.hostAndPort());
    open(*rig);
    ASSERT_TRUE(rig->waitStatus(1));
    // Clears the record so that the exact comparison below shows the command went out only once.
    peer.clearReceived();
    rig->send(TM_SETPROPERTY, QString(CommChannelKeys::ManualCommand) + QStringLiteral("=TS"));
    ASSERT_TRUE(peer.waitForReceived("TS\r"));
    // The property is emptied after sending, which is announced by this notice.
    ASSERT_TRUE(waitUntil([&] { return rig->notices().contains(QStringLiteral("ManualCommand=")); }));
    // Two pieces arrive, but only the first one after the command becomes its answer; "second"
    // must not replace it.
    peer.send("unrelated\rsecond\r");
    ASSERT_TRUE(waitUntil([&] { return pieces(*rig).size() == 2; }));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(peer.received(), QByteArray("TS\r"));
    EXPECT_EQ(rig->notices().filter(QStringLiteral("ManualCommandAnswer=")).last(),
              QStringLiteral("ManualCommandAnswer=unrelated\r"));
    EXPECT_EQ(rig->module->property(CommChannelKeys::ManualCommandAnswer), QStringLiteral("unrelated\r"));
}

TEST(CommChannel, StatusOverrideWhileConnectedInSimulation)
{
    // Leading blanks and letter case do not matter for choosing simulation, yet the info text
    // repeats the channel untrimmed.
    auto rig = makeRig(QStringLiteral("  SIMulated"));
    open(*rig);
    ASSERT_TRUE(rig->waitStatus(1));
    // The info travels apart from the status.
    EXPECT_TRUE(waitUntil([&] { return rig->lastInfo() == QStringLiteral("SIM Connected"); }));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("SIM Connecting   SIMulated...")));

    // The value is read as status, info and an ignored rest. A status of 0, a text without a
    // number or an empty value returns to 1 and "Connected". A number without a comma, such as
    // "7", leaves the info empty after the "SIM " prefix.
    const struct {
        const char *value;
        int status;
        const char *info;
    } rows[] = {
        {"1001,Warm", 1001, "SIM Warm"},
        {"0,word", 1, "SIM Connected"},
        {"2500,Hot,ignored", 2500, "SIM Hot"},
        {"no number", 1, "SIM Connected"},
        {"7", 7, "SIM "},
        {"", 1, "SIM Connected"},
    };
    for (const auto &row : rows) {
        const TorkMessage set = rig->send(
            TM_SETPROPERTY, QString(CommChannelKeys::ConnectedStatusSet) + QLatin1Char('=') + QLatin1String(row.value));
        ASSERT_TRUE(rig->waitAnswer(set.id));
        EXPECT_TRUE(rig->waitStatus(row.status)) << row.value;
        EXPECT_TRUE(waitUntil([&] { return rig->lastInfo() == QLatin1String(row.info); })) << row.value;
    }

    // Data is logged and answered, nothing arrives.
    const TorkMessage data = rig->send(TM_COMM_DATA, QStringLiteral("ping"));
    TorkMessage answer;
    ASSERT_TRUE(rig->waitAnswer(data.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_TRUE(waitUntil([&] { return allLogText(*rig).contains(QStringLiteral("TX: ping\r")); }));
    EXPECT_TRUE(pieces(*rig).isEmpty());
}

TEST(CommChannel, NoChannelGoesBackToIdleAndRefusalToError)
{
    auto rig = makeRig(QStringLiteral("  "));
    const TorkMessage answer = open(*rig);
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("No Comm. Channel")));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Idle")));
    EXPECT_TRUE(rig->waitStatus(0)) << rig->lastStatus();
    // Data outside Connected gets no answer.
    const TorkMessage data = rig->send(TM_COMM_DATA, QStringLiteral("x"));

    QTcpServer s;
    // Listening on port 0 lets the system pick a free port; once it is closed again, a connection
    // to it is refused.
    s.listen(QHostAddress::LocalHost, 0);
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(s.serverPort());
    s.close();
    rig->send(TM_SETPROPERTY, QString(CommChannelKeys::Channel) + QLatin1Char('=') + refused);
    open(*rig);
    ASSERT_TRUE(rig->waitStatus(2000));
    EXPECT_TRUE(waitUntil([&] { return rig->lastInfo() == QStringLiteral("Error connect ") + refused; }));
    // Checked only here, after the later exchanges, so that an answer to the data sent while idle
    // would have had time to arrive.
    EXPECT_EQ(rig->answerOf(data.id), nullptr);

    // A new open from Error makes a fresh attempt.
    LoopbackTcpPeer peer;
    rig->send(TM_SETPROPERTY, QString(CommChannelKeys::Channel) + QLatin1Char('=') + peer.hostAndPort());
    // Drops the earlier messages so that the status list below covers this attempt alone.
    rig->master.received.clear();
    open(*rig);
    ASSERT_TRUE(rig->waitStatus(1));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Connecting %1...").arg(peer.hostAndPort())));
    const QList<int> statuses = [&] {
        QList<int> out;
        for (const TorkMessage &m : rig->master.received)
            if (m.type == TM_STATUS)
                out.append(m.data.toInt());
        return out;
    }();
    // The module goes from Error through connecting (1000) to connected (1), without passing Idle
    // (0) in between.
    EXPECT_EQ(statuses, (QList<int>{1000, 1}));
}

} // namespace
