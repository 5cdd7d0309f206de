#pragma once
// Object lists: the texts of TM_OBJLIST_WRITE, TM_OBJLIST_READ and
// TM_OBJLIST_VERIFY requests, the gateway interview built from them, and
// the answer text merged from the interview's answer.
#include <QString>
#include <QStringList>

// What a node module contributes to a list: its node ID and the two
// command lines that "StoreCmd" and "ResetCmd" stand for.
struct ObjectListContext {
    int nodeId = 0;
    QString storeCmd;
    QString resetCmd;
    // The pending access key, put in place of "AccessKeySet" inside the
    // store and reset lines.
    QString accessKeyValue;
};

struct ObjectListScript {
    QString script; // the interview text, one step per list line
    QString normalised; // the list as served, one line per step
    int budgetMs = 0; // how long the whole interview may take
};

// One list line split into its command part and comment (both trimmed).
void splitObjectListLine(const QString &line, QString &command, QString &comment);

// Builds the interview for a list of the kind (128 write, 129 read,
// 130 verify). A first line starting with "SilentReadWrite" is dropped.
ObjectListScript buildObjectListScript(const QString &text, int kind, const ObjectListContext &context);

// Replaces "error code <n>" in a gateway result by "error", the matching
// texts of the ErrorTexts property and the code in hexadecimal.
QString applyErrorTexts(const QString &text, const QString &errorTexts);

// Pairs the list lines with the interview's answer lines and gives the
// answer text; *error is set when any line failed or differed.
QString mergeObjectListAnswer(const QStringList &listLines, const QStringList &answerLines, int answerState, int kind,
                              const QString &errorTexts, bool *error);
