#pragma once
// Shared by the flat function library's tests: libSernovaFunctions.so
// opened by the real loader (from the program folder or a temporary copy of
// it) with every export resolved by name, and temporary program folders
// built from the program folder's files.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

#include "serialterm/api/sernovafunctions.h"
#include "snvautomationtesting.h"

namespace snvflat {

#define SNV_FLAT_EXPORTS(X)                                                                                            \
    X(SnvInitialize)                                                                                                   \
    X(SnvTerminate) X(SnvGetSernovaErrorNo) X(SnvGetSernovaErrorDescription) X(SnvOpenProject)                         \
        X(SnvStartCommunication) X(SnvStopCommunication) X(SnvPause) X(SnvPumpCommData) X(SnvStartLogging)             \
            X(SnvStopLogging) X(SnvAddComment) X(SnvClearCommWindows) X(SnvGetSernovaTimeStamp)                        \
                X(SnvSetChannelSettings) X(SnvGetChannelSettings) X(SnvGetChannelStatus) X(SnvLoadProgramOptions)      \
                    X(SnvSaveProgramOptions) X(SnvGetHandshakeSignals) X(SnvSetHandshakeSignals)                       \
                        X(SnvGetNoOfSendSequences) X(SnvSendSequence) X(SnvUploadFile) X(SnvPlaybackLogFile)           \
                            X(SnvGetNoOfReceiveSequences) X(SnvWaitForSequence) X(SnvResetReceiveCounter)              \
                                X(SnvGetReceiveCounter) X(SnvCalcChecksum) X(SnvConvertSequenceData)                   \
                                    X(SnvGetCommWindowData) X(SnvGetReceiveComments) X(SnvGetEnvironment)              \
                                        X(SnvGetWindowsEnvironmentVariable)

// The exports of one loaded copy of the library. The library is never
// closed: it keeps the automation library loaded for the process's life.
struct Api {
#define SNV_FLAT_DECLARE(name) decltype(&::name) name = nullptr;
    SNV_FLAT_EXPORTS(SNV_FLAT_DECLARE)
#undef SNV_FLAT_DECLARE

    bool load(const std::string &path)
    {
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ADD_FAILURE() << "cannot open " << path << ": " << dlerror();
            return false;
        }
#define SNV_FLAT_RESOLVE(name)                                                                                         \
    name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));                                                     \
    if (!name) {                                                                                                       \
        ADD_FAILURE() << "missing " #name;                                                                             \
        return false;                                                                                                  \
    }
        SNV_FLAT_EXPORTS(SNV_FLAT_RESOLVE)
#undef SNV_FLAT_RESOLVE
        return true;
    }

    // A text export's buffer as a string.
    std::string description() const
    {
        std::string buffer(512, '\0');
        SnvGetSernovaErrorDescription(&buffer[0], int32_t(buffer.size()));
        return buffer.c_str();
    }
};

inline std::string libraryPath(const std::string &folder)
{
    return folder + "/libSernovaFunctions.so";
}

// The library of the program folder, loaded once.
inline const Api &programApi()
{
    static Api api;
    static bool loaded = api.load(libraryPath(snvauto::programFolder()));
    EXPECT_TRUE(loaded);
    return api;
}

// A temporary program folder holding copies of the named files of the
// program folder.
class ProgramFolder
{
public:
    explicit ProgramFolder(const QStringList &files)
    {
        EXPECT_TRUE(m_dir.isValid());
        for (const QString &f : files)
            EXPECT_TRUE(copyIn(QString::fromStdString(snvauto::programFolder()) + QLatin1Char('/') + f, f));
    }
    bool copyIn(const QString &from, const QString &name) const
    {
        return QFile::copy(from, m_dir.path() + QLatin1Char('/') + name);
    }
    std::string path() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
};

} // namespace snvflat
