#pragma once
// Keeps a sequence entry's number prefix ("03: "): texts shorter than four
// characters are invalid.
#include <QValidator>

class ProgramLabelValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};
