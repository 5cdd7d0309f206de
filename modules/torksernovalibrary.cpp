/*
 * Opens a vendor shared library at run time and wraps its C functions in Qt-typed methods. load()
 * has to succeed first: it opens the file and fills the function table m_fn, and until then the
 * wrappers do nothing or return an empty text, 0 or false. Wrappers that return text share one
 * result buffer: buffer() hands it to the library and bufferText() copies the answer out. Those
 * calls must therefore not overlap on one object, and nothing here takes a lock.
 */
#include "modules/torksernovalibrary.h"

// The bare file name only; load() opens exactly the path it is given and does not add this name.
const char *const TorkSernovaLibrary::FileName = "libSernovaFunctions.so";

// The buffer gets its full size once, here. The wrappers pass ResultBufferSize to the library as
// the room available, so the two must stay equal or the library could write past the end.
TorkSernovaLibrary::TorkSernovaLibrary() : m_buffer(size_t(ResultBufferSize), '\0') {}

// No SnvTerminate call is made here; an owner that wants one calls Terminate() while the library
// is still loaded.
TorkSernovaLibrary::~TorkSernovaLibrary() = default;

// Only opens the file and looks up the functions. SnvInitialize is not called, so Initialize()
// remains a separate step for the caller.
bool TorkSernovaLibrary::load(const QString &path, QString &errorText)
{
    // Failure is recorded first, so both early returns leave the right state behind without
    // setting it themselves. Clearing the table as well keeps a repeated load from mixing pointers
    // of an earlier library with new ones.
    m_state = LoadFailed;
    m_fn = Entries();
    if (!m_library.open(path)) {
        errorText = m_library.errorText();
        return false;
    }
    if (!resolveAll())
        return false;
    // Set only once the whole table is filled, which is why the wrappers test isLoaded() alone and
    // never a single pointer.
    m_state = Loaded;
    return true;
}

// Each resolve() fills one table entry, and && stops at the first failure. If SnvPause is missing,
// the four entries before it are already set while those after it keep the cleared value from
// load(). A function added to the table needs its line here too, otherwise loading succeeds with
// that entry unset.
bool TorkSernovaLibrary::resolveAll()
{
    // In the order the module first needs them; the first missing one
    // refuses the whole library.
    const VendorLibrary &l = m_library;
    return l.resolve(m_fn.initialize, "SnvInitialize") && l.resolve(m_fn.terminate, "SnvTerminate")
        && l.resolve(m_fn.getCommWindowData, "SnvGetCommWindowData")
        && l.resolve(m_fn.getReceiveComments, "SnvGetReceiveComments") && l.resolve(m_fn.pause, "SnvPause")
        && l.resolve(m_fn.pumpCommData, "SnvPumpCommData") && l.resolve(m_fn.openProject, "SnvOpenProject")
        && l.resolve(m_fn.startCommunication, "SnvStartCommunication")
        && l.resolve(m_fn.stopCommunication, "SnvStopCommunication") && l.resolve(m_fn.startLogging, "SnvStartLogging")
        && l.resolve(m_fn.stopLogging, "SnvStopLogging") && l.resolve(m_fn.addComment, "SnvAddComment")
        && l.resolve(m_fn.clearCommWindows, "SnvClearCommWindows")
        && l.resolve(m_fn.getSernovaTimeStamp, "SnvGetSernovaTimeStamp")
        && l.resolve(m_fn.setChannelSettings, "SnvSetChannelSettings")
        && l.resolve(m_fn.getChannelSettings, "SnvGetChannelSettings")
        && l.resolve(m_fn.getChannelStatus, "SnvGetChannelStatus")
        && l.resolve(m_fn.loadProgramOptions, "SnvLoadProgramOptions")
        && l.resolve(m_fn.saveProgramOptions, "SnvSaveProgramOptions")
        && l.resolve(m_fn.getHandshakeSignals, "SnvGetHandshakeSignals")
        && l.resolve(m_fn.setHandshakeSignals, "SnvSetHandshakeSignals")
        && l.resolve(m_fn.getNoOfSendSequences, "SnvGetNoOfSendSequences")
        && l.resolve(m_fn.sendSequence, "SnvSendSequence") && l.resolve(m_fn.uploadFile, "SnvUploadFile")
        && l.resolve(m_fn.playbackLogFile, "SnvPlaybackLogFile")
        && l.resolve(m_fn.getNoOfReceiveSequences, "SnvGetNoOfReceiveSequences")
        && l.resolve(m_fn.waitForSequence, "SnvWaitForSequence")
        && l.resolve(m_fn.resetReceiveCounter, "SnvResetReceiveCounter")
        && l.resolve(m_fn.getReceiveCounter, "SnvGetReceiveCounter") && l.resolve(m_fn.calcChecksum, "SnvCalcChecksum")
        && l.resolve(m_fn.convertSequenceData, "SnvConvertSequenceData")
        && l.resolve(m_fn.getEnvironment, "SnvGetEnvironment")
        && l.resolve(m_fn.getSernovaErrorNo, "SnvGetSernovaErrorNo")
        && l.resolve(m_fn.getSernovaErrorDescription, "SnvGetSernovaErrorDescription");
}

// The first byte is zeroed before every use, so a library call that writes nothing yields an empty
// text instead of the previous call's answer.
char *TorkSernovaLibrary::buffer()
{
    m_buffer[0] = '\0';
    return m_buffer.data();
}

// The length search is bounded by the buffer size, so a result that fills the buffer without a
// closing zero byte still ends at its edge. Bytes 4F 4B 00 give "OK", whatever older bytes follow
// the zero. The QString is a copy and survives the next call.
QString TorkSernovaLibrary::bufferText() const
{
    // The library writes every character as its ISO-8859-1 byte.
    return QString::fromLatin1(m_buffer.data(), int(qstrnlen(m_buffer.data(), uint(m_buffer.size()))));
}

// The library reports success as 0 here, and the comparison turns that into true.
// SetChannelSettings() reads its result the other way round.
bool TorkSernovaLibrary::Initialize()
{
    return isLoaded() && m_fn.initialize() == 0;
}

bool TorkSernovaLibrary::Terminate()
{
    return isLoaded() && m_fn.terminate() == 0;
}

QString TorkSernovaLibrary::GetCommWindowData(const QString &representation)
{
    if (!isLoaded())
        return QString();
    // constData() is used inside the call expression on purpose: a temporary from text() lives
    // until the whole expression ends. Storing the pointer in a variable first would leave it
    // dangling.
    m_fn.getCommWindowData(buffer(), ResultBufferSize, text(representation).constData());
    return bufferText();
}

QString TorkSernovaLibrary::GetReceiveComments()
{
    if (!isLoaded())
        return QString();
    m_fn.getReceiveComments(buffer(), ResultBufferSize);
    return bufferText();
}

// A direct call, so the calling thread is held until the library returns.
void TorkSernovaLibrary::Pause(int32_t milliSeconds)
{
    if (isLoaded())
        m_fn.pause(milliSeconds);
}

void TorkSernovaLibrary::PumpCommData()
{
    if (isLoaded())
        m_fn.pumpCommData();
}

void TorkSernovaLibrary::OpenProject(const QString &filePathName)
{
    if (isLoaded())
        m_fn.openProject(text(filePathName).constData());
}

void TorkSernovaLibrary::StartCommunication()
{
    if (isLoaded())
        m_fn.startCommunication();
}

void TorkSernovaLibrary::StopCommunication()
{
    if (isLoaded())
        m_fn.stopCommunication();
}

void TorkSernovaLibrary::StartLogging(const QString &baseFilePath, bool appendData, const QString &representations,
                                      bool html, bool highspeed, bool noHeader)
{
    if (isLoaded())
        m_fn.startLogging(text(baseFilePath).constData(), flag(appendData), text(representations).constData(),
                          flag(html), flag(highspeed), flag(noHeader));
}

void TorkSernovaLibrary::StopLogging()
{
    if (isLoaded())
        m_fn.stopLogging();
}

void TorkSernovaLibrary::AddComment(const QString &comment, bool timeStampAfterComment, bool lineBreakAndPadding)
{
    if (isLoaded())
        m_fn.addComment(text(comment).constData(), flag(timeStampAfterComment), flag(lineBreakAndPadding));
}

void TorkSernovaLibrary::ClearCommWindows()
{
    if (isLoaded())
        m_fn.clearCommWindows();
}

QString TorkSernovaLibrary::GetSernovaTimeStamp(double myDateTime, int16_t milliSeconds, bool trimmed)
{
    if (!isLoaded())
        return QString();
    m_fn.getSernovaTimeStamp(buffer(), ResultBufferSize, myDateTime, milliSeconds, flag(trimmed));
    return bufferText();
}

// Nonzero means success in this function, unlike Initialize() and Terminate(). The channel number
// is 16 bits wide and not checked here; a caller's 65537 would arrive as 1.
bool TorkSernovaLibrary::SetChannelSettings(const QString &newSettings, int16_t channelNo, bool dontTest)
{
    return isLoaded() && m_fn.setChannelSettings(text(newSettings).constData(), channelNo, flag(dontTest)) != 0;
}

QString TorkSernovaLibrary::GetChannelSettings(int16_t channelNo)
{
    if (!isLoaded())
        return QString();
    m_fn.getChannelSettings(buffer(), ResultBufferSize, channelNo);
    return bufferText();
}

// 0 is also the answer without a loaded library, so a caller that must tell the two apart asks
// isLoaded() first. The other wrappers returning int share this rule.
int TorkSernovaLibrary::GetChannelStatus(int16_t channelNo)
{
    return isLoaded() ? m_fn.getChannelStatus(channelNo) : 0;
}

void TorkSernovaLibrary::LoadProgramOptions(const QString &filePathName)
{
    if (isLoaded())
        m_fn.loadProgramOptions(text(filePathName).constData());
}

void TorkSernovaLibrary::SaveProgramOptions(const QString &filePathName)
{
    if (isLoaded())
        m_fn.saveProgramOptions(text(filePathName).constData());
}

int TorkSernovaLibrary::GetHandshakeSignals()
{
    return isLoaded() ? m_fn.getHandshakeSignals() : 0;
}

void TorkSernovaLibrary::SetHandshakeSignals(bool rts, bool dtr)
{
    if (isLoaded())
        m_fn.setHandshakeSignals(flag(rts), flag(dtr));
}

int TorkSernovaLibrary::GetNoOfSendSequences()
{
    return isLoaded() ? m_fn.getNoOfSendSequences() : 0;
}

// Nothing is returned, so a call skipped for want of a library looks the same to the caller as one
// that was made.
void TorkSernovaLibrary::SendSequence(const QString &nameOrIndex, const QString &parameters,
                                      const QString &representation)
{
    if (isLoaded())
        m_fn.sendSequence(text(nameOrIndex).constData(), text(parameters).constData(),
                          text(representation).constData());
}

void TorkSernovaLibrary::UploadFile(const QString &filePathName, const QString &representation)
{
    if (isLoaded())
        m_fn.uploadFile(text(filePathName).constData(), text(representation).constData());
}

void TorkSernovaLibrary::PlaybackLogFile(const QString &filePathName, const QString &dataDirection,
                                         int32_t timeInterval)
{
    if (isLoaded())
        m_fn.playbackLogFile(text(filePathName).constData(), text(dataDirection).constData(), timeInterval);
}

int TorkSernovaLibrary::GetNoOfReceiveSequences()
{
    return isLoaded() ? m_fn.getNoOfReceiveSequences() : 0;
}

// The waiting happens inside the library on the calling thread; maxCounter and timeout are passed
// on unchanged, and no further limit is applied here.
int TorkSernovaLibrary::WaitForSequence(const QString &nameOrIndex, int32_t maxCounter, int32_t timeout)
{
    return isLoaded() ? m_fn.waitForSequence(text(nameOrIndex).constData(), maxCounter, timeout) : 0;
}

void TorkSernovaLibrary::ResetReceiveCounter(const QString &nameOrIndex)
{
    if (isLoaded())
        m_fn.resetReceiveCounter(text(nameOrIndex).constData());
}

int TorkSernovaLibrary::GetReceiveCounter(const QString &nameOrIndex)
{
    return isLoaded() ? m_fn.getReceiveCounter(text(nameOrIndex).constData()) : 0;
}

// Both positions reach the library as given, without a check against the length of dataStr.
QString TorkSernovaLibrary::CalcChecksum(const QString &checksumSpec, const QString &dataStr,
                                         const QString &representation, int32_t startPos, int32_t endPos)
{
    if (!isLoaded())
        return QString();
    m_fn.calcChecksum(buffer(), ResultBufferSize, text(checksumSpec).constData(), text(dataStr).constData(),
                      text(representation).constData(), startPos, endPos);
    return bufferText();
}

QString TorkSernovaLibrary::ConvertSequenceData(const QString &conversionType, const QString &source,
                                                const QString &representation, bool bigEndian)
{
    if (!isLoaded())
        return QString();
    m_fn.convertSequenceData(buffer(), ResultBufferSize, text(conversionType).constData(), text(source).constData(),
                             text(representation).constData(), flag(bigEndian));
    return bufferText();
}

QString TorkSernovaLibrary::GetEnvironment(const QString &varName)
{
    if (!isLoaded())
        return QString();
    m_fn.getEnvironment(buffer(), ResultBufferSize, text(varName).constData());
    return bufferText();
}

int TorkSernovaLibrary::GetSernovaErrorNo()
{
    return isLoaded() ? m_fn.getSernovaErrorNo() : 0;
}

// This reuses the shared result buffer, but texts returned by earlier calls are unaffected because
// each is its own copy.
QString TorkSernovaLibrary::GetSernovaErrorDescription()
{
    if (!isLoaded())
        return QString();
    m_fn.getSernovaErrorDescription(buffer(), ResultBufferSize);
    return bufferText();
}
