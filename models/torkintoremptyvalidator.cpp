#include "models/torkintoremptyvalidator.h"

TorkIntOrEmptyValidator::TorkIntOrEmptyValidator(int bottom, int top, QObject *parent, const QStringList &words)
    : QIntValidator(bottom, top, parent),
      m_words(words)
{
}

QValidator::State TorkIntOrEmptyValidator::validate(QString &text, int &pos) const
{
    const State result = QIntValidator::validate(text, pos);
    // Blanks alone mean "no number"; the integer validator calls them
    // Invalid rather than Intermediate, so test the text itself.
    if (text.trimmed().isEmpty())
        return Acceptable;
    if (result != Invalid)
        return result;
    if (m_words.contains(text))
        return Acceptable;
    for (const QString &word : m_words) {
        if (word.contains(text))
            return Intermediate;
    }
    return Invalid;
}
