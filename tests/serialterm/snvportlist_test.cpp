// The port list of "SERNOVA_PORTLIST": links of the port folder and UARTs
// reported by a device tree of the test's own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "serialterm/engine/modportenumeration.h"
#include "support/ptypair.h"

namespace pe = snv::modPortEnumeration;

// Parses one list text per row and compares all 256 slots, so a row proves the slot that is filled
// as well as the emptiness of the others. The rows show that a line needs a bracketed text to
// count, that the number must lie in 1 to 256, that the last line may lack its CR LF, and that a
// later line for the same port replaces the earlier one.
TEST(SnvPortList, ListLinesSpreadOverTheTable)
{
    const struct {
        const char *list;
        // Port number, not table index: port 7 is found in table[6].
        int slot; // 0: no slot filled
        const char *line;
    } rows[] = {
        {"COM5\r\n", 0, ""},
        {"COM7  (Standard Serial over Bluetooth link (COM7))\r\n", 7, "COM7  (Serial over Bluetooth link (COM7))"},
        {"COM12  (xyz)\r\n", 12, "COM12  (xyz)"},
        {"COM300  (xyz)\r\n", 0, ""},
        {"COM0  (xyz)\r\n", 0, ""},
        {"COM256  (last)", 256, "COM256  (last)"},
        {"  (Device) COM3 (x)\r\n", 3, "  (Device) COM3 (x)"},
        {"COMx  (x)\r\nno port here\r\n\r\n", 0, ""},
        {"COM4  (first)\r\nCOM4  (second)\r\n", 4, "COM4  (second)"},
    };
    for (const auto &r : rows) {
        pe::PortTable table;
        // No row expects port 1, so this text must be gone after each call. It fails the test if
        // portListToTable merely adds to what the table held.
        table[0] = "stale";
        pe::portListToTable(r.list, table);
        for (int n = 1; n <= 256; ++n)
            EXPECT_EQ(n == r.slot ? std::string(r.line) : std::string(), table[size_t(n - 1)]) << r.list << " " << n;
    }
}

namespace {

// Gives false when the file can't be opened or takes fewer bytes than given. An empty text counts
// as success and leaves an empty file, which the test below uses in place of device nodes.
bool writeFile(const QString &path, const QByteArray &text)
{
    // Opening a file for writing doesn't create its folders. The result of mkpath needs no check,
    // since a missing folder makes the open fail.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

TEST(SnvPortList, LinksWithTheirDevicesThenUartsWithoutLinks)
{
    QTemporaryDir ports;
    QTemporaryDir sysfs;
    QTemporaryDir devices;
    ASSERT_TRUE(ports.isValid() && sysfs.isValid() && devices.isValid());
    // The port folder and the sysfs root are process-wide settings and must both be in place
    // before the first enumeration.
    setenv("TORKWIN_SERIAL_DIR", ports.path().toLocal8Bit().constData(), 1);
    const QString root = sysfs.path();
    pe::setSysfsRoot(root.toStdString());

    // A USB serial adapter: its device node below the interface, below the
    // USB device with product and maker.
    const QString usb = root + "/devices/pci0/usb1/1-1";
    ASSERT_TRUE(writeFile(usb + "/product", "FT232R USB UART\n"));
    ASSERT_TRUE(writeFile(usb + "/manufacturer", "FTDI\n"));
    ASSERT_TRUE(QDir().mkpath(usb + "/1-1:1.0/ttyUSB0"));
    ASSERT_TRUE(QDir().mkpath(root + "/class/tty/ttyUSB0"));
    ASSERT_EQ(0,
              symlink("../../../devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0",
                      (root + "/class/tty/ttyUSB0/device").toLocal8Bit().constData()));
    // A CDC device that names only its maker.
    const QString acm = root + "/devices/pci0/usb1/1-2";
    ASSERT_TRUE(writeFile(acm + "/manufacturer", "Drive Maker\n"));
    ASSERT_TRUE(QDir().mkpath(acm + "/1-2:1.0"));
    ASSERT_TRUE(QDir().mkpath(root + "/class/tty/ttyACM0"));
    // This link ends at the interface folder, one level below the maker's file, while the ttyUSB0
    // link ends two levels below its product file. The search has to climb either distance.
    ASSERT_EQ(0,
              symlink("../../../devices/pci0/usb1/1-2/1-2:1.0",
                      (root + "/class/tty/ttyACM0/device").toLocal8Bit().constData()));
    // UARTs: ttyS0 and ttyS3 answer, ttyS1 does not.
    ASSERT_TRUE(writeFile(root + "/class/tty/ttyS0/type", "4\n"));
    // Type 0 marks a UART that doesn't answer. ttyS numbers start at 0 and COM numbers at 1, so
    // this is COM2, which is reported as unavailable below.
    ASSERT_TRUE(writeFile(root + "/class/tty/ttyS1/type", "0\n"));
    ASSERT_TRUE(writeFile(root + "/class/tty/ttyS3/type", "4\n"));

    PtyPair pty;
    ASSERT_TRUE(pty.linkAs(ports.path().toStdString(), "COM3"));
    const QString usbNode = devices.path() + "/ttyUSB0";
    const QString acmNode = devices.path() + "/ttyACM0";
    ASSERT_TRUE(writeFile(usbNode, ""));
    ASSERT_TRUE(writeFile(acmNode, ""));
    ASSERT_EQ(0, symlink(usbNode.toLocal8Bit().constData(), (ports.path() + "/COM6").toLocal8Bit().constData()));
    ASSERT_EQ(0, symlink(acmNode.toLocal8Bit().constData(), (ports.path() + "/COM10").toLocal8Bit().constData()));
    // A dangling link hides the UART of its number.
    ASSERT_EQ(0, symlink("/dev/no-such-device", (ports.path() + "/COM4").toLocal8Bit().constData()));

    // Drops the five characters of "/dev/", so "/dev/pts/4" becomes "pts/4".
    const std::string pts = pty.slavePath().substr(5);
    // Links come first, ordered by number rather than as text (COM10 after COM6), then the UARTs.
    // ttyS3 would be COM4 and is missing because of the dangling link.
    EXPECT_EQ("COM3  (" + pts
                  + ")\r\nCOM6  (ttyUSB0 - FT232R USB UART)\r\nCOM10  (ttyACM0 - Drive Maker)\r\n"
                    "COM1  (ttyS0)\r\n",
              pe::enumeratePorts());
    // The list text is sorted by port number over both kinds, which moves COM1 to the front.
    EXPECT_EQ("COM1  (ttyS0)\r\nCOM3  (" + pts
                  + ")\r\nCOM6  (ttyUSB0 - FT232R USB UART)\r\n"
                    "COM10  (ttyACM0 - Drive Maker)\r\n",
              pe::portListText());
    for (const auto &p :
         {std::make_pair(1, true), std::make_pair(2, false), std::make_pair(3, true), std::make_pair(4, false),
          std::make_pair(6, true), std::make_pair(0, false), std::make_pair(257, false)})
        EXPECT_EQ(p.second, pe::isPortAvailable(p.first)) << p.first;

    // Left in place, both settings would carry over into later tests of the same process.
    pe::setSysfsRoot(std::string());
    unsetenv("TORKWIN_SERIAL_DIR");
}
