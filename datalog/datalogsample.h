#pragma once
// DataLogSample: one logged value of one data object, with its time stamp
// and an optional event text (a trigger marker), and its recording line
// form "id,yyyy-MM-dd hh:mm:ss.zzz,value[,text]".
//
// The value is a double, so that every 32-bit integer (and 64-bit integers
// up to 2^53) and every 32-bit real is held exactly; NaN and infinity are
// kept as they came and mark a gap for the plot.
#include <QDateTime>
#include <QString>

class DataLogSample
{
public:
    DataLogSample() = default;
    // A sample that carries an event text: valid and hasText, whatever the text.
    DataLogSample(const QString &text, const QDateTime &time, double value);

    // Section 0 of a recording line: the data object id.
    static QString nameOfCsvLine(const QString &line);
    // Reads sections 1 to 3 of a recording line. The result is valid in
    // every case; a time that does not parse leaves a null time at 0 ms.
    // The value reads as a double; text that is no number, or a number
    // beyond the range of a 32-bit real (1e40), reads 0; "nan", "inf" and
    // "-inf" read as such.
    static DataLogSample fromCsvLine(const QString &line);
    // 'g' with 6 digits for whole numbers (12, 1.23457e+06), else 'f' with 3 (12.500).
    static QString valueText(double value);
    // The shortest text that reads back as the same double: whole numbers
    // written out (3735928559), others in 'g' form (12.5, 0.0004), "nan",
    // "inf", "-inf". What a recording line carries, so that a value
    // survives the round trip.
    static QString exactValueText(double value);
    // Reads a value text as fromCsvLine does.
    static double readValue(const QString &text);
    static const QString &timeFormat();

    void setValue(const QDateTime &time, double value);
    void setTime(const QDateTime &time);
    void invalidate();

    QString timeText() const;
    // name "," time "," exactValueText, then "," text when the sample has
    // one; no line end.
    QString toCsvLine(const QString &name) const;

    QDateTime time;
    qint64 msecs = 0;
    double value = 0.0;
    bool valid = false;
    bool hasText = false;
    QString text;
};
