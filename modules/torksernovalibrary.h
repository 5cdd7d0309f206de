#pragma once
// TorkSernovaLibrary: the serial-terminal module's binding to
// libSernovaFunctions.so, loaded at run time by absolute path. Looks up
// every export the module uses by name (all or nothing) and offers one
// wrapper per export. Text crosses as ISO-8859-1 both ways, the engine's
// own character set: arguments through toLatin1 (a character outside it
// arrives as "?"), results read from one 128001-byte buffer up to its first
// NUL. While the library is not loaded every wrapper calls nothing and
// gives an empty text, 0 or false. Used from the module thread only;
// unloads the library when destroyed.
#include "can/drivers/vendorlibrary.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class TorkSernovaLibrary
{
public:
    enum LoadState { NotLoaded = 0, Loaded = 1, LoadFailed = 2 };
    static constexpr int ResultBufferSize = 128001;
    static const char *const FileName; // "libSernovaFunctions.so"

    TorkSernovaLibrary();
    ~TorkSernovaLibrary();
    TorkSernovaLibrary(const TorkSernovaLibrary &) = delete;
    TorkSernovaLibrary &operator=(const TorkSernovaLibrary &) = delete;

    // Loads the library at an absolute path and looks up every export.
    // False with the loader's message in errorText when the file does not
    // load; false with errorText unchanged when an export is missing.
    bool load(const QString &path, QString &errorText);
    int loadState() const { return m_state; }
    bool isLoaded() const { return m_state == Loaded; }

    bool Initialize();
    bool Terminate();
    QString GetCommWindowData(const QString &representation);
    QString GetReceiveComments();
    void Pause(int32_t milliSeconds);
    void PumpCommData();
    void OpenProject(const QString &filePathName);
    void StartCommunication();
    void StopCommunication();
    void StartLogging(const QString &baseFilePath, bool appendData, const QString &representations, bool html,
                      bool highspeed, bool noHeader);
    void StopLogging();
    void AddComment(const QString &comment, bool timeStampAfterComment, bool lineBreakAndPadding);
    void ClearCommWindows();
    QString GetSernovaTimeStamp(double myDateTime, int16_t milliSeconds, bool trimmed);
    bool SetChannelSettings(const QString &newSettings, int16_t channelNo, bool dontTest);
    QString GetChannelSettings(int16_t channelNo);
    int GetChannelStatus(int16_t channelNo);
    void LoadProgramOptions(const QString &filePathName);
    void SaveProgramOptions(const QString &filePathName);
    int GetHandshakeSignals();
    void SetHandshakeSignals(bool rts, bool dtr);
    int GetNoOfSendSequences();
    void SendSequence(const QString &nameOrIndex, const QString &parameters, const QString &representation);
    void UploadFile(const QString &filePathName, const QString &representation);
    void PlaybackLogFile(const QString &filePathName, const QString &dataDirection, int32_t timeInterval);
    int GetNoOfReceiveSequences();
    int WaitForSequence(const QString &nameOrIndex, int32_t maxCounter, int32_t timeout);
    void ResetReceiveCounter(const QString &nameOrIndex);
    int GetReceiveCounter(const QString &nameOrIndex);
    QString CalcChecksum(const QString &checksumSpec, const QString &dataStr, const QString &representation,
                         int32_t startPos, int32_t endPos);
    QString ConvertSequenceData(const QString &conversionType, const QString &source, const QString &representation,
                                bool bigEndian);
    QString GetEnvironment(const QString &varName);
    int GetSernovaErrorNo();
    QString GetSernovaErrorDescription();

private:
    using Bool = unsigned char;
    struct Entries {
        int32_t (*initialize)() = nullptr;
        int32_t (*terminate)() = nullptr;
        int32_t (*getCommWindowData)(char *, int32_t, const char *) = nullptr;
        int32_t (*getReceiveComments)(char *, int32_t) = nullptr;
        int32_t (*pause)(int32_t) = nullptr;
        int32_t (*pumpCommData)() = nullptr;
        int32_t (*openProject)(const char *) = nullptr;
        int32_t (*startCommunication)() = nullptr;
        int32_t (*stopCommunication)() = nullptr;
        int32_t (*startLogging)(const char *, Bool, const char *, Bool, Bool, Bool) = nullptr;
        int32_t (*stopLogging)() = nullptr;
        int32_t (*addComment)(const char *, Bool, Bool) = nullptr;
        int32_t (*clearCommWindows)() = nullptr;
        int32_t (*getSernovaTimeStamp)(char *, int32_t, double, int16_t, Bool) = nullptr;
        Bool (*setChannelSettings)(const char *, int16_t, Bool) = nullptr;
        int32_t (*getChannelSettings)(char *, int32_t, int16_t) = nullptr;
        int32_t (*getChannelStatus)(int16_t) = nullptr;
        int32_t (*loadProgramOptions)(const char *) = nullptr;
        int32_t (*saveProgramOptions)(const char *) = nullptr;
        int32_t (*getHandshakeSignals)() = nullptr;
        int32_t (*setHandshakeSignals)(Bool, Bool) = nullptr;
        int32_t (*getNoOfSendSequences)() = nullptr;
        int32_t (*sendSequence)(const char *, const char *, const char *) = nullptr;
        int32_t (*uploadFile)(const char *, const char *) = nullptr;
        int32_t (*playbackLogFile)(const char *, const char *, int32_t) = nullptr;
        int32_t (*getNoOfReceiveSequences)() = nullptr;
        int32_t (*waitForSequence)(const char *, int32_t, int32_t) = nullptr;
        int32_t (*resetReceiveCounter)(const char *) = nullptr;
        int32_t (*getReceiveCounter)(const char *) = nullptr;
        int32_t (*calcChecksum)(char *, int32_t, const char *, const char *, const char *, int32_t, int32_t) = nullptr;
        int32_t (*convertSequenceData)(char *, int32_t, const char *, const char *, const char *, Bool) = nullptr;
        int32_t (*getEnvironment)(char *, int32_t, const char *) = nullptr;
        int32_t (*getSernovaErrorNo)() = nullptr;
        int32_t (*getSernovaErrorDescription)(char *, int32_t) = nullptr;
    };

    bool resolveAll();
    // The result buffer emptied for the next call, and read back.
    char *buffer();
    QString bufferText() const;
    static QByteArray text(const QString &s) { return s.toLatin1(); }
    static Bool flag(bool b) { return b ? 1 : 0; }

    VendorLibrary m_library;
    int m_state = NotLoaded;
    Entries m_fn;
    std::vector<char> m_buffer;
};
