#pragma once
// Shared by the communication engine's tests: an engine on the test's
// thread with the shipped core library bound from the program folder, an
// isolated per-user store and port folder, a pinned locale, a clock the test
// sets, records injected into the real receive queue, sequences added to the
// lists, and pumping until something holds.
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "serialterm/engine/snvengine.h"
#include "snvchanneltesting.h"
#include "snvtesthost.h"
#include "support/ptypair.h"

namespace snvtest {

// A clock whose time the test sets; the engine reads it as the core
// library's clock.
struct FakeClock {
    SioSystemTime now{2015, 3, 4, 26, 12, 0, 0, 0};

    void set(int hour, int minute, int second, int ms)
    {
        now.hour = uint16_t(hour);
        now.minute = uint16_t(minute);
        now.second = uint16_t(second);
        now.milliseconds = uint16_t(ms);
    }
    void advance(int ms)
    {
        int64_t t = ((int64_t(now.hour) * 60 + now.minute) * 60 + now.second) * 1000 + now.milliseconds + ms;
        now.milliseconds = uint16_t(t % 1000);
        t /= 1000;
        now.second = uint16_t(t % 60);
        t /= 60;
        now.minute = uint16_t(t % 60);
        now.hour = uint16_t(t / 60 % 24);
    }
    snv::EngineClock::Source source()
    {
        return [this](SioSystemTime &t) {
            t = now;
            return true;
        };
    }
};

// Values of the text's bytes.
inline std::vector<int> bytesOf(const std::string &text)
{
    std::vector<int> out;
    for (char c : text)
        out.push_back(uint8_t(c));
    return out;
}

inline snv::ClSequence sequenceOf(const std::vector<int> &values)
{
    snv::ClSequence s;
    for (int v : values)
        s.appendCharacter(v);
    return s;
}

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_store.isValid() && m_ports.isValid());
        const char *config = getenv("XDG_CONFIG_HOME");
        m_oldConfig = config ? config : "";
        setenv("XDG_CONFIG_HOME", m_store.path().toLocal8Bit().constData(), 1);
        setenv("TORKWIN_SERIAL_DIR", m_ports.path().toLocal8Bit().constData(), 1);
        std::setlocale(LC_TIME, "C");
        snv::setCoreLibraryFolder(programFolder());
        // Plain stamps unless a test wants more.
        rebind(programFolder());
    }

    void TearDown() override
    {
        engine.reset();
        snv::setCoreLibraryFolder(std::string());
        unsetenv("TORKWIN_SERIAL_DIR");
        setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
    }

    snv::MdCommunication &comm() { return engine->comm; }
    snv::ProgramSettings &options() { return engine->options; }

    // Main channels from names, as a project gives them.
    void setChannels(int mode, const std::string &a, const std::string &b = "COM2")
    {
        snv::ProgramSettings &o = options();
        o.CommType = mode;
        o.CommChannelA = a;
        o.CommChannelB = b;
        o.applyCommunicationSettings();
    }

    // A new engine bound from another folder (a stand-in, or a copy of the
    // core library with a vendor library beside it).
    void rebind(const std::string &folder)
    {
        engine.reset();
        snv::setCoreLibraryFolder(folder);
        engine = std::make_unique<snv::SnvEngine>();
        engine->initLibrary();
        ASSERT_TRUE(engine->core.coreLibraryOk()) << engine->core.coreLibraryErrorText();
        engine->options.StampDate = false;
        engine->options.CommDisplayModeEnabled = {true, true, true, true};
    }

    // Pumps the engine until the pty's master has count bytes.
    std::string pumpRead(PtyPair &pty, size_t count, int timeoutMs = 10000)
    {
        std::string got;
        pumpUntil(
            [&] {
                got += pty.drain(0);
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }

    // The engine's clock from now on is the test's.
    void useFakeClock() { engine->clock.setSource(clock.source()); }

    PtyPair &link(const std::string &name)
    {
        m_ptys.push_back(std::make_unique<PtyPair>());
        EXPECT_TRUE(m_ptys.back()->linkAs(m_ports.path().toStdString(), name));
        return *m_ptys.back();
    }

    int addSend(const std::string &name, const std::vector<int> &values)
    {
        snv::modSequenceManagement &l = engine->lists;
        const int i = l.sendCount();
        l.sendSeq_ensureIndex(i);
        l.sendEntry(i).name = name;
        l.sendEntry(i).sequence = sequenceOf(values);
        return i;
    }

    snv::ReceiveSequenceRecord &addReceive(const std::string &name, const std::vector<int> &values,
                                           const std::string &comment = std::string(), int answer = -1)
    {
        snv::modSequenceManagement &l = engine->lists;
        const int i = l.receiveCount();
        l.receiveSeq_ensureIndex(i);
        snv::ReceiveSequenceRecord &r = l.receiveEntry(i);
        r.name = name;
        r.sequence = sequenceOf(values);
        r.comment = comment;
        r.answer = int16_t(answer);
        return r;
    }

    // A record in the real receive queue, as a channel's worker writes it.
    void inject(int queueId, const std::vector<int> &data, int hour = 12, int minute = 0, int second = 0, int ms = 0,
                int flags = 0)
    {
        std::vector<int16_t> words = {
            2015, 3, 26, int16_t(hour), int16_t(minute), int16_t(second), int16_t(ms), int16_t(flags)};
        for (int v : data)
            words.push_back(int16_t(v));
        words.push_back(-1);
        ASSERT_GT(engine->core.fn().libRXQueueWriteWordsAndTime(words.data(), int(data.size()), queueId), 0);
    }
    // What the window of a representation collected since the last call.
    std::string window(int representation) { return comm().takeCommWindowText(representation); }

    bool pumpUntil(const std::function<bool()> &pred, int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            engine->pumpEngine(true);
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
        }
    }

    std::unique_ptr<snv::SnvEngine> engine;
    FakeClock clock;
    RecordingSnvHost host;
    snv::ScopedSnvHost scope{&host};

private:
    QTemporaryDir m_store;
    QTemporaryDir m_ports;
    std::string m_oldConfig;
    std::vector<std::unique_ptr<PtyPair>> m_ptys;
};

} // namespace snvtest
