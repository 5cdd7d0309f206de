// Frame codecs: CANopen service names by identifier, and script codecs
// loaded from real files in the test's current folder.
#include "can/codec/torkframedecodercanopen.h"
#include "can/codec/torkframedecoderscript.h"
#include "can/frame/canframe.h"
#include "project/files/filehelpers.h"

#include <QDir>

#include <gtest/gtest.h>

#include "support/testenv.h"

namespace {

// The text is identifier, length and data, as in "181h,2,37 02"; a leading "ext " or "R " marks an
// extended or a remote frame.
QByteArray frameBytes(const QString &line)
{
    QByteArray bytes;
    canFrameFromText(line, bytes);
    return bytes;
}

// The file goes to the current folder, so a test can configure a codec with the bare name or with
// the full path returned here.
QString writeScript(const QString &name, const QString &text)
{
    const QString path = QDir::current().filePath(name);
    EXPECT_TRUE(writeTextFile(path, text));
    return path;
}

} // namespace

TEST(FrameCodecCanopen, NamesTheServiceInFrontOfTheData)
{
    // The number after a service name is the identifier less the service's base: 85h - 80h gives
    // EMCY 5, and 2ffh - 280h gives TPDO2 127. Identifier 700h plus node is split by its data: 00
    // reads as Boot-up, 05 as Heartbeat. 600h would mean node 0 and an extended 185h is no CANopen
    // service, so both show bare data. Without data the colon goes too, as in "SYNC".
    const struct {
        const char *line;
        const char *text;
    } cases[] = {
        {"0h,2,01 05", "NMT: 01 05"},
        {"80h,0,", "SYNC"},
        {"85h,8,10 81 00 00 00 00 00 00", "EMCY 5: 10 81 00 00 00 00 00 00"},
        {"100h,6,00 00 00 00 00 00", "TIME: 00 00 00 00 00 00"},
        {"181h,2,37 02", "TPDO1 1: 37 02"},
        {"201h,2,0f 00", "RPDO1 1: 0f 00"},
        {"2ffh,1,00", "TPDO2 127: 00"},
        {"305h,1,00", "RPDO2 5: 00"},
        {"385h,1,00", "TPDO3 5: 00"},
        {"405h,1,00", "RPDO3 5: 00"},
        {"485h,1,00", "TPDO4 5: 00"},
        {"505h,1,00", "RPDO4 5: 00"},
        {"585h,8,43 00 10 00 92 01 02 00", "SDO response 5: 43 00 10 00 92 01 02 00"},
        {"605h,8,40 00 10 00 00 00 00 00", "SDO request 5: 40 00 10 00 00 00 00 00"},
        {"705h,1,00", "Boot-up 5: 00"},
        {"705h,1,05", "Heartbeat 5: 05"},
        {"7e4h,8,44 00 00 00 00 00 00 00", "LSS response: 44 00 00 00 00 00 00 00"},
        {"7e5h,8,04 01 00 00 00 00 00 00", "LSS request: 04 01 00 00 00 00 00 00"},
        {"600h,1,00", "00"},
        {"ext 185h,1,00", "00"},
        {"R 181h,0,", "TPDO1 1"},
    };
    TorkFrameDecoderCanopen codec;
    for (const auto &c : cases)
        EXPECT_EQ(codec.decode(frameBytes(QString::fromLatin1(c.line))).toString(), QString::fromLatin1(c.text))
            << c.line;
    // Not a frame record: a text all the same, without data.
    EXPECT_EQ(codec.decode(QByteArray(18, 0)).toString(), QString());
    // An invalid value would also turn into an empty text, so the comparison above cannot tell the
    // two apart; this check can.
    EXPECT_TRUE(codec.decode(QByteArray(18, 0)).canConvert<QString>());
    // This codec has no encoding of its own: the value comes back unchanged, and the configuration
    // text is accepted and kept as it is.
    EXPECT_EQ(codec.encode(QStringLiteral("x")), QVariant(QStringLiteral("x")));
    EXPECT_TRUE(codec.setConfig(QStringLiteral("anything")));
    EXPECT_EQ(codec.config(), QStringLiteral("anything"));
}

TEST(FrameCodecScript, DecodeGetsSignedBytesAndEncodeIsOptional)
{
    writeScript(QStringLiteral("len.js"), QStringLiteral("function decode(b) { return b.length; }\n"));
    TorkFrameDecoderScript codec;
    // Blanks around the file name are ignored when the script is looked up, yet config() returns
    // the text exactly as it was given.
    ASSERT_TRUE(codec.setConfig(QStringLiteral(" len.js ")));
    EXPECT_EQ(codec.config(), QStringLiteral(" len.js "));
    // The script gets the whole 19-byte frame record and not just its data, so a frame with one
    // data byte still has length 19.
    EXPECT_EQ(codec.decode(frameBytes(QStringLiteral("181h,1,ff"))).toInt(), 19);
    // Without encode the script still loads; encode gives nothing.
    EXPECT_FALSE(codec.encode(QStringLiteral("abc")).isValid());

    // The typeof test lets one script show how its argument arrived: as an array of numbers, which
    // it joins with blanks, or as a string, which it marks with "text:".
    const QString path = writeScript(QStringLiteral("bytes.js"),
                                     QStringLiteral("function decode(b) {\n"
                                                    "  if (typeof b == 'string') return 'text:' + b;\n"
                                                    "  return b.join(' ');\n"
                                                    "}\n"
                                                    "function encode(t) { return t.toUpperCase(); }\n"
                                                    "function fails() {}\n"));
    TorkFrameDecoderScript bytes;
    ASSERT_TRUE(bytes.setConfig(path));
    // Bytes reach the script as signed numbers: ff becomes -1 and 80 becomes -128, while 7f stays
    // 127.
    EXPECT_EQ(bytes.decode(QByteArray::fromHex("ff7f8000")).toString(), QStringLiteral("-1 127 -128 0"));
    // Texts and numbers convert to byte arrays: their text's bytes.
    EXPECT_EQ(bytes.decode(QStringLiteral("AB")).toString(), QStringLiteral("65 66"));
    // The number is converted through its text "12", whose characters have the codes 49 and 50.
    EXPECT_EQ(bytes.decode(12).toString(), QStringLiteral("49 50"));
    // A value that does not (a list of one text): its text as a string.
    EXPECT_EQ(bytes.decode(QVariant(QStringList{QStringLiteral("x")})).toString(), QStringLiteral("text:x"));
    EXPECT_EQ(bytes.encode(QStringLiteral("abc")).toString(), QStringLiteral("ABC"));
}

TEST(FrameCodecScript, RefusedConfigurationsAndScriptErrors)
{
    // Three kinds of bad script: one that loads but has no decode, one that does not parse because
    // its brace is left open, and one that loads well and fails when its functions are called.
    writeScript(QStringLiteral("nodecode.js"), QStringLiteral("function other() { return 1; }\n"));
    writeScript(QStringLiteral("broken.js"), QStringLiteral("function decode(b) { return 1;\n"));
    writeScript(QStringLiteral("throws.js"),
                QStringLiteral("function decode(b) { throw new Error('no'); }\n"
                               "function encode(t) { return undefinedName; }\n"));
    // A folder with a script's name exists on disk but cannot be read as a file, so it must be
    // refused like a missing one.
    QDir::current().mkdir(QStringLiteral("folder.js"));
    for (const char *config : {"", "   ", "missing.js", "nodecode.js", "broken.js", "folder.js"}) {
        // A fresh codec for each text keeps one refusal from hiding behind another. After a
        // refusal, decode must give an invalid value instead of running something.
        TorkFrameDecoderScript codec;
        EXPECT_FALSE(codec.setConfig(QString::fromLatin1(config))) << config;
        EXPECT_FALSE(codec.decode(frameBytes(QStringLiteral("181h,0,"))).isValid()) << config;
    }
    TorkFrameDecoderScript codec;
    // Loading succeeds because a thrown error and an unknown name show up when the function runs,
    // not when the script is read.
    ASSERT_TRUE(codec.setConfig(QStringLiteral("throws.js")));
    // Errors inside the script give an invalid value, every time.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(codec.decode(frameBytes(QStringLiteral("181h,0,"))).isValid());
        EXPECT_FALSE(codec.encode(QStringLiteral("x")).isValid());
    }
}
