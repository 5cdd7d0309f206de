/*
 * Pins down the text form of a sampling configuration: a comma-separated line is parsed into a
 * record, its fields are compared, and toText() writes the line back in normalised form. Parts
 * that are out of range or unreadable are replaced instead of rejected, so the table compares the
 * fields as well as the text. The later tests fill a record through its setters, map mode names to
 * numbers and back, and read and write configurations of several lines keyed by object id.
 */
#include "datalog/sampling/samplingconfig.h"

#include <gtest/gtest.h>

#include "support/testenv.h"

// A line with too few fields yields the same record, so these values come back in the last two
// rows of LinesTable.
TEST(SamplingConfig, DefaultRecord)
{
    const SamplingConfig c;
    EXPECT_TRUE(c.objectId.isEmpty());
    EXPECT_FALSE(c.idValid);
    EXPECT_EQ(c.node, 0u);
    EXPECT_EQ(c.dataSize, 0);
    EXPECT_FALSE(c.sizeKnown);
    EXPECT_EQ(c.sampling, QStringLiteral("Software"));
    EXPECT_EQ(c.mode, SamplingConfig::Software);
    // The PDO fields hold defaults even in Software mode, but toText() writes them only behind
    // TPDO or RPDO.
    EXPECT_EQ(c.pdoNumber, 1);
    EXPECT_EQ(c.byteOffset, 0);
    EXPECT_EQ(c.byteLength, 0);
    EXPECT_EQ(c.rateMs, 100);
    EXPECT_FALSE(c.hasFlag);
    // The three empty fields are id, name and data type. As hasFlag is false, no sixth field is
    // written.
    EXPECT_EQ(c.toText(), QStringLiteral(",,,Software,100"));
}

// One configuration line in, the record's fields and its line out.
TEST(SamplingConfig, LinesTable)
{
    // The modes are plain numbers here: 0 Off, 1 Software, 2 TPDO, 3 RPDO, 4 Hardware. The length
    // stays 0 outside the two PDO modes, whatever the size of the data type.
    const struct {
        const char *line;
        const char *text; // toText of the record
        // An id that cannot be read only clears this flag: the row with "not an id" keeps that
        // text and its other fields in the output.
        bool idValid;
        int size;
        bool isUnsigned;
        int mode, pdo, offset, length, rate;
    } cases[] = {
        {"001.6064h.00h,Position actual value,integer32,TPDO1.0.4,100",
         "001.6064h.00h,Position actual value,integer32,TPDO1.0.4,100", true, 4, false, 2, 1, 0, 4, 100},
        // Offset plus length above 8: the length becomes 1.
        {"001.6064h.00h,Pos,integer32,RPDO1.6.4,100", "001.6064h.00h,Pos,integer32,RPDO1.6.1,100", true, 4, false, 3, 1,
         6, 1, 100},
        // PDO 5 and offset 9 are out of range, 3 bytes become 4.
        {"001.6064h.00h,Pos,integer32,TPDO5.9.3,100", "001.6064h.00h,Pos,integer32,TPDO1.0.4,100", true, 4, false, 2, 1,
         0, 4, 100},
        // A missing length follows the size of the data type.
        {"002.6041h.00h,Status,unsigned16,tpdo 2.4,250", "002.6041h.00h,Status,unsigned16,TPDO2.4.2,250", true, 2, true,
         2, 2, 4, 2, 250},
        {"002.6041h.00h,Status,unsigned16,TPDO,250", "002.6041h.00h,Status,unsigned16,TPDO1.0.2,250", true, 2, true, 2,
         1, 0, 2, 250},
        {"002.6041h.00h,Status,unsigned8,RPDO4.7,250", "002.6041h.00h,Status,unsigned8,RPDO4.7.1,250", true, 1, true, 3,
         4, 7, 1, 250},
        // A type outside the table has no size: the length falls back to 1.
        {"002.2000h.01h,Text,visible_string,TPDO,100", "002.2000h.01h,Text,visible_string,TPDO1.0.1,100", true, 0,
         false, 2, 1, 0, 1, 100},
        // The type table is exact and case-sensitive.
        {"001.6064h.00h,Pos,Integer32,Software,100", "001.6064h.00h,Pos,Integer32,Software,100", true, 0, false, 1, 1,
         0, 0, 100},
        {"001.6064h.00h,Pos,UNSIGNED16,Software,100", "001.6064h.00h,Pos,UNSIGNED16,Software,100", true, 0, false, 1, 1,
         0, 0, 100},
        // Fields by position, not trimmed: a blank before the type hides it.
        {"001.6064h.00h, Pos , integer32,Software,100", "001.6064h.00h, Pos , integer32,Software,100", true, 0, false,
         1, 1, 0, 0, 100},
        {"001.6064h.00h,Pos,real32,hardware,100", "001.6064h.00h,Pos,real32,Hardware,100", true, 4, false, 4, 1, 0, 0,
         100},
        {"001.6064h.00h,Pos,real32,xyz,100", "001.6064h.00h,Pos,real32,Software,100", true, 4, false, 1, 1, 0, 0, 100},
        {"001.6064h.00h,Pos,integer8,OFF,100", "001.6064h.00h,Pos,integer8,Off,100", true, 1, false, 0, 1, 0, 0, 100},
        // Rates: 0 and below 50 give 50 here, above 60000 gives 60000.
        {"001.6064h.00h,Pos,integer32,Software,0", "001.6064h.00h,Pos,integer32,Software,50", true, 4, false, 1, 1, 0,
         0, 50},
        {"001.6064h.00h,Pos,integer32,Software,20", "001.6064h.00h,Pos,integer32,Software,50", true, 4, false, 1, 1, 0,
         0, 50},
        {"001.6064h.00h,Pos,integer32,Software,100000", "001.6064h.00h,Pos,integer32,Software,60000", true, 4, false, 1,
         1, 0, 0, 60000},
        {"001.6064h.00h,Pos,integer32,Software,fast", "001.6064h.00h,Pos,integer32,Software,50", true, 4, false, 1, 1,
         0, 0, 50},
        // The sixth field: 1 is sampled, anything else is not.
        {"001.6064h.00h,Pos,integer32,Software,100,1", "001.6064h.00h,Pos,integer32,Software,100,1", true, 4, false, 1,
         1, 0, 0, 100},
        {"001.6064h.00h,Pos,integer32,Software,100,2", "001.6064h.00h,Pos,integer32,Software,100,0", true, 4, false, 1,
         1, 0, 0, 100},
        {"not an id,Pos,integer32,Software,100", "not an id,Pos,integer32,Software,100", false, 4, false, 1, 1, 0, 0,
         100},
        // Four fields: the defaults.
        {"001.6064h.00h,Pos,integer32,Software", ",,,Software,100", false, 0, false, 1, 1, 0, 0, 100},
        {"", ",,,Software,100", false, 0, false, 1, 1, 0, 0, 100},
    };
    for (const auto &c : cases) {
        // The trace names the input line in a failure message, as the rows have no names of their
        // own.
        SCOPED_TRACE(c.line);
        const SamplingConfig r{QString::fromLatin1(c.line)};
        EXPECT_EQ(r.toText(), QString::fromLatin1(c.text));
        EXPECT_EQ(r.idValid, c.idValid);
        EXPECT_EQ(r.dataSize, c.size);
        // A size of 0 means that the type is not in the table, so the expected sizeKnown follows
        // from the size column.
        EXPECT_EQ(r.sizeKnown, c.size > 0);
        EXPECT_EQ(r.isUnsigned, c.isUnsigned);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.pdoNumber, c.pdo);
        EXPECT_EQ(r.byteOffset, c.offset);
        EXPECT_EQ(r.byteLength, c.length);
        EXPECT_EQ(r.rateMs, c.rate);
    }
}

TEST(SamplingConfig, FlagAndObjectId)
{
    // A sixth field of 1 sets both hasFlag and shared. The id is split at its dots: 002 gives node
    // 2, 6041h is read as hexadecimal and 01h gives sub-index 1.
    SamplingConfig r(QStringLiteral("002.6041h.01h,Status,unsigned16,Software,100,1"));
    EXPECT_TRUE(r.hasFlag);
    EXPECT_TRUE(r.shared);
    EXPECT_EQ(r.node, 2u);
    EXPECT_EQ(r.index, 0x6041u);
    EXPECT_EQ(r.subIndex, 1);
    // Clearing the flag writes 0 and keeps the sixth field, so the line does not fall back to five
    // fields.
    r.setSampled(false);
    EXPECT_TRUE(r.toText().endsWith(QLatin1String(",0")));

    // Setters in the order the monitoring table fills a record.
    SamplingConfig s;
    // With integer32 set before the mode, the change to RPDO ends at PDO 1, offset 0 and length 4,
    // as for a line without these numbers. The rate of 0 is raised to 50 here too.
    s.setObjectId(QStringLiteral("127.60ffh.00h"));
    s.setName(QStringLiteral("Target velocity"));
    s.setDataType(QStringLiteral("integer32"));
    s.setSamplingMode(SamplingConfig::Rpdo);
    s.setRate(0);
    EXPECT_EQ(s.toText(), QStringLiteral("127.60ffh.00h,Target velocity,integer32,RPDO1.0.4,50"));
    EXPECT_EQ(s.node, 127u);
    // No setter above touches the flag, so the text ends after the rate.
    EXPECT_FALSE(s.hasFlag);
}

TEST(SamplingConfig, ModeNames)
{
    // The start of the text decides, without regard to case or surrounding blanks: "Offset" counts
    // as Off and "TPDO3.1.2" as TPDO. Text that fits no mode, such as "PDO" without its direction
    // letter, and empty text give Software.
    const struct {
        const char *text;
        int mode;
    } cases[] = {
        {"Off", 0},  {" off ", 0}, {"Software", 1}, {"soft", 1},   {"HARDWARE", 4}, {"TPDO3.1.2", 2},
        {"rpdo", 3}, {"xyz", 1},   {"", 1},         {"Offset", 0}, {"PDO", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(samplingModeFromText(QString::fromLatin1(c.text)), c.mode);
    }
    EXPECT_EQ(samplingModeName(0), QStringLiteral("Off"));
    EXPECT_EQ(samplingModeName(2), QStringLiteral("TPDO"));
    EXPECT_EQ(samplingModeName(3), QStringLiteral("RPDO"));
    EXPECT_EQ(samplingModeName(4), QStringLiteral("Hardware"));
    // Numbers on either side of the range 0 to 4 get the name of the default mode, so a bad number
    // still yields text that can be parsed.
    EXPECT_EQ(samplingModeName(-1), QStringLiteral("Software"));
    EXPECT_EQ(samplingModeName(5), QStringLiteral("Software"));
    EXPECT_EQ(defaultSamplingText(), QStringLiteral("Software"));
}

TEST(SamplingConfig, ConfigurationText)
{
    // Four lines, one of them empty and two with the same id, leave two records.
    const SamplingConfigs configs =
        samplingConfigsFromText(QStringLiteral("001.6064h.00h,Pos,integer32,Software,100\n"
                                               "\n"
                                               "002.6041h.00h,Status,unsigned16,TPDO1.0.2,200\n"
                                               "001.6064h.00h,Position,integer32,TPDO1.0.4,50\n"));
    ASSERT_EQ(configs.size(), 2);
    // The later line with the same id wins.
    EXPECT_EQ(configs.value(QStringLiteral("001.6064h.00h")).toText(),
              QStringLiteral("001.6064h.00h,Position,integer32,TPDO1.0.4,50"));
    EXPECT_EQ(configs.value(QStringLiteral("002.6041h.00h")).rateMs, 200);

    // The last line ends in a newline as well, so the number of newlines equals the number of
    // records.
    const QString text = samplingConfigsToText(configs);
    EXPECT_EQ(text.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    // Reading back what was written must give the same records. They are compared by key, so the
    // order of the lines does not matter.
    const SamplingConfigs again = samplingConfigsFromText(text);
    ASSERT_EQ(again.size(), 2);
    // A key lost on the way would yield a default record here, and its text differs from both
    // lines.
    for (auto it = configs.cbegin(); it != configs.cend(); ++it)
        EXPECT_EQ(again.value(it.key()).toText(), it.value().toText());

    // Empty text and an empty set map to each other, without a stray newline or a default record.
    EXPECT_TRUE(samplingConfigsFromText(QString()).isEmpty());
    EXPECT_TRUE(samplingConfigsToText(SamplingConfigs()).isEmpty());
}
