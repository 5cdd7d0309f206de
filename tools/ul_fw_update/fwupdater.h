#pragma once
// The adapter firmware updater: switches an adapter on a serial port into
// its bootloader, erases it, programs a firmware or EEPROM image in framed
// blocks and starts the new firmware. All console output goes to one stream.
#include "tools/ul_fw_update/serialline.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ulfwupdate {

struct FwUpdateSettings {
    int readIntervalMs = 30;
    int readTotalMs = 40;
    int writePauseMs = 10;
    int activationTries = 30;
    int eraseBudgetMs = 1000;
    int blockBudgetMs = 5000;
    // Where the device folders are read for the adapter check.
    std::string sysfsRoot = "/sys";
    // The program itself ignores Ctrl+C and Ctrl+\ while it runs; tests
    // driving the updater in-process leave the signals alone.
    bool handleConsoleControl = false;
};

constexpr const char *FwUpdateVersion = "1.4";

class FwUpdater
{
public:
    explicit FwUpdater(std::FILE *out, FwUpdateSettings settings = {});

    // The whole program; args without the program name. Answers the exit code.
    int main(const std::vector<std::string> &args);

    bool isAdapterComPort(const std::string &port);
    bool OpenSerial(const std::string &port, unsigned baud);
    bool activateBootloader();
    bool ReadImage(const std::string &path, std::vector<uint8_t> &image);
    bool flashImage(const std::string &path, bool firmware);
    size_t buildFrame(uint8_t *buffer, size_t payloadLength);
    bool GetMessageAnswer(int budgetMs, std::vector<uint8_t> &payload);
    bool resetBootloader();
    bool MyWriteFile(const uint8_t *data, size_t size);
    bool MyReadFile(int budgetMs, uint8_t *buffer, size_t size, size_t &count);

    SerialLine &line() { return m_line; }
    uint8_t lastSequence() const { return m_sequence; }

private:
    // Error lines carry the error of the call that failed: systemError
    // takes errno right after a failed system call, protocolError 0 for a
    // failure of the bootloader dialogue, errorLine what an inner step that
    // printed its own line left (so 589 then 676 show the same code).
    void errorLine(int step, const char *operation);
    void systemError(int step, const char *operation);
    void protocolError(int step, const char *operation);
    void say(const char *text);

    std::FILE *m_out;
    FwUpdateSettings m_settings;
    SerialLine m_line;
    uint8_t m_sequence = 0;
    unsigned long m_error = 0;
};

// Installs the handler that lets Ctrl+C and Ctrl+\ pass without effect.
void installConsoleCtrlHandler();

} // namespace ulfwupdate
