#pragma once
// TorkMessage: the one record that modules, panels, the project and the
// main window exchange, with its kind and state tables and its text form
// "[prefix]TYPE_NAME:STATE_NAME[:payload]".
#include <QMetaType>
#include <QString>
#include <QVariant>

enum TorkMessageType : int {
    TM_UNDEFINED = 0,
    TM_WHOAMI = 1,
    TM_GETPROPERTY = 2,
    TM_SETPROPERTY = 3,
    TM_GETALLPROPERTIES = 4,
    TM_STATUS = 5,
    TM_INFOTEXT = 6,
    TM_SNIFFER_SET = 7,
    TM_SNIFFER_MSG = 8,
    TM_AUTOMATION_SNIFFER_MSG = 9,
    TM_PROGRESS = 10,
    TM_DROP_DATA = 11,
    TM_START = 12,
    TM_STOP = 13,
    TM_APPLICATION_CONTROL = 14,
    TM_INTERVIEW = 101,
    TM_LOGTEXT = 102,
    TM_COMM_OPEN = 103,
    TM_COMM_CLOSE = 104,
    TM_COMM_STATUS = 105,
    TM_COMM_SET_BAUD = 106,
    TM_COMM_DATA = 107,
    TM_CAN_FRAME = 108,
    TM_PLAYERCMD_PLAY = 109,
    TM_PLAYERCMD_STOP = 110,
    TM_PLAYERCMD_PAUSE = 111,
    TM_PLAYERCMD_SKIP = 112,
    TM_PLAYERCMD_BACK = 113,
    TM_PLAYER_STATUS = 114,
    TM_DRIVE_START = 115,
    TM_DRIVE_STOP = 116,
    TM_DRIVE_STATUS = 117,
    TM_SET_PROFILE_MODE = 118,
    TM_GET_ACTUAL_VELOCITY = 119,
    TM_GET_ACTUAL_POSITION = 120,
    TM_DRIVE_NEW_ID = 121,
    TM_DRIVE_NEW_COMM_PARAMETERS = 122,
    TM_DRIVE_RESET = 123,
    TM_DRIVE_GO_TO_TARGET = 124,
    TM_DRIVE_GO_TO_EXTENDED = 125,
    TM_DRIVE_START_HOMING = 126,
    TM_DRIVE_DOWNLOAD_START = 127,
    TM_OBJLIST_WRITE = 128,
    TM_OBJLIST_READ = 129,
    TM_OBJLIST_VERIFY = 130,
    TM_DIALOG = 131,
    TM_CANOPEN_BOOTUP = 134,
    TM_CANOPEN_EMERGENCY = 135,
    TM_DAQ_DATA = 136,
    TM_DAQ_CONFIG = 137,
    TM_DAQ_SHARED_IDS_LIST = 138,
    TM_DAQ_CONTROL = 139,
    TM_SCRIPT_CONTROL = 140,
    TM_SCRIPT_MSG = 141,
    TM_MASTER_OUT = 142,
    TM_SERNOVA = 143,
    TM_CANCEL_INTERVIEWS = 144,
};

enum TorkMessageState : int {
    TS_INFO = 0,
    TS_REQUEST = 1,
    TS_WAITING = 2,
    TS_ANSWER = 3,
    TS_REJECT = 4,
    TS_FAIL = 5,
    TS_TIMEOUT = 6,
    TS_CANCEL = 7,
};

// Serial numbers: positive 32-bit values from one process-wide counter.
// After the largest value the counter wraps to 1, never to 0 or below.
using TorkMessageId = qint32;

class TorkMessageBase
{
public:
    TorkMessageBase() = default;
    TorkMessageBase(const TorkMessageBase &) = default;
    TorkMessageBase(TorkMessageBase &&) noexcept = default;
    TorkMessageBase &operator=(const TorkMessageBase &) = default;
    TorkMessageBase &operator=(TorkMessageBase &&) noexcept = default;
    virtual ~TorkMessageBase() = default;

    // The payload as text.
    virtual QString text() const;

    // Optional texts: an absent text reads as empty, and setting the empty
    // text makes it absent.
    QString target() const { return m_target; }
    QString source() const { return m_source; }
    void setTarget(const QString &target) { m_target = target; }
    void setSource(const QString &source) { m_source = source; }

    // Answers keep the id of their request: equality is by id only.
    bool operator==(const TorkMessageBase &other) const { return id == other.id; }
    bool operator!=(const TorkMessageBase &other) const { return id != other.id; }

    qint32 type = TM_UNDEFINED;
    qint32 status = TS_INFO;
    TorkMessageId id = 0;
    QVariant data; // may be invalid: no payload
    // Set by the remote control on what it hands on from a network peer,
    // and kept by every copy: a module may refuse such a request what it
    // grants its own panels and scripts. Never carried on the wire.
    bool fromPeer = false;

protected:
    QString m_target;
    QString m_source;
};

class TorkMessage : public TorkMessageBase
{
public:
    // The default value (used by the metatype): type 0, state 0, no payload, id 0.
    TorkMessage() = default;
    TorkMessage(int type, int status, const QVariant &data = QVariant());
    // Parses the plain text form.
    explicit TorkMessage(const QString &text);
    // Parses a text form with the prefix of the given format (1-4).
    TorkMessage(const QString &text, int format);

    QString text() const override;

    // 0: no prefix; 1: "target:"; 2: "source:target:"; 3: "id:source:target:";
    // 4: "source:" when there is a source, else "target:".
    QString toString(int format = 0) const;

    static QString typeName(int type);
    static QString statusName(int status);
    static int typeFromName(const QString &name);
    static int statusFromName(const QString &name);

    // Draws the next serial number from the process-wide counter.
    static TorkMessageId nextId();

private:
    void parsePlain(const QString &text);
    void normaliseCanFrame();
};

Q_DECLARE_METATYPE(TorkMessage)

// Fills the kind and state tables; call once at start-up before any message
// is parsed or printed. Calling it again changes nothing.
void registerModuleMessageTypes();
void registerBaseMessageTypes();
// Registers "TorkMessage" with Qt's type system for queued signals.
void registerTorkMessageMetaType();

namespace TorkMessageInternal {
// Sets the serial-number counter (tests of the wrap only).
void setIdCounter(TorkMessageId value);
} // namespace TorkMessageInternal
