#pragma once
// ValuesRange: the value-axis range of a plot as the user types it:
// automatic, a fixed minimum and maximum ("min=-10 max=10", "-10m10"), or a
// value per division with an optional offset ("10/div offset=-5", "10o-5").
#include <QString>

class ValuesRange
{
public:
    enum Mode { Automatic = 0, MinMax = 1, PerDivision = 2, Invalid = 3 };

    void parse(const QString &text);
    // Automatic always; MinMax when first < second; PerDivision when
    // first > 0; and only with finite numbers, so that no typed text can
    // give the axis an infinite or undefined scale.
    bool isValid() const;
    // The short form is stored in plot documents, the long one is shown.
    // An invalid record prints as an empty text.
    QString toText(bool shortForm) const;
    void reset();

    bool operator==(const ValuesRange &o) const { return mode == o.mode && first == o.first && second == o.second; }
    bool operator!=(const ValuesRange &o) const { return !(*this == o); }

    int mode = Automatic;
    double first = 0.0; // minimum, or value per division
    double second = 0.0; // maximum, or offset
};

// A whole number in 'g' format (6 digits when that reads back to the same
// number, else the shortest text that does), any other with 2 decimals.
QString formatRangeNumber(double value);
double roundToDecimals(double value, int decimals);
// "key=number": exactly two non-empty parts around "=", the first equal to
// the key after trimming.
double parseKeyValue(const QString &text, const QString &key, bool *ok);
