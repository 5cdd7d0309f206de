#pragma once
// TorkIntOrEmptyValidator: an integer validator that also accepts an empty
// text and a few listed words (such as "0 (Scan)"), which may be typed
// letter by letter.
#include <QIntValidator>
#include <QStringList>

class TorkIntOrEmptyValidator : public QIntValidator
{
public:
    TorkIntOrEmptyValidator(int bottom, int top, QObject *parent = nullptr, const QStringList &words = QStringList());

    State validate(QString &text, int &pos) const override;
    QStringList words() const { return m_words; }

private:
    QStringList m_words;
};
