#pragma once
// SamplingConfig: one data object of a data-acquisition configuration, the
// line form it travels in (TM_DAQ_CONFIG), and the helpers that read and
// write whole configuration texts.
//
// Line: "<object id>,<name>,<data type>,<sampling>,<rate ms>[,<flag>]",
// for example "001.6064h.00h,Position actual value,integer32,TPDO1.0.4,100".
// The sixth field appears only in lines the sampling side sends back: 1
// when the object is being sampled, 0 otherwise.
//
// Nothing here fails: text that does not fit gives the defaults or the
// nearest allowed value (see each setter). A plain value, copied freely
// between threads.
#include <QHash>
#include <QString>

class SamplingConfig
{
public:
    enum Mode { Off = 0, Software = 1, Tpdo = 2, Rpdo = 3, Hardware = 4 };
    static constexpr int MinRateMs = 50;
    static constexpr int MaxRateMs = 60000;
    static constexpr int DefaultRateMs = 100;

    SamplingConfig();
    // One configuration line; with fewer than five fields the defaults
    // stay. Fields are taken by position, without trimming.
    explicit SamplingConfig(const QString &line);

    // Stores the text and parses node, index and sub-index from it.
    void setObjectId(const QString &id);
    void setName(const QString &name);
    // Size and signedness follow the exact, case-sensitive type name.
    void setDataType(const QString &type);
    // "Off", "Software", "Hardware", or "TPDO"/"RPDO" with
    // "<pdo>.<offset>.<length>"; stored in canonical form. Set the data
    // type first: a missing PDO length follows the type's size.
    void setSampling(const QString &text);
    void setSamplingMode(int mode);
    // Clamped to 50..60000; 0 gives 50.
    void setRate(int ms);
    // The sixth field of the line: set, and 1 when sampled.
    void setSampled(bool sampled);

    // The configuration line, without line end.
    QString toText() const;

    QString objectId;
    quint32 node = 0;
    quint32 index = 0;
    quint8 subIndex = 0;
    bool idValid = false;
    QString name;
    QString dataType;
    int dataSize = 0;
    bool sizeKnown = false;
    bool isUnsigned = false;
    QString sampling;
    int mode = Software;
    int pdoNumber = 1;
    int byteOffset = 0;
    int byteLength = 0;
    int rateMs = DefaultRateMs;
    bool hasFlag = false;
    bool shared = false;
};

using SamplingConfigs = QHash<QString, SamplingConfig>;

// "Off", "Software", "TPDO", "RPDO", "Hardware"; any other number gives
// "Software".
QString samplingModeName(int mode);
// Prefix of the trimmed text, any letter case, tested in the order Off,
// Software, Hardware, TPDO, RPDO; anything else is Software.
int samplingModeFromText(const QString &text);
QString defaultSamplingText();

// One record per non-empty line, keyed by object id; a later line with the
// same id replaces the earlier one.
SamplingConfigs samplingConfigsFromText(const QString &text);
// Every record's line followed by "\n", in the hash's order.
QString samplingConfigsToText(const SamplingConfigs &configs);
