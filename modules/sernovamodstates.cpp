/*
 * Serves TM_SERNOVA requests by parsing the call text, running it on the library and sending the
 * outcome back to the master. The library is brought up by the first request rather than at start,
 * and a failed attempt is repeated with the next request. Once it is up, each cycle handles the
 * waiting requests first, then pumps the engine, forwards incoming data and refreshes the runtime
 * status. The library binding, method table, status timer and lost-port text sit in the root's
 * box, so they outlast changes between the child states.
 */
#include "modules/sernovamodstates.h"

#include "can/drivers/vendorlibrary.h"
#include "core/torkmodule.h"
#include "modules/sernovakeys.h"
#include "modules/sernovamethods.h"

#include <QLocale>

namespace SernovaModStates {

namespace {

const QString kInitFailure = QStringLiteral("Could not initialize Sernova DLL library.");
constexpr int kStatusPeriodMs = 100;

// The parameters of one call with the table's defaults for those left out.
class Params
{
public:
    // Holds a reference, so the list has to outlive this object; in Root::call it is the caller's
    // argument.
    explicit Params(const QStringList &list) : m_list(list) {}
    // The default stands in only for a parameter left out. One written as "" is present and gives
    // an empty text.
    QString text(int i, const QString &def = QString()) const { return i < m_list.size() ? m_list.at(i) : def; }
    bool flag(int i, bool def) const
    {
        return i < m_list.size() ? m_list.at(i).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 : def;
    }
    // No success flag is needed here or in the next two conversions: the parser has already
    // refused wrong spellings and values out of range.
    int32_t number(int i, int32_t def) const { return i < m_list.size() ? m_list.at(i).toInt(nullptr, 10) : def; }
    int16_t shortNumber(int i, int16_t def) const
    {
        return i < m_list.size() ? m_list.at(i).toShort(nullptr, 10) : def;
    }
    double real(int i, double def) const { return i < m_list.size() ? QLocale::c().toDouble(m_list.at(i)) : def; }

private:
    const QStringList &m_list;
};

// Besides the library's own values this gets 3 from pollStatus for a negative status, which reads
// as ERROR.
QString statusText(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Idle");
    case 1:
        return QStringLiteral("Open");
    case 2:
        return QStringLiteral("Waiting");
    default:
        return QStringLiteral("ERROR");
    }
}

} // namespace

// --- Root ---------------------------------------------------------------------------

void Root::entry()
{
    data().methods = sernovaMethodTable();
}

void Root::cycle()
{
    setState<NotInitialized>();
}

// Loading and initialising are separate steps: when only Initialize failed, the library stays
// loaded and the next attempt skips straight to it.
bool Root::initialize()
{
    TorkSernovaLibrary &lib = data().library;
    if (!lib.isLoaded()) {
        QString error;
        const QString path = vendorProgramFolder() + QLatin1Char('/') + QLatin1String(TorkSernovaLibrary::FileName);
        if (!lib.load(path, error))
            return false;
    }
    return lib.Initialize();
}

// With initialized false, a single request is enough to try bringing the library up, and the cycle
// ends there either way; only a true value leads to the pump.
void Root::serve(bool initialized)
{
    TorkModule *m = module();
    if (!m)
        return;
    m->clearIn(TorkModule::SlaveSide);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        // Messages of other types, and those that are not requests, are taken out and dropped
        // without an answer.
        if (msg.type != TM_SERNOVA || msg.status != TS_REQUEST)
            continue;
        if (initialized) {
            carryOut(msg);
            continue;
        }
        // The request that triggered a failed attempt is answered with -1 and the fixed text.
        // InitializationError serves in the same way as NotInitialized, so the next request gets a
        // fresh attempt.
        if (!initialize()) {
            msg.status = TS_FAIL;
            msg.data = QStringLiteral("%1:%2,%3").arg(msg.data.toString(), QString::number(-1), kInitFailure);
            sendToMaster(msg);
            setState<InitializationError>();
            return;
        }
        // The request that brought the library up is carried out at once, so its sender need not
        // repeat it.
        setState<Initialized>();
        carryOut(msg);
        return;
    }
    if (initialized)
        pump();
}

// Reuses the request as its own reply by changing only status and data. The data starts with the
// call text so that the master can match it: Foo(1) is rejected as Foo(1):-3,Unknown method name.
// while a successful StopLogging() gives StopLogging(): with nothing after the colon.
void Root::carryOut(TorkMessage msg)
{
    TorkSernovaLibrary &lib = data().library;
    const QString text = msg.data.toString().trimmed();
    QString name;
    QStringList params;
    QString error;
    if (!parseSernovaCall(text, data().methods, name, params, error)) {
        msg.status = TS_REJECT;
        msg.data = QStringLiteral("%1:%2,%3").arg(text, QString::number(-3), error);
        sendToMaster(msg);
        sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Error: ") + error));
        return;
    }
    const QString method = name.toLower();
    // Cleared before the call runs, so a loss reported afterwards is not wiped out. The text goes
    // even when the call then fails.
    if (method == QLatin1String("startcommunication") || method == QLatin1String("stopcommunication")
        || method == QLatin1String("openproject"))
        data().lostPort.clear();
    const QString result = call(method, params);
    // Success is told by the error number alone, since many calls return nothing. With a number
    // other than 0 the result text is discarded.
    const int number = lib.GetSernovaErrorNo();
    if (number == 0) {
        msg.status = TS_ANSWER;
        msg.data = QStringLiteral("%1:%2").arg(text, result);
        sendToMaster(msg);
        return;
    }
    const QString description = lib.GetSernovaErrorDescription();
    msg.status = TS_FAIL;
    msg.data = QStringLiteral("%1:%2,%3").arg(text, QString::number(number), description);
    sendToMaster(msg);
    sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Error: ") + description));
}

// Expects the method in lower case and a list that passed the parser. Indices follow the rows of
// sernovaMethodTable, and the defaults apply to optional parameters left out. A row added there
// without a branch here would reach the empty result at the end without touching the library.
QString Root::call(const QString &method, const QStringList &list)
{
    TorkSernovaLibrary &lib = data().library;
    const Params p(list);
    const auto number = [](int n) { return QString::number(n); };
    if (method == QLatin1String("getcommwindowdata"))
        return lib.GetCommWindowData(p.text(0, QStringLiteral("A")));
    if (method == QLatin1String("getreceivecomments"))
        return lib.GetReceiveComments();
    if (method == QLatin1String("pause"))
        // Without its argument a pause of 0, which pumps once.
        lib.Pause(p.number(0, 0));
    else if (method == QLatin1String("openproject"))
        lib.OpenProject(p.text(0));
    else if (method == QLatin1String("startcommunication"))
        lib.StartCommunication();
    else if (method == QLatin1String("stopcommunication"))
        lib.StopCommunication();
    else if (method == QLatin1String("startlogging"))
        lib.StartLogging(p.text(0), p.flag(1, true), p.text(2, QStringLiteral("AHDB")), p.flag(3, false),
                         p.flag(4, false), p.flag(5, false));
    else if (method == QLatin1String("stoplogging"))
        lib.StopLogging();
    else if (method == QLatin1String("addcomment"))
        lib.AddComment(p.text(0), p.flag(1, false), p.flag(2, true));
    else if (method == QLatin1String("clearcommwindows"))
        lib.ClearCommWindows();
    else if (method == QLatin1String("getsernovatimestamp"))
        return lib.GetSernovaTimeStamp(p.real(0, 0.0), p.shortNumber(1, -1), p.flag(2, false));
    else if (method == QLatin1String("setchannelsettings"))
        return lib.SetChannelSettings(p.text(0), p.shortNumber(1, 1), p.flag(2, false)) ? QStringLiteral("true")
                                                                                        : QStringLiteral("false");
    else if (method == QLatin1String("getchannelsettings"))
        return lib.GetChannelSettings(p.shortNumber(0, 1));
    else if (method == QLatin1String("getchannelstatus"))
        return number(lib.GetChannelStatus(p.shortNumber(0, 1)));
    else if (method == QLatin1String("loadprogramoptions"))
        lib.LoadProgramOptions(p.text(0));
    else if (method == QLatin1String("saveprogramoptions"))
        lib.SaveProgramOptions(p.text(0));
    else if (method == QLatin1String("gethandshakesignals"))
        return number(lib.GetHandshakeSignals());
    else if (method == QLatin1String("sethandshakesignals"))
        lib.SetHandshakeSignals(p.flag(0, false), p.flag(1, false));
    else if (method == QLatin1String("getnoofsendsequences"))
        return number(lib.GetNoOfSendSequences());
    else if (method == QLatin1String("sendsequence"))
        lib.SendSequence(p.text(0), p.text(1), p.text(2, QStringLiteral("A")));
    else if (method == QLatin1String("uploadfile"))
        lib.UploadFile(p.text(0), p.text(1, QStringLiteral("A")));
    else if (method == QLatin1String("playbacklogfile"))
        lib.PlaybackLogFile(p.text(0), p.text(1), p.number(2, 0));
    else if (method == QLatin1String("getnoofreceivesequences"))
        return number(lib.GetNoOfReceiveSequences());
    else if (method == QLatin1String("waitforsequence"))
        return number(lib.WaitForSequence(p.text(0), p.number(1, 1), p.number(2, -1)));
    else if (method == QLatin1String("resetreceivecounter"))
        lib.ResetReceiveCounter(p.text(0));
    else if (method == QLatin1String("getreceivecounter"))
        return number(lib.GetReceiveCounter(p.text(0)));
    else if (method == QLatin1String("calcchecksum"))
        return lib.CalcChecksum(p.text(0), p.text(1), p.text(2, QStringLiteral("H")), p.number(3, -1), p.number(4, -1));
    else if (method == QLatin1String("convertsequencedata"))
        return lib.ConvertSequenceData(p.text(0), p.text(1), p.text(2, QStringLiteral("H")), p.flag(3, true));
    else if (method == QLatin1String("getenvironment"))
        return lib.GetEnvironment(p.text(0));
    else if (method == QLatin1String("getsernovaerrorno"))
        return number(lib.GetSernovaErrorNo());
    else if (method == QLatin1String("getsernovaerrordescription"))
        return lib.GetSernovaErrorDescription();
    // Methods without a result arrive here after their call.
    return QString();
}

// The same text goes out twice, as data and as a log line.
void Root::forward(const QString &text)
{
    sendToMaster(TorkMessage(TM_COMM_DATA, TS_INFO, text));
    sendToMaster(TorkMessage(TM_LOGTEXT, TS_INFO, text));
}

// The mode's letters choose what is fetched. An R anywhere adds the receive comments, and the
// first of A, H, D or B picks the one window to read; with AR the comments go out first, then
// window A.
void Root::pump()
{
    TorkSernovaLibrary &lib = data().library;
    lib.PumpCommData();
    const QString mode = property(SernovaKeys::CommProcessingMode);
    if (mode.contains(QLatin1Char('R'), Qt::CaseInsensitive)) {
        const QStringList parts = lib.GetReceiveComments().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Checked before any other library call, so that the number still belongs to the comments
        // just read.
        if (lib.GetSernovaErrorNo() == 0) {
            for (const QString &part : parts)
                forward(QStringLiteral("Receive:") + part);
        }
    }
    for (const QChar c : mode) {
        if (!QStringLiteral("AHDBahdb").contains(c))
            continue;
        const QString data = lib.GetCommWindowData(QString(c));
        // The report is noted before pollStatus runs below, so a lost port can show in the same
        // cycle.
        if (lib.GetSernovaErrorNo() == 0 && !data.isEmpty()) {
            noteReports(data);
            forward(data);
        }
        // Later window letters are ignored: HD reads window H only.
        break;
    }
    pollStatus();
}

void Root::noteReports(const QString &window)
{
    // The engine repeats the report while the device stays away; the last
    // one is kept.
    static const QString report = QStringLiteral("SERNOVA reports: ");
    static const QString lost = QStringLiteral("General I/O error on ");
    // Searching from the end finds the newest report. For SERNOVA reports: General I/O error on
    // COM9 the kept part starts after the first prefix, giving General I/O error on COM9.
    const int at = window.lastIndexOf(report + lost);
    if (at < 0)
        return;
    const int start = at + report.size();
    // Without a line end the rest of the window is taken; the cut to 200 characters bounds the
    // status text in either case.
    const int end = window.indexOf(QStringLiteral("\r\n"), start);
    data().lostPort = window.mid(start, end < 0 ? -1 : end - start).left(200);
}

void Root::pollStatus()
{
    QElapsedTimer &timer = data().statusTimer;
    // An unstarted timer polls at once; otherwise more than 100 ms must have passed, however often
    // the cycle runs.
    if (timer.isValid() && timer.elapsed() <= kStatusPeriodMs)
        return;
    timer.start();
    TorkSernovaLibrary &lib = data().library;
    int ch1 = lib.GetChannelStatus(1);
    int ch2 = lib.GetChannelStatus(2);
    // A negative status would spoil the sum below, so it becomes 3, shown as ERROR.
    if (ch1 < 0)
        ch1 = 3;
    if (ch2 < 0)
        ch2 = 3;
    // In the sum below both channels idle give 1 and both open give 16 + 2 + 1 = 19. A channel
    // above 1 or a lost port adds 1000: channel 1 in error with channel 2 idle gives 1007, and two
    // open channels with a lost port give 1019.
    const QString &lost = data().lostPort;
    // A lost port keeps its channel "open": it shows in the warning band
    // with the report's text.
    setRuntimeStatus(ch2 * 16 + ch1 * 2 + 1 + (ch1 > 1 || ch2 > 1 || !lost.isEmpty() ? 1000 : 0));
    // The port report takes precedence over the channel texts, which would still read Open.
    if (!lost.isEmpty())
        setRuntimeInfo(lost);
    else
        setRuntimeInfo(ch1 == ch2 ? QStringLiteral("Stat %1").arg(statusText(ch1))
                                  : QStringLiteral("Stat %1 / %2").arg(statusText(ch1), statusText(ch2)));
}

// --- the three states --------------------------------------------------------------

void NotInitialized::entry()
{
    setRuntimeStatus(0);
    setRuntimeInfo(QStringLiteral("Sernova API not initialized"));
}

// Starting the timer here holds back the first status poll for one period, so this text is not
// replaced at once.
void Initialized::entry()
{
    data().statusTimer.start();
    setRuntimeStatus(1);
    setRuntimeInfo(QStringLiteral("Sernova API initialized"));
}

// Counterpart of the Initialize call in Root::initialize; the library itself stays loaded.
void Initialized::exit()
{
    TorkSernovaLibrary &lib = data().library;
    if (lib.isLoaded())
        lib.Terminate();
}

void InitializationError::entry()
{
    setRuntimeStatus(2000);
    setRuntimeInfo(QStringLiteral("Sernova API init error"));
}

} // namespace SernovaModStates
