// Two modules in their own threads: an echo slave and a master that sends it
// one interview. The first step is echoed back, the second expects an answer
// the slave never gives and times out; "OnErrorContinue" lets the interview
// run to its end and sums up the steps in its first answer line.
#include "core/torkinterview.h"
#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

namespace {

const char *kScript = "OnErrorContinue\n"
                      "ECHO:200:0:hello:hel*\n"
                      "PING:150:1:are you there:yes\n";

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Answers ECHO steps with their text; knows PING but gets no reply to it,
// like a device that stays silent.
class EchoWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;
    bool handleInterview(TorkInterview &iv) override
    {
        if (iv.command == QLatin1String("ECHO")) {
            module()->answerInterviews(iv.command, iv.stepText, false);
            return true;
        }
        return iv.command == QLatin1String("PING");
    }
};

class MasterWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;
    void started() override
    {
        m_clock.start();
        TorkMessage interview(TM_INTERVIEW, TS_REQUEST, QString::fromLatin1(kScript));
        out() << "master sends " << interview.toString(0).replace(QLatin1Char('\n'), QLatin1String("\\n")) << "\n";
        out().flush();
        sendToSlaves(interview);
    }
    void cycle() override
    {
        TorkMessage msg;
        while (module()->takeIn(TorkModule::SlaveSide, msg)) {
            if (msg.type != TM_INTERVIEW)
                continue;
            out() << "answer after " << m_clock.elapsed() << " ms, state " << TorkMessage::statusName(msg.status)
                  << ":\n"
                  << msg.data.toString() << "\n";
            out().flush();
            QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
        }
    }

private:
    QElapsedTimer m_clock;
};

class DemoModule : public TorkModule
{
public:
    DemoModule(const QString &name, bool master) : m_master(master)
    {
        setIdentity(name, master ? QStringLiteral("demo_master") : QStringLiteral("demo_echo"), QString());
    }
    TorkModuleWorker *createWorker() override
    {
        if (m_master)
            return new MasterWorker(this);
        return new EchoWorker(this);
    }

private:
    bool m_master;
};

} // namespace

int main(int argc, char **argv)
{
    registerModuleMessageTypes();
    QCoreApplication app(argc, argv);
    registerTorkMessageMetaType();

    // The module objects live in a host thread of their own, as in the program.
    QThread host;
    auto *master = new DemoModule(QStringLiteral("Master"), true);
    auto *echo = new DemoModule(QStringLiteral("Echo"), false);
    master->moveToThread(&host);
    echo->moveToThread(&host);
    QObject::connect(master, &TorkModule::masterOut, echo, &TorkModule::slaveIn);
    QObject::connect(echo, &TorkModule::slaveOut, master, &TorkModule::masterIn);
    host.start();
    echo->start();
    master->start();

    const int rc = app.exec();

    QObject context;
    context.moveToThread(&host);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            TorkModule::shutdownAndDelete(master);
            TorkModule::shutdownAndDelete(echo);
            context.moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
    host.quit();
    host.wait();
    return rc;
}
