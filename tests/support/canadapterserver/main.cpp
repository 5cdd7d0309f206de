// A loopback ASCII CAN adapter as a program, for trying the network
// adapter drivers by hand:
//   torkcanadapterserver [--port N] [--rate FRAMES_PER_S] [--numbered] [--qr] [--log]
// It listens on 127.0.0.1, prints the port and runs until it is ended.
#include "support/asciicanadapterserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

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
    parser.addOptions({portOption, rateOption, numberedOption, qrOption, logOption});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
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
    server.setQrMode(parser.isSet(qrOption));
    CanFrameRecord frame;
    frame.id = 0x123;
    frame.length = 8;
    frame.flags = CanFrame::FlagStandard;
    server.setGeneratedFrame(frame, parser.isSet(numberedOption));
    server.setFrameRate(rate);
    if (parser.isSet(logOption)) {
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
    std::fflush(stdout);
    return app.exec();
}
