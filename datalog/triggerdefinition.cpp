/*
 * Checks trigger texts and turns them into records and back. normalizeTrigger validates first,
 * then sends the text through parse and toText. parse does no checking of the id or number, so
 * callers that need certainty ask isValidTrigger beforehand.
 */
#include "datalog/triggerdefinition.h"

#include "can/frame/canopentext.h"

#include <QStringList>

namespace {
// Falls back to "<", so callers first make sure that an operator is present.
QChar operatorOf(const QString &text)
{
    return text.contains(QLatin1Char('>')) ? QLatin1Char('>') : QLatin1Char('<');
}
} // namespace

bool isValidTrigger(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    const int operators = t.count(QLatin1Char('<')) + t.count(QLatin1Char('>'));
    if (operators == 0)
        return isDataObjectId(t);
    if (operators > 1)
        return false;
    // With empty parts skipped, "> 5" leaves one part and fails for want of an id.
    const QStringList parts = t.split(operatorOf(t), Qt::SkipEmptyParts);
    if (parts.size() != 2 || !isDataObjectId(parts.at(0).trimmed()))
        return false;
    bool ok = false;
    parts.at(1).trimmed().toFloat(&ok);
    return ok;
}

QString normalizeTrigger(const QString &text)
{
    // Going through the record would lose what was typed: a level "abc" would come back as 0.
    if (!isValidTrigger(text))
        return text;
    TriggerDefinition t;
    t.parse(text);
    return t.toText();
}

void TriggerDefinition::parse(const QString &text)
{
    const QString t = text.trimmed();
    level = 0.0f;
    objectId.clear();
    if (!t.contains(QLatin1Char('>')) && !t.contains(QLatin1Char('<'))) {
        kind = AnyChange;
        objectId = t;
        return;
    }
    const QChar op = operatorOf(t);
    kind = op == QLatin1Char('>') ? Rising : Falling;
    const QStringList parts = t.split(op, Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return;
    objectId = parts.at(0).trimmed();
    level = parts.at(1).trimmed().toFloat();
}

QString TriggerDefinition::toText() const
{
    if (kind == AnyChange)
        return objectId;
    return objectId + (kind == Rising ? QLatin1String(" > ") : QLatin1String(" < "))
        + QString::number(double(level), 'g', 6);
}
