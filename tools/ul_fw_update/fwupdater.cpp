/*
 * Updates an adapter over a serial line: opens the port, switches the adapter into its bootloader,
 * erases it, programs an image block by block and tells the bootloader to leave. The order is
 * fixed, and each step runs only if the one before succeeded. Commands are built in place in a
 * frame buffer, and the next one is sent only after the answer to the last was accepted. Failures
 * travel up as false with the code in m_error; callers on the way may print their own line with
 * the same code, so one fault can give several lines.
 */
#include "tools/ul_fw_update/fwupdater.h"

#include "serialterm/core/portmap.h"
#include "tools/ul_fw_update/adapterport.h"
#include "tools/ul_fw_update/bootloaderframe.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ulfwupdate {

namespace {

constexpr const char *SourceName = ".\\ul_fw_update";
constexpr size_t MaxImageSize = 65535;
constexpr unsigned DefaultActivationBaud = 115200;
constexpr unsigned AdapterActivationBaud = 3000000;
constexpr unsigned BootloaderBaud = 115200;
constexpr int MaxWriteCalls = 12;
const uint8_t ActivationText[] = {'V', 'A', 'K', 'Q', 'G', '\r'};
const char FirmwareMarker[] = "!Ulvex ";
constexpr size_t FirmwareMarkerSize = sizeof(FirmwareMarker) - 1;

// Decimal digits only; 0 (refused when applied) for anything else.
unsigned parseBaud(const std::string &text)
{
    // Nine digits are at most 999999999, which fits a 32-bit unsigned, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 9)
        return 0;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The device path behind a port argument: the Windows device prefix "\\.\"
// is dropped, the rest goes through the system's port map.
std::string devicePathOf(const std::string &port)
{
    if (port.compare(0, 4, "\\\\.\\") == 0)
        return sio::serialPortPath(port.substr(4));
    return sio::serialPortPath(port);
}

void consoleCtrlHandler(int)
{
    // Handled: an interrupted update would leave the adapter in its
    // bootloader with half an image.
}

} // namespace

void installConsoleCtrlHandler()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = consoleCtrlHandler;
    // SA_RESTART lets a restartable system call carry on after the signal instead of failing with
    // EINTR in the middle of an exchange.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
}

FwUpdater::FwUpdater(std::FILE *out, FwUpdateSettings settings) : m_out(out), m_settings(std::move(settings)) {}

void FwUpdater::errorLine(int step, const char *operation)
{
    std::fprintf(m_out, "%s(%d) / %s: (%lu)\n", SourceName, step, operation, m_error);
    std::fflush(m_out);
}

void FwUpdater::systemError(int step, const char *operation)
{
    // errno is saved before anything is printed, because output calls may change it.
    m_error = static_cast<unsigned long>(errno);
    errorLine(step, operation);
}

// For failures in which no system call failed: the code is set to 0 so that an older errno is not
// printed.
void FwUpdater::protocolError(int step, const char *operation)
{
    m_error = 0;
    errorLine(step, operation);
}

void FwUpdater::say(const char *text)
{
    std::fputs(text, m_out);
    std::fflush(m_out);
}

// Answers 0 when every step succeeded and -1 otherwise, wrong usage included. A baud given as
// third argument wins, and then the port is not looked up in sysfs at all.
int FwUpdater::main(const std::vector<std::string> &args)
{
    if (args.size() != 2 && args.size() != 3) {
        std::fprintf(m_out, "Version: %s\nUsage: ul_fw_update.exe <COM-Port> <FW_File> [activation baud]\n\n",
                     FwUpdateVersion);
        std::fflush(m_out);
        return -1;
    }
    if (m_settings.handleConsoleControl)
        installConsoleCtrlHandler();

    const std::string &port = args[0];
    const std::string &imagePath = args[1];
    unsigned baud;
    if (args.size() == 3)
        baud = parseBaud(args[2]);
    else
        baud = isAdapterComPort(port) ? AdapterActivationBaud : DefaultActivationBaud;

    if (!OpenSerial(port, baud)) {
        // OpenSerial() has already printed its own line; this one repeats the code with the outer
        // step.
        errorLine(764, "OpenSerial");
        return -1;
    }

    bool ok = activateBootloader();
    if (!ok) {
        say("Activating the bootloader failed.\n");
    } else {
        say("Bootloader activated.\n");
        // The path alone picks the kind of image: "eeprom.bin" anywhere in it, folders included,
        // selects the eeprom command and skips the marker check.
        const bool firmware = imagePath.find("eeprom.bin") == std::string::npos;
        ok = flashImage(imagePath, firmware);
        if (!ok) {
            say(firmware ? "Flashing the firmware image failed.\n" : "Flashing the eeprom image failed.\n");
        } else {
            say(firmware ? "Firmware flashed.\n" : "Eeprom flashed.\n");
            ok = resetBootloader();
            if (!ok)
                say("Resetting the bootloader failed.\n");
        }
    }
    m_line.close();
    return ok ? 0 : -1;
}

// A failure to read the class folder prints a line but does not stop the update: false only makes
// main() use 115200 baud instead of 3000000.
bool FwUpdater::isAdapterComPort(const std::string &port)
{
    const std::string classDir = m_settings.sysfsRoot + "/class/tty";
    DIR *dir = opendir(classDir.c_str());
    if (!dir) {
        systemError(114, "SetupDiGetClassDevs");
        return false;
    }
    const std::string wanted = ttyClassName(devicePathOf(port));
    bool recognised = false;
    while (dirent *entry = readdir(dir)) {
        // The name is empty when the port's path does not exist, and then no entry matches.
        if (wanted.empty() || wanted != entry->d_name)
            continue;
        if (isAdapterFriendlyName(ttyFriendlyName(m_settings.sysfsRoot, entry->d_name)))
            recognised = true;
    }
    closedir(dir);
    return recognised;
}

bool FwUpdater::OpenSerial(const std::string &port, unsigned baud)
{
    if (!m_line.open(devicePathOf(port))) {
        systemError(273, "CreateFile");
        return false;
    }
    // The error is reported before the line is closed, since closing could overwrite errno.
    auto fail = [this](int step, const char *operation) {
        systemError(step, operation);
        m_line.close();
        return false;
    };
    if (!m_line.setTimeouts(m_settings.readIntervalMs, m_settings.readTotalMs))
        return fail(283, "SetCommTimeouts");
    termios t;
    if (!m_line.lineSettings(t))
        return fail(286, "GetCommState");
    // The mode text "0,n,8,1": no parity, 8 data bits, 1 stop bit.
    t.c_cflag &= ~(PARENB | PARODD | CSTOPB | CSIZE);
    t.c_cflag |= CS8;
    if (!m_line.applyLineSettings(t, baud))
        return fail(298, "SetCommState");
    m_line.purge();
    return true;
}

// Sends the activation text at the baud OpenSerial() set, then moves the line to the bootloader's
// 115200, where it stays for the rest of the update. It then sends '!' until a carriage return
// comes back.
bool FwUpdater::activateBootloader()
{
    if (!MyWriteFile(ActivationText, sizeof ActivationText)) {
        errorLine(468, "MyWriteFile");
        return false;
    }
    m_line.purge();
    termios t;
    if (!m_line.lineSettings(t)) {
        systemError(473, "GetCommState");
        return false;
    }
    // The settings were just read back, so the 8n1 mode set by OpenSerial() is kept and a new
    // speed is passed.
    if (!m_line.applyLineSettings(t, BootloaderBaud)) {
        systemError(478, "SetCommState");
        return false;
    }
    for (int i = 0; i < m_settings.activationTries; ++i) {
        const uint8_t bang = '!';
        if (m_line.writeSome(&bang, 1) < 0) {
            systemError(484, "WriteFile");
            return false;
        }
        uint8_t answer = 0;
        // Silence, a read error or another byte just uses up this try. When all tries are spent
        // the method answers false without an error line of its own.
        if (m_line.readSome(&answer, 1) == 1 && answer == '\r')
            return true;
    }
    return false;
}

bool FwUpdater::ReadImage(const std::string &path, std::vector<uint8_t> &image)
{
    image.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Opening a folder read-only succeeds on Linux, so it is refused here by hand. The descriptor
    // is closed before errno is set, because close() may change errno.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        systemError(382, "CreateFile");
        return false;
    }
    if (fd < 0) {
        systemError(382, "CreateFile");
        return false;
    }
    // From here on each failure goes through this helper, which closes the descriptor and empties
    // the image, so a caller never gets a partly read file.
    auto fail = [&](int step, const char *operation, unsigned long code) {
        m_error = code;
        errorLine(step, operation);
        ::close(fd);
        image.clear();
        image.shrink_to_fit();
        return false;
    };
    if (fstat(fd, &st) != 0)
        return fail(385, "GetFileInformationByHandle", static_cast<unsigned long>(errno));
    // Checked before the buffer is sized; a file of 65535 bytes is still accepted and one of 65536
    // is not.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > MaxImageSize)
        return fail(388, "File to big", 0);

    const size_t size = static_cast<size_t>(st.st_size);
    image.resize(size);
    size_t got = 0;
    unsigned long readError = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, image.data() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error keeps its errno, while an early end of file leaves readError at 0; both end
        // the loop with got below size.
        if (n < 0)
            readError = static_cast<unsigned long>(errno);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != size)
        return fail(398, "Reading in the file failed", readError);
    ::close(fd);
    return true;
}

// The image is read and checked completely before the erase command goes out, so an unreadable,
// empty or wrong file leaves the adapter's contents alone.
bool FwUpdater::flashImage(const std::string &path, bool firmware)
{
    std::vector<uint8_t> image;
    if (!ReadImage(path, image)) {
        errorLine(647, "ReadImage");
        return false;
    }
    if (image.empty()) {
        protocolError(650, "Reading in the data failed");
        return false;
    }

    if (firmware) {
        bool found = false;
        // Adding to i rather than subtracting from the size avoids an unsigned wrap for images
        // shorter than the 7-byte marker. The first match is the one reported.
        for (size_t i = 0; i + FirmwareMarkerSize <= image.size(); ++i) {
            if (std::memcmp(image.data() + i, FirmwareMarker, FirmwareMarkerSize) != 0)
                continue;
            // The version text ends at its NUL or at the end of the image.
            const auto begin = image.begin() + static_cast<long>(i + FirmwareMarkerSize);
            auto end = begin;
            while (end != image.end() && *end != 0)
                ++end;
            const std::string version(begin, end);
            std::fprintf(m_out, "Flashing firmware version %s.\n", version.c_str());
            std::fflush(m_out);
            found = true;
            break;
        }
        if (!found) {
            protocolError(667, "Wrong image type");
            return false;
        }
    }

    // Holds the largest frame, 6 + 74 = 80 bytes, and is reused for the erase command and every
    // block.
    uint8_t frame[FrameOverhead + MaxSendPayload];
    std::vector<uint8_t> answer;

    frame[FrameHeaderSize] = CmdErase;
    size_t n = buildFrame(frame, 1);
    if (!MyWriteFile(frame, n)) {
        errorLine(674, "MyWriteFile");
        return false;
    }
    // The erase has a time budget of its own, separate from that of a block.
    if (!GetMessageAnswer(m_settings.eraseBudgetMs, answer)) {
        errorLine(676, "GetMessageAnswer");
        return false;
    }
    if (!isAcceptedAnswer(answer, CmdErase)) {
        protocolError(678, "Chip erase failed");
        return false;
    }

    const uint8_t command = firmware ? CmdProgramFlash : CmdProgramEeprom;
    // The last block may be short and is not padded: an image of 130 bytes goes out as 64, 64 and
    // 2, the last with a payload of 12 and a frame of 18 bytes. No address is sent, so the blocks
    // must go in order.
    for (size_t offset = 0; offset < image.size(); offset += BlockSize) {
        const size_t length = std::min(BlockSize, image.size() - offset);
        uint8_t *payload = frame + FrameHeaderSize;
        payload[0] = command;
        payload[1] = static_cast<uint8_t>(length >> 8);
        payload[2] = static_cast<uint8_t>(length);
        std::memset(payload + 3, 0, 7);
        std::memcpy(payload + BlockPayloadOverhead, image.data() + offset, length);
        n = buildFrame(frame, length + BlockPayloadOverhead);
        if (!MyWriteFile(frame, n)) {
            errorLine(700, "MyWriteFile");
            return false;
        }
        if (!GetMessageAnswer(m_settings.blockBudgetMs, answer)) {
            errorLine(702, "GetMessageAnswer");
            return false;
        }
        if (!isAcceptedAnswer(answer, command)) {
            if (firmware)
                protocolError(706, "Programming the flash failed");
            else
                protocolError(711, "Programming the eeprom failed");
            return false;
        }
    }
    return true;
}

// The payload must already lie at FrameHeaderSize in the buffer. The number is raised before use,
// so successive frames differ; it travels as one byte and wraps after 255.
size_t FwUpdater::buildFrame(uint8_t *buffer, size_t payloadLength)
{
    return writeFrame(buffer, ++m_sequence, payloadLength);
}

// Takes the bytes of a single successful read as the answer, so a frame must arrive whole in that
// read. An invalid frame sets the code to 0 and leaves the printing to the caller.
bool FwUpdater::GetMessageAnswer(int budgetMs, std::vector<uint8_t> &payload)
{
    uint8_t bytes[MaxAnswerRead];
    size_t count = 0;
    if (!MyReadFile(budgetMs, bytes, sizeof bytes, count)) {
        errorLine(589, "MyReadFile");
        return false;
    }
    if (!parseAnswerFrame(bytes, count, payload)) {
        m_error = 0; // bytes came, but no valid frame
        return false;
    }
    return true;
}

// Succeeds once the frame is written; no answer is awaited.
bool FwUpdater::resetBootloader()
{
    uint8_t frame[FrameOverhead + 1];
    frame[FrameHeaderSize] = CmdLeaveBootloader;
    const size_t n = buildFrame(frame, 1);
    if (!MyWriteFile(frame, n)) {
        errorLine(629, "MyWriteFile");
        return false;
    }
    return true;
}

// Sends the rest again after a partial write, with a pause before each further call and 12 calls
// at most. It prints nothing itself; callers print the code it leaves in m_error.
bool FwUpdater::MyWriteFile(const uint8_t *data, size_t size)
{
    size_t written = 0;
    for (int call = 0; call < MaxWriteCalls && written < size; ++call) {
        if (call > 0)
            sleepMs(m_settings.writePauseMs);
        const long n = m_line.writeSome(data + written, size - written);
        if (n < 0) {
            m_error = static_cast<unsigned long>(errno);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    if (written != size) {
        m_error = 0; // every call succeeded, the line just did not take it all
        return false;
    }
    return true;
}

bool FwUpdater::MyReadFile(int budgetMs, uint8_t *buffer, size_t size, size_t &count)
{
    count = 0;
    // At least 1, or the loop below would never advance.
    const int perCall = m_settings.readTotalMs > 0 ? m_settings.readTotalMs : 1;
    // The budget is counted in read timeouts, not measured by a clock: a budget of 1000 with reads
    // of 300 allows four empty reads, at 0, 300, 600 and 900. A budget of 0 reads nothing and
    // fails.
    for (int counted = 0; counted < budgetMs; counted += perCall) {
        const long n = m_line.readSome(buffer, size);
        if (n < 0) {
            systemError(233, "ReadFile");
            return false;
        }
        if (n > 0) {
            count = static_cast<size_t>(n);
            return true;
        }
    }
    m_error = 0; // nothing came within the budget; no call failed
    return false;
}

} // namespace ulfwupdate
