// The Quendal adapter's firmware update: choosing the firmware file,
// deciding whether an update is needed, and the update itself, one step
// per firmwareUpdateProgress() call in the owning module's thread.
#include "can/drivers/hid/torkcandriverquarra.h"

#include "can/drivers/hid/torkhidbackend.h"
#include "can/drivers/hid/torkubllibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

// Looks the text up under the context name "TorkCanDriverQuarra". That name has to match the one
// in the translation files, otherwise Qt hands back the English source text.
QString trUpdate(const char *text)
{
    return QCoreApplication::translate("TorkCanDriverQuarra", text);
}

// The parts of a target version; a missing kind means the plain interface.
struct Target {
    QString text;
    int t0 = 1, t1 = -1, t2 = -1, t3 = -1;
    bool exact() const { return t1 >= 0 && t2 >= 0 && t3 >= 0; }
};

Target parseTarget(const QString &target)
{
    Target t;
    t.text = TorkCanDriverQuarra::normalizedVersion(target);
    t.t0 = TorkCanDriverQuarra::versionPart(t.text, 0);
    if (t.t0 == -1)
        t.t0 = 1;
    t.t1 = TorkCanDriverQuarra::versionPart(t.text, 1);
    t.t2 = TorkCanDriverQuarra::versionPart(t.text, 2);
    t.t3 = TorkCanDriverQuarra::versionPart(t.text, 3);
    return t;
}

// Firmware files of one folder ("quendal*.hex" in any letter case): plain
// files only, no symbolic links, names in reverse order.
QFileInfoList firmwareFiles(const QString &folder)
{
    QDir dir(folder);
    const QFileInfoList all =
        dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase | QDir::Reversed);
    QFileInfoList out;
    for (const QFileInfo &info : all) {
        if (info.fileName().startsWith(QLatin1String("quendal"), Qt::CaseInsensitive)
            && info.fileName().endsWith(QLatin1String(".hex"), Qt::CaseInsensitive))
            out.append(info);
    }
    return out;
}

// Waits of firmwareUpdateProgress(), in milliseconds. The long connect wait belongs to state 15,
// the one after the user was asked to replug the adapter, and the start wait to states 80 and 85.
constexpr int WaitApplicationMs = 8000;
constexpr int WaitConnectMs = 5000;
constexpr int WaitConnectLongMs = 15000;
constexpr int ProgrammingLimitMs = 180000;
constexpr int WaitStartMs = 20000;
constexpr int WaitCheckMs = 10000;

} // namespace

// Gathers the candidates of both folders first and then takes the first match from the end of the
// name order. *filePath is cleared up front, while *fileVersion is written only on a match, so
// callers must look at the result first.
int TorkCanDriverQuarra::findUpdateFile(const QString &target, QString *filePath, QString *fileVersion)
{
    if (filePath)
        filePath->clear();

    // A file in the working folder replaces a same-named one of the program.
    QMap<QString, QString> files;
    const QString programDrivers = m_programFolder + QStringLiteral("/Drivers/quarra");
    // insert() overwrites an existing key, so the working folder has to come second to win. The
    // lower-case key makes names that differ only in letter case count as the same file.
    for (const QString &folder : {programDrivers, QDir::currentPath()}) {
        QDir dir(folder);
        for (const QFileInfo &info : firmwareFiles(folder))
            files.insert(info.fileName().toLower().trimmed(), dir.absolutePath() + QLatin1Char('/') + info.fileName());
    }
    if (files.isEmpty())
        return 1;

    Target t = parseTarget(target);
    if (!t.exact() && t.t1 != 0 && isOldHardware()) {
        // These hardware revisions only take firmware of minor version 0.
        t.text = QStringLiteral("%1.%2").arg(t.t0).arg(0);
        t.t1 = 0;
        t.t2 = t.t3 = -1;
    }

    // QMap sorts by key, so walking back from the end tries the names in descending text order.
    // Among several matching files the name decides, not a comparison of the parsed version
    // numbers.
    for (auto it = files.constEnd(); it != files.constBegin();) {
        --it;
        const QString v = normalizedVersion(QFileInfo(it.value()).fileName());
        const int c0 = versionPart(v, 0), c1 = versionPart(v, 1), c2 = versionPart(v, 2), c3 = versionPart(v, 3);
        bool match = false;
        if (c0 == t.t0) {
            if (t.exact())
                match = c1 == t.t1 && c2 == t.t2 && c3 == t.t3;
            else
                match = t.t1 == -1 || (c1 == t.t1 && c2 > t.t2) || (c1 == t.t1 && c2 == t.t2 && c3 >= t.t3);
        }
        if (match) {
            if (filePath)
                *filePath = it.value();
            if (fileVersion)
                *fileVersion = v;
            return 0;
        }
    }
    return 2;
}

// Compares the adapter's version text with the target or, if the target is not exact, with the
// file findUpdateFile() would choose. Without a usable file the answer is no. targetVersion may be
// rewritten, so the caller should go on with the changed text.
bool TorkCanDriverQuarra::updateRequired(QString &targetVersion)
{
    if (targetVersion.contains(QLatin1String("noupdate"), Qt::CaseInsensitive))
        return false;
    Target t = parseTarget(targetVersion);
    const int a0 = versionPart(m_versionText, 0);
    const int a1 = versionPart(m_versionText, 1);
    const int a2 = versionPart(m_versionText, 2);
    const int a3 = versionPart(m_versionText, 3);

    // A kind of 100 or more is left for another kind only if the target names parts 1 and 2. With
    // a0 = 100, "1.2" stops here and "1.2.3" goes on.
    if (a0 >= 100 && t.t0 != a0 && (t.t1 < 0 || t.t2 < 0))
        return false;
    if (a0 < 1 && (t.t1 < 0 || t.t2 < 0))
        return false;
    // Any difference counts, so an exact target can also lead to an older version.
    if (t.exact())
        return t.t1 != a1 || t.t2 != a2 || t.t3 != a3;

    // The rewritten text goes back to the caller too, so that a following startFirmwareUpdate()
    // searches for the same target as this check.
    if (t.t0 != 4 && t.t1 != 0 && isOldHardware()) {
        t.text = QStringLiteral("%1.%2").arg(t.t0).arg(0);
        targetVersion = t.text;
        t.t1 = 0;
    }
    QString file;
    QString version;
    if (findUpdateFile(t.text, &file, &version) != 0)
        return false;
    const int c1 = versionPart(version, 1), c2 = versionPart(version, 2), c3 = versionPart(version, 3);
    if (a0 == -1 || t.t0 != a0)
        return true;
    // A minor version named in the target is binding in both directions, an open one only leads
    // upwards. Adapter 1.3.5 with file 1.2.9: target "1.2" requires the update (3 != 2), target
    // "1" does not (3 < 2 is false).
    bool required = t.t1 >= 0 ? a1 != c1 : a1 < c1;
    if (!required && a1 == c1) {
        required = a2 < c2;
        if (!required && a2 == c2)
            required = a3 < c3;
    }
    return required;
}

// Only prepares the update: it closes the normal connection, picks the file and sets state 1. The
// work is done by repeated firmwareUpdateProgress() calls. On failure the state is -1 and
// updateMessage() tells the reason.
bool TorkCanDriverQuarra::startFirmwareUpdate(const QString &targetVersion, QString *fileVersion, QString *filePath)
{
    close();
    QString version;
    const int r = findUpdateFile(targetVersion, &m_updateFile, &version);
    if (filePath)
        *filePath = m_updateFile;
    if (fileVersion)
        *fileVersion = version;
    if (r == 1) {
        m_updateState = -1;
        m_updateMessage = trUpdate("No firmware files available");
        return false;
    }
    if (r == 2) {
        m_updateState = -1;
        m_updateMessage = trUpdate("No matching 'quendal' file for target version %1").arg(targetVersion);
        return false;
    }
    restartUpdateTimer();
    m_updateState = 1;
    return true;
}

bool TorkCanDriverQuarra::comTryOpen()
{
    std::unique_ptr<TorkHidDevice> device = m_backend->open(VendorId, ProductId);
    if (!device)
        device = m_backend->open(VendorId, ProductIdOld);
    const bool found = device != nullptr;
    // Closed again at once, since this is only a test for presence; comInitDevice() does the real
    // opening afterwards.
    device.reset();
    log(QStringLiteral("comTryOpen() = %1").arg(found ? 1 : 0));
    return found;
}

// Replaces m_initCommands and m_closeCommand without restoring them. The device is closed whether
// or not the initialisation worked, so a failed check can simply be repeated.
bool TorkCanDriverQuarra::comCheckApplication()
{
    m_initCommands = QStringList{QStringLiteral("C\r"), QStringLiteral("V\r"), QStringLiteral("H\r"),
                                 QStringLiteral("O\r"), QStringLiteral("V\r")};
    m_closeCommand.clear();
    const bool result = comInitDevice();
    comCloseDevice(false);
    return result;
}

// Disconnects before the library object is destroyed. Does nothing without a library, so it may be
// called repeatedly.
void TorkCanDriverQuarra::releaseBootloader()
{
    if (!m_ubl)
        return;
    m_ubl->disconnect();
    m_ubl.reset();
}

// State 0 makes later firmwareUpdateProgress() calls return at once.
void TorkCanDriverQuarra::abortFirmwareUpdate()
{
    m_updateState = 0;
    releaseBootloader();
}

// A state machine over m_updateState: 1 to 9 look for the application, with 5 and 8 trying the
// bootloader in between; 10 to 29 connect to the bootloader, 30 to 79 program, 80 to 90 wait for
// the new firmware. 100 is success, -1 failure, 0 idle. A call whose wait has not passed returns
// the unchanged state, so the caller has to keep polling.
int TorkCanDriverQuarra::firmwareUpdateProgress()
{
    int s = m_updateState;
    if (s <= 0 || s >= 100)
        return s;
    // A message lasts for one call, so it has to be fetched after each one. The final states
    // return above this line and keep theirs.
    m_updateMessage.clear();

    // State 1 tries at once, the others after more than 8 seconds. Each failure moves one state
    // on, so an adapter that never shows up still reaches the bootloader attempts at 5, 8 and from
    // 10 on.
    if (s >= 1 && s <= 9 && s != 5 && s != 8) {
        // Looking for the application firmware to send it to its bootloader.
        if (s != 1 && updateElapsed() <= WaitApplicationMs)
            return s;
        restartUpdateTimer();
        if (comTryOpen()) {
            m_updateMessage = trUpdate("found device, switching to bootloader");
            m_transport.clearReceiveText();
            m_transport.setXon(true);
            m_rxCount = 0;
            m_txCount = 0;
            m_transport.takeFlags();
            m_initCommands = QStringList{QStringLiteral("Q\r"), QStringLiteral("Q\r"), QStringLiteral("Q\r")};
            m_closeCommand.clear();
            const bool switched = comInitDevice();
            comCloseDevice(false);
            s = switched ? 10 : s + 1;
        } else {
            ++s;
        }
        m_updateState = s;
        return s;
    }

    if (s == 5 || s == 8 || (s >= 10 && s <= 29)) {
        // Connecting to the bootloader.
        if (updateElapsed() <= (s == 15 ? WaitConnectLongMs : WaitConnectMs))
            return s;
        restartUpdateTimer();
        // The library is loaded at the first attempt and kept for the following ones. A failed
        // load ends the update immediately, as waiting would not help.
        if (!m_ubl) {
            m_ubl = std::make_unique<TorkUblLibrary>(TorkUblLibrary::libraryPath(m_programFolder));
            if (m_ubl->loadStatus() != TorkUblLibrary::Loaded) {
                m_updateMessage = trUpdate("Could not load driver %1").arg(m_ubl->path());
                m_ubl.reset();
                m_updateState = -1;
                return -1;
            }
        }
        bool connected;
        // This step makes no new connection attempt. It shows the request to replug, checks the
        // status once more and otherwise passes to state 15 with its longer wait.
        if (s == 14) {
            m_updateMessage = trUpdate("Cannot find device - please unplug / replug!");
            connected = true;
        } else {
            connected = m_ubl->connectAndProgram(QFile::encodeName(m_updateFile), VendorId, BootloaderProductId);
        }
        if (connected) {
            // Gives the library two chances to handle its events before the status is read. This
            // blocks the calling thread for about 100 ms.
            QThread::msleep(50);
            m_ubl->messagePump();
            QThread::msleep(50);
            m_ubl->messagePump();
            if (m_ubl->status() >= 2) {
                // Starts the 180 second limit, which covers erasing, programming and verifying
                // together, because the steps in between do not restart the timer.
                restartUpdateTimer();
                m_updateMessage = trUpdate("Firmware update started");
                m_updateState = 30;
                return 30;
            }
        }
        m_ubl->disconnect();
        ++s;
        // State 29 was the last attempt.
        if (s == 30) {
            s = -1;
            m_updateMessage = trUpdate("Could not program file %1").arg(m_updateFile);
            m_ubl.reset();
        }
        m_updateState = s;
        return s;
    }

    if (s >= 30 && s <= 79) {
        // Programming: the bootloader library reports its steps.
        if (!m_ubl) {
            m_updateMessage = trUpdate("Firmware update error");
            m_updateState = -1;
            return -1;
        }
        m_ubl->messagePump();
        const int st = m_ubl->status();
        int next = s;
        QString message;
        switch (st) {
        case 2:
            next = 30;
            break;
        case 3:
            next = 35;
            message = trUpdate("Erasing old firmware");
            break;
        case 4:
            next = 40;
            message = trUpdate("Programming new firmware");
            break;
        case 5:
            next = 70;
            message = trUpdate("Verifying firmware");
            break;
        case 6:
            next = 80;
            message = trUpdate("Starting firmware");
            // Begins the wait for the new firmware and also keeps the programming limit below from
            // firing for state 80.
            restartUpdateTimer();
            break;
        case 8:
            next = -1;
            message = trUpdate("Firmware update error");
            break;
        default:
            break;
        }
        // The message is set only when the step changes; polls within the same step leave it
        // empty.
        if (next != s) {
            s = next;
            m_updateMessage = message;
        }
        if (s == -1 || s >= 80)
            releaseBootloader();
        if (s >= 30 && updateElapsed() > ProgrammingLimitMs) {
            s = -1;
            m_updateMessage = trUpdate("Error while updating");
            releaseBootloader();
        }
        m_updateState = s;
        return s;
    }

    // Waiting for the new application firmware to answer.
    if (updateElapsed() <= ((s == 80 || s == 85) ? WaitStartMs : WaitCheckMs))
        return s;
    // Restarted before the check, so the time the check takes counts towards the next wait.
    restartUpdateTimer();
    if (comCheckApplication()) {
        s = 100;
    } else {
        // States 80 to 90 allow 11 checks, with waits of 2 x 20 s and 9 x 10 s, so about 130 s
        // pass before the update is given up.
        ++s;
        if (s == 87)
            m_updateMessage = trUpdate("Waiting for application. Try unplug/replug.");
        if (s > 90) {
            s = -1;
            m_updateMessage = trUpdate("Download complete, but device not responding.");
        }
    }
    m_updateState = s;
    return s;
}
