/*
 * Replaces fixed pieces of text one after the other, on the raw text and not on parsed XML, so a
 * match counts wherever it stands. The project rewrite works through a table and then makes one
 * change that depends on the text it has produced.
 */
#include "project/model/projectmigration.h"

QString migrateProjectText(const QString &text)
{
    // A closing quote in `from` limits the match to the whole value, so the "ferrovo_control" row
    // leaves "ferrovo_control_setup" to its own row. The "drive_hmz_" row has no closing quote: it
    // turns drive_hmz_setup into drive_canopen_setup but leaves plain drive_hmz alone.
    struct Step {
        const char *from;
        const char *to;
    };
    // Order matters: each step works on the result of the one before.
    static const Step steps[] = {
        {"PravonProject", "TorkwinProject"},
        {"type=\"drive_hmz_", "type=\"drive_canopen_"},
        {"torkEditStat=\"", "torkStatusTxt=\""},
        {"torkEditStatTxt=\"", "torkStatus=\""},
        {"torkEditFeatures=\"", "torkUiFormat=\""},
        {"torkEditStyle=\"", "torkUiFormat=\""},
        {"type=\"pythoneditor_drive\"", "type=\"drive_canopen_python\""},
        {"type=\"pythoneditor_pc\"", "type=\"automation_python\""},
        {"type=\"automation_setup\"", "type=\"automation_python\""},
        {"type=\"datalog_viewer\"", "type=\"datalog\""},
        {"type=\"ferrovo_control\"", "type=\"nodeconfig\""},
        {"type=\"ferrovo_control_setup\"", "type=\"drive_canopen_setup\""},
        {"type=\"ferrovo_control_objects\"", "type=\"drive_canopen_objects\""},
    };
    QString out = text;
    for (const Step &s : steps)
        out.replace(QLatin1String(s.from), QLatin1String(s.to), Qt::CaseSensitive);
    // Has to follow the table, since a drive_canopen_setup may come from a ferrovo_control_setup
    // replaced there. One occurrence of the title changes every drive_canopen_setup type in the
    // text.
    if (out.contains(QLatin1String("CANopen Drives (T9) Easy Setup")))
        out.replace(QLatin1String("type=\"drive_canopen_setup\""), QLatin1String("type=\"drive_qdlT9_setup\""),
                    Qt::CaseSensitive);
    return out;
}

QString migrateScriptImports(const QString &text)
{
    QString out = text;
    // The match ends inside the module name, so "import PravonTools" becomes "import
    // TorkwinTools".
    out.replace(QLatin1String("import Pravon"), QLatin1String("import Torkwin"), Qt::CaseSensitive);
    out.replace(QLatin1String("from Pravon"), QLatin1String("from Torkwin"), Qt::CaseSensitive);
    return out;
}
