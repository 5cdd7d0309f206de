/*
 * Runs the joystick module against plain files that stand in for the device nodes. Each test
 * points TORKWIN_JOYSTICK_DIR at a temporary folder, appends 8-byte event records to js0 or js1
 * there, starts the module through a rig and waits for its notices, status and info texts.
 * Creating such a file acts as plugging in, removing it as unplugging. The folder has to be set
 * before the module is started.
 */
#include "modules/joystickkeys.h"
#include "modules/joystickreader.h"
#include "modules/torkmodjoystick.h"
#include "support/modulerig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using Rig = ModuleRig<TorkModJoystick>;

// Builds one record in the layout of the Linux joystick interface: four bytes of time, left at
// zero, then the value in the machine's own byte order, the type and the number.
QByteArray event(int16_t value, uint8_t type, uint8_t number)
{
    char bytes[8] = {};
    std::memcpy(bytes + 4, &value, 2);
    bytes[6] = static_cast<char>(type);
    bytes[7] = static_cast<char>(number);
    return QByteArray(bytes, 8);
}
QByteArray axis(uint8_t number, int16_t value, bool init = false)
{
    // 0x02 marks an axis event, and 0x80 is added for the initial state a device reports on
    // opening, which gives 0x82.
    return event(value, init ? 0x82 : 0x02, number);
}
QByteArray button(uint8_t number, bool pressed, bool init = false)
{
    // 0x01 marks a button event, or 0x81 with the initial-state bit.
    return event(pressed ? 1 : 0, init ? 0x81 : 0x01, number);
}

class JoystickTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        devices = dir.filePath(QStringLiteral("input"));
        // The folder exists but is empty, which the module reports as not plugged in; a folder
        // that does not exist gives another error.
        QDir().mkpath(devices);
        qputenv("TORKWIN_JOYSTICK_DIR", QFile::encodeName(devices));
    }
    // The variable belongs to the whole process and would otherwise carry over into later tests.
    void TearDown() override { qunsetenv("TORKWIN_JOYSTICK_DIR"); }

    // Append mode creates the file if needed, so the same helper plugs a device in, adds events to
    // it and plugs it in again after a removal.
    void appendTo(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(devices).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    }

    std::unique_ptr<Rig> makeRig(const QString &id = QStringLiteral("1"), const QString &interval = QStringLiteral("0"))
    {
        // The bracketed hints are part of the property names used as keys here.
        return std::make_unique<Rig>(
            QStringLiteral("Joystick"), QStringLiteral("joystick"),
            QMap<QString, QString>{{QString(JoystickKeys::JoystickId) + QLatin1String(" [1|2]"), id},
                                   {QString(JoystickKeys::UpdateInterval) + QLatin1String(" [msec]"), interval}});
    }

    // The last notice of each value property, as "x,y,z,b1,b2".
    static QString values(const Rig &rig)
    {
        QString out;
        using namespace JoystickKeys;
        for (const QLatin1String key : {XPos, YPos, ZPos, Button1Pressed, Button2Pressed}) {
            // The anchor and the equals sign keep out notices that merely mention the key, such as
            // the _ReadOnly list. Of "xpos=1" and "xpos=5" the last counts, so the part is "5";
            // without a notice it is empty.
            const QStringList n = rig.notices().filter(QRegExp(QStringLiteral("^%1=").arg(key)));
            out += (out.isEmpty() ? QString() : QStringLiteral(","))
                + (n.isEmpty() ? QString() : n.last().section('=', 1));
        }
        return out;
    }

    QTemporaryDir dir;
    QString devices;
};

TEST_F(JoystickTest, AxisValuesMapToTheUnsignedScale)
{
    // Adding 32767 explains the middle and the lower end, but would turn 32767 into 65534, while
    // the full 65535 is expected. For -32768 the sum would be -1, so it is held at 0.
    EXPECT_EQ(TorkJoystickReader::axisToPosition(0), 32767u);
    EXPECT_EQ(TorkJoystickReader::axisToPosition(-32767), 0u);
    EXPECT_EQ(TorkJoystickReader::axisToPosition(-32768), 0u);
    EXPECT_EQ(TorkJoystickReader::axisToPosition(32767), 65535u);
}

TEST_F(JoystickTest, IdleAtRestUntilStartedAndStopWhileIdleIsNotAnswered)
{
    auto rig = makeRig();
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Idle")));
    EXPECT_EQ(values(*rig), QStringLiteral("32767,32767,32767,0,0"));
    EXPECT_TRUE(rig->notices().contains(QStringLiteral("_ReadOnly=xpos,ypos,zpos,Button1Pressed,Button2Pressed")));
    const TorkMessage stop = rig->send(TM_STOP);
    // The probe is sent after the stop, so its answer shows that the module has got past the stop
    // message.
    const TorkMessage probe = rig->send(TM_STATUS);
    TorkMessage status;
    ASSERT_TRUE(rig->waitAnswer(probe.id, &status));
    EXPECT_EQ(status.data.toInt(), 0);
    // A condition that is never true makes this a plain pause, giving a late answer time to
    // arrive.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(rig->answerOf(stop.id), nullptr);
}

TEST_F(JoystickTest, ReadsEventsUnplugAndReplug)
{
    // These records are in the file before the start. The axes -32767, 32767 and 0 become 0, 65535
    // and 32767, and the buttons 1 and 0.
    appendTo(QStringLiteral("js0"),
             axis(0, -32767, true) + axis(1, 32767, true) + axis(2, 0, true) + button(0, true, true)
                 + button(1, false, true));
    auto rig = makeRig();
    const TorkMessage start = rig->send(TM_COMM_OPEN);
    ASSERT_TRUE(rig->waitAnswer(start.id));
    ASSERT_TRUE(waitUntil([&] { return values(*rig) == QLatin1String("0,65535,32767,1,0"); }));
    EXPECT_EQ(rig->lastStatus(), 1);
    // While reading, JoystickID joins the read-only properties.
    EXPECT_TRUE(
        rig->notices().contains(QStringLiteral("_ReadOnly=xpos,ypos,zpos,Button1Pressed,Button2Pressed,JoystickID")));

    // No record for the second axis is added, so its 65535 has to stay while the others change.
    appendTo(QStringLiteral("js0"), button(0, false) + button(1, true) + axis(0, 0));
    ASSERT_TRUE(waitUntil([&] { return values(*rig) == QLatin1String("32767,65535,32767,0,1"); }));

    // Unplugged: one error report and the resting values.
    ASSERT_TRUE(QFile::remove(QDir(devices).filePath(QStringLiteral("js0"))));
    ASSERT_TRUE(rig->waitStatus(2000));
    EXPECT_TRUE(waitUntil([&] { return rig->lastInfo() == QStringLiteral("Error: Not plugged in"); }));
    // The resting values travel apart from the info.
    EXPECT_TRUE(waitUntil([&] { return values(*rig) == QLatin1String("32767,32767,32767,0,0"); }))
        << values(*rig).toStdString();
    // The pause leaves room for further attempts on the missing device; the error may still be
    // reported only once.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(rig->infos().count(QStringLiteral("Error: Not plugged in")), 1);

    // The file is created anew, and the module has to find it without another start.
    appendTo(QStringLiteral("js0"), axis(0, 32767, true));
    ASSERT_TRUE(rig->waitStatus(1));
    EXPECT_TRUE(waitUntil([&] { return rig->lastInfo() == QStringLiteral("Running"); }));
    ASSERT_TRUE(waitUntil([&] { return values(*rig).startsWith(QLatin1String("65535,")); }));

    // A second start goes on reading; a stop rests the values.
    const TorkMessage again = rig->send(TM_START);
    ASSERT_TRUE(rig->waitAnswer(again.id));
    const TorkMessage stop = rig->send(TM_STOP);
    ASSERT_TRUE(rig->waitAnswer(stop.id));
    ASSERT_TRUE(rig->waitStatus(0));
    EXPECT_EQ(values(*rig), QStringLiteral("32767,32767,32767,0,0"));
}

TEST_F(JoystickTest, JoystickNumberChoosesTheDevice)
{
    appendTo(QStringLiteral("js0"), axis(0, -32767, true));
    appendTo(QStringLiteral("js1"), axis(0, 32767, true));
    const struct {
        const char *id;
        const char *x;
    } rows[] = {{"2", "65535"}, {"1", "0"}, {"3", "0"}, {"", "0"}};
    // Number 2 picks js1, whose 32767 reads as 65535. Number 1 picks js0, and so do 3 and the
    // empty text, where -32767 reads as 0.
    for (const auto &row : rows) {
        auto rig = makeRig(QString::fromLatin1(row.id));
        rig->send(TM_START);
        EXPECT_TRUE(waitUntil([&] { return values(*rig).startsWith(QLatin1String(row.x) + QLatin1Char(',')); }))
            << row.id;
    }
}

TEST_F(JoystickTest, ErrorTextsByCause)
{
    const struct {
        const char *setup;
        const char *info;
    } rows[] = {
        {"nofolder", "Error: No driver"},
        {"missing", "Error: Not plugged in"},
        {"directory", "Error: Unexpected error"},
    };
    for (const auto &row : rows) {
        const QString setup = QLatin1String(row.setup);
        if (setup == QLatin1String("nofolder"))
            qputenv("TORKWIN_JOYSTICK_DIR", QFile::encodeName(dir.filePath(QStringLiteral("none"))));
        else
            qputenv("TORKWIN_JOYSTICK_DIR", QFile::encodeName(devices));
        // A directory named js0 exists but gives no events. It stays in the folder afterwards, so
        // this row has to come after "missing", which needs the folder empty.
        if (setup == QLatin1String("directory"))
            QDir().mkpath(QDir(devices).filePath(QStringLiteral("js0")));
        auto rig = makeRig();
        rig->send(TM_START);
        ASSERT_TRUE(rig->waitStatus(2000)) << row.setup;
        // Status and info text travel as separate notices.
        EXPECT_TRUE(waitUntil([&] { return rig->lastInfo() == QLatin1String(row.info); }, 10000))
            << row.setup << ": " << rig->lastInfo().toStdString();
    }
}

TEST_F(JoystickTest, FirstReadingAfterOneInterval)
{
    appendTo(QStringLiteral("js0"), axis(0, -32767, true));
    auto rig = makeRig(QStringLiteral("1"), QStringLiteral("300"));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Idle")));
    QElapsedTimer t;
    const TorkMessage start = rig->send(TM_START);
    // The clock starts just after the send, so the measured time can fall a little short of the
    // 300 ms interval; hence the limit of 290.
    t.start();
    ASSERT_TRUE(waitUntil([&] { return values(*rig).startsWith(QLatin1String("0,")); }));
    EXPECT_GE(t.elapsed(), 290);
    (void)start;
}

} // namespace
