#pragma once
// A line log beside the program: "torkdebuglog_<postfix>.txt", one time
// stamp per line, control characters made visible. Any thread may write;
// each line reaches the file whole. A file that cannot be opened silently
// disables the log.
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

#include "core/torkmessage.h"

class QFile;
class QTextStream;

class TorkDebugLog : public QObject
{
    Q_OBJECT
public:
    explicit TorkDebugLog(QObject *parent = nullptr);
    ~TorkDebugLog() override;

    bool isOpen() const { return m_open.load(); }
    // The file a log of this postfix writes to.
    static QString filePathFor(const QString &postfix);
    // Control characters as [LF], [CR], [XON], [XOFF] or [xx]; codes above
    // 255 as [ 0].
    static QString escapeText(const QString &text);

    // The folder the logs are written to: the program folder unless set
    // (tests point it at a temporary folder; empty restores the default).
    static void setLogFolder(const QString &folder);
    static QString logFolder();

public slots:
    void open(QString postfix);
    void write(QString msg);
    void close();
    void msgLogger(TorkMessageBase msg);

private:
    std::mutex m_lock;
    std::atomic<bool> m_open{false};
    QFile *m_file = nullptr;
    QTextStream *m_stream = nullptr;
};
