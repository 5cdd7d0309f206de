/*
 * Parses and writes the sampling settings of data objects. A line is split into fields that pass
 * through the setters, which bring rate, mode and PDO position into range and rebuild the sampling
 * text from the result, so toText writes corrected values. The text functions at the end apply
 * this line by line to a whole configuration, held in a hash by object id.
 */
#include "datalog/sampling/samplingconfig.h"

#include "can/frame/canopentext.h"

#include <QStringList>

namespace {

int sizeOfType(const QString &type)
{
    if (type == QLatin1String("unsigned32") || type == QLatin1String("integer32") || type == QLatin1String("real32"))
        return 4;
    if (type == QLatin1String("unsigned16") || type == QLatin1String("integer16"))
        return 2;
    if (type == QLatin1String("unsigned8") || type == QLatin1String("integer8"))
        return 1;
    return 0;
}

int clampRate(int ms)
{
    return qBound(SamplingConfig::MinRateMs, ms, SamplingConfig::MaxRateMs);
}

} // namespace

SamplingConfig::SamplingConfig()
{
    sampling = samplingModeName(mode);
}

SamplingConfig::SamplingConfig(const QString &line) : SamplingConfig()
{
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() < 5)
        return;
    setObjectId(fields.at(0));
    name = fields.at(1);
    // Must precede setSampling: "TPDO1.0" with integer32 takes its missing length, 4, from the
    // type.
    setDataType(fields.at(2));
    setSampling(fields.at(3));
    rateMs = clampRate(fields.at(4).toInt());
    if (fields.size() >= 6)
        setSampled(fields.at(5).toInt() == 1);
}

void SamplingConfig::setObjectId(const QString &id)
{
    // The numbers of the previous id are cleared first, so an id that does not parse cannot keep
    // them.
    objectId = id;
    node = 0;
    index = 0;
    subIndex = 0;
    idValid = parseDataObjectId(id, node, index, subIndex);
}

void SamplingConfig::setName(const QString &text)
{
    name = text;
}

void SamplingConfig::setDataType(const QString &type)
{
    dataType = type;
    dataSize = sizeOfType(type);
    sizeKnown = dataSize > 0;
    // Tested by substring, so "unsigned64" counts as unsigned although its size is unknown.
    isUnsigned = type.contains(QLatin1String("unsigned"));
}

void SamplingConfig::setSampling(const QString &text)
{
    mode = samplingModeFromText(text);
    const QString modeName = samplingModeName(mode);
    if (mode != Tpdo && mode != Rpdo) {
        pdoNumber = 1;
        byteOffset = 0;
        byteLength = 0;
        sampling = modeName;
        return;
    }
    // "TPDO" and "RPDO" are four characters; what follows is
    // "<pdo>.<offset>.<length>", any part missing or out of range.
    const QStringList parts = text.trimmed().mid(modeName.size()).split(QLatin1Char('.'));
    // Missing or non-numeric parts read as 0, which the checks below replace or accept:
    // "TPDO9.8.3" ends as "TPDO1.0.4".
    auto part = [&parts](int i) { return i < parts.size() ? parts.at(i).toInt() : 0; };
    int p = part(0);
    if (p < 1 || p > 4)
        p = 1;
    int o = part(1);
    if (o < 0 || o > 7)
        o = 0;
    int l = part(2);
    // An unknown type has size 0 here, and the last check then makes the length 1.
    if (l == 0)
        l = dataSize;
    if (l == 3)
        l = 4;
    // Offset and length together must stay within 8 bytes: "TPDO2.6.4" would reach 10 and becomes
    // "TPDO2.6.1".
    if (l < 1 || l > 4 || o + l > 8)
        l = 1;
    pdoNumber = p;
    byteOffset = o;
    byteLength = l;
    sampling =
        modeName + QString::number(p) + QLatin1Char('.') + QString::number(o) + QLatin1Char('.') + QString::number(l);
}

void SamplingConfig::setSamplingMode(int m)
{
    // The bare name carries no PDO parts, so an earlier position is lost: Tpdo with integer16
    // gives "TPDO1.0.2".
    setSampling(samplingModeName(m));
}

void SamplingConfig::setRate(int ms)
{
    rateMs = clampRate(ms);
}

void SamplingConfig::setSampled(bool sampled)
{
    hasFlag = true;
    shared = sampled;
}

QString SamplingConfig::toText() const
{
    QString line = objectId + QLatin1Char(',') + name + QLatin1Char(',') + dataType + QLatin1Char(',') + sampling
        + QLatin1Char(',') + QString::number(rateMs);
    // Written only once setSampled has run, so a line read with five fields is written with five.
    if (hasFlag)
        line += shared ? QLatin1String(",1") : QLatin1String(",0");
    return line;
}

QString samplingModeName(int mode)
{
    switch (mode) {
    case SamplingConfig::Off:
        return QStringLiteral("Off");
    case SamplingConfig::Tpdo:
        return QStringLiteral("TPDO");
    case SamplingConfig::Rpdo:
        return QStringLiteral("RPDO");
    case SamplingConfig::Hardware:
        return QStringLiteral("Hardware");
    default:
        return QStringLiteral("Software");
    }
}

int samplingModeFromText(const QString &text)
{
    const QString t = text.trimmed();
    // No name is a prefix of another, so the order does not affect the result.
    for (int mode : {SamplingConfig::Off, SamplingConfig::Software, SamplingConfig::Hardware, SamplingConfig::Tpdo,
                     SamplingConfig::Rpdo}) {
        if (t.startsWith(samplingModeName(mode), Qt::CaseInsensitive))
            return mode;
    }
    return SamplingConfig::Software;
}

QString defaultSamplingText()
{
    return samplingModeName(SamplingConfig::Software);
}

SamplingConfigs samplingConfigsFromText(const QString &text)
{
    SamplingConfigs configs;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const SamplingConfig config(line);
        // A line with fewer than five fields is entered too, under an empty id.
        configs.insert(config.objectId, config);
    }
    return configs;
}

QString samplingConfigsToText(const SamplingConfigs &configs)
{
    QString text;
    // Hash order is not fixed, so equal configurations can give different texts.
    for (const SamplingConfig &config : configs)
        text += config.toText() + QLatin1Char('\n');
    return text;
}
