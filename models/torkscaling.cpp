/*
 * Holds one formula in compiled form, so that it is parsed when the text changes and not again for
 * each value. The constructors and the assignment end up in compile(), which sorts the text into
 * empty, plain number or script and leaves the result in the flags, the factor and the script
 * function. apply() and unscale() read only that result.
 */
#include "models/torkscaling.h"

#include <QScriptEngine>

#include <cmath>

TorkScaling::TorkScaling()
{
    compile();
}

TorkScaling::TorkScaling(const QString &formula)
{
    compile();
    setFormula(formula);
}

TorkScaling::TorkScaling(const TorkScaling &other)
{
    compile();
    setFormula(other.m_formula);
}

TorkScaling &TorkScaling::operator=(const TorkScaling &other)
{
    if (this == &other)
        return *this;
    compile();
    setFormula(other.m_formula);
    return *this;
}

TorkScaling::~TorkScaling()
{
    // The function value must go before the engine that made it.
    m_function = QScriptValue();
    m_scriptText.clear();
    m_engine.reset();
    m_formula.clear();
}

void TorkScaling::setFormula(const QString &text)
{
    const QString trimmed = text.trimmed();
    // compile() lower-cases scripts, so "X/10" and "x/10" mean the same and need no second
    // compile.
    if (trimmed.compare(m_formula, Qt::CaseInsensitive) == 0)
        return;
    m_formula = trimmed;
    compile();
}

void TorkScaling::compile()
{
    m_factor = 0.0;
    m_valid = false;
    m_empty = m_formula.isEmpty();
    if (m_empty) {
        m_factor = 1.0;
        m_isFactor = true;
        m_valid = true;
        return;
    }

    bool ok = false;
    const float number = m_formula.toFloat(&ok);
    m_isFactor = ok;
    m_factor = ok ? double(number) : 0.0;
    m_valid = ok;
    if (ok)
        return;

    QString body = m_formula;
    if (body.startsWith(QLatin1Char('=')))
        body.remove(0, 1);
    // "=X*0.5+3" becomes "(function(x) { return x*0.5+3; })"; without the lower-casing, X would
    // not match the parameter.
    m_scriptText = QStringLiteral("(function(x) { return %1; })").arg(body).toLower();

    // The static check needs no engine, so a malformed formula leaves m_valid false without
    // creating one.
    if (QScriptEngine::checkSyntax(m_scriptText).state() != QScriptSyntaxCheckResult::Valid)
        return;
    if (!m_engine)
        m_engine = std::make_unique<QScriptEngine>();
    m_function = m_engine->evaluate(m_scriptText, QString(), 1);
    if (m_engine->hasUncaughtException())
        m_engine->clearExceptions();
    m_valid = m_function.isFunction();
}

bool TorkScaling::apply(double raw, double &scaled) const
{
    scaled = 0.0;
    if (!m_valid)
        return false;
    if (m_isFactor) {
        scaled = m_factor * raw;
        return true;
    }
    // The raw value travels as a number argument, never as text of the
    // script, so nothing read from a device can run as code.
    QScriptValue function = m_function;
    const QScriptValue result = function.call(QScriptValue(), QScriptValueList() << QScriptValue(raw));
    if (m_engine && m_engine->hasUncaughtException()) {
        m_engine->clearExceptions();
        return false;
    }
    // A formula such as "x>5" yields a boolean and is refused here; "1/x" with raw 0 yields
    // infinity and fails the next check.
    if (!result.isNumber())
        return false;
    const double value = result.toNumber();
    if (!std::isfinite(value))
        return false;
    scaled = value;
    return true;
}

bool TorkScaling::unscale(double scaled, double &raw) const
{
    raw = 0.0;
    if (!m_valid || !m_isFactor || m_factor == 0.0)
        return false;
    // Factor 0.5 turns a scaled 5 back into raw 10.
    raw = scaled / m_factor;
    return true;
}

bool TorkScaling::isLinear() const
{
    // A NaN factor compares unequal to 0 and so counts as linear.
    return m_valid && m_isFactor && m_factor != 0.0;
}
