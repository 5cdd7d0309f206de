// The serial-terminal library binding against stand-in libraries of ours
// opened by the real loader.
#include "modules/torksernovalibrary.h"

#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

QString fakePath(const char *variant)
{
    // FAKE_SNV_ROOT must expand to a string literal, because it is joined to the text behind it at
    // compile time.
    return QStringLiteral(FAKE_SNV_ROOT "/fakesernovafunctions-%1/libSernovaFunctions.so").arg(variant);
}

// The stand-in's test controls (the same loaded copy the binding uses).
struct FakeControls {
    explicit FakeControls(const QString &path)
    {
        // Opening a library that is already loaded gives the same copy again and raises its use
        // count, so results set here are seen by the binding and its calls are counted here.
        handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        // A constructor cannot use ASSERT, so a failed load is noted without stopping; the tests
        // assert one of the pointers before they go on.
        EXPECT_NE(handle, nullptr) << dlerror();
        calls = reinterpret_cast<int (*)()>(dlsym(handle, "fakeSnvCalls"));
        lastArgument = reinterpret_cast<const char *(*)()>(dlsym(handle, "fakeSnvLastArgument"));
        setResult = reinterpret_cast<void (*)(const char *, int)>(dlsym(handle, "fakeSnvSetResult"));
    }
    ~FakeControls()
    {
        // This gives back one use; the library stays loaded as long as the binding holds its own.
        if (handle)
            dlclose(handle);
    }
    void *handle = nullptr;
    int (*calls)() = nullptr;
    const char *(*lastArgument)() = nullptr;
    void (*setResult)(const char *, int) = nullptr;
};

// Every wrapper once; true when each gave its not-loaded answer.
bool allAnswerEmpty(TorkSernovaLibrary &lib)
{
    // Not loaded means false, 0 or empty text. The chain stops at the first other answer, so the
    // wrappers after it in the chain are then not called.
    bool empty = !lib.Initialize() && !lib.Terminate() && lib.GetCommWindowData("A").isEmpty()
        && lib.GetReceiveComments().isEmpty() && lib.GetSernovaTimeStamp(0, -1, false).isEmpty()
        && !lib.SetChannelSettings("COM1", 1, false) && lib.GetChannelSettings(1).isEmpty()
        && lib.GetChannelStatus(1) == 0 && lib.GetHandshakeSignals() == 0 && lib.GetNoOfSendSequences() == 0
        && lib.GetNoOfReceiveSequences() == 0 && lib.WaitForSequence("OK", 1, 10) == 0
        && lib.GetReceiveCounter("OK") == 0 && lib.CalcChecksum("MOD256", "01", "H", -1, -1).isEmpty()
        && lib.ConvertSequenceData("to single", "00", "H", true).isEmpty() && lib.GetEnvironment("PATH").isEmpty()
        && lib.GetSernovaErrorNo() == 0 && lib.GetSernovaErrorDescription().isEmpty();
    lib.Pause(1);
    lib.PumpCommData();
    lib.OpenProject("p");
    lib.StartCommunication();
    lib.StopCommunication();
    lib.StartLogging("b", true, "AHDB", false, false, false);
    lib.StopLogging();
    lib.AddComment("c", false, true);
    lib.ClearCommWindows();
    lib.LoadProgramOptions("o");
    lib.SaveProgramOptions("o");
    lib.SetHandshakeSignals(true, true);
    lib.SendSequence("0", "", "A");
    lib.UploadFile("f", "A");
    lib.PlaybackLogFile("f", "", 0);
    lib.ResetReceiveCounter("");
    return empty;
}

TEST(SernovaLibrary, NothingIsCalledUnlessEveryExportWasFound)
{
    FakeControls incomplete(fakePath("incomplete"));
    ASSERT_NE(incomplete.calls, nullptr);
    TorkSernovaLibrary lib;
    EXPECT_EQ(lib.loadState(), TorkSernovaLibrary::NotLoaded);
    EXPECT_TRUE(allAnswerEmpty(lib));

    // A marker: when the file opens but an export is missing, load() fails without touching error,
    // while a file that cannot be opened replaces it with a message.
    QString error = QStringLiteral("unchanged");
    EXPECT_FALSE(lib.load(fakePath("incomplete"), error));
    EXPECT_EQ(lib.loadState(), TorkSernovaLibrary::LoadFailed);
    EXPECT_EQ(error, QStringLiteral("unchanged"));
    EXPECT_TRUE(allAnswerEmpty(lib));
    // Covers both rounds of wrappers and the failed load: not one call got through, not even to
    // exports that were found.
    EXPECT_EQ(incomplete.calls(), 0);

    // A missing file: the loader's message.
    QTemporaryDir empty;
    EXPECT_FALSE(lib.load(empty.path() + QStringLiteral("/libSernovaFunctions.so"), error));
    EXPECT_EQ(lib.loadState(), TorkSernovaLibrary::LoadFailed);
    EXPECT_TRUE(error.contains(QStringLiteral("libSernovaFunctions.so"))) << error.toStdString();
    // Never by a relative name.
    EXPECT_FALSE(lib.load(QStringLiteral("libSernovaFunctions.so"), error));

    // A later load starts again.
    EXPECT_TRUE(lib.load(fakePath("complete"), error));
    EXPECT_EQ(lib.loadState(), TorkSernovaLibrary::Loaded);
    EXPECT_TRUE(lib.Initialize());
    EXPECT_EQ(lib.GetHandshakeSignals(), 7);
    EXPECT_TRUE(lib.SetChannelSettings("COM1", 1, false));
}

TEST(SernovaLibrary, TextCrossesAsLatin1BothWaysAndWhole)
{
    FakeControls fake(fakePath("complete"));
    ASSERT_NE(fake.setResult, nullptr);
    TorkSernovaLibrary lib;
    QString error;
    ASSERT_TRUE(lib.load(fakePath("complete"), error)) << error.toStdString();

    // One result serves both getters, and its full length must arrive; a smaller fixed buffer
    // would cut it.
    const QByteArray longest(128000, 'x');
    fake.setResult(longest.constData(), longest.size());
    EXPECT_EQ(lib.GetReceiveComments().size(), 128000);
    EXPECT_EQ(lib.GetEnvironment("X"), QString::fromLatin1(longest));

    // One byte for each character in Latin-1; read as UTF-8 these two bytes would be invalid.
    fake.setResult("\xB0\xB5", 2);
    EXPECT_EQ(lib.GetCommWindowData(QStringLiteral("A")), QStringLiteral("°µ"));

    struct Case {
        QString argument;
        QByteArray bytes;
    };
    // The literal for a°b is split because the b would otherwise be read as another digit of the
    // hex escape. The euro sign is not in Latin-1 and becomes a question mark.
    const Case cases[] = {
        {QStringLiteral("µ"), QByteArray("\xB5")},
        {QStringLiteral("a°b"),
         QByteArray("a\xB0"
                    "b")},
        {QStringLiteral("€"), QByteArray("?")},
        {QString(), QByteArray()},
    };
    for (const Case &c : cases) {
        lib.OpenProject(c.argument);
        EXPECT_EQ(QByteArray(fake.lastArgument()), c.bytes) << c.argument.toStdString();
    }
    // The counter has been running through the calls above, so the difference is compared: one
    // wait is one library call, without repeats.
    const int before = fake.calls();
    EXPECT_EQ(lib.WaitForSequence(QStringLiteral("OK"), 1, 10), 5);
    EXPECT_EQ(fake.calls(), before + 1);
}

} // namespace
