// What the linear-axis controller (XENAX) answers over its TCP line
// protocol, as the module exchanges commands: a loopback peer in this
// process sends the input, cut at NUL bytes into one answer per command;
// the module's line client waits for the prompt (">", or "?" for a refused
// command), takes the answer up to it, splits it into its CR LF parts and
// reads the status, position or error number from them; what is left is
// read as asynchronous controller lines. Whatever arrives, the client hands
// out only bytes that came, each answer ends at its delimiter, and the
// buffer never holds more than the peer sent.
#include "fuzz/fuzzsupport.h"

#include "core/torkmodule.h"
#include "modules/drivexenaxstates.h"
#include "modules/torktcplineclient.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket on 127.0.0.1 with a free port, made once.
int listener(int &port)
{
    static int fd = -1;
    static int boundPort = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        FUZZ_CHECK(fd >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        FUZZ_CHECK(::listen(fd, 4) == 0);
        socklen_t length = sizeof address;
        FUZZ_CHECK(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        boundPort = ntohs(address.sin_port);
    }
    port = boundPort;
    return fd;
}

void sendAll(int fd, const QByteArray &bytes)
{
    qint64 at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        FUZZ_CHECK(n > 0);
        at += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    // Socket buffers hold the whole answer; longer inputs teach nothing new.
    if (size > 16384)
        return 0;
    int port = 0;
    const int server = listener(port);
    TorkTcpLineClient client;
    FUZZ_CHECK(client.connectTo(QStringLiteral("127.0.0.1:%1").arg(port), 5000));
    const int peer = ::accept(server, nullptr, nullptr);
    FUZZ_CHECK(peer >= 0);

    const QList<QByteArray> answers = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\0');
    const char *const commands[] = {"TS", "TP", "TE", "PWC"};
    qint64 sent = 0;
    qint64 taken = 0;
    // Each answer without a prompt costs a wait; a few show every path.
    for (int i = 0; i < qMin(answers.size(), 8); ++i) {
        const QString command = QLatin1String(commands[i % 4]);
        client.clear();
        FUZZ_CHECK(client.write(command.toLatin1() + '\r') == 0);
        sendAll(peer, answers.at(i));
        sent += answers.at(i).size();
        const int result = client.waitForAnswer(QStringLiteral(">"), QStringLiteral("?"), 20);
        FUZZ_CHECK(result >= 0 && result <= 2);
        FUZZ_CHECK(client.buffer().size() <= answers.at(i).size());
        if (result != 1)
            continue;
        QString answer;
        const int n = client.readUntil(answer, QStringLiteral(">"));
        FUZZ_CHECK(n > 0 && n <= answers.at(i).size());
        taken += n;
        FUZZ_CHECK(answer.isEmpty() || answer.endsWith(QLatin1Char('>')) || answer.size() < n);
        answer.chop(1);
        const QStringList parts = DriveXenaxStates::Connected::answerParts(answer);
        FUZZ_CHECK(!parts.isEmpty());
        if (parts.size() >= 2) {
            (void)parts.at(1).toInt();
            (void)parts.at(1).toLongLong();
        }
    }
    // What is left comes as controller lines, each up to its CR LF.
    for (int guard = 0; guard < 10000; ++guard) {
        QString line;
        const int n = client.readUntil(line, QStringLiteral("\r\n"));
        FUZZ_CHECK(n >= 0);
        if (n == 0)
            break;
        taken += n;
    }
    FUZZ_CHECK(taken <= sent);
    client.close();
    ::close(peer);
    return 0;
}
