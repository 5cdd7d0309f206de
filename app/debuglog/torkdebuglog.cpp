/*
 * Appends redacted, escaped and time-stamped text to a file and flushes after each entry. open()
 * creates the file and stream, write() uses them and close() deletes them, all under m_lock, with
 * m_open as a quick test outside it. The log folder is shared by the whole process under a lock of
 * its own and is read at open(), so a change does not move a log that is already open.
 */
#include "app/debuglog/torkdebuglog.h"

#include "app/debuglog/debuglogredaction.h"
#include "project/files/filehelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

std::mutex g_folderLock;
QString g_folder;

} // namespace

TorkDebugLog::TorkDebugLog(QObject *parent) : QObject(parent) {}

TorkDebugLog::~TorkDebugLog()
{
    close();
}

void TorkDebugLog::setLogFolder(const QString &folder)
{
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_folder = folder;
}

QString TorkDebugLog::logFolder()
{
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (!g_folder.isEmpty())
            return g_folder;
    }
    return QCoreApplication::applicationDirPath();
}

QString TorkDebugLog::filePathFor(const QString &postfix)
{
    return logFolder() + QStringLiteral("/torkdebuglog_%1.txt").arg(postfix);
}

QString TorkDebugLog::escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (QChar qc : text) {
        const ushort c = qc.unicode();
        switch (c) {
        case 10:
            // The line feed itself stays behind its mark, so such a message still spans several
            // lines in the file.
            out += QLatin1String("[LF]\n");
            break;
        case 13:
            out += QLatin1String("[CR]\r");
            break;
        case 17:
            out += QLatin1String("[XON]");
            break;
        case 19:
            out += QLatin1String("[XOFF]");
            break;
        default:
            // The code is written in hex, padded to two places: 9 gives "[ 9]" and 27 gives
            // "[1b]".
            if (c < 32)
                out += QStringLiteral("[%1]").arg(c, 2, 16, QLatin1Char(' '));
            else if (c > 255)
                out += QLatin1String("[ 0]");
            else
                out += qc;
        }
    }
    return out;
}

void TorkDebugLog::open(QString postfix)
{
    if (!m_open.load()) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto *file = new QFile(filePathFor(postfix));
        if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
            m_file = file;
            m_stream = new QTextStream(m_file);
            m_stream->setCodec("UTF-8");
            m_open.store(true);
        } else {
            delete file;
        }
    }
    // This stands outside the guarded block because write() locks m_lock itself and the mutex is
    // not recursive. A log that was already open ignores the new postfix and just gets another
    // start line.
    if (m_open.load())
        write(QStringLiteral("log started"));
}

void TorkDebugLog::write(QString msg)
{
    // Redaction comes first: escaping could alter a secret that holds control characters or codes
    // above 255, and it would no longer match.
    const QString line = escapeText(redactDebugLogText(msg));
    const QString stamp = currentTimeStamp();
    std::lock_guard<std::mutex> guard(m_lock);
    // Tested under the lock, as close() may have run since the caller looked.
    if (!m_open.load() || !m_stream)
        return;
    *m_stream << stamp << QLatin1Char(' ') << line << QLatin1Char('\n');
    m_stream->flush();
}

void TorkDebugLog::close()
{
    if (!m_open.load())
        return;
    // Must come before the flag is cleared, or write() would drop the line.
    write(QStringLiteral("log stopped"));
    m_open.store(false);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stream)
        m_stream->flush();
    // The stream goes before the file it writes to.
    delete m_stream;
    m_stream = nullptr;
    if (m_file)
        m_file->close();
    delete m_file;
    m_file = nullptr;
}

void TorkDebugLog::msgLogger(TorkMessageBase msg)
{
    TorkMessage full;
    static_cast<TorkMessageBase &>(full) = msg;
    write(full.toString(4));
}
