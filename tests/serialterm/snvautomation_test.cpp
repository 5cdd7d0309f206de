// The automation library as a client sees it: the factory, the exports, the
// error model, the apartment rule and the look-up of sequences.
#include <QFile>
#include <atomic>

#include "snvautomationtesting.h"

using namespace snvauto;

namespace {

constexpr int32_t kUserError = int32_t(0x8004044Cu);

TEST_F(AutomationTest, FactoryKnowsItsIdentifiersOnly)
{
    struct Case {
        const char *id;
        snv::HRESULT expected;
    };
    const Case cases[] = {
        {"SernovaAutomation.SNV", snv::S_OK},
        {"sernovaautomation.snv", snv::S_OK},
        {"{545EFCF1-16D9-4999-BA53-3E53753C1F1C}", snv::S_OK},
        {"545efcf1-16d9-4999-ba53-3e53753c1f1c", snv::S_OK},
        {"SernovaAutomation.SNV2", snv::CO_E_CLASSSTRING},
        {"Sernova.SNV", snv::CO_E_CLASSSTRING},
        {"{8F47AA37-FA6F-4A50-853B-86476BFF4423}", snv::CO_E_CLASSSTRING},
        {"", snv::CO_E_CLASSSTRING},
        {nullptr, snv::CO_E_CLASSSTRING},
    };
    inApartment([&] {
        for (const Case &c : cases) {
            snv::ISnv *object = reinterpret_cast<snv::ISnv *>(1);
            EXPECT_EQ(factory()(c.id, &object), c.expected) << (c.id ? c.id : "null");
            EXPECT_EQ(object != nullptr, c.expected == snv::S_OK);
            if (object) {
                EXPECT_EQ(object->Release(), 0u);
            }
        }
        EXPECT_EQ(factory()(snv::kSnvProgId, nullptr), snv::E_POINTER);
    });
}

TEST_F(AutomationTest, LibraryExportsTheFactoryAndNothingElse)
{
    void *handle = dlopen((programFolder() + "/libSernovaAutomation.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dlsym(handle, "SnvCreateObject"), nullptr);
    for (const char *name : {"_ZN3snv3SNVC1Ev", "_ZN3snv9SnvEngine7currentEv", "libInit", "SioReset",
                             "_ZN3snv16frmInternalError16staticMetaObjectE"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    dlclose(handle);
}

TEST_F(AutomationTest, ReferenceCountingEndsTheObjectAtZero)
{
    inApartment([] {
        snv::ISnv *o = nullptr;
        ASSERT_EQ(factory()(snv::kSnvProgId, &o), snv::S_OK);
        EXPECT_EQ(o->AddRef(), 2u);
        EXPECT_EQ(o->Release(), 1u);
        EXPECT_EQ(o->Release(), 0u);
    });
}

TEST_F(AutomationTest, ErrorStateDescribesTheLastMemberCall)
{
    inApartment([] {
        Snv o;
        EXPECT_TRUE(o.ok());
        EXPECT_EQ(o->Pause(-1), snv::S_OK);
        EXPECT_EQ(o.errNo(), kUserError);
        EXPECT_EQ(o.errText(), "Pause time -1 is negative");
        // The two properties and the two error members leave the state.
        int16_t n = -1;
        EXPECT_EQ(o->get_NoOfSendSequences(&n), snv::S_OK);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(o->get_NoOfReceiveSequences(&n), snv::S_OK);
        EXPECT_EQ(o.errNo(), kUserError);
        EXPECT_EQ(o.errText(), "Pause time -1 is negative");
        // Any other successful member clears it.
        EXPECT_EQ(o->ClearCommWindows(), snv::S_OK);
        EXPECT_TRUE(o.ok());
        EXPECT_EQ(o->Pause(86000001), snv::S_OK);
        EXPECT_EQ(o.errText(), "Pause time 86000001 exceeds maximum possible value (86000000 milliseconds)");
        EXPECT_EQ(o->SetContentsFilter(2), snv::S_OK);
        EXPECT_TRUE(o.ok());
        // Null result pointers are refused with an error record; the
        // error state stays as it was.
        const std::vector<std::function<snv::HRESULT()>> nullResults = {
            [&] { return o->GetChannelStatus(1, nullptr); },
            [&] { return o->GetSernovaErrorNo(nullptr); },
            [&] { return o->GetSernovaTimeStamp(0, -1, F, nullptr); },
        };
        for (const auto &call : nullResults) {
            snv::SnvErrorRecord record{};
            EXPECT_EQ(o->Pause(-1), snv::S_OK);
            EXPECT_EQ(call(), snv::E_POINTER);
            EXPECT_EQ(o->GetLastErrorRecord(&record), snv::S_OK);
            EXPECT_EQ(record.number, snv::E_POINTER);
            EXPECT_EQ(takeText(record.source), "SernovaAutomation");
            EXPECT_EQ(takeText(record.description), "Invalid pointer");
            EXPECT_EQ(o.errText(), "Pause time -1 is negative");
        }
    });
}

TEST_F(AutomationTest, ObjectsOfOneThreadShareTheErrorState)
{
    inApartment([] {
        Snv a;
        Snv b;
        EXPECT_EQ(a->SetContentsFilter(7), snv::S_OK);
        EXPECT_EQ(b.errNo(), kUserError);
        EXPECT_EQ(b.errText(), "Illegal value for <newContentsFilter>. Valid range is from 0 to 3.");
        EXPECT_EQ(b->ClearCommWindows(), snv::S_OK);
        EXPECT_TRUE(a.ok());
        // The engine too: the filter set through one is seen by the other.
        EXPECT_EQ(a->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        int16_t n = 0;
        EXPECT_EQ(b->get_NoOfSendSequences(&n), snv::S_OK);
        EXPECT_EQ(n, 7);
    });
}

TEST_F(AutomationTest, CallFromAnotherThreadIsRefusedAndChangesNothing)
{
    inApartment([] {
        Snv o;
        EXPECT_EQ(o->Pause(-5), snv::S_OK);
        snv::ISnv *raw = o.get();
        std::thread foreign([raw] {
            EXPECT_EQ(raw->ClearCommWindows(), snv::RPC_E_WRONG_THREAD);
            EXPECT_EQ(raw->Pause(0), snv::RPC_E_WRONG_THREAD);
            int32_t n = 7;
            EXPECT_EQ(raw->GetSernovaErrorNo(&n), snv::RPC_E_WRONG_THREAD);
            EXPECT_EQ(raw->OpenProject(fixturePath("automation.ptp").c_str()), snv::RPC_E_WRONG_THREAD);
            snv::SnvErrorRecord record;
            EXPECT_EQ(raw->GetLastErrorRecord(&record), snv::S_OK);
            EXPECT_EQ(record.number, snv::RPC_E_WRONG_THREAD);
            EXPECT_EQ(takeText(record.source), "SernovaAutomation");
            EXPECT_FALSE(takeText(record.description).empty());
            // Counting works from anywhere.
            EXPECT_EQ(raw->AddRef(), 2u);
            EXPECT_EQ(raw->Release(), 1u);
        });
        foreign.join();
        EXPECT_EQ(o.errNo(), kUserError);
        EXPECT_EQ(o.errText(), "Pause time -5 is negative");
        int16_t n = -1;
        EXPECT_EQ(o->get_NoOfSendSequences(&n), snv::S_OK);
        EXPECT_EQ(n, 0);
        // The record of the object's own thread saw none of it.
        snv::SnvErrorRecord record;
        EXPECT_EQ(o->GetLastErrorRecord(&record), snv::S_OK);
        EXPECT_EQ(record.number, 0);
    });
}

TEST_F(AutomationTest, LastReleaseOnAnotherThreadEndsTheObjectOnItsOwn)
{
    PtyPair &pty = link("COM5");
    inApartment([&] {
        Snv keeper;
        snv::ISnv *o = nullptr;
        ASSERT_EQ(factory()(snv::kSnvProgId, &o), snv::S_OK);
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        ASSERT_EQ(o->StartCommunication(), snv::S_OK);
        ASSERT_TRUE(keeper.ok()) << keeper.errText();
        std::thread foreign([o] { EXPECT_EQ(o->Release(), 0u); });
        foreign.join();
        // Still running: the object is ended by its own thread, at the next
        // call there, which stops the communication as a release does.
        int16_t status = -1;
        EXPECT_EQ(keeper->GetChannelStatus(1, &status), snv::S_OK);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(keeper->SendSequence("ACK", "", "A"), snv::S_OK);
        EXPECT_EQ(keeper.peerReceive(pty, 3), "ACK");
    });
}

TEST_F(AutomationTest, CoreLibraryOfAnotherVersionIsReportedBeforeTheFirstCall)
{
    // A program folder of its own: the library beside a stand-in core
    // library that reports version 2.2.0.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString dir = folder.path();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(programFolder() + "/libSernovaAutomation.so"),
                            dir + "/libSernovaAutomation.so"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(FAKE_SVCORE_ROOT "/fakesvcorefn-complete/libSvCoreFn.so"), dir + "/libSvCoreFn.so"));
    void *fake = dlopen((dir + "/libSvCoreFn.so").toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr) << dlerror();
    auto setVersion = reinterpret_cast<void (*)(int)>(dlsym(fake, "fakeSvCoreSetVersion"));
    ASSERT_NE(setVersion, nullptr);
    setVersion(0x20200);
    const snv::SnvCreateObjectFunction create = factoryIn(dir.toStdString());
    ASSERT_NE(create, nullptr);
    inApartment([&] {
        Snv o(create);
        EXPECT_EQ(o.errNo(), int32_t(0x8004044Eu));
        const std::string text = o.errText();
        const std::string sentence = " Please make sure your main application .exe folder or your working directory "
                                     "contains a copy of the correct DLL helper file version.";
        ASSERT_GT(text.size(), sentence.size());
        EXPECT_EQ(text.substr(text.size() - sentence.size()), sentence);
        EXPECT_NE(text.find("V2.2.0"), std::string::npos) << text;
        // A second object of the thread is told the same.
        Snv second(create);
        EXPECT_EQ(second.errNo(), int32_t(0x8004044Eu));
        EXPECT_EQ(o->ClearCommWindows(), snv::S_OK);
        EXPECT_TRUE(o.ok());
        // A pause ends also without the core library's clock.
        EXPECT_EQ(o->Pause(30), snv::S_OK);
        EXPECT_TRUE(o.ok());
        // Without a core library communication does not start; the member
        // says so through the error state.
        EXPECT_EQ(o->StartCommunication(), snv::S_OK);
        EXPECT_EQ(o.errNo(), kUserError);
    });
}

TEST_F(AutomationTest, SequencesAreFoundByNameBeforeIndex)
{
    PtyPair &pty = link("COM5");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        struct Case {
            const char *argument;
            const char *sent; // empty: none found
        };
        const Case cases[] = {
            {"2", "N2"}, // the sequence named "2", not index 2
            {" ACK ", "ACK"}, // trimmed
            {"ack", "ACK"}, // without letter case
            {"ALPHA", "a"}, // "Alpha" (1) and " alpha " (3): the lowest index
            {"6", "ABC"}, // no name "6": index 6
            {"02", ""}, // not exactly the number
            {"7", ""}, // past the end
            {"-1", ""},       {"Beta", ""},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(o->SendSequence(c.argument, "", "A"), snv::S_OK);
            if (*c.sent) {
                EXPECT_TRUE(o.ok()) << c.argument << ": " << o.errText();
                EXPECT_EQ(o.peerReceive(pty, strlen(c.sent)), c.sent) << c.argument;
            } else {
                EXPECT_EQ(o.errText(), std::string("Undefined Send Sequence \"") + c.argument + "\"");
            }
        }
        // The receive list the same way: "2" is the sequence named "2".
        EXPECT_EQ(o->SimulateReceiveData(1, 2020, 1, 1, 0, 0, 0, 0, "Z", "A"), snv::S_OK);
        EXPECT_TRUE(o.pumpUntil([&] { return o.counter("2") == 1; }));
        EXPECT_EQ(o.counter("ok"), 0);
        EXPECT_EQ(o.counter("02"), 0);
        EXPECT_EQ(o.errText(), "Undefined Receive Sequence \"02\"");
    });
}

} // namespace

namespace {

TEST_F(AutomationTest, ObjectOutlivingItsThreadIsReleasedSafely)
{
    PtyPair &pty = link("COM5");
    snv::ISnv *o = nullptr;
    inApartment([&] {
        ASSERT_EQ(factory()(snv::kSnvProgId, &o), snv::S_OK);
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        ASSERT_EQ(o->StartCommunication(), snv::S_OK);
    });
    ASSERT_NE(o, nullptr);
    // The thread and its engine are gone (the port is closed again); the
    // object only answers that it belongs elsewhere, and its last release
    // ends it without touching an engine.
    EXPECT_EQ(o->ClearCommWindows(), snv::RPC_E_WRONG_THREAD);
    EXPECT_EQ(o->Release(), 0u);
    inApartment([&] {
        Snv again;
        ASSERT_EQ(again->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        EXPECT_EQ(again->SendSequence("ACK", "", "A"), snv::S_OK);
        EXPECT_TRUE(again.ok()) << again.errText();
        EXPECT_EQ(again.peerReceive(pty, 3), "ACK");
    });
}

} // namespace
