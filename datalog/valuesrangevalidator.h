#pragma once
// ValuesRangeValidator: lets any text be typed into the value-range field
// and marks it acceptable only when it parses into a valid ValuesRange.
#include <QRegExpValidator>

class ValuesRangeValidator : public QRegExpValidator
{
    Q_OBJECT

public:
    explicit ValuesRangeValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
};
