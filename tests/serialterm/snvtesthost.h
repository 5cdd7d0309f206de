/*
 * Replaces what the engine would do to the desktop with plain data a test can compare. SnvHostTest
 * installs a fresh host around each test; engine code then calls the overrides, and the test reads
 * the public members. raisesInternalError compares a thrown SnvError with the report the same host
 * received, so the host passed in must be the installed one. makeSequence and contentOf convert
 * between plain integers and sequences.
 */
#pragma once
// A host for the automation engine that records what it would show (and
// one with a per-user store), and a check that a call ends in a given internal error.
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "serialterm/engine/clsequence.h"
#include "serialterm/engine/snverror.h"
#include "serialterm/engine/snvhost.h"
#include "serialterm/engine/snvusersettings.h"

class RecordingSnvHost : public snv::SnvHost
{
public:
    struct Box {
        std::string text;
        std::string title;
        Icon icon;
    };

    void messageBox(const std::string &text, const std::string &title, Icon icon) override
    {
        boxes.push_back({text, title, icon});
    }
    void internalErrorReport(const std::string &details) override { reports.push_back(details); }
    void clearClipboard() override { clipboard.clear(); }
    void setClipboardText(const std::string &text) override { clipboard = text; }
    void shellOpen(const std::string &target) override { opened.push_back(target); }

    std::vector<Box> boxes;
    std::vector<std::string> reports;
    // Holds the latest text only, so clearing and setting an empty text look the same here.
    std::string clipboard;
    std::vector<std::string> opened;
};

// A recording host whose per-user store lives in a folder of the test's own.
class StoreSnvHost : public RecordingSnvHost
{
public:
    explicit StoreSnvHost(const std::string &folder) : store(folder) {}
    std::string readSetting(const std::string &a, const std::string &s, const std::string &k,
                            const std::string &d) override
    {
        return store.read(a, s, k, d);
    }
    void saveSetting(const std::string &a, const std::string &s, const std::string &k, const std::string &v) override
    {
        store.save(a, s, k, v);
    }
    // Public, so a test can read or prepare settings without going through the engine.
    snv::SnvUserSettings store;
};

// Installs a recording host for each test.
class SnvHostTest : public ::testing::Test
{
protected:
    // Must stay declared before scope, which takes its address: members are destroyed in reverse,
    // so the scope ends while the host still exists.
    RecordingSnvHost host;
    snv::ScopedSnvHost scope{&host};
};

// Runs fn and expects the internal error number/message of module.
template <typename Fn>
::testing::AssertionResult raisesInternalError(RecordingSnvHost &host, Fn fn, int number, const std::string &message,
                                               const std::string &module)
{
    // Leaves only what fn reports for the count below.
    host.reports.clear();
    try {
        fn();
    } catch (const snv::SnvError &e) {
        // The exception carries exactly this text; the host's report adds CR LF and the message.
        const std::string report =
            "SernovaAutomation V2.1.3\r\nInternal error " + std::to_string(number) + " in module " + module;
        if (e.number() != snv::kErrInternal)
            return ::testing::AssertionFailure() << "error number " << std::hex << e.number();
        if (e.source() != "Sernova." + module)
            return ::testing::AssertionFailure() << "source " << e.source();
        if (e.description() != report)
            return ::testing::AssertionFailure() << "description " << e.description();
        // Exactly one report is accepted, so a duplicate fails as well.
        if (host.reports.size() != 1 || host.reports[0] != report + "\r\n" + message)
            return ::testing::AssertionFailure()
                << "report " << (host.reports.empty() ? std::string("none") : host.reports.back());
        return ::testing::AssertionSuccess();
    }
    // Reached when fn returns normally; exceptions of other types pass through to the caller.
    return ::testing::AssertionFailure() << "no error raised";
}

inline snv::ClSequence makeSequence(std::initializer_list<int> values)
{
    snv::ClSequence s;
    for (int v : values)
        s.appendCharacter(v);
    return s;
}

inline std::vector<int> contentOf(const snv::ClSequence &s)
{
    std::vector<int> out;
    for (int i = 0; i < s.size(); ++i)
        out.push_back(s.getCharacter(i));
    return out;
}

// Special characters as stored.
constexpr int Q = -63; // ?
// Stored as the negated ASCII code: '#' is 35 and becomes -35, as '?' is 63 and becomes -63.
constexpr int OPT = -35; // #
constexpr int MASK = -94;
constexpr int NE = -126;
constexpr int AMP = -38;
constexpr int PCT = -37;
constexpr int EXCL = -33;
