/*
 * Decides whether a message from a remote peer may be handed on and gives the reason if not; an
 * empty text means yes. The message type picks a check, which cuts the property name or the file
 * path out of the message text and leaves the verdict on it to the shared peer rules. Wrapped
 * messages are unpacked and sent through the same checks, with a depth count that ends the
 * recursion. The message itself is not changed.
 */
#include "modules/peerrequests.h"

#include "core/peerrules.h"
#include "core/torkinterview.h"
#include "modules/sernovacallparser.h"
#include "modules/sernovamethods.h"
#include "project/files/peerpaths.h"

namespace {

// Wrapped messages inside wrapped messages are checked this deep; deeper
// ones are refused outright.
constexpr int MaxWrapDepth = 4;

// "1" and "1," pass, since nothing follows the comma; "1,x" is refused.
QString scriptControlRefusal(const TorkMessage &msg)
{
    const QString text = msg.data.toString().trimmed();
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma < 0 || text.mid(comma + 1).trimmed().isEmpty())
        return QString();
    return QStringLiteral("script text and script files are not accepted from the network; a peer may start and "
                          "stop the module's own script");
}

QString propertyRefusal(const TorkMessage &msg)
{
    const QString text = msg.data.toString();
    const int eq = text.indexOf(QLatin1Char('='));
    // Only the name counts: "Name=a=b" is judged as "Name", and a text without "=" is taken whole.
    return peerPropertyRefusal(eq < 0 ? text : text.left(eq));
}

QString argumentPathRefusal(const TorkMessage &msg, const QString &folder)
{
    const QString text = msg.data.toString();
    const int comma = text.indexOf(QLatin1Char(','));
    // Everything after the first comma is the path, further commas included.
    return comma < 0 ? QString() : peerPathProblem(text.mid(comma + 1), folder);
}

QString recordingRefusal(const TorkMessage &msg, const QString &folder)
{
    // 1: record into a file; 4: load a recording.
    const int command = msg.data.toString().section(QLatin1Char(','), 0, 0).toInt(nullptr, 10);
    if (command != 1 && command != 4)
        return QString();
    return peerPathProblem(msg.data.toString().section(QLatin1Char(','), 1), folder);
}

QString sernovaRefusal(const TorkMessage &msg, const QString &folder)
{
    static const SernovaMethodTable methods = sernovaMethodTable();
    QString name;
    QStringList params;
    QString error;
    // A call that does not parse is refused by the module itself.
    if (!parseSernovaCall(msg.data.toString().trimmed(), methods, name, params, error))
        return QString();
    // The names compared below are in lower case, so a call is found however its letters are
    // cased.
    const QString method = name.toLower();
    if (method == QLatin1String("getenvironment"))
        return QStringLiteral("the environment cannot be read from the network");
    static const QStringList withPath = {
        QStringLiteral("openproject"),        QStringLiteral("startlogging"), QStringLiteral("loadprogramoptions"),
        QStringLiteral("saveprogramoptions"), QStringLiteral("uploadfile"),   QStringLiteral("playbacklogfile"),
    };
    if (withPath.contains(method) && !params.isEmpty())
        return peerPathProblem(params.first(), folder);
    return QString();
}

QString interviewRefusal(const TorkMessage &msg, const QString &folder)
{
    // A block download may take its data from a file ("f" among the options).
    TorkInterview interview(msg);
    // Each download step is looked at, as one bad path is enough to refuse the whole message.
    while (interview.nextStep()) {
        if (interview.command != QLatin1String("SDODownload"))
            continue;
        // Counted from 0, the options are field 3 and the file is field 6: in
        // "a,b,c,f,d,e,data.bin" they are "f" and "data.bin".
        const QString options = interview.stepText.section(QLatin1Char(','), 3, 3).toLower();
        if (!options.contains(QLatin1Char('f')))
            continue;
        QString file = interview.stepText.section(QLatin1Char(','), 6, 6).trimmed();
        // A semicolon stands for a colon in the step text, so "C;/x" must be judged as "C:/x".
        file.replace(QLatin1Char(';'), QLatin1Char(':'));
        const QString problem = peerPathProblem(file, folder);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString refusal(const TorkMessage &msg, const QString &folder, int depth)
{
    switch (msg.type) {
    case TM_SCRIPT_CONTROL:
        return scriptControlRefusal(msg);
    case TM_SETPROPERTY:
        return propertyRefusal(msg);
    case TM_DRIVE_DOWNLOAD_START:
        return argumentPathRefusal(msg, folder);
    case TM_DAQ_CONTROL:
        return recordingRefusal(msg, folder);
    case TM_SERNOVA:
        return sernovaRefusal(msg, folder);
    case TM_INTERVIEW:
        return msg.status == TS_REQUEST ? interviewRefusal(msg, folder) : QString();
    case TM_MASTER_OUT:
        // The outer message has depth 0, so wrappers at depths 0 to 3 are opened and a wrapper
        // found at depth 4 is refused.
        if (depth >= MaxWrapDepth)
            return QStringLiteral("messages wrapped this deep are not accepted from the network");
        return refusal(TorkMessage(msg.data.toString()), folder, depth + 1);
    case TM_APPLICATION_CONTROL:
    case TM_DIALOG:
        // Only reached when wrapped: the remote control refuses them itself.
        return QStringLiteral("program commands are not accepted from the network");
    default:
        return QString();
    }
}

} // namespace

QString peerRequestRefusal(const TorkMessage &msg, const QString &projectFolder)
{
    return refusal(msg, projectFolder, 0);
}
