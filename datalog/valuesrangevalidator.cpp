/*
 * Parses the input afresh at each check; unusable text is Intermediate, not Invalid, so typing can
 * go on.
 */
#include "datalog/valuesrangevalidator.h"

#include "datalog/valuesrange.h"

ValuesRangeValidator::ValuesRangeValidator(QObject *parent) : QRegExpValidator(parent) {}

QValidator::State ValuesRangeValidator::validate(QString &input, int &) const
{
    ValuesRange range;
    range.parse(input);
    return range.isValid() ? Acceptable : Intermediate;
}
