/*
 * Builds TorkMessage records from text and prints them, using tables that turn type and state
 * numbers into names and back. The tables must be filled before the first message is parsed or
 * printed: an unknown name silently becomes TM_UNDEFINED or TS_INFO, and an unknown number prints
 * as an empty name. The text constructors split off the prefix, let parsePlain read the rest and
 * end with normaliseCanFrame, which turns the text of a frame into bytes. Ids come from one
 * counter under a mutex, while the tables have no lock.
 */
#include "core/torkmessage.h"

#include "can/frame/canframe.h"

#include <QHash>
#include <limits>
#include <mutex>

namespace {

struct Tables {
    QHash<int, QString> typeNames;
    QHash<QString, int> typeNumbers;
    QHash<int, QString> stateNames;
    QHash<QString, int> stateNumbers;
};

// Built on first use, so it does not depend on the order in which static objects are set up.
// Lookups take no lock, so the tables must be complete before other threads read them.
Tables &tables()
{
    static Tables t;
    return t;
}

std::mutex g_idMutex;
// The last number handed out, guarded by g_idMutex; the first message therefore gets 1.
TorkMessageId g_idCounter = 0;

void enterType(int number, const char *name)
{
    Tables &t = tables();
    const QString n = QString::fromLatin1(name);
    t.typeNames.insert(number, n);
    t.typeNumbers.insert(n, number);
}

void enterState(int number, const char *name)
{
    Tables &t = tables();
    const QString n = QString::fromLatin1(name);
    t.stateNames.insert(number, n);
    t.stateNumbers.insert(n, number);
}

// The # operator makes the enumerator's own name the text form, so renaming an enumerator also
// changes the text that is parsed and printed.
#define TORK_ENTER_TYPE(x) enterType(x, #x)
#define TORK_ENTER_STATE(x) enterState(x, #x)

} // namespace

void registerBaseMessageTypes()
{
    Tables &t = tables();
    if (t.typeNumbers.isEmpty()) {
        TORK_ENTER_TYPE(TM_UNDEFINED);
        TORK_ENTER_TYPE(TM_WHOAMI);
        TORK_ENTER_TYPE(TM_GETPROPERTY);
        TORK_ENTER_TYPE(TM_SETPROPERTY);
        TORK_ENTER_TYPE(TM_GETALLPROPERTIES);
        TORK_ENTER_TYPE(TM_STATUS);
        TORK_ENTER_TYPE(TM_INFOTEXT);
        TORK_ENTER_TYPE(TM_SNIFFER_SET);
        TORK_ENTER_TYPE(TM_SNIFFER_MSG);
        TORK_ENTER_TYPE(TM_AUTOMATION_SNIFFER_MSG);
        TORK_ENTER_TYPE(TM_PROGRESS);
        TORK_ENTER_TYPE(TM_DROP_DATA);
        TORK_ENTER_TYPE(TM_START);
        TORK_ENTER_TYPE(TM_STOP);
        TORK_ENTER_TYPE(TM_APPLICATION_CONTROL);
    }
    if (t.stateNumbers.isEmpty()) {
        TORK_ENTER_STATE(TS_INFO);
        TORK_ENTER_STATE(TS_REQUEST);
        TORK_ENTER_STATE(TS_WAITING);
        TORK_ENTER_STATE(TS_ANSWER);
        TORK_ENTER_STATE(TS_REJECT);
        TORK_ENTER_STATE(TS_FAIL);
        TORK_ENTER_STATE(TS_TIMEOUT);
        TORK_ENTER_STATE(TS_CANCEL);
    }
}

void registerModuleMessageTypes()
{
    if (!tables().typeNumbers.isEmpty())
        return;
    registerBaseMessageTypes();
    TORK_ENTER_TYPE(TM_INTERVIEW);
    TORK_ENTER_TYPE(TM_LOGTEXT);
    TORK_ENTER_TYPE(TM_COMM_OPEN);
    TORK_ENTER_TYPE(TM_COMM_CLOSE);
    TORK_ENTER_TYPE(TM_COMM_STATUS);
    TORK_ENTER_TYPE(TM_COMM_SET_BAUD);
    TORK_ENTER_TYPE(TM_COMM_DATA);
    TORK_ENTER_TYPE(TM_CAN_FRAME);
    TORK_ENTER_TYPE(TM_PLAYERCMD_PLAY);
    TORK_ENTER_TYPE(TM_PLAYERCMD_STOP);
    TORK_ENTER_TYPE(TM_PLAYERCMD_PAUSE);
    TORK_ENTER_TYPE(TM_PLAYERCMD_SKIP);
    TORK_ENTER_TYPE(TM_PLAYERCMD_BACK);
    TORK_ENTER_TYPE(TM_PLAYER_STATUS);
    TORK_ENTER_TYPE(TM_DRIVE_START);
    TORK_ENTER_TYPE(TM_DRIVE_STOP);
    TORK_ENTER_TYPE(TM_DRIVE_STATUS);
    TORK_ENTER_TYPE(TM_SET_PROFILE_MODE);
    TORK_ENTER_TYPE(TM_GET_ACTUAL_VELOCITY);
    TORK_ENTER_TYPE(TM_GET_ACTUAL_POSITION);
    TORK_ENTER_TYPE(TM_DRIVE_NEW_ID);
    TORK_ENTER_TYPE(TM_DRIVE_NEW_COMM_PARAMETERS);
    TORK_ENTER_TYPE(TM_DRIVE_RESET);
    TORK_ENTER_TYPE(TM_DRIVE_GO_TO_TARGET);
    TORK_ENTER_TYPE(TM_DRIVE_GO_TO_EXTENDED);
    TORK_ENTER_TYPE(TM_DRIVE_START_HOMING);
    TORK_ENTER_TYPE(TM_DRIVE_DOWNLOAD_START);
    TORK_ENTER_TYPE(TM_OBJLIST_WRITE);
    TORK_ENTER_TYPE(TM_OBJLIST_READ);
    TORK_ENTER_TYPE(TM_OBJLIST_VERIFY);
    TORK_ENTER_TYPE(TM_DIALOG);
    TORK_ENTER_TYPE(TM_CANOPEN_BOOTUP);
    TORK_ENTER_TYPE(TM_CANOPEN_EMERGENCY);
    TORK_ENTER_TYPE(TM_DAQ_DATA);
    TORK_ENTER_TYPE(TM_DAQ_CONFIG);
    TORK_ENTER_TYPE(TM_DAQ_SHARED_IDS_LIST);
    TORK_ENTER_TYPE(TM_DAQ_CONTROL);
    TORK_ENTER_TYPE(TM_SCRIPT_CONTROL);
    TORK_ENTER_TYPE(TM_SCRIPT_MSG);
    TORK_ENTER_TYPE(TM_MASTER_OUT);
    TORK_ENTER_TYPE(TM_SERNOVA);
    TORK_ENTER_TYPE(TM_CANCEL_INTERVIEWS);
}

void registerTorkMessageMetaType()
{
    qRegisterMetaType<TorkMessage>("TorkMessage");
}

QString TorkMessageBase::text() const
{
    return data.toString();
}

void TorkMessageInternal::setIdCounter(TorkMessageId value)
{
    std::lock_guard<std::mutex> lock(g_idMutex);
    g_idCounter = value;
}

TorkMessageId TorkMessage::nextId()
{
    std::lock_guard<std::mutex> lock(g_idMutex);
    // Tested before adding, because overflow of a signed number is undefined: after 2147483647
    // comes 1.
    if (g_idCounter == std::numeric_limits<TorkMessageId>::max())
        g_idCounter = 1;
    else
        ++g_idCounter;
    return g_idCounter;
}

TorkMessage::TorkMessage(int type_, int status_, const QVariant &data_)
{
    type = type_;
    status = status_;
    data = data_;
    id = nextId();
}

TorkMessage::TorkMessage(const QString &text)
{
    parsePlain(text);
    normaliseCanFrame();
}

TorkMessage::TorkMessage(const QString &text, int format)
{
    // parsePlain clears source and target and draws a new id, so each case applies its prefix
    // fields after that call. With format 2, "a:b:TM_STATUS:TS_INFO:5" is parsed from "TM_STATUS"
    // on, then gets source "a" and target "b".
    switch (format) {
    case 1:
        parsePlain(text.section(QLatin1Char(':'), 1));
        setTarget(text.section(QLatin1Char(':'), 0, 0).trimmed());
        break;
    case 2:
        parsePlain(text.section(QLatin1Char(':'), 2));
        setSource(text.section(QLatin1Char(':'), 0, 0).trimmed());
        setTarget(text.section(QLatin1Char(':'), 1, 1).trimmed());
        break;
    case 3: {
        parsePlain(text.section(QLatin1Char(':'), 3));
        bool ok = false;
        const TorkMessageId parsed = text.section(QLatin1Char(':'), 0, 0).trimmed().toInt(&ok, 10);
        // Replaces the number parsePlain drew, so the message keeps the id it was written with. A
        // field that is no number gives 0, the id of a default-built message.
        id = ok ? parsed : 0;
        setSource(text.section(QLatin1Char(':'), 1, 1).trimmed());
        setTarget(text.section(QLatin1Char(':'), 2, 2).trimmed());
        break;
    }
    case 4:
        parsePlain(text.section(QLatin1Char(':'), 1));
        setSource(text.section(QLatin1Char(':'), 0, 0).trimmed());
        break;
    default:
        parsePlain(text);
        break;
    }
    normaliseCanFrame();
}

void TorkMessage::parsePlain(const QString &text)
{
    id = nextId();
    m_target.clear();
    m_source.clear();
    // Only the first two colons separate fields, so the payload keeps its own:
    // "TM_INTERVIEW:TS_REQUEST:READ:100:0" has the payload "READ:100:0". Without a colon the whole
    // text is the type and the state falls back to TS_INFO.
    const int first = text.indexOf(QLatin1Char(':'));
    const int second = first < 0 ? -1 : text.indexOf(QLatin1Char(':'), first + 1);
    const QString typeText = first < 0 ? text : text.left(first);
    const QString stateText = first < 0 ? QString() : text.mid(first + 1, second < 0 ? -1 : second - first - 1);
    type = typeFromName(typeText.trimmed());
    status = statusFromName(stateText.trimmed());
    const QString payload = second < 0 ? QString() : text.mid(second + 1);
    // An empty payload is stored as none at all, so a text ending in the second colon parses like
    // one without it.
    data = payload.isEmpty() ? QVariant() : QVariant(payload);
}

void TorkMessage::normaliseCanFrame()
{
    // The parser's success is deliberately not consulted: a frame message
    // built from text always carries bytes afterwards.
    if (type == TM_CAN_FRAME && data.type() == QVariant::String) {
        // Bytes replace the text because text() prints a frame only from a byte array. A payload
        // that is not a string is left as it is.
        QByteArray bytes;
        canFrameFromText(data.toString(), bytes);
        data = bytes;
    }
}

QString TorkMessage::text() const
{
    if (type == TM_CAN_FRAME) {
        QString out;
        // A frame whose payload is not a byte array prints as an empty text.
        if (data.type() == QVariant::ByteArray)
            canFrameToText(data.toByteArray(), out);
        return out;
    }
    return TorkMessageBase::text();
}

QString TorkMessage::toString(int format) const
{
    // Prefix first, then type, state and payload. Format 3 with id 7, source "a" and target "b"
    // starts with "7:a:b:".
    QString out;
    const QLatin1Char colon(':');
    switch (format) {
    case 1:
        out = m_target + colon;
        break;
    case 2:
        out = m_source + colon + m_target + colon;
        break;
    case 3:
        out = QString::number(id) + colon + m_source + colon + m_target + colon;
        break;
    case 4:
        out = (m_source.isEmpty() ? m_target : m_source) + colon;
        break;
    default:
        break;
    }
    out += typeName(type);
    out += colon;
    out += statusName(status);
    // Decided by validity, not length: a payload that is valid but empty still gets its colon.
    if (data.isValid()) {
        out += colon;
        out += text();
    }
    return out;
}

QString TorkMessage::typeName(int type)
{
    return tables().typeNames.value(type);
}

QString TorkMessage::statusName(int status)
{
    return tables().stateNames.value(status);
}

int TorkMessage::typeFromName(const QString &name)
{
    return tables().typeNumbers.value(name, TM_UNDEFINED);
}

int TorkMessage::statusFromName(const QString &name)
{
    return tables().stateNumbers.value(name, TS_INFO);
}
