/*
 * Takes a call text apart in stages and refuses at the first one that finds fault: the outer
 * parentheses, the items between them, a comma count that reveals empty places, the table entry,
 * the number of parameters, then the kind of each. parseSernovaCall runs the stages and fitsKind
 * judges a single item by its spelling. Quotes stay on the items until the kinds are checked,
 * because they mark a text parameter, and come off last.
 */
#include "modules/sernovacallparser.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

const QString kSyntax = QStringLiteral("Method call syntax is invalid.");
const QString kEmpty = QStringLiteral("Empty parameters are not allowed");
const QString kQuote =
    QStringLiteral("Unexpected quote mark (\") encountered. Please check the parameters of the Sernova call.");
const QString kQuoted =
    QStringLiteral("Could not parse a quoted parameter. Please check the parameters of the Sernova call.");
const QString kUnknown = QStringLiteral("Unknown method name.");
const QString kTooFew = QStringLiteral("Not enough parameters. Please check API documentation.");
const QString kTooMany = QStringLiteral("Too many parameters. Please check API documentation.");

const QLatin1Char kQuoteMark('"');

// The size check keeps a lone quote mark from counting as both the opening and the closing one.
bool quoted(const QString &item)
{
    return item.size() >= 2 && item.startsWith(kQuoteMark) && item.endsWith(kQuoteMark);
}

// The pattern settles the spelling and the conversion settles the range: 32768 matches the integer
// pattern but fails as Short, while it passes as Long.
bool fitsKind(const QString &item, SernovaParamSpec::Kind kind)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    // Accepts 1. and .5 and 2e3, but keeps out words such as inf and nan, which the conversion
    // alone would take.
    static const QRegularExpression floating(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    bool ok = false;
    switch (kind) {
    case SernovaParamSpec::String:
        return quoted(item);
    case SernovaParamSpec::Bool:
        return item.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || item.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    case SernovaParamSpec::Long:
        if (integer.match(item).hasMatch())
            item.toInt(&ok, 10);
        return ok;
    case SernovaParamSpec::Short:
        if (integer.match(item).hasMatch())
            item.toShort(&ok, 10);
        return ok;
    case SernovaParamSpec::Double:
        if (floating.match(item).hasMatch())
            QLocale::c().toDouble(item, &ok);
        return ok;
    }
    return false;
}

} // namespace

SernovaMethodSpec::SernovaMethodSpec(std::initializer_list<SernovaParamSpec> list)
{
    for (const SernovaParamSpec &p : list) {
        params.append(p);
        if (!p.optional)
            ++mandatory;
    }
}

bool parseSernovaCall(const QString &call, const SernovaMethodTable &table, QString &name, QStringList &params,
                      QString &error)
{
    params.clear();
    error.clear();
    // First opening and last closing parenthesis, so those inside a quoted parameter do no harm.
    // The closing one has to be the last character, which is why the text must come trimmed.
    const int open = call.indexOf(QLatin1Char('('));
    const int close = call.lastIndexOf(QLatin1Char(')'));
    if (open <= 0 || close <= 0 || open >= close || close != call.size() - 1) {
        error = kSyntax;
        return false;
    }
    name = call.left(open).trimmed();
    if (name.isEmpty()) {
        error = kSyntax;
        return false;
    }
    const QString inner = call.mid(open + 1, close - open - 1).trimmed();

    // Quoted items keep their commas; anything else runs to the next comma.
    // Empty places between commas yield no item, so the commas are counted
    // against the items afterwards. Blanks after a quoted item belong to it
    // (and are trimmed), so that blanks around parameters never read as an
    // empty parameter.
    static const QRegularExpression itemPattern(QStringLiteral("\\s*(\"[^\"]+\"\\s*|[^,]+)"));
    const int commas = inner.count(QLatin1Char(','));
    int commasInItems = 0;
    QRegularExpressionMatchIterator it = itemPattern.globalMatch(inner);
    while (it.hasNext()) {
        const QString item = it.next().captured(1).trimmed();
        commasInItems += item.count(QLatin1Char(','));
        // Reached by a blank between two commas, as in 1, ,2; with 1,,2 there is no item at all
        // and the comma count below catches it.
        if (item.isEmpty()) {
            error = kEmpty;
            return false;
        }
        const int quotes = item.count(kQuoteMark);
        if (quotes == 1) {
            error = kQuote;
            return false;
        }
        // Refuses x"a", which ends with a quote but does not start with one. An empty pair ""
        // passes and ends up as an empty text.
        if (quotes > 1 && item.startsWith(kQuoteMark) != item.endsWith(kQuoteMark)) {
            error = kQuoted;
            return false;
        }
        params.append(item);
    }
    // Worked example: "a,b", 1 has 2 commas and 2 items, one comma lying inside an item, so 2 + 1
    // - 1 = 2 fits. For 1,,2 the items call for 1 comma but 2 are there. No items call for none,
    // so Name() passes.
    const int expected = params.isEmpty() ? 0 : params.size() + commasInItems - 1;
    if (expected != commas) {
        error = kEmpty;
        return false;
    }

    const auto entry = table.constFind(name.toLower());
    if (entry == table.constEnd()) {
        error = kUnknown;
        return false;
    }
    if (params.size() < entry->mandatory) {
        error = kTooFew;
        return false;
    }
    if (params.size() > entry->params.size()) {
        error = kTooMany;
        return false;
    }
    // The count check above keeps i within the entry's list. The number in the message counts from
    // 0.
    for (int i = 0; i < params.size(); ++i) {
        if (!fitsKind(params.at(i), entry->params.at(i).kind)) {
            error = QStringLiteral("Parameter %1: type mismatch.").arg(i);
            return false;
        }
    }
    for (QString &p : params) {
        if (quoted(p))
            p = p.mid(1, p.size() - 2);
    }
    return true;
}
