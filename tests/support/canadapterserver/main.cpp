// A loopback ASCII CAN adapter as a program, for trying the network
// adapter drivers by hand:
//   torkcanadapterserver [--port N] [--rate FRAMES_PER_S] [--numbered] [--qr] [--log]
//                        [--drives 3,5] [--sizeless]
// It listens on 127.0.0.1, prints the port and runs until it is ended.
// With --drives, simulated CiA 402 drives at those node IDs answer on the
// bus (identity, device name, software version, LSS); with --sizeless
// they answer every expedited upload without a size (42h).
#include "support/asciicanadapterserver.h"
#include "support/simcanopendevice.h"
#include "support/simcia402drive.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <vector>

// Settings are checked and applied before the server starts, so the first connection already meets
// the chosen mode, frame and drives. The exit code tells failures apart: 2 for a bad option value,
// 1 when the port cannot be had.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("torkcanadapterserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback ASCII CAN adapter on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Frames per second sent while open."),
                                        QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption numberedOption(QStringLiteral("numbered"),
                                            QStringLiteral("Sequence numbers in the frame data."));
    const QCommandLineOption qrOption(QStringLiteral("qr"),
                                      QStringLiteral("Always stamp frames and echo transmitted ones."));
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Print what the hosts send."));
    const QCommandLineOption drivesOption(QStringLiteral("drives"),
                                          QStringLiteral("Simulated CiA 402 drives at these node IDs (3,5)."),
                                          QStringLiteral("ids"));
    const QCommandLineOption sizelessOption(QStringLiteral("sizeless"),
                                            QStringLiteral("Expedited uploads answered without a size (42h)."));
    parser.addOptions({portOption, rateOption, numberedOption, qrOption, logOption, drivesOption, sizelessOption});
    // Ends the program itself for --help and for unknown options, so the code below only sees a
    // command line that parsed.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range check guards the quint16 cast at start(): 70000 parses as a uint, but the cast
    // would turn it into 4464. Text such as -1 or abc already fails in toUInt.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    const double rate = parser.value(rateOption).toDouble(&ok);
    if (!ok || rate < 0) {
        std::fprintf(stderr, "invalid rate: %s\n", qPrintable(parser.value(rateOption)));
        return 2;
    }

    AsciiCanAdapterServer server;
    SimCanOpenBus bus;
    std::vector<std::unique_ptr<SimCia402Drive>> drives;
    // Without --drives the value is empty and the loop does not run. Empty parts are skipped and
    // spaces trimmed, so "3,, 5" gives nodes 3 and 5, while 0 or 128 ends the program.
    for (const QString &id : parser.value(drivesOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const uint node = id.trimmed().toUInt(&ok);
        if (!ok || node < 1 || node > 127) {
            std::fprintf(stderr, "invalid node ID: %s\n", qPrintable(id));
            return 2;
        }
        auto drive = std::make_unique<SimCia402Drive>(quint8(node));
        const std::shared_ptr<SimCanOpenDevice> device = drive->device();
        device->setUnsigned(0x1000, 0, 0x00020192, 4, false);
        device->setObject(0x1008, 0, QByteArrayLiteral("Drive"), false);
        device->setObject(0x100A, 0, QByteArrayLiteral("1.07"), false);
        // Set on each drive's device, so --sizeless changes nothing unless --drives is given too.
        device->setExpeditedSizeUnindicated(parser.isSet(sizelessOption));
        bus.addDevice(device);
        drives.push_back(std::move(drive));
    }
    if (!drives.empty())
        bus.attach(server);
    server.setQrMode(parser.isSet(qrOption));
    CanFrameRecord frame;
    frame.id = 0x123;
    frame.length = 8;
    frame.flags = CanFrame::FlagStandard;
    // With --numbered, a connection's 259th frame carries number 258 (0x102), so its data starts
    // 02 01 00 00.
    server.setGeneratedFrame(frame, parser.isSet(numberedOption));
    server.setFrameRate(rate);
    if (parser.isSet(logOption)) {
        // Runs in the server thread while main sits in exec(). Carriage return and bell are
        // spelled out in a copy, so they show in the log instead of moving the cursor or sounding
        // the terminal.
        server.setReceiveObserver([](int connection, const QByteArray &bytes) {
            QByteArray shown = bytes;
            shown.replace('\r', "\\r");
            shown.replace('\a', "\\a");
            std::printf("[%d] %s\n", connection, shown.constData());
            std::fflush(stdout);
        });
    }
    if (!server.start(quint16(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(server.address()));
    // Output into a pipe is buffered in blocks and exec() keeps running, so without the flush a
    // script could not read the port, which with --port 0 it learns only here.
    std::fflush(stdout);
    return app.exec();
}
