#include "can/sequence/canmacros.h"

#include <QScriptEngine>

#include <cstring>

namespace {

const char *const kMacroNames[] = {"canid",       "canunsigned8", "canunsigned16", "canunsigned32",
                                   "caninteger8", "caninteger16", "caninteger32",  "canreal32"};

QString hexByte(quint32 value)
{
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0'));
}

// Little-endian byte texts separated by blanks.
QString bytesText(quint32 value, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(hexByte(value >> (8 * i)));
    return parts.join(QLatin1Char(' '));
}

QString replacement(QScriptEngine &engine, const QString &name, const QScriptValue &scriptValue)
{
    // Every macro but canreal32 reads a number; canreal32 and a name text
    // that is no macro name read the value's text.
    bool asText = true;
    for (const char *macro : kMacroNames) {
        if (name == QLatin1String(macro))
            asText = name == QLatin1String("canreal32");
    }
    const QScriptValue value = scriptPrimitive(engine, scriptValue, asText);
    if (name == QLatin1String("canid"))
        return QStringLiteral("%1h").arg(value.toUInt32(), 0, 16);
    if (name == QLatin1String("canunsigned8"))
        return bytesText(value.toUInt16(), 1);
    if (name == QLatin1String("caninteger8"))
        return bytesText(quint32(value.toInt32()), 1);
    if (name == QLatin1String("canunsigned16"))
        return bytesText(value.toUInt16(), 2);
    if (name == QLatin1String("caninteger16"))
        return bytesText(quint32(value.toInt32()), 2);
    if (name == QLatin1String("canunsigned32"))
        return bytesText(value.toUInt32(), 4);
    if (name == QLatin1String("caninteger32"))
        return bytesText(quint32(value.toInt32()), 4);
    if (name == QLatin1String("canreal32")) {
        const float real = value.toString().toFloat(); // 0 when no number
        quint32 bits = 0;
        std::memcpy(&bits, &real, sizeof bits);
        return bytesText(bits, 4);
    }
    return value.toString();
}

} // namespace

QScriptValue evaluateScript(QScriptEngine &engine, const QString &text)
{
    const QScriptValue value = engine.evaluate(text, QString(), 1);
    if (engine.hasUncaughtException())
        engine.clearExceptions();
    return value;
}

QScriptValue scriptPrimitive(QScriptEngine &engine, const QScriptValue &value, bool asText)
{
    if (!value.isObject())
        return value;
    // Evaluated in a context of its own, so the name stays out of the
    // script's variables.
    engine.pushContext()->activationObject().setProperty(QStringLiteral("value"), value);
    QScriptValue primitive =
        engine.evaluate(asText ? QStringLiteral("String(value)") : QStringLiteral("Number(value)"), QString(), 1);
    engine.popContext();
    if (engine.hasUncaughtException()) {
        engine.clearExceptions();
        primitive = QScriptValue();
    }
    // A conversion that threw leaves its exception value, which is no
    // number or text either.
    return primitive.isObject() ? QScriptValue() : primitive;
}

qint32 evaluateScriptInt32(QScriptEngine &engine, const QString &text)
{
    return scriptPrimitive(engine, evaluateScript(engine, text), false).toInt32();
}

bool findCanMacro(const QString &text, CanMacroMatch &match)
{
    if (!text.contains(QLatin1String("can")))
        return false;
    for (const char *name : kMacroNames) {
        const int start = text.indexOf(QLatin1String(name));
        if (start < 0)
            continue;
        const int open = text.indexOf(QLatin1Char('('), start + 1);
        if (open < 0)
            return false;
        const int close = text.indexOf(QLatin1Char(')'), open + 1);
        if (close < 0)
            return false;
        match.name = text.mid(start, open - start);
        match.argument = text.mid(open + 1, close - open - 1);
        match.start = start;
        match.end = close;
        return true;
    }
    return false;
}

namespace {

// The value of an argument that is nothing but integer literals (decimal
// without a leading zero, or hexadecimal with 0x) joined by "+" and "-",
// the first one perhaps negated, as the engine would compute it; false for
// anything else, which the engine evaluates. Generated scripts give their
// identifiers and fields in this form, and the engine costs far more than
// the frame it fills; such a text cannot touch script variables, so
// leaving the engine out changes nothing. Values stay below 2^53, where a
// script number is exact.
bool plainIntegerSum(const QString &text, double &result)
{
    constexpr qint64 Limit = qint64(1) << 53;
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    auto skipBlanks = [&] {
        while (p < end && (*p == QLatin1Char(' ') || *p == QLatin1Char('\t')))
            ++p;
    };
    qint64 sum = 0;
    int sign = 1;
    skipBlanks();
    if (p < end && *p == QLatin1Char('-')) {
        sign = -1;
        ++p;
        skipBlanks();
    }
    for (;;) {
        if (p == end || p->unicode() < '0' || p->unicode() > '9')
            return false;
        qint64 value = 0;
        if (*p == QLatin1Char('0') && p + 1 < end && (p[1] == QLatin1Char('x') || p[1] == QLatin1Char('X'))) {
            p += 2;
            const QChar *const digits = p;
            for (; p < end; ++p) {
                const ushort c = p->unicode();
                int digit;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                else
                    break;
                value = value * 16 + digit;
                if (value >= Limit)
                    return false;
            }
            if (p == digits)
                return false;
        } else {
            // A leading zero would make an octal literal of the engine's own.
            if (*p == QLatin1Char('0') && p + 1 < end && p[1].unicode() >= '0' && p[1].unicode() <= '9')
                return false;
            for (; p < end && p->unicode() >= '0' && p->unicode() <= '9'; ++p) {
                value = value * 10 + (p->unicode() - '0');
                if (value >= Limit)
                    return false;
            }
        }
        // Letters, a dot or an exponent right after the digits: not ours.
        if (p < end && (p->isLetterOrNumber() || *p == QLatin1Char('.') || *p == QLatin1Char('_')))
            return false;
        sum += sign * value;
        if (sum >= Limit || sum <= -Limit)
            return false;
        skipBlanks();
        if (p == end)
            break;
        if (*p == QLatin1Char('+'))
            sign = 1;
        else if (*p == QLatin1Char('-'))
            sign = -1;
        else
            return false;
        ++p;
        skipBlanks();
    }
    // The engine's zero after a negation is -0, which prints as "0" and
    // converts to 0 as well.
    result = double(sum);
    return true;
}

QScriptValue macroValue(QScriptEngine &engine, const QString &argument)
{
    double value = 0;
    if (plainIntegerSum(argument, value))
        return QScriptValue(value);
    return evaluateScript(engine, argument);
}

// Expands the macros of one line in place. The cap counts the replacements
// of this line only, so it stops just a value that spells a macro again.
void evaluateLineMacros(QScriptEngine &engine, QString &line)
{
    CanMacroMatch match;
    for (int n = 0; n < MaxCanMacroReplacements && findCanMacro(line, match); ++n) {
        const QScriptValue value = macroValue(engine, match.argument);
        line.replace(match.start, match.end - match.start + 1, replacement(engine, match.name, value));
    }
}

} // namespace

bool evaluateCanMacros(QScriptEngine &engine, QString &text)
{
    // Every macro name begins so: a script without it (the frames of a
    // block transfer) has nothing to expand.
    if (!text.contains(QLatin1String("can")))
        return true;
    bool complete = true;
    QString out;
    out.reserve(text.size());
    int from = 0;
    while (from <= text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        QString line = text.mid(from, end - from);
        evaluateLineMacros(engine, line);
        CanMacroMatch left;
        if (findCanMacro(line, left))
            complete = false;
        out += line;
        if (end < text.size())
            out += QLatin1Char('\n');
        from = end + 1;
    }
    text = out;
    return complete;
}

QByteArray canMacroTextToBytes(QScriptEngine &engine, const QString &text)
{
    QString copy = text;
    evaluateCanMacros(engine, copy);
    return QByteArray::fromHex(copy.toLatin1());
}
