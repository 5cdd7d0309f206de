/*
 * Checks the rewriting of old project texts and script imports by comparing complete results, so
 * parts that must stay are proved along with the changed ones.
 */
#include "project/model/projectmigration.h"

#include <gtest/gtest.h>

TEST(ProjectMigration, RewritesTable)
{
    // Whole names have to match: "torkEditStatTxt" starts with "torkEditStat" but becomes
    // something else, and "drive_hmz" stays while "drive_hmz_setup" changes. Letter case counts as
    // well, as the lower-case "pravonproject" shows. The steps run in order on one text: with the
    // T9 marker present, "drive_hmz_setup" ends as "drive_qdlT9_setup".
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"<PravonProject></PravonProject>", "<TorkwinProject></TorkwinProject>"},
        {"type=\"drive_hmz_setup\" type=\"drive_hmz\"", "type=\"drive_canopen_setup\" type=\"drive_hmz\""},
        {"torkEditStat=\"a\" torkEditStatTxt=\"b\"", "torkStatusTxt=\"a\" torkStatus=\"b\""},
        {"torkEditFeatures=\"1\" torkEditStyle=\"2\"", "torkUiFormat=\"1\" torkUiFormat=\"2\""},
        {"type=\"pythoneditor_drive\"", "type=\"drive_canopen_python\""},
        {"type=\"pythoneditor_pc\" type=\"automation_setup\"", "type=\"automation_python\" type=\"automation_python\""},
        {"type=\"datalog_viewer\"", "type=\"datalog\""},
        {"type=\"ferrovo_control\" type=\"ferrovo_control_setup\" type=\"ferrovo_control_objects\"",
         "type=\"nodeconfig\" type=\"drive_canopen_setup\" type=\"drive_canopen_objects\""},
        // Step 12's result is subject to step 14 when the marker text is present.
        {"CANopen Drives (T9) Easy Setup type=\"ferrovo_control_setup\" type=\"drive_hmz_setup\"",
         "CANopen Drives (T9) Easy Setup type=\"drive_qdlT9_setup\" type=\"drive_qdlT9_setup\""},
        {"type=\"drive_canopen_setup\"", "type=\"drive_canopen_setup\""},
        {"pravonproject", "pravonproject"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(migrateProjectText(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(ProjectMigration, ScriptImports)
{
    // Both import forms are rewritten; the lower-case module name is a different one and stays.
    EXPECT_EQ(migrateScriptImports(QStringLiteral("import Pravon\nfrom Pravon import x\nimport pravon")),
              QStringLiteral("import Torkwin\nfrom Torkwin import x\nimport pravon"));
}
