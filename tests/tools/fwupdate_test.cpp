// The firmware updater against a simulated bootloader on a pseudo-terminal:
// what it sends byte for byte, what it accepts, and how it fails.
#include "fwupdatefixture.h"

#include "support/testenv.h"
#include "tools/ul_fw_update/adapterport.h"

#include <QProcess>
#include <atomic>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

using ulfwupdate::FwUpdater;
using ulfwupdate::FwUpdateSettings;

namespace {

// The check byte of a frame: all bytes before it combined by exclusive or. For the erase frame,
// 1B, 01, 00, 01, 0E and 12 give 07. No bytes give 0.
uint8_t xorOf(const Bytes &b)
{
    uint8_t x = 0;
    for (uint8_t v : b)
        x ^= v;
    return x;
}

// Builds the expected frame for one image block independently of the updater. The fourth byte is
// the payload length: command, a zero, the block length and seven zeros make 10 bytes, then come
// the data. A block of 64 gives a payload of 74 and, with five bytes in front and the check byte,
// 80 in all. The range must lie within the image.
Bytes blockFrame(uint8_t command, uint8_t sequence, const Bytes &image, size_t offset, size_t length)
{
    Bytes f{0x1B, sequence, 0x00, uint8_t(length + 10), 0x0E, command, 0x00, uint8_t(length), 0, 0, 0, 0, 0, 0, 0};
    f.insert(f.end(), image.begin() + long(offset), image.begin() + long(offset + length));
    // Comes last, because the check byte covers everything from the start byte to the final data
    // byte.
    f.push_back(xorOf(f));
    return f;
}

// Drops the baud rates and joins the writes, for comparison with the plain byte stream at the
// other end of the line.
Bytes concat(const std::vector<std::pair<unsigned, Bytes>> &writes)
{
    Bytes all;
    for (const auto &w : writes)
        all.insert(all.end(), w.second.begin(), w.second.end());
    return all;
}

// The first frame after activation, so its sequence number is always 1. The payload is the command
// 0x12 alone.
const Bytes EraseFrame{0x1B, 0x01, 0x00, 0x01, 0x0E, 0x12, 0x07};

} // namespace

TEST_F(FwUpdateFixture, FlashesA130ByteImageAsBlocksOf64_64And2)
{
    const Bytes image = firmwareImage(130);
    const UpdaterRun r = run({"COM7", writeFile("fw.bin", image), "250000"});

    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("Bootloader activated.\nFlashing firmware version 3.1.\nFirmware flashed.\n", r.output);
    // Each pair is the baud rate in force and the bytes of one write. Only the activation text
    // goes out at the rate given as argument; from the "!" on it is 115200. The sequence number
    // runs on through erase, blocks and reset.
    const std::vector<std::pair<unsigned, Bytes>> expected = {
        {250000, bytesOf("VAKQG\r")},
        {115200, bytesOf("!")},
        {115200, EraseFrame},
        {115200, blockFrame(0x13, 2, image, 0, 64)},
        {115200, blockFrame(0x13, 3, image, 64, 64)},
        {115200, blockFrame(0x13, 4, image, 128, 2)},
        {115200, {0x1B, 0x05, 0x00, 0x01, 0x0E, 0x08, 0x19}},
    };
    EXPECT_EQ(expected, r.writes);

    // The bytes reached the other end of the line as they were written.
    const Bytes all = concat(expected);
    // The updater can be done before the simulator has read everything, so the comparison has to
    // wait.
    EXPECT_TRUE(waitUntil([&] { return m_boot.received().size() >= all.size(); }, 10000));
    EXPECT_EQ(all, m_boot.received());
    // The simulator records a frame after its bytes: wait for the last one.
    EXPECT_TRUE(waitUntil([&] { return m_boot.frames().size() >= 5u; }, 10000));
    const auto frames = m_boot.frames();
    ASSERT_EQ(5u, frames.size());
    // Frame 0 is the erase, so 1 to 3 are the blocks: 64 and 2 data bytes plus the 10 in front of
    // them.
    EXPECT_EQ(74u, frames[1].payload.size());
    EXPECT_EQ(12u, frames[3].payload.size());
}

TEST_F(FwUpdateFixture, EepromImageGoesWithCommand15AndNeedsNoMarker)
{
    // Contains no version marker, which a firmware image would be refused for. It is the file name
    // with "eeprom" in it that selects the other command and messages.
    Bytes image(70, 0xA5);
    const UpdaterRun r = run({"COM7", writeFile("backup_eeprom.bin", image), "115200"});

    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("Bootloader activated.\nEeprom flashed.\n", r.output);
    // Activation text, "!", erase, two blocks and reset, so the blocks are writes 3 and 4.
    ASSERT_EQ(6u, r.writes.size());
    EXPECT_EQ(blockFrame(0x15, 2, image, 0, 64), r.writes[3].second);
    EXPECT_EQ(blockFrame(0x15, 3, image, 64, 6), r.writes[4].second);
}

TEST_F(FwUpdateFixture, FirmwareWithoutMarkerIsRefusedBeforeAnyFrame)
{
    // The marker is looked for before the erase, so a wrong file leaves the flash as it was.
    // Activation has already happened by then.
    const UpdaterRun r = run({"COM7", writeFile("fw.bin", Bytes(200, 0x11)), "115200"});

    EXPECT_EQ(-1, r.exitCode);
    EXPECT_EQ("Bootloader activated.\n"
              ".\\ul_fw_update(667) / Wrong image type: (0)\n"
              "Flashing the firmware image failed.\n",
              r.output);
    EXPECT_EQ(2u, r.writes.size()); // activation text and one "!"
    EXPECT_TRUE(m_boot.frames().empty());
}

TEST_F(FwUpdateFixture, VersionTextAfterTheMarker)
{
    struct Case {
        const char *name;
        std::string image;
        const char *printed; // nullptr: refused as a wrong image
    };
    // The marker is the seven bytes "!Ulvex " with its blank, matched by exact letter case; the
    // version runs from there to a NUL or the end of the image. The explicit length 17 keeps the
    // NUL and the bytes behind it in the string, which a plain literal would cut off.
    const std::vector<Case> cases = {
        {"ends at NUL", std::string("ab!Ulvex 1.2.3\0zz", 17), "1.2.3"},
        {"ends with the image", "xyz!Ulvex 4.5", "4.5"},
        {"marker is the last 7 bytes", "xyz!Ulvex ", ""},
        {"first marker counts", std::string("!Ulvex 7\0!Ulvex 8", 17), "7"},
        {"marker without its blank", "xyz!Ulvex", nullptr},
        {"other letter case", "xyz!ulvex 1.0", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdaterRun r = run({"COM7", writeFile("fw.bin", bytesOf(c.image)), "115200"});
        // An empty version text is a valid result and still flashes; only a null pointer stands
        // for a refusal.
        if (c.printed) {
            EXPECT_EQ(0, r.exitCode);
            EXPECT_EQ("Bootloader activated.\nFlashing firmware version " + std::string(c.printed)
                          + ".\nFirmware flashed.\n",
                      r.output);
        } else {
            EXPECT_EQ(-1, r.exitCode);
            EXPECT_NE(std::string::npos, r.output.find("(667) / Wrong image type"));
        }
    }
}

TEST_F(FwUpdateFixture, BlockAnswers)
{
    using Answer = SimulatedBootloader::Answer;
    // Makes an answer from the pieces the simulator sends one after the other, with the pause
    // between them. No pieces means silence.
    auto answer = [](std::vector<Bytes> chunks, int pauseMs = 0) {
        Answer a;
        a.chunks = std::move(chunks);
        a.pauseMs = pauseMs;
        return a;
    };
    // Accepted for its first byte, which repeats the block command, although the second is not 0.
    const Bytes ok = SimulatedBootloader::frame(9, {0x13, 0x05});
    // One flipped bit in the last byte, so only the check fails.
    Bytes badCheck = SimulatedBootloader::frame(9, {0x13, 0x00});
    badCheck.back() ^= 0x01;
    Bytes badStart = SimulatedBootloader::frame(9, {0x13, 0x00});
    badStart[0] = 0x1C;
    Bytes withTail = SimulatedBootloader::frame(9, {0x00, 0x00});
    withTail.insert(withTail.end(), {0x55, 0x66});
    // The length byte announces 9 payload bytes, but only three bytes follow the 0x0E.
    const Bytes shortOfLength{0x1B, 0x09, 0x00, 0x09, 0x0E, 0x13, 0x00, 0x04};

    struct Case {
        const char *name;
        const char *file;
        Answer answer;
        int exitCode;
        std::string tail; // output after "Bootloader activated.\n"
    };
    const std::string fwFailed = "Flashing the firmware image failed.\n";
    // An answer counts as accepted when it has at least two payload bytes and either the first
    // repeats the command sent or the second is 0. That is why 0x13 is no confirmation for an
    // eeprom block, which went out with 0x15. A damaged frame fails one step earlier, in
    // GetMessageAnswer, and silence adds a MyReadFile line before that. An answer whose parts
    // arrive 150 ms apart is not put together.
    const std::vector<Case> cases = {
        {"first byte is the command", "fw.bin", answer({ok}), 0, "Flashing firmware version 3.1.\nFirmware flashed.\n"},
        {"second byte is 0", "fw.bin", answer({SimulatedBootloader::frame(9, {0x00, 0x00})}), 0,
         "Flashing firmware version 3.1.\nFirmware flashed.\n"},
        {"bytes after the whole frame", "fw.bin", answer({withTail}), 0,
         "Flashing firmware version 3.1.\nFirmware flashed.\n"},
        {"one byte payload", "fw.bin", answer({SimulatedBootloader::frame(9, {0x13})}), -1,
         "Flashing firmware version 3.1.\n.\\ul_fw_update(706) / Programming the flash failed: (0)\n" + fwFailed},
        {"other command, error code", "fw.bin", answer({SimulatedBootloader::frame(9, {0x14, 0x01})}), -1,
         "Flashing firmware version 3.1.\n.\\ul_fw_update(706) / Programming the flash failed: (0)\n" + fwFailed},
        {"eeprom not accepted", "x_eeprom.bin", answer({SimulatedBootloader::frame(9, {0x13, 0x01})}), -1,
         ".\\ul_fw_update(711) / Programming the eeprom failed: (0)\nFlashing the eeprom image failed.\n"},
        {"wrong check byte", "fw.bin", answer({badCheck}), -1,
         "Flashing firmware version 3.1.\n.\\ul_fw_update(702) / GetMessageAnswer: (0)\n" + fwFailed},
        {"wrong start byte", "fw.bin", answer({badStart}), -1,
         "Flashing firmware version 3.1.\n.\\ul_fw_update(702) / GetMessageAnswer: (0)\n" + fwFailed},
        {"fewer bytes than the length", "fw.bin", answer({shortOfLength}), -1,
         "Flashing firmware version 3.1.\n.\\ul_fw_update(702) / GetMessageAnswer: (0)\n" + fwFailed},
        {"split over two reads", "fw.bin",
         answer({Bytes(ok.begin(), ok.begin() + 3), Bytes(ok.begin() + 3, ok.end())}, 150), -1,
         "Flashing firmware version 3.1.\n.\\ul_fw_update(702) / GetMessageAnswer: (0)\n" + fwFailed},
        {"no answer", "fw.bin", answer({}), -1,
         "Flashing firmware version 3.1.\n.\\ul_fw_update(589) / MyReadFile: (0)\n"
         ".\\ul_fw_update(702) / GetMessageAnswer: (0)\n"
             + fwFailed},
    };
    FwUpdateSettings settings;
    // Shortens the wait for a block's answer, so that the case without one ends quickly.
    settings.blockBudgetMs = 400;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Copied into the responder, which the simulator keeps beyond this pass of the loop.
        const Answer blockAnswer = c.answer;
        m_boot.setResponder([blockAnswer](const SimulatedBootloader::Frame &f) {
            // The erase is confirmed in each case, otherwise the updater would never get to the
            // block under test.
            return f.payload[0] == 0x12 ? SimulatedBootloader::confirm(f) : blockAnswer;
        });
        // 40 bytes fit into a single block, so one answer decides the outcome.
        const UpdaterRun r = run({"COM7", writeFile(c.file, firmwareImage(40)), "115200"}, settings);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_EQ("Bootloader activated.\n" + c.tail, r.output);
        // Let a late chunk of this case pass before the next one starts.
        usleep(200 * 1000);
    }
}

TEST_F(FwUpdateFixture, EraseAnswers)
{
    struct Case {
        const char *name;
        std::vector<Bytes> chunks;
        std::string tail;
    };
    const std::string failed = "Flashing the firmware image failed.\n";
    // The refused answer neither repeats the erase command 0x12 nor has 0 as its second byte.
    // Without an answer the read reports first and the steps above it follow.
    const std::vector<Case> cases = {
        {"not accepted",
         {SimulatedBootloader::frame(1, {0x01, 0x02})},
         ".\\ul_fw_update(678) / Chip erase failed: (0)\n" + failed},
        {"none within the budget",
         {},
         ".\\ul_fw_update(589) / MyReadFile: (0)\n.\\ul_fw_update(676) / GetMessageAnswer: (0)\n" + failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto chunks = c.chunks;
        m_boot.setResponder([chunks](const SimulatedBootloader::Frame &) {
            SimulatedBootloader::Answer a;
            a.chunks = chunks;
            return a;
        });
        const UpdaterRun r = run({"COM7", writeFile("fw.bin", firmwareImage(40)), "115200"});
        EXPECT_EQ(-1, r.exitCode);
        // The version line precedes the erase error, since the image is checked before anything is
        // erased.
        EXPECT_EQ("Bootloader activated.\nFlashing firmware version 3.1.\n" + c.tail, r.output);
        EXPECT_EQ(3u, r.writes.size()); // activation, "!" and the erase frame only
    }
}

TEST_F(FwUpdateFixture, LineLostWhileWaitingIsAReadFailure)
{
    // Ends the line instead of answering the erase, the first frame that waits for an answer.
    m_boot.setResponder([](const SimulatedBootloader::Frame &) {
        SimulatedBootloader::Answer a;
        a.hangUp = true;
        return a;
    });
    const UpdaterRun r = run({"COM7", writeFile("fw.bin", firmwareImage(40)), "115200"});
    EXPECT_EQ(-1, r.exitCode);
    // The lines around the failed read carry its error code.
    EXPECT_EQ("Bootloader activated.\nFlashing firmware version 3.1.\n"
              ".\\ul_fw_update(233) / ReadFile: (5)\n"
              ".\\ul_fw_update(589) / MyReadFile: (5)\n"
              ".\\ul_fw_update(676) / GetMessageAnswer: (5)\n"
              "Flashing the firmware image failed.\n",
              r.output);
}

// The updater repeats "!" until the carriage return comes, at most 30 times. An answer to the 30th
// still counts, and after an answer no further one is sent.
TEST_F(FwUpdateFixture, ActivationTriesThirtyTimesForTheCR)
{
    struct Case {
        // The number of the "!" that gets the answer; 0 means that none does.
        int answeringBang;
        int exitCode;
        int bangs;
        std::string output;
    };
    const std::vector<Case> cases = {
        {3, 0, 3, "Bootloader activated.\nEeprom flashed.\n"},
        {30, 0, 30, "Bootloader activated.\nEeprom flashed.\n"},
        {0, -1, 30, "Activating the bootloader failed.\n"}, // no error line of its own
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answeringBang);
        // Each case gets a simulator of its own, so its counter starts at zero, and its port is
        // passed by path instead of the COM7 of the fixture.
        SimulatedBootloader boot;
        ASSERT_TRUE(boot.isValid());
        boot.setAnsweringBang(c.answeringBang);
        boot.start();
        const UpdaterRun r = run({boot.slavePath(), writeFile("eeprom.bin", Bytes(3, 1)), "115200"});
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_EQ(c.output, r.output);
        // Waits until at least the expected number has arrived; the exact comparison after it
        // would show one too many.
        EXPECT_TRUE(waitUntil([&] { return boot.bangs() >= c.bangs; }, 5000));
        EXPECT_EQ(c.bangs, boot.bangs());
        boot.stop();
    }
}

// A device folder tree as the kernel shows it, with the pseudo-terminal of
// the test standing in as the port.
class ActivationBaudTest : public FwUpdateFixture
{
protected:
    // Creates the folders and links from which the updater recognises a port, and returns their
    // root for the settings. The product text lies in the device folder and the interface text one
    // level below, above the port's own folder. Each root name can be used once only, because
    // making a link that already exists fails.
    std::string sysfsWithPort(const std::string &rootName, const std::string &product, const std::string &interfaceText,
                              bool usbSerial)
    {
        const std::string root = path(rootName);
        const std::string deviceFolder = "ttyUSB0";
        const std::string dev = root + "/devices/pci0000:00/usb1/1-2";
        const std::string port = dev + "/1-2:1.0/" + deviceFolder;
        const std::string mk = "mkdir -p '" + port + "' '" + root + "/class/tty' '" + root + "/bus/usb-serial'";
        EXPECT_EQ(0, system(mk.c_str()));
        // An empty text creates no file at all, as for a device that does not report it.
        auto put = [](const std::string &file, const std::string &text) {
            if (text.empty())
                return;
            FILE *f = fopen(file.c_str(), "w");
            fputs((text + "\n").c_str(), f);
            fclose(f);
        };
        put(dev + "/product", product);
        put(dev + "/1-2:1.0/interface", interfaceText);
        if (usbSerial) {
            // The link's target ends in "usb-serial", which marks the port as a USB serial
            // converter.
            EXPECT_EQ(0, symlink((root + "/bus/usb-serial").c_str(), (port + "/subsystem").c_str()));
        }
        // The entry carries the name of the pseudo-terminal, so looking up the port under test
        // leads into this tree.
        const std::string name = ulfwupdate::ttyClassName(m_boot.slavePath());
        EXPECT_EQ(0, mkdir((root + "/class/tty/" + name).c_str(), 0700));
        EXPECT_EQ(0, symlink(port.c_str(), (root + "/class/tty/" + name + "/device").c_str()));
        return root;
    }
};

TEST_F(ActivationBaudTest, AdapterPortsActivateAt3000000OthersAt115200)
{
    struct Case {
        const char *name;
        const char *product;
        const char *interfaceText;
        bool usbSerial;
        const char *baudArgument;
        unsigned activationBaud;
    };
    // Either the converter driver or one of the maker's texts is enough for 3000000. A baud
    // argument takes precedence even for a recognised port.
    const std::vector<Case> cases = {
        {"USB serial converter", "FT232R USB UART", "", true, nullptr, 3000000},
        {"maker's channel", "Lyra-20", "Ulvex CAN Channel", false, nullptr, 3000000},
        {"maker's older name", "Zomvar CAN", "", false, nullptr, 3000000},
        {"other USB device", "Generic CDC", "CDC ACM", false, nullptr, 115200},
        {"argument wins", "FT232R USB UART", "", true, "57600", 57600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwUpdateSettings settings;
        // The position in the list goes into the folder name, sys0 to sys4, giving each case a
        // fresh tree.
        settings.sysfsRoot =
            sysfsWithPort("sys" + std::to_string(&c - cases.data()), c.product, c.interfaceText, c.usbSerial);
        std::vector<std::string> args{"COM7", writeFile("eeprom.bin", Bytes(2, 9))};
        // Without the argument the updater has to work out the activation baud from the port
        // itself.
        if (c.baudArgument)
            args.push_back(c.baudArgument);
        const UpdaterRun r = run(args, settings);
        EXPECT_EQ(0, r.exitCode) << r.output;
        ASSERT_FALSE(r.writes.empty());
        EXPECT_EQ(c.activationBaud, r.writes.front().first);
        EXPECT_EQ(bytesOf("VAKQG\r"), r.writes.front().second);
        // Whatever rate activated the bootloader, the frames go out at 115200.
        EXPECT_EQ(115200u, r.writes.back().first);
    }
}

// The failed lookup is reported with error 2, no such file or directory, but does not stop the
// flashing.
TEST_F(ActivationBaudTest, WithoutDeviceFoldersTheCheckFailsAndFallsBackTo115200)
{
    FwUpdateSettings settings;
    settings.sysfsRoot = path("no-sys");
    const UpdaterRun r = run({"COM7", writeFile("eeprom.bin", Bytes(2, 9))}, settings);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(".\\ul_fw_update(114) / SetupDiGetClassDevs: (2)\nBootloader activated.\nEeprom flashed.\n", r.output);
    ASSERT_FALSE(r.writes.empty());
    EXPECT_EQ(115200u, r.writes.front().first);
}

// A recognised text may stand anywhere in the name or be all of it. Letter case matters, as the
// lower-case entry shows.
TEST(FriendlyName, RecognisedTexts)
{
    EXPECT_TRUE(ulfwupdate::isAdapterFriendlyName("USB Serial Port (ttyUSB0) FT232R USB UART"));
    EXPECT_TRUE(ulfwupdate::isAdapterFriendlyName("Ulvex CAN Channel Lyra-20"));
    EXPECT_TRUE(ulfwupdate::isAdapterFriendlyName("Zomvar"));
    EXPECT_FALSE(ulfwupdate::isAdapterFriendlyName("usb serial port"));
    EXPECT_FALSE(ulfwupdate::isAdapterFriendlyName(""));
}

TEST_F(FwUpdateFixture, OpeningThePortFails)
{
    // An ordinary file can be opened but has no terminal settings, so the failure comes one step
    // later than for a path that does not exist.
    const std::string regular = writeFile("not-a-tty", Bytes(4, 0));
    const std::string image = writeFile("eeprom.bin", Bytes(2, 9));
    struct Case {
        const char *name;
        std::string port;
        std::string baud;
        std::string output;
    };
    // The step that failed reports first, then OpenSerial repeats the same system error: 2 for no
    // such file, 25 for not a terminal, 22 for an invalid argument. A baud text that is no number
    // is refused just like 0.
    const std::vector<Case> cases = {
        {"no such device", path("none/ttyX"), "115200",
         ".\\ul_fw_update(273) / CreateFile: (2)\n.\\ul_fw_update(764) / OpenSerial: (2)\n"},
        {"not a terminal", regular, "115200",
         ".\\ul_fw_update(286) / GetCommState: (25)\n.\\ul_fw_update(764) / OpenSerial: (25)\n"},
        {"baud not a number", "COM7", "fast",
         ".\\ul_fw_update(298) / SetCommState: (22)\n.\\ul_fw_update(764) / OpenSerial: (22)\n"},
        {"baud 0", "COM7", "0", ".\\ul_fw_update(298) / SetCommState: (22)\n.\\ul_fw_update(764) / OpenSerial: (22)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdaterRun r = run({c.port, image, c.baud});
        EXPECT_EQ(-1, r.exitCode);
        EXPECT_EQ(c.output, r.output);
        EXPECT_TRUE(r.writes.empty());
    }
    // Checked after all cases: a baud rate that is refused must not let a byte out, though the
    // port itself could be opened.
    EXPECT_TRUE(m_boot.received().empty());
}

TEST_F(FwUpdateFixture, PortHeldByAnotherProgramIsNotOpened)
{
    const int holder = open(m_boot.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // The lock belongs to this open descriptor, so it keeps the updater out even though both run
    // in the same process. The updater does not wait for it but fails at once with error 11, would
    // block.
    ASSERT_EQ(0, flock(holder, LOCK_EX));
    const UpdaterRun r = run({"COM7", writeFile("eeprom.bin", Bytes(2, 9)), "115200"});
    // Gives up the lock too, before a failing check could leave it held.
    close(holder);
    EXPECT_EQ(-1, r.exitCode);
    EXPECT_EQ(".\\ul_fw_update(273) / CreateFile: (11)\n.\\ul_fw_update(764) / OpenSerial: (11)\n", r.output);
}

TEST_F(FwUpdateFixture, ReadImageLimits)
{
    const std::string dirPath = path("folder.bin");
    ASSERT_EQ(0, mkdir(dirPath.c_str(), 0700));
    struct Case {
        const char *name;
        std::string file;
        bool ok;
        size_t size;
        std::string output;
    };
    // The limit is 65535 bytes, and one more is refused with error 0 because no system call
    // failed. An empty file is read successfully here; it is the flashing that turns it down. A
    // folder gives error 21, is a directory.
    const std::vector<Case> cases = {
        {"65535 bytes", writeFile("a.bin", Bytes(65535, 3)), true, 65535, ""},
        {"one byte", writeFile("b.bin", Bytes(1, 3)), true, 1, ""},
        {"empty", writeFile("c.bin", Bytes()), true, 0, ""},
        {"65536 bytes", writeFile("d.bin", Bytes(65536, 3)), false, 0, ".\\ul_fw_update(388) / File to big: (0)\n"},
        {"missing", path("missing.bin"), false, 0, ".\\ul_fw_update(382) / CreateFile: (2)\n"},
        {"a folder", dirPath, false, 0, ".\\ul_fw_update(382) / CreateFile: (21)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char *buf = nullptr;
        size_t len = 0;
        // The buffer and its length are valid only once the stream is closed, and the buffer must
        // then be released with free.
        std::FILE *out = open_memstream(&buf, &len);
        FwUpdater updater(out);
        // Starts filled, to show that a successful read replaces the contents and a failed one
        // leaves the image empty.
        Bytes image{1, 2, 3};
        const bool ok = updater.ReadImage(c.file, image);
        std::fclose(out);
        const std::string output(buf, len);
        std::free(buf);
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.size, image.size());
        EXPECT_EQ(c.output, output);
    }
}

TEST_F(FwUpdateFixture, ImageFailuresEndTheFlashingBeforeAnyFrame)
{
    struct Case {
        const char *name;
        std::string file;
        std::string tail;
    };
    // The big image does carry the version marker, so its size alone is the reason. An empty image
    // passes ReadImage and is stopped by the check after it.
    const std::vector<Case> cases = {
        {"too big", writeFile("big.bin", firmwareImage(65536)),
         ".\\ul_fw_update(388) / File to big: (0)\n.\\ul_fw_update(647) / ReadImage: (0)\n"
         "Flashing the firmware image failed.\n"},
        {"empty eeprom", writeFile("eeprom.bin", Bytes()),
         ".\\ul_fw_update(650) / Reading in the data failed: (0)\nFlashing the eeprom image failed.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdaterRun r = run({"COM7", c.file, "115200"});
        EXPECT_EQ(-1, r.exitCode);
        EXPECT_EQ("Bootloader activated.\n" + c.tail, r.output);
        // Activation comes before the file is read, so its text and one "!" are out, but no erase
        // has been sent.
        EXPECT_EQ(2u, r.writes.size());
    }
}

TEST_F(FwUpdateFixture, LargestImageFlashesWithWrappingSequenceNumbers)
{
    // The largest size ReadImage accepts: 1023 full blocks make 65472 bytes, and 63 remain.
    const Bytes image = firmwareImage(65535);
    FwUpdateSettings settings;
    settings.readIntervalMs = 1; // each answer comes in one piece
    const UpdaterRun r = run({"COM7", writeFile("fw.bin", image), "115200"}, settings);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("Bootloader activated.\nFlashing firmware version 3.1.\nFirmware flashed.\n", r.output);

    // Activation text, "!", erase, 1024 blocks (the last of 63 bytes), reset.
    ASSERT_EQ(2u + 1u + 1024u + 1u, r.writes.size());
    // Write 2 is the erase with sequence number 1, so write i carries i - 1, cut to one byte.
    for (size_t i = 2; i < r.writes.size(); ++i)
        ASSERT_EQ(uint8_t(i - 1), r.writes[i].second[1]) << "frame " << i - 2;
    // The 256th frame: 256 does not fit into a byte, so the number goes from 255 to 0 without
    // skipping it.
    EXPECT_EQ(0x00, r.writes[2 + 255].second[1]);
    // The 1025th frame, the last block, carries 1025 - 4 * 256 = 1.
    EXPECT_EQ(blockFrame(0x13, uint8_t(1025), image, 1023 * 64, 63), r.writes[2 + 1024].second);
}

TEST_F(FwUpdateFixture, FrameWrittenInPartsAcrossTwelveWriteCalls)
{
    // An 80-byte block frame taken 7 bytes a call needs all 12 calls; one
    // taken 6 bytes a call cannot be written in 12.
    struct Case {
        size_t perCall;
        int exitCode;
        std::string tail;
    };
    // At 7 bytes a call, 11 calls carry 77 bytes and the twelfth the last 3. At 6 a call, twelve
    // calls reach only 72 of the 80, and the write is given up with error 0.
    const std::vector<Case> cases = {
        {7, 0, "Firmware flashed.\n"},
        {6, -1, ".\\ul_fw_update(700) / MyWriteFile: (0)\nFlashing the firmware image failed.\n"},
    };
    // One full block, which makes the 80-byte frame.
    const Bytes image = firmwareImage(64);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.perCall);
        const UpdaterRun r = run({"COM7", writeFile("fw.bin", image), "115200"}, {},
                                 [&c](FwUpdater &u) { u.line().setMaxBytesPerWrite(c.perCall); });
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_EQ("Bootloader activated.\nFlashing firmware version 3.1.\n" + c.tail, r.output);
        if (c.exitCode == 0) {
            Bytes written;
            // Starts at 3 because the activation text (6 bytes), the "!" and the erase frame (7
            // bytes) each still fit into one call of 7. The twelve parts joined must give the
            // unchanged frame.
            for (size_t i = 3; i < 3 + 12; ++i)
                written.insert(written.end(), r.writes[i].second.begin(), r.writes[i].second.end());
            EXPECT_EQ(blockFrame(0x13, 2, image, 0, 64), written);
        }
        usleep(100 * 1000);
    }
}

TEST_F(FwUpdateFixture, PortNamesGoThroughTheSystemPortMap)
{
    // COM7 is linked in the port folder; any letter case and the Windows
    // device prefix lead there, not to a file of the current folder.
    for (const char *name : {"COM7", "com7", "Com7", "\\\\.\\COM7", "\\\\.\\com7"}) {
        SCOPED_TRACE(name);
        // The activation baud is given, so only the way from the name to the port differs between
        // the runs.
        const UpdaterRun r = run({name, writeFile("eeprom.bin", Bytes(2, 9)), "115200"});
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("Bootloader activated.\nEeprom flashed.\n", r.output);
        usleep(50 * 1000);
    }
}

// The program itself, as a user starts it.
class FwUpdateProgram : public FwUpdateFixture
{
protected:
    // Returns the one process of the fixture, so a run must have finished before the next is
    // started. Arguments go to the program directly, without a shell.
    QProcess *start(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(UL_FW_UPDATE_EXE));
        m_process.setArguments(args);
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(10000));
        return &m_process;
    }
    QProcess m_process;
};

TEST_F(FwUpdateProgram, WrongArgumentCountShowsUsage)
{
    // One argument and four, on either side of the two or three the program takes.
    for (const QStringList &args : {QStringList{"COM7"}, QStringList{"COM7", "a.bin", "115200", "x"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess *p = start(args);
        ASSERT_TRUE(p->waitForFinished(20000));
        // The program returns -1, of which the system keeps the low eight bits.
        EXPECT_EQ(255, p->exitCode());
        EXPECT_EQ(QByteArray("Version: 1.4\nUsage: ul_fw_update.exe <COM-Port> <FW_File> [activation baud]\n\n"),
                  p->readAllStandardOutput());
    }
    // Gives bytes sent by mistake time to arrive, otherwise the check for silence could pass too
    // early.
    usleep(50 * 1000);
    EXPECT_TRUE(m_boot.received().empty());
}

TEST_F(FwUpdateProgram, CtrlCDoesNotStopTheFlashing)
{
    // Both flags are shared between this test and the responder, which waits in the middle of a
    // frame while the test goes on.
    std::atomic<bool> blockSeen{false};
    std::atomic<bool> interrupted{false};
    m_boot.setResponder([&](const SimulatedBootloader::Frame &f) {
        // Holds back the answer to the first block until the signals are sent, so they reach the
        // program in the middle of flashing. The wait ends after 400 times 5 ms, about two
        // seconds, even if the test never sets the flag.
        if (f.payload[0] == 0x13 && !blockSeen) {
            blockSeen = true;
            for (int i = 0; i < 400 && !interrupted; ++i)
                usleep(5000);
        }
        return SimulatedBootloader::confirm(f);
    });
    // 150 bytes make three blocks of 64, 64 and 22, so there is work left after the interruption.
    QProcess *p = start({"COM7", QString::fromStdString(writeFile("fw.bin", firmwareImage(150))), "115200"});
    ASSERT_TRUE(waitUntil([&] { return blockSeen.load(); }, 20000));
    ::kill(pid_t(p->processId()), SIGINT);
    ::kill(pid_t(p->processId()), SIGQUIT);
    // Leaves the signals time to take effect before the bootloader answers and the program can
    // move on.
    usleep(20 * 1000);
    interrupted = true;
    ASSERT_TRUE(p->waitForFinished(20000));
    // A program ended by a signal would be reported as a crash here.
    EXPECT_EQ(QProcess::NormalExit, p->exitStatus());
    EXPECT_EQ(0, p->exitCode());
    EXPECT_EQ(QByteArray("Bootloader activated.\nFlashing firmware version 3.1.\nFirmware flashed.\n"),
              p->readAllStandardOutput());
    // Erase, three blocks and reset: nothing was left out or repeated because of the signals.
    EXPECT_TRUE(waitUntil([&] { return m_boot.frames().size() == 5; }, 5000));
}
