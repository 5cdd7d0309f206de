/*
 * Reads UI format texts into a list of entries and builds new texts from it. The lookup and the
 * replacement work on that list, so the order of entries and unknown keys survive a rewrite. The
 * editor format is derived from a sorted map instead: the type derived from shape or type is
 * written first, the remaining keys follow alphabetically. For example, "updates:r,w; shape:dial;
 * range:0,65520; step:20" gives "type:integer; range:0,65520".
 */
#include "models/uiformat.h"

#include <QMap>
#include <QStringList>

namespace {

struct Entry {
    QString key;
    QString value;
};

QList<Entry> parseEntries(const QString &text)
{
    QList<Entry> entries;
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        // Only the first colon separates, so "range:0:Off,1:On" keeps "0:Off,1:On" as its value. A
        // part without a colon becomes a key with an empty value.
        const int colon = part.indexOf(QLatin1Char(':'));
        Entry e;
        if (colon < 0) {
            e.key = part;
        } else {
            e.key = part.left(colon).trimmed();
            e.value = part.mid(colon + 1).trimmed();
        }
        entries.append(e);
    }
    return entries;
}

QString entryText(const Entry &e)
{
    return e.key + QLatin1Char(':') + e.value;
}

// Lower-cased key to value, later entries winning.
QMap<QString, QString> entryMap(const QString &text)
{
    QMap<QString, QString> map;
    for (const Entry &e : parseEntries(text))
        map.insert(e.key.toLower(), e.value);
    return map;
}

} // namespace

QString uiFormatValue(const QString &text, const QString &key)
{
    QString value;
    for (const Entry &e : parseEntries(text)) {
        if (e.key.compare(key, Qt::CaseInsensitive) == 0)
            value = e.value;
    }
    return value;
}

// The whole text is written anew: setting "step" to "5" in "shape:dial;step:20" gives "shape:dial;
// step:5". A value containing ";" would fall apart into several entries at the next parse.
void setUiFormatValue(QString &text, const QString &key, const QString &value)
{
    QList<Entry> entries = parseEntries(text);
    bool found = false;
    for (Entry &e : entries) {
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.key = key;
            e.value = value;
            found = true;
        }
    }
    if (!found)
        entries.append(Entry{key, value});
    QStringList out;
    for (const Entry &e : qAsConst(entries))
        out.append(entryText(e));
    text = out.join(QStringLiteral("; "));
}

QString editorFormatFromUiFormat(const QString &uiFormat)
{
    QMap<QString, QString> map = entryMap(uiFormat);
    QStringList out;

    QString shape;
    bool hasShape = false;
    if (map.contains(QStringLiteral("shape"))) {
        // take() removes the key, so the loop over the remaining keys does not write it a second
        // time.
        shape = map.take(QStringLiteral("shape"));
        hasShape = true;
    } else if (map.contains(QStringLiteral("type"))) {
        const QString type = map.take(QStringLiteral("type"));
        static const QStringList editorTypes = {QStringLiteral("text"), QStringLiteral("combo"),
                                                QStringLiteral("float"), QStringLiteral("integer")};
        // A type that names an editor passes through; any other, such as "type:dial", is treated
        // as a shape.
        if (editorTypes.contains(type))
            out.append(QStringLiteral("type:") + type);
        else {
            shape = type;
            hasShape = true;
        }
    }
    if (hasShape) {
        QString type = QStringLiteral("text");
        if (shape == QLatin1String("dial") || shape == QLatin1String("slider"))
            type = QStringLiteral("integer");
        else if (shape == QLatin1String("radio"))
            type = QStringLiteral("combo");
        out.append(QStringLiteral("type:") + type);
    }

    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1String("step") || key == QLatin1String("updates"))
            continue;
        if (key == QLatin1String("range")) {
            const QStringList bounds = it.value().split(QLatin1Char(','), Qt::SkipEmptyParts);
            bool lowOk = false;
            bool highOk = false;
            // Two numbers are a numeric range. "0:Off,1:On" also has two parts, but they are not
            // numbers, so it becomes the choice list "options:0,Off|1,On".
            if (bounds.size() == 2) {
                bounds.at(0).trimmed().toDouble(&lowOk);
                bounds.at(1).trimmed().toDouble(&highOk);
            }
            if (lowOk && highOk) {
                out.append(QStringLiteral("range:") + it.value());
                continue;
            }
            QStringList options;
            for (const QString &choice : it.value().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const int colon = choice.indexOf(QLatin1Char(':'));
                // A choice without a colon is no pair of value and label and is left out.
                if (colon < 0)
                    continue;
                options.append(choice.left(colon).trimmed() + QLatin1Char(',') + choice.mid(colon + 1).trimmed());
            }
            out.append(QStringLiteral("options:") + options.join(QLatin1Char('|')));
            continue;
        }
        out.append(key + QLatin1Char(':') + it.value());
    }
    return out.join(QStringLiteral("; "));
}
