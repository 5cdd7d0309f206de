#pragma once
// TorkScaling: turns a raw object value into the user's unit. The formula is
// either a plain number (a factor) or a JavaScript expression in x, such as
// "x/10" or "=x*0.5+3". A plain number never reaches the script engine.
#include <QScriptValue>
#include <QString>

#include <memory>

class QScriptEngine;

class TorkScaling
{
public:
    TorkScaling();
    explicit TorkScaling(const QString &formula);
    // Copies compile the formula again in an engine of their own.
    TorkScaling(const TorkScaling &other);
    TorkScaling &operator=(const TorkScaling &other);
    ~TorkScaling();

    QString formula() const { return m_formula; }
    // Trimmed; a text equal to the stored one but for letter case changes
    // nothing.
    void setFormula(const QString &text);

    // false (scaled 0) when the formula cannot be applied to the value.
    bool apply(double raw, double &scaled) const;
    // Only a non-zero factor has an inverse.
    bool unscale(double scaled, double &raw) const;
    // A valid non-zero factor: edited scaled values can be written back.
    bool isLinear() const;

    bool isEmpty() const { return m_empty; }
    bool isFactor() const { return m_isFactor; }
    bool isValid() const { return m_valid; }
    double factor() const { return m_factor; }

private:
    void compile();

    QString m_formula;
    bool m_empty = true;
    bool m_isFactor = true;
    bool m_valid = true;
    double m_factor = 1.0;
    // Made on first use by a script formula; factors never need one.
    std::unique_ptr<QScriptEngine> m_engine;
    QString m_scriptText;
    QScriptValue m_function;
};
