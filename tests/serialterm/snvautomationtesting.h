#pragma once
// Shared by the automation library's tests: the built libSernovaAutomation.so
// opened from the program folder by the real loader, its factory, an object
// wrapper that reads texts and the error state, and a fixture with an
// isolated per-user store, a temporary port folder with pty ports, fixture
// projects and one fresh apartment (thread) per test.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serialterm/engine/isnv.h"
#include "support/ptypair.h"

namespace snvauto {

inline std::string programFolder()
{
    const char *dir = std::getenv("TORKWIN_BIN_DIR");
    return dir ? dir : TORKWIN_TEST_BIN_DIR;
}

inline std::string sourceFolder()
{
    const char *dir = std::getenv("TORKWIN_SOURCE_DIR");
    return dir ? dir : TORKWIN_TEST_SOURCE_DIR;
}

inline std::string fixturePath(const std::string &name)
{
    return sourceFolder() + "/tests/serialterm/data/" + name;
}

// The factory of the library in folder (opened once per path, never
// closed: thread-local state of the library lives as long as its threads).
inline snv::SnvCreateObjectFunction factoryIn(const std::string &folder)
{
    const std::string path = folder + "/" + snv::kSnvLibraryFile;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ADD_FAILURE() << "cannot open " << path << ": " << dlerror();
        return nullptr;
    }
    return reinterpret_cast<snv::SnvCreateObjectFunction>(dlsym(handle, snv::kSnvFactoryName));
}

inline snv::SnvCreateObjectFunction factory()
{
    static snv::SnvCreateObjectFunction f = factoryIn(programFolder());
    return f;
}

inline std::string takeText(snv::SnvBstr text)
{
    std::string out(text ? text : "", snv::snvTextLength(text));
    snv::snvFreeText(text);
    return out;
}

constexpr snv::VARIANT_BOOL T = snv::VARIANT_TRUE;
constexpr snv::VARIANT_BOOL F = snv::VARIANT_FALSE;

// One object with the helpers the tests use; released at the end of scope.
class Snv
{
public:
    explicit Snv(snv::SnvCreateObjectFunction create = factory())
    {
        EXPECT_EQ(create(snv::kSnvProgId, &m_object), snv::S_OK);
    }
    ~Snv()
    {
        if (m_object)
            m_object->Release();
    }
    Snv(const Snv &) = delete;
    Snv &operator=(const Snv &) = delete;

    snv::ISnv *operator->() const { return m_object; }
    snv::ISnv *get() const { return m_object; }

    int32_t errNo() const
    {
        int32_t n = -1;
        EXPECT_EQ(m_object->GetSernovaErrorNo(&n), snv::S_OK);
        return n;
    }
    std::string errText() const
    {
        snv::SnvBstr t = nullptr;
        EXPECT_EQ(m_object->GetSernovaErrorDescription(&t), snv::S_OK);
        return takeText(t);
    }
    // The error state as "0" or the message.
    std::string error() const { return errNo() == 0 ? errText() : errText(); }
    bool ok() const { return errNo() == 0 && errText() == "0"; }

    std::string environment(const std::string &name) const
    {
        snv::SnvBstr t = nullptr;
        EXPECT_EQ(m_object->GetEnvironment(name.c_str(), &t), snv::S_OK);
        return takeText(t);
    }
    std::string window(const char *representation = "A") const
    {
        snv::SnvBstr t = nullptr;
        EXPECT_EQ(m_object->GetCommWindowData(representation, &t), snv::S_OK);
        return takeText(t);
    }
    int32_t counter(const char *name) const
    {
        int32_t n = -1;
        EXPECT_EQ(m_object->GetReceiveCounter(name, &n), snv::S_OK);
        return n;
    }
    std::string convert(const char *type, const char *source, const char *representation = "H",
                        snv::VARIANT_BOOL bigEndian = T) const
    {
        snv::SnvBstr t = nullptr;
        EXPECT_EQ(m_object->ConvertSequenceData(type, source, representation, bigEndian, &t), snv::S_OK);
        return takeText(t);
    }
    // Pumps until pred holds or timeoutMs passes.
    bool pumpUntil(const std::function<bool()> &pred, int timeoutMs = 10000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            m_object->PumpCommData();
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Pumps until the pty's master has count bytes; what came.
    std::string peerReceive(PtyPair &pty, size_t count, int timeoutMs = 10000) const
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

private:
    snv::ISnv *m_object = nullptr;
};

class AutomationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid() && m_ports.isValid() && m_work.isValid());
        ASSERT_NE(factory(), nullptr);
        const char *config = std::getenv("XDG_CONFIG_HOME");
        m_oldConfig = config ? config : "";
        setenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit().constData(), 1);
        setenv("TORKWIN_SERIAL_DIR", m_ports.path().toLocal8Bit().constData(), 1);
        std::setlocale(LC_TIME, "C");
    }

    void TearDown() override
    {
        unsetenv("TORKWIN_SERIAL_DIR");
        setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
    }

    // Runs fn in a new thread: a fresh apartment with its own engine,
    // ended (channels closed) when the thread ends.
    void inApartment(const std::function<void()> &fn)
    {
        std::thread t(fn);
        t.join();
    }

    PtyPair &link(const std::string &name)
    {
        m_ptys.push_back(std::make_unique<PtyPair>());
        EXPECT_TRUE(m_ptys.back()->linkAs(portFolder(), name));
        return *m_ptys.back();
    }

    std::string portFolder() const { return m_ports.path().toStdString(); }
    std::string work(const std::string &name) const { return m_work.path().toStdString() + "/" + name; }
    std::string configFolder() const { return m_config.path().toStdString(); }

    // Writes a file into the work folder; its path.
    std::string writeFile(const std::string &name, const std::string &bytes) const
    {
        QFile f(QString::fromStdString(work(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        f.close();
        return work(name);
    }

    static std::string readFile(const std::string &path)
    {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly))
            return std::string();
        return f.readAll().toStdString();
    }

private:
    QTemporaryDir m_config;
    QTemporaryDir m_ports;
    QTemporaryDir m_work;
    std::string m_oldConfig;
    std::vector<std::unique_ptr<PtyPair>> m_ptys;
};

} // namespace snvauto
