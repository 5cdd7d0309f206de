#pragma once
// DataLogSample: one logged value of one data object, with its time stamp
// and an optional event text (a trigger marker), and its recording line
// form "id,yyyy-MM-dd hh:mm:ss.zzz,value[,text]".
#include <QDateTime>
#include <QString>

class DataLogSample
{
public:
    DataLogSample() = default;
    // A sample that carries an event text: valid and hasText, whatever the text.
    DataLogSample(const QString &text, const QDateTime &time, float value);

    // Section 0 of a recording line: the data object id.
    static QString nameOfCsvLine(const QString &line);
    // Reads sections 1 to 3 of a recording line. The result is valid in
    // every case; a time that does not parse leaves a null time at 0 ms and
    // a value that is no number reads 0.
    static DataLogSample fromCsvLine(const QString &line);
    // 'g' with 6 digits for whole numbers (12, 1.23457e+06), else 'f' with 3 (12.500).
    static QString valueText(float value);
    // The shortest 'g' text of at most 9 significant digits that reads back
    // as the same float (12, 12.5, 1234567, 0.0004): what a recording line
    // carries, so that a value survives the round trip.
    static QString exactValueText(float value);
    static const QString &timeFormat();

    void setValue(const QDateTime &time, float value);
    void setTime(const QDateTime &time);
    void invalidate();

    QString timeText() const;
    // name "," time "," exactValueText, then "," text when the sample has
    // one; no line end.
    QString toCsvLine(const QString &name) const;

    QDateTime time;
    qint64 msecs = 0;
    float value = 0.0f;
    bool valid = false;
    bool hasText = false;
    QString text;
};
