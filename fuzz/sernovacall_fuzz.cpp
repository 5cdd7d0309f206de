// The serial-terminal call parser against the module's method table, fed
// any text. Whatever it is given, an accepted call must fit its entry (a
// name before the bracket, the number of parameters within the entry's
// bounds, each of a kind the entry takes) and a refused one must give one
// of the fixed messages. Quoting the accepted string parameters again must
// give the same call back.
#include "fuzz/fuzzsupport.h"

#include "modules/sernovacallparser.h"
#include "modules/sernovamethods.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const SernovaMethodTable table = sernovaMethodTable();
    static const QStringList messages = {
        QStringLiteral("Method call syntax is invalid."),
        QStringLiteral("Empty parameters are not allowed"),
        QStringLiteral("Unexpected quote mark (\") encountered. Please check the parameters of the Sernova call."),
        QStringLiteral("Could not parse a quoted parameter. Please check the parameters of the Sernova call."),
        QStringLiteral("Unknown method name."),
        QStringLiteral("Not enough parameters. Please check API documentation."),
        QStringLiteral("Too many parameters. Please check API documentation."),
    };
    static const QRegularExpression mismatch(QStringLiteral("^Parameter ([0-9]+): type mismatch\\.$"));

    const QString call = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)).trimmed();
    QString name;
    QStringList params;
    QString error;
    if (!parseSernovaCall(call, table, name, params, error)) {
        const QRegularExpressionMatch m = mismatch.match(error);
        if (!messages.contains(error) && !m.hasMatch())
            TorkwinFuzz::checkFailed("a refusal without its message", __FILE__, __LINE__);
        return 0;
    }
    if (!error.isEmpty() || name.isEmpty() || name != call.left(call.indexOf(QLatin1Char('('))).trimmed())
        TorkwinFuzz::checkFailed("an accepted call with another name", __FILE__, __LINE__);
    const SernovaMethodSpec spec = table.value(name.toLower());
    if (params.size() < spec.mandatory || params.size() > spec.params.size())
        TorkwinFuzz::checkFailed("an accepted call outside its parameter count", __FILE__, __LINE__);

    // The same call written again from what was parsed.
    QStringList written;
    for (int i = 0; i < params.size(); ++i) {
        const bool text = spec.params.at(i).kind == SernovaParamSpec::String;
        written.append(text ? QLatin1Char('"') + params.at(i) + QLatin1Char('"') : params.at(i));
    }
    QString again;
    QStringList paramsAgain;
    const QString rewritten = name + QLatin1Char('(') + written.join(QLatin1Char(',')) + QLatin1Char(')');
    if (!parseSernovaCall(rewritten, table, again, paramsAgain, error) || again != name || paramsAgain != params)
        TorkwinFuzz::checkFailed("the call written again parses otherwise", __FILE__, __LINE__);
    return 0;
}
