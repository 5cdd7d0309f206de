// Object-list texts: the interview built from a list, the merged answer
// and the error texts, as tables of cases.
#include "canopen/objectlists.h"
#include "core/torkmessage.h"

#include <gtest/gtest.h>

namespace {

// One row of the script table: list and kind go into buildObjectListScript, and the remaining
// fields are compared with the three parts of its result.
struct ScriptCase {
    const char *name;
    QString list;
    int kind;
    QString script;
    QString normalised;
    // The sum over the script's lines, in milliseconds. The rows count 4000 for a write, 2000 for
    // a read, 10000 for the read of a string and 2 for a Wait:0:0, so a skipped line followed by
    // two writes gives 2 + 4000 + 4000 = 8002.
    int budgetMs;
};

// One row of the merge table. List and answer hold the same number of lines, and an answer line
// belongs to the list line at its position; a skipped or empty list line has a Wait line as its
// counterpart, which keeps the two in step.
struct MergeCase {
    const char *name;
    QString list;
    QString answer;
    // TS_ANSWER or TS_TIMEOUT. With a timeout the answer line is the bare request, without the
    // part behind the second colon, and the merged line says so in words.
    int state;
    int kind;
    QString merged;
    // The expected error flag. It is also true when a verify reads a value that differs, although
    // the device reported no error.
    bool error;
};

} // namespace

TEST(ObjectListScript, StepsBudgetsAndNormalisedLines)
{
    ObjectListContext context;
    // Used for lines that name no node, such as "w,6040h,...", and for ids with node 000. An id
    // such as 003.1008h.00h keeps its own node 3.
    context.nodeId = 5;
    // Takes the place of a list line that holds the command's name. The name then becomes the
    // line's comment, so "StoreCmd # x" loses its "x".
    context.storeCmd = QStringLiteral("w,1010h,1h,unsigned32,0x65766173");
    // AccessKeySet is a placeholder: the script and the normalised line both carry accessKeyValue,
    // here 4711, instead. The row writes the command as "resetcmd", so the name is matched without
    // regard to case.
    context.resetCmd = QStringLiteral("w,1011h,1h,unsigned32,AccessKeySet");
    context.accessKeyValue = QStringLiteral("4711");
    // Lines that don't fit the kind still produce a Wait:0:0, so the script keeps one step for
    // each list line. Lists with two or more filled lines start with OnErrorContinue; the last
    // row, whose second line is empty, does not. SilentReadWrite appears neither in the script nor
    // in the normalised list.
    const std::vector<ScriptCase> cases = {
        {"one write line", "w,6040h,0h,unsigned16,15", TM_OBJLIST_WRITE,
         "SDOWriteObject:1000:1:5,6040h,0h,unsigned16,15\n", "w,6040h,0h,unsigned16,15\n", 4000},
        {"read-only line in a write, write-only in a read, w read",
         "r,6041h,0h,unsigned16,1\nwo,6040h,0h,unsigned16,2\nw,6060h,0h,integer8,3", TM_OBJLIST_WRITE,
         "OnErrorContinue\nWait:0:0\nSDOWriteObject:1000:1:5,6040h,0h,unsigned16,2\nSDOWriteObject:1000:1:5,6060h,0h,"
         "integer8,3\n",
         "r,6041h,0h,unsigned16,1\nwo,6040h,0h,unsigned16,2\nw,6060h,0h,integer8,3\n", 2 + 4000 + 4000},
        {"write-only skipped by a read", "r,6041h,0h,unsigned16,1\nwo,6040h,0h,unsigned16,2\nw,6060h,0h,integer8,3",
         TM_OBJLIST_READ,
         "OnErrorContinue\nSDOReadObject:1000:0:5,6041h,0h,unsigned16\nWait:0:0\nSDOReadObject:1000:0:5,6060h,0h,"
         "integer8\n",
         "r,6041h,0h,unsigned16,1\nwo,6040h,0h,unsigned16,2\nw,6060h,0h,integer8,3\n", 2000 + 2 + 2000},
        {"store command with its comment replaced", "StoreCmd # x", TM_OBJLIST_WRITE,
         "SDOWriteObject:1000:1:5,1010h,1h,unsigned32,0x65766173\n", "w,1010h,1h,unsigned32,0x65766173 # StoreCmd\n",
         4000},
        {"reset command carries the access key", "resetcmd", TM_OBJLIST_WRITE,
         "SDOWriteObject:1000:1:5,1011h,1h,unsigned32,4711\n", "w,1011h,1h,unsigned32,4711 # ResetCmd\n", 4000},
        {"node 0 in an id takes the module's node; strings wait longer",
         "SilentReadWrite\n000.6041h.00h,unsigned16, # Status\n003.1008h.00h,visible_string,", TM_OBJLIST_VERIFY,
         "OnErrorContinue\nSDOReadObject:1000:0:5,6041h,00h,unsigned16\nSDOReadObject:5000:0:3,1008h,00h,visible_"
         "string\n",
         "005.6041h.00h,unsigned16, # Status\n003.1008h.00h,visible_string,\n", 2000 + 10000},
        {"empty second line: no error-continue, an empty line waits", "001.2000h.01h,unsigned8,1\n", TM_OBJLIST_WRITE,
         "SDOWriteObject:1000:1:1,2000h,01h,unsigned8,1\nWait:0:0\n", "001.2000h.01h,unsigned8,1\n\n", 4002},
    };
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectListScript s = buildObjectListScript(c.list, c.kind, context);
        EXPECT_EQ(s.script, c.script);
        EXPECT_EQ(s.normalised, c.normalised);
        EXPECT_EQ(s.budgetMs, c.budgetMs);
    }
}

TEST(ObjectListAnswer, MergedLinesByKindAndState)
{
    // Code 06020000h matches the first entry although that lacks the leading zero. It also has bit
    // 25 (02000000h) set, so both texts appear, joined by a comma. No 32-bit code has a bit 99, so
    // "never" must not show up.
    const QString errorTexts = QStringLiteral("6020000h,Object does not exist\nbit 25,Access\nbit99,never");
    // Verify compares by value in the object's type: 0xff as integer8 equals -1, and ABC equals
    // abc. A differing value is printed in the notation of the list: 16 becomes 0x0010 against
    // 0x0011, 10h against 11h, and -1 as integer16 becomes sixteen binary ones.
    const std::vector<MergeCase> cases = {
        {"write ok", "w,6040h,0h,unsigned16,15", "SDOWriteObject:1000:1:5,6040h,0h,unsigned16,15:5,6040h,0h,ok",
         TS_ANSWER, TM_OBJLIST_WRITE, "w,6040h,0h,unsigned16,15,\n", false},
        {"write refused, with error text", "001.6040h.00h,unsigned16,15 # Control",
         "SDOWriteObject:1000:1:1,6040h,00h,unsigned16,15:1,6040h,0h,error code 06020000h", TS_ANSWER, TM_OBJLIST_WRITE,
         "001.6040h.00h,unsigned16,15,error Object does not exist, Access (06020000h) # Control\n", true},
        {"write without answer", "w,6040h,0h,unsigned16,15", "SDOWriteObject:1000:1:5,6040h,0h,unsigned16,15",
         TS_TIMEOUT, TM_OBJLIST_WRITE, "w,6040h,0h,unsigned16,15,error: timeout\n", true},
        {"read value, comment, untouched wait and empty line",
         "001.6041h.00h,unsigned16, # Status\nwo,6040h,0h,unsigned16,2\n\nr,1008h,0h,visible_string",
         "SDOReadObject:1000:0:1,6041h,00h,unsigned16:1,6041h,0h,unsigned16,567\nWait:0:0::noresponse\nWait:0:0\n"
         "SDOReadObject:5000:0:1,1008h,0h,visible_string:1,1008h,0h,visible_string,Drive, rev B",
         TS_ANSWER, TM_OBJLIST_READ,
         "001.6041h.00h,unsigned16,567 # Status\nwo,6040h,0h,unsigned16,2\n\nr,1008h,0h,visible_string,Drive, rev B\n",
         false},
        {"read abort", "r,2000h,0h,unsigned8,",
         "SDOReadObject:1000:0:1,2000h,0h,unsigned8:1,2000h,0h,unsigned8,error code 06020000h", TS_ANSWER,
         TM_OBJLIST_READ, "r,2000h,0h,unsigned8,,error Object does not exist, Access (06020000h)\n", true},
        {"read timed out", "r,2000h,0h,unsigned8", "SDOReadObject:1000:0:1,2000h,0h,unsigned8", TS_TIMEOUT,
         TM_OBJLIST_READ, "r,2000h,0h,unsigned8,,timeout\n", true},
        {"verify differs, hex", "001.2000h.01h,unsigned16,0x0011",
         "SDOReadObject:1000:0:1,2000h,01h,unsigned16:1,2000h,1h,unsigned16,16", TS_ANSWER, TM_OBJLIST_VERIFY,
         "001.2000h.01h,unsigned16,0x0011,node value = 0x0010\n", true},
        {"verify differs, h suffix and binary", "001.2000h.01h,unsigned8,11h\n001.2000h.02h,integer16,0b11",
         "SDOReadObject:1000:0:1,2000h,01h,unsigned8:1,2000h,1h,unsigned8,16\n"
         "SDOReadObject:1000:0:1,2000h,02h,integer16:1,2000h,2h,integer16,-1",
         TS_ANSWER, TM_OBJLIST_VERIFY,
         "001.2000h.01h,unsigned8,11h,node value = 10h\n001.2000h.02h,integer16,0b11,node value = 0b1111111111111111\n",
         true},
        {"verify equal in other forms and types",
         "001.2000h.01h,unsigned16,17\n001.2000h.02h,integer8,0xff\n001.2000h.03h,real32,1.5\n001.1008h.00h,visible_"
         "string,ABC",
         "SDOReadObject:1000:0:1,2000h,01h,unsigned16:1,2000h,1h,unsigned16,17\n"
         "SDOReadObject:1000:0:1,2000h,02h,integer8:1,2000h,2h,integer8,-1\n"
         "SDOReadObject:1000:0:1,2000h,03h,real32:1,2000h,3h,real32,1.5\n"
         "SDOReadObject:5000:0:1,1008h,00h,visible_string:1,1008h,0h,visible_string,abc",
         TS_ANSWER, TM_OBJLIST_VERIFY,
         "001.2000h.01h,unsigned16,17\n001.2000h.02h,integer8,0xff\n001.2000h.03h,real32,1.5\n001.1008h.00h,visible_"
         "string,ABC\n",
         false},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a merge that leaves the flag untouched
        // fails the row in either direction.
        bool error = !c.error;
        // The split keeps empty parts. Dropping them would shift the lines after an empty one
        // against their answers.
        const QString merged = mergeObjectListAnswer(c.list.split(QLatin1Char('\n')), c.answer.split(QLatin1Char('\n')),
                                                     c.state, c.kind, errorTexts, &error);
        EXPECT_EQ(merged, c.merged);
        EXPECT_EQ(error, c.error);
    }
}

// The replacement on a single answer line: "error code X" becomes "error", the text found for X,
// and X in brackets.
TEST(ObjectListAnswer, ErrorTexts)
{
    EXPECT_EQ(applyErrorTexts(QStringLiteral("5,1,2,error code 06020000h"), QStringLiteral("6020000h,No object")),
              QStringLiteral("5,1,2,error No object (06020000h)"));
    // Without a text for the code the word "code" still goes, and the number stays in brackets, so
    // the code is not lost.
    EXPECT_EQ(applyErrorTexts(QStringLiteral("5,1,2,error code 06020000h"), QString()),
              QStringLiteral("5,1,2,error (06020000h)"));
    EXPECT_EQ(applyErrorTexts(QStringLiteral("5,1,2,ok"), QStringLiteral("6020000h,No object")),
              QStringLiteral("5,1,2,ok"));
}
