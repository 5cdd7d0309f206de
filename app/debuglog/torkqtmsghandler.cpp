/*
 * Feeds Qt's process-wide messages to one handler object and its log. The callback holds the lock
 * shared while it delivers, so several threads can be inside at once, and installing, clearing or
 * destroying a handler waits for them by locking it exclusively.
 */
#include "app/debuglog/torkqtmsghandler.h"

#include "app/debuglog/torkdebuglog.h"

#include <shared_mutex>

namespace {

// A plain pointer under a lock rather than a QPointer: the callback runs on
// any thread while the object is deleted on the GUI thread.
std::shared_mutex g_handlerLock;
TorkQtMsgHandler *g_handler = nullptr;

// One flag per thread, so a message from another thread is still delivered meanwhile.
thread_local bool t_inCallback = false;

} // namespace

TorkQtMsgHandler::TorkQtMsgHandler(QObject *parent) : QObject(parent), m_log(new TorkDebugLog(this))
{
    m_log->open(QStringLiteral("main"));
}

TorkQtMsgHandler::~TorkQtMsgHandler()
{
    std::unique_lock<std::shared_mutex> guard(g_handlerLock);
    // A handler installed later must stay, so only the object's own entry is cleared. The log is a
    // child and is deleted after this body, when no callback can reach it any more.
    if (g_handler == this)
        g_handler = nullptr;
}

void TorkQtMsgHandler::handleMessage(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    switch (type) {
    case QtDebugMsg:
        m_log->write(msg);
        break;
    case QtWarningMsg:
        m_log->write(QStringLiteral("Warning: %1\n").arg(msg));
        break;
    case QtCriticalMsg:
        m_log->write(QStringLiteral("Critical: %1\n").arg(msg));
        break;
    case QtFatalMsg:
        m_log->write(QStringLiteral("Fatal: %1\n").arg(msg));
        break;
    // Info messages end here and are not logged.
    default:
        break;
    }
}

void installTorkQtMsgHandler(TorkQtMsgHandler *handler)
{
    {
        std::unique_lock<std::shared_mutex> guard(g_handlerLock);
        g_handler = handler;
    }
    // The pointer is set before the callback goes in, so the first message finds it. Passing null
    // leaves Qt's callback in place, which then drops what it gets.
    if (handler)
        qInstallMessageHandler(torkDebugMessageCallback);
}

void clearTorkQtMsgHandler()
{
    std::unique_lock<std::shared_mutex> guard(g_handlerLock);
    g_handler = nullptr;
}

TorkQtMsgHandler *currentTorkQtMsgHandler()
{
    std::shared_lock<std::shared_mutex> guard(g_handlerLock);
    return g_handler;
}

void torkDebugMessageCallback(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (t_inCallback)
        return;
    t_inCallback = true;
    {
        std::shared_lock<std::shared_mutex> guard(g_handlerLock);
        if (g_handler)
            g_handler->handleMessage(type, context, msg);
    }
    t_inCallback = false;
}
