/*
 * Returns Invalid, not Intermediate, so the edit field refuses such changes.
 */
#include "can/sender/programlabelvalidator.h"

QValidator::State ProgramLabelValidator::validate(QString &input, int &) const
{
    return input.length() < 4 ? Invalid : Acceptable;
}
