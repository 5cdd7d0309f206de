/*
 * Plays the drive's maintenance objects as small state machines that advance when the host writes
 * or reads an object. install() has to come first: it fills the object dictionary and sets the t9
 * flag that the later hooks test. From then on written() acts on a value already stored in the
 * table, read() refreshes the T9 update state just before it is served, and reset() puts the drive
 * back into its application. Boot-ups and emergencies are queued on the table, not sent from here.
 */
#include "support/simdrivemaintenance.h"

#include "canopen/drivescriptloader.h"

#include <QDir>
#include <QFile>

namespace {

constexpr quint16 DeviceType = 0x1000;
constexpr quint16 ProgramData = 0x1F50;
constexpr quint16 ProgramControl = 0x1F51;
constexpr quint16 ProgramIdentification = 0x1F56;
constexpr quint16 ScriptState = 0x3500;
constexpr quint16 T9Update = 0x3403;
constexpr quint8 T9UpdateStart = 6;
constexpr quint8 T9UpdateState = 7;

// The cast makes each byte count as 0 to 255: FF 02 gives 257, where a signed char would give 1.
// The sum wraps at 32 bits and is 0 for no bytes.
quint32 sum32(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (const char c : bytes)
        sum += quint8(c);
    return sum;
}

} // namespace

void SimDriveMaintenance::install(SimCanOpenDevice &d, bool isT9)
{
    t9 = isT9;
    d.setUnsigned(DeviceType, 0, ApplicationDeviceType, 4, false);
    // Store and restore of parameters ("save", "load" signatures).
    d.setUnsigned(0x1010, 1, 1, 4);
    d.setUnsigned(0x1011, 1, 1, 4);
    d.setUnsigned(ProgramControl, 0, 1, 1, false);
    d.setUnsigned(ProgramControl, 1, 0, 1);
    d.setUnsigned(ProgramData, 0, 1, 1, false);
    d.setObject(ProgramData, 1, QByteArray());
    d.setFitBlocksOnly(ProgramData, 1, true);
    d.setUnsigned(ProgramIdentification, 0, 1, 1, false);
    d.setUnsigned(ProgramIdentification, 1, 0, 4, false);
    d.setUnsigned(DriveScriptLoader::Index, DriveScriptLoader::ControlSub, 0, 4);
    d.setObject(DriveScriptLoader::Index, DriveScriptLoader::DataSub, QByteArray());
    if (t9) {
        d.setUnsigned(T9Update, T9UpdateStart, 0, 1);
        d.setUnsigned(T9Update, T9UpdateState, 0, 1, false);
    }
}

// Every frame is 8 bytes long, so the length does not show where the text ends: 7 characters make
// two frames, the second with 2 characters and three zeros. Empty text makes no frame.
QVector<CanFrameRecord> SimDriveMaintenance::printFrames(const SimCanOpenDevice::Table &t, const QByteArray &text)
{
    QVector<CanFrameRecord> frames;
    for (int i = 0; i < text.size(); i += 5) {
        CanFrameRecord r;
        // The standard emergency identifier is 80h plus the node ID, so node 5 sends on 85h.
        r.id = 0x80u + t.nodeId();
        r.flags = CanFrame::FlagStandard;
        r.length = 8;
        // The error code FF50h goes low byte first, followed by an error register of 0.
        const quint8 head[3] = {0x50, 0xFF, 0};
        for (int k = 0; k < 3; ++k)
            r.data[k] = head[k];
        const QByteArray part = text.mid(i, 5);
        for (int k = 0; k < 5; ++k)
            r.data[3 + k] = k < part.size() ? quint8(part.at(k)) : 0;
        frames.append(r);
    }
    return frames;
}

// The result tells whose object it was, not whether the value had an effect: an erase outside the
// bootloader changes no image but still returns true.
bool SimDriveMaintenance::written(SimCanOpenDevice::Table &t, quint16 index, quint8 sub)
{
    if (index == ProgramControl && sub == 1) {
        const int value = int(t.unsignedValue(index, sub));
        programControl.append(value);
        switch (value) {
        case 128: // restart into the bootloader
            // Records collected earlier stay until an erase, so a host that skips value 3 appends
            // to the old image.
            inBootloader = true;
            t.setNumber(DeviceType, 0, BootloaderDeviceType);
            t.queueBootUp();
            break;
        case 3: // erase: a new image follows
            if (inBootloader)
                collected.clear();
            break;
        case 131: // the image is complete
            if (inBootloader) {
                // A copy, so records or an erase that follow leave the finished image and its byte
                // sum alone.
                flashed = collected;
                t.setNumber(ProgramIdentification, 1, sum32(flashed));
            }
            break;
        case 1: // start the application
            // Not tied to the bootloader: a start written while the application runs is counted
            // and answered with a boot-up as well.
            inBootloader = false;
            ++applicationStarts;
            t.setNumber(DeviceType, 0, ApplicationDeviceType);
            t.queueBootUp();
            break;
        default:
            break;
        }
        return true;
    }
    if (index == ProgramData && sub == 1) {
        // Each download is appended whole, so the image is the records in the order they were
        // written.
        if (inBootloader)
            collected += t.value(index, sub);
        return true;
    }
    if (index == DriveScriptLoader::Index && sub == DriveScriptLoader::ControlSub) {
        const quint32 marker = t.unsignedValue(index, sub);
        // A second start marker drops the partial download. An end marker without a start is
        // ignored, so scriptImage and the count keep describing the last complete one.
        if (marker == DriveScriptLoader::StartMarker) {
            scriptLoading = true;
            scriptCollected.clear();
        } else if (marker == DriveScriptLoader::EndMarker && scriptLoading) {
            scriptLoading = false;
            scriptImage = scriptCollected;
            ++scriptDownloads;
        }
        return true;
    }
    if (index == DriveScriptLoader::Index && sub == DriveScriptLoader::DataSub) {
        if (scriptLoading)
            scriptCollected += t.value(index, sub);
        return true;
    }
    if (index == ScriptState && sub == 2) {
        // Any value other than 1 stops the script. Writing 1 while it runs prints nothing again.
        const bool start = t.signedValue(index, sub) == 1;
        if (start && !scriptRunning) {
            for (const CanFrameRecord &f : printFrames(t, scriptOutput))
                t.queueFrame(f);
            if (scriptError != 0) {
                CanFrameRecord r;
                r.id = 0x80u + t.nodeId();
                r.flags = CanFrame::FlagStandard;
                r.length = 8;
                // Error code 6200h low byte first, then error register 1, then the script error,
                // of which only the low 8 bits fit.
                const quint8 bytes[8] = {0x00, 0x62, 0x01, quint8(scriptError), 0, 0, 0, 0};
                for (int k = 0; k < 8; ++k)
                    r.data[k] = bytes[k];
                t.queueFrame(r);
            }
        }
        // Set only after the test above, which needs the previous state to recognise a start.
        scriptRunning = start;
        return true;
    }
    if (t9 && index == T9Update && sub == T9UpdateStart) {
        // A start during a running update is ignored. The image is read once here, so changes to
        // the card between polls do not alter the outcome.
        if (t.unsignedValue(index, sub) == 1 && !updateRunning) {
            updateImage.clear();
            // Cleared first, so a missing file is not judged by the image of an earlier run.
            updateImageRead = false;
            if (!update.cardFolder.isEmpty()) {
                QFile file(QDir(update.cardFolder).filePath(update.baseName + QStringLiteral(".bin")));
                if (file.open(QIODevice::ReadOnly)) {
                    updateImage = file.readAll();
                    updateImageRead = true;
                }
            }
            updateRunning = true;
            updateState = 1;
            pollsLeft = update.runningPolls;
            t.setNumber(T9Update, T9UpdateState, 1);
            for (const CanFrameRecord &f : printFrames(t, update.text))
                t.queueFrame(f);
        }
        return true;
    }
    return false;
}

void SimDriveMaintenance::read(SimCanOpenDevice::Table &t, quint16 index, quint8 sub)
{
    if (!t9 || index != T9Update || sub != T9UpdateState)
        return;
    if (update.statusDelayMs > 0) {
        if (!statusTimer.isValid())
            statusTimer.start();
        // The timer starts at the first read and is not restarted, so the delay applies once, not
        // per update. Reads left unanswered return here and use up no poll.
        if (statusTimer.elapsed() < update.statusDelayMs) {
            t.suppressAnswer();
            return;
        }
    }
    if (!updateRunning)
        return;
    // With runningPolls 3 the first three reads give 1 and the fourth the result. With 0 the first
    // read already decides, and -1 is never counted down, so it stays at 1.
    if (pollsLeft != 0) {
        if (pollsLeft > 0)
            --pollsLeft;
        updateState = 1;
    } else {
        // updateImageRead keeps a missing file from matching an empty expected image.
        const bool good = updateImageRead && updateImage == update.expectedImage;
        updateState = update.endState != 0 ? update.endState : good ? 2 : 3;
        updateRunning = false;
    }
    t.setNumber(T9Update, T9UpdateState, updateState);
}

// Leaves the collected and flashed images, the T9 update and the start count untouched. A
// half-finished script download is abandoned: its later chunks are ignored until a new start
// marker.
void SimDriveMaintenance::reset(SimCanOpenDevice::Table &t)
{
    inBootloader = false;
    scriptRunning = false;
    scriptLoading = false;
    t.setNumber(DeviceType, 0, ApplicationDeviceType);
    t.setNumber(ScriptState, 2, 0);
}

QByteArray SimDriveMaintenance::firmwareImage(int records, int dataBytes)
{
    QByteArray image;
    for (int r = 0; r < records; ++r) {
        // dataBytes must stay below 65536, as only length bytes 8 and 9 are filled. For 300 they
        // hold 2Ch and 01h, and each record takes 316 bytes.
        QByteArray header(16, '\0');
        header[0] = char(r & 0xFF);
        header[8] = char(dataBytes & 0xFF);
        header[9] = char((dataBytes >> 8) & 0xFF);
        image += header;
        for (int i = 0; i < dataBytes; ++i)
            image += char((r * 7 + i) & 0xFF);
    }
    return image;
}
