// SDO object read and write through the whole chain: master probe ->
// gateway -> CAN interface -> ULVEX network driver -> loopback adapter
// server -> simulated device. Each row gives the step, what the device
// holds, the frames on the bus (host "> ", device "< ") and the answer.
#include "gatewayrig.h"

#include <functional>

namespace {

// Rows of a table run in order on the same device, so what one row stores or switches on stays in
// force for the rows after it. Moving or deleting a row can change what a later one sees.
struct SdoCase {
    const char *name;
    std::function<void(SimCanOpenDevice &)> setup;
    QString script;
    // Final status: TS_ANSWER for success, TS_FAIL with an abort code, TS_TIMEOUT when no usable
    // answer came, TS_REJECT when the gateway turned the script down without sending a frame.
    int state;
    // Text after the fourth colon of the answer line:
    // "SDOReadObject:3000:0:5,6041h,0h,unsigned16:5,6041h,0h,unsigned16,567" gives
    // "5,6041h,0h,unsigned16,567". It is empty for steps that timed out.
    QString result;
    QStringList frames;
    // Runs last. Besides looking at what the device stored, it switches off faults that setup
    // switched on, and in one table it arms the fault for the next row.
    std::function<void(SimCanOpenDevice &)> check;
};

// Gives the low size bytes of v, lowest first: le(0x0f, 2) is 0F 00 and le(quint32(-2000), 4) is
// 30 F8 FF FF. size may be 4 at most, since shifting a quint32 by 32 bits or more is undefined.
QByteArray le(quint32 v, int size)
{
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

} // namespace

// googletest builds a new fixture for each TEST_F, so objects do not carry over between tests. The
// abort table relies on this: 6040h is missing there although the expedited table creates it.
class GatewaySdo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Node 5 gives the identifiers in the tables: requests go to 600h + 5 = 605h, answers come
        // from 580h + 5 = 585h.
        device = rig.addDevice(5);
        ASSERT_TRUE(rig.open());
    }

    // Runs setup, step, comparison and check row by row. The comparisons are EXPECTs, so a failed
    // row still reaches its check, and a fault it switched on does not spill over into the next
    // rows.
    void runTable(const std::vector<SdoCase> &cases)
    {
        for (const SdoCase &c : cases) {
            SCOPED_TRACE(c.name);
            if (c.setup)
                c.setup(*device);
            // Cleared after setup, so the log starts with the step's own request. The wait for the
            // expected frame count below keeps a late abort frame of this row out of the next
            // row's log.
            rig.bus.clearLog();
            const TorkMessage answer = rig.run(c.script);
            // A step ends as soon as its transfer is given up; the abort
            // frame it sends may still be on its way to the bus.
            waitUntil([&] { return rig.bus.log().size() >= c.frames.size(); }, 5000);
            EXPECT_EQ(answer.status, c.state) << answer.data.toString().toStdString();
            EXPECT_EQ(GatewayRig::result(answer), c.result);
            EXPECT_EQ(rig.bus.log(), c.frames);
            if (c.check)
                c.check(*device);
        }
    }

    GatewayRig rig;
    std::shared_ptr<SimCanOpenDevice> device;
};

// Values of up to four bytes travel inside the first frame pair. The answer's command byte is 43h
// plus four times the unused bytes: 4Fh carries one byte, 4Bh two, 43h four. Writes use 2Fh, 2Bh
// and 23h in the same way. Index and value go low byte first, 6041h as 41 60.
TEST_F(GatewaySdo, ExpeditedReadsAndWrites)
{
    // "read unsigned8 255" has no setup: it reads the FFh stored by the integer8 row before it, so
    // the same byte gives -1 or 255 depending on the type in the script. The expression row sends
    // the computed value, -1000*2 = -2000, as 30 F8 FF FF.
    runTable({
        {"read unsigned16",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x6041, 0, 0x0237, 2); },
         "SDOReadObject:3000:0:5,6041h,0h,unsigned16\n",
         TS_ANSWER,
         "5,6041h,0h,unsigned16,567",
         {"> 605h,8,40 41 60 00 00 00 00 00", "< 585h,8,4B 41 60 00 37 02 00 00"},
         nullptr},
        {"read integer8 -1",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x2001, 2, 0xFF, 1); },
         "SDOReadObject:3000:0:5,2001h,2h,integer8\n",
         TS_ANSWER,
         "5,2001h,2h,integer8,-1",
         {"> 605h,8,40 01 20 02 00 00 00 00", "< 585h,8,4F 01 20 02 FF 00 00 00"},
         nullptr},
        {"read unsigned8 255",
         nullptr,
         "SDOReadObject:3000:0:5,2001h,2h,unsigned8\n",
         TS_ANSWER,
         "5,2001h,2h,unsigned8,255",
         {"> 605h,8,40 01 20 02 00 00 00 00", "< 585h,8,4F 01 20 02 FF 00 00 00"},
         nullptr},
        {"read real32",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x2002, 0, 0x3F800000, 4); },
         "SDOReadObject:3000:0:0x05,0x2002,0,REAL32\n",
         TS_ANSWER,
         "5,2002h,0h,real32,1",
         {"> 605h,8,40 02 20 00 00 00 00 00", "< 585h,8,43 02 20 00 00 00 80 3F"},
         nullptr},
        {"read integer32",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x6064, 0, 0xFFFFFFFE, 4); },
         "SDOReadObject:3000:0:5,6064h,0h,integer32\n",
         TS_ANSWER,
         "5,6064h,0h,integer32,-2",
         {"> 605h,8,40 64 60 00 00 00 00 00", "< 585h,8,43 64 60 00 FE FF FF FF"},
         nullptr},
        {"size not indicated takes the awaited width",
         [](SimCanOpenDevice &d) {
             d.setUnsigned(0x6041, 0, 0x0237, 2);
             // The device now answers with 42h, which states no size, so the unsigned16 of the
             // script decides that two data bytes count. The check must switch this off: the next
             // row needs a 43h answer, whose stated four bytes do not fit unsigned16, so that step
             // runs out its 500 ms.
             d.setExpeditedSizeUnindicated(true);
         },
         "SDOReadObject:3000:0:5,6041h,0h,unsigned16\n",
         TS_ANSWER,
         "5,6041h,0h,unsigned16,567",
         {"> 605h,8,40 41 60 00 00 00 00 00", "< 585h,8,42 41 60 00 37 02 00 00"},
         [](SimCanOpenDevice &d) { d.setExpeditedSizeUnindicated(false); }},
        {"wrong width is left to the time-out",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x6041, 0, 0x0237, 4); },
         "SDOReadObject:500:0:5,6041h,0h,unsigned16\n",
         TS_TIMEOUT,
         "",
         {"> 605h,8,40 41 60 00 00 00 00 00", "< 585h,8,43 41 60 00 37 02 00 00"},
         nullptr},
        {"expected value in hexadecimal",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x1000, 0, 0x10000000, 4); },
         "SDOReadObject:3000:0:5,1000h,0h,unsigned32:5,1000h,0h,unsigned32,0x10000000\n",
         TS_ANSWER,
         "5,1000h,0h,unsigned32,268435456",
         {"> 605h,8,40 00 10 00 00 00 00 00", "< 585h,8,43 00 10 00 00 00 00 10"},
         nullptr},
        {"expected unsigned value above 31 bits",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x1000, 0, 0xFFFFFFFF, 4); },
         "SDOReadObject:3000:0:5,1000h,0h,unsigned32:5,1000h,0h,unsigned32,0xFFFFFFFF\n",
         TS_ANSWER,
         "5,1000h,0h,unsigned32,4294967295",
         {"> 605h,8,40 00 10 00 00 00 00 00", "< 585h,8,43 00 10 00 FF FF FF FF"},
         nullptr},
        {"write unsigned16",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x6040, 0, 0, 2); },
         "SDOWriteObject:3000:0:5,6040h,0h,unsigned16,0x0f\n",
         TS_ANSWER,
         "5,6040h,0h,ok",
         {"> 605h,8,2B 40 60 00 0F 00 00 00", "< 585h,8,60 40 60 00 00 00 00 00"},
         [](SimCanOpenDevice &d) { EXPECT_EQ(d.object(0x6040, 0), le(0x0f, 2)); }},
        {"write integer32 expression",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x607A, 0, 0, 4); },
         "SDOWriteObject:3000:0:5,607ah,0h,integer32,-1000*2\n",
         TS_ANSWER,
         "5,607ah,0h,ok",
         {"> 605h,8,23 7A 60 00 30 F8 FF FF", "< 585h,8,60 7A 60 00 00 00 00 00"},
         [](SimCanOpenDevice &d) { EXPECT_EQ(d.object(0x607A, 0), le(quint32(-2000), 4)); }},
        {"write without awaited answer",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x3500, 3, 1, 1); },
         "SDOWriteObject:300:0:5,3500h,3h,unsigned8,0:noresponse\n",
         TS_ANSWER,
         "noresponse",
         {"> 605h,8,2F 00 35 03 00 00 00 00", "< 585h,8,60 00 35 03 00 00 00 00"},
         nullptr},
    });
}

// A device abort gives TS_FAIL with the code in the result, silence gives TS_TIMEOUT, and a script
// the gateway does not accept gives TS_REJECT with an empty bus log. Failed reads keep the type in
// front of the error code, failed writes have none.
TEST_F(GatewaySdo, AbortsRefusalsAndTimeouts)
{
    // An abort frame holds 80h, index, subindex and then the code low byte first: 00 00 02 06 is
    // 06020000h. Of the refused numbers, 105h cut to 8 bits would be node 5, which exists here,
    // and 16000h cut to 16 bits would be 6000h. The retry row allows one repetition, hence two
    // equal requests. Rows that time out use short limits because they wait them out.
    runTable({
        {"write of a missing object",
         nullptr,
         "SDOWriteObject:3000:0:5,6040h,0h,unsigned16,1\n",
         TS_FAIL,
         "5,6040h,0h,error code 06020000h",
         {"> 605h,8,2B 40 60 00 01 00 00 00", "< 585h,8,80 40 60 00 00 00 02 06"},
         nullptr},
        {"read of a missing object",
         nullptr,
         "SDOReadObject:3000:0:5,2100h,1h,unsigned32\n",
         TS_FAIL,
         "5,2100h,1h,unsigned32,error code 06020000h",
         {"> 605h,8,40 00 21 01 00 00 00 00", "< 585h,8,80 00 21 01 00 00 02 06"},
         nullptr},
        {"write of a read-only object",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x1018, 1, 7, 4, false); },
         "SDOWriteObject:3000:0:5,1018h,1h,unsigned32,1\n",
         TS_FAIL,
         "5,1018h,1h,error code 06010002h",
         {"> 605h,8,23 18 10 01 01 00 00 00", "< 585h,8,80 18 10 01 02 00 01 06"},
         nullptr},
        {"write of the wrong length",
         [](SimCanOpenDevice &d) { d.setUnsigned(0x2003, 0, 0, 1); },
         "SDOWriteObject:3000:0:5,2003h,0h,unsigned32,1\n",
         TS_FAIL,
         "5,2003h,0h,error code 06070010h",
         {"> 605h,8,23 03 20 00 01 00 00 00", "< 585h,8,80 03 20 00 10 00 07 06"},
         nullptr},
        {"node without device",
         nullptr,
         "SDOReadObject:400:0:9,1000h,0h,unsigned32\n",
         TS_TIMEOUT,
         "",
         {"> 609h,8,40 00 10 00 00 00 00 00"},
         nullptr},
        {"a retry sends the request again",
         nullptr,
         "SDOReadObject:300:1:9,1000h,0h,unsigned32\n",
         TS_TIMEOUT,
         "",
         {"> 609h,8,40 00 10 00 00 00 00 00", "> 609h,8,40 00 10 00 00 00 00 00"},
         nullptr},
        {"node 0 refused",
         nullptr,
         "SDOReadObject:300:0:0,1000h,0h,unsigned32\n",
         TS_REJECT,
         "error - node 0 out of range (1..127)",
         {},
         nullptr},
        {"node 128 refused",
         nullptr,
         "SDOReadObject:300:0:128,1000h,0h,unsigned32\n",
         TS_REJECT,
         "error - node 128 out of range (1..127)",
         {},
         nullptr},
        // Never cut to the width of the field: each would address another
        // object or node.
        {"node 0x105 refused",
         nullptr,
         "SDOReadObject:300:0:0x105,1000h,0h,unsigned32\n",
         TS_REJECT,
         "error - node 261 out of range (1..127)",
         {},
         nullptr},
        {"index above 16 bits refused",
         nullptr,
         "SDOWriteObject:300:0:5,0x16000,0h,unsigned16,1\n",
         TS_REJECT,
         "error - index 16000h out of range",
         {},
         nullptr},
        {"subindex above 8 bits refused",
         nullptr,
         "SDOReadObject:300:0:5,1000h,0x1FF,unsigned32\n",
         TS_REJECT,
         "error - subindex 1ffh out of range",
         {},
         nullptr},
        {"index not a number", nullptr, "SDOReadObject:300:0:5,xyz,0h,unsigned32\n", TS_REJECT, "", {}, nullptr},
        {"unknown type", nullptr, "SDOReadObject:300:0:5,1000h,0h,unsigned64\n", TS_REJECT, "", {}, nullptr},
        {"octet string is not writable",
         nullptr,
         "SDOWriteObject:300:0:5,2000h,0h,octet_string,00\n",
         TS_REJECT,
         "",
         {},
         nullptr},
        {"unknown command", nullptr, "SDOFrobnicate:300:0:5,1000h,0h,unsigned32\n", TS_REJECT, "", {}, nullptr},
        {"node 0x7F is node 127",
         nullptr,
         "SDOReadObject:300:0:0x7F,1000h,0h,unsigned32\n",
         TS_TIMEOUT,
         "",
         {"> 67Fh,8,40 00 10 00 00 00 00 00"},
         nullptr},
    });
}

// The initiate frame carries the length, then segments of up to seven bytes follow, each answered
// before the next is sent. Writes take this way even for short strings such as "V2", while the
// device answers reads of up to four bytes in a single frame.
TEST_F(GatewaySdo, StringTransfers)
{
    // A segment's first byte is 10h for the toggle, set on every second segment, plus twice the
    // unused bytes, plus 1 on the last segment. The second segment of "abcdefghij" holds three
    // bytes: 10h + 2 * 4 + 1 = 19h. Some rows read what the row before wrote, "Drive A" and the
    // Latin-1 bytes B0 43, so keep such pairs together.
    runTable({
        {"visible string write keeps the letter case",
         [](SimCanOpenDevice &d) { d.setObject(0x2000, 0, "old"); },
         "SDOWriteObject:3000:0:5,2000h,0h,visible_string,V2\n",
         TS_ANSWER,
         "5,2000h,0h,ok",
         {"> 605h,8,21 00 20 00 02 00 00 00", "< 585h,8,60 00 20 00 00 00 00 00", "> 605h,8,0B 56 32 00 00 00 00 00",
          "< 585h,8,20 00 00 00 00 00 00 00"},
         [](SimCanOpenDevice &d) { EXPECT_EQ(d.object(0x2000, 0), QByteArray("V2")); }},
        {"Drive A written",
         nullptr,
         "SDOWriteObject:3000:0:5,2000h,0h,visible_string,Drive A\n",
         TS_ANSWER,
         "5,2000h,0h,ok",
         {"> 605h,8,21 00 20 00 07 00 00 00", "< 585h,8,60 00 20 00 00 00 00 00", "> 605h,8,01 44 72 69 76 65 20 41",
          "< 585h,8,20 00 00 00 00 00 00 00"},
         [](SimCanOpenDevice &d) { EXPECT_EQ(d.object(0x2000, 0), QByteArray("Drive A")); }},
        {"and read back unchanged",
         nullptr,
         "SDOReadObject:3000:0:5,2000h,0h,visible_string\n",
         TS_ANSWER,
         "5,2000h,0h,visible_string,Drive A",
         {"> 605h,8,40 00 20 00 00 00 00 00", "< 585h,8,41 00 20 00 07 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,01 44 72 69 76 65 20 41"},
         nullptr},
        {"degrees written as Latin-1",
         nullptr,
         QString::fromUtf8("SDOWriteObject:3000:0:5,2000h,0h,visible_string,\u00b0C\n"),
         TS_ANSWER,
         "5,2000h,0h,ok",
         {"> 605h,8,21 00 20 00 02 00 00 00", "< 585h,8,60 00 20 00 00 00 00 00", "> 605h,8,0B B0 43 00 00 00 00 00",
          "< 585h,8,20 00 00 00 00 00 00 00"},
         nullptr},
        {"degrees read as Latin-1",
         nullptr,
         "SDOReadObject:3000:0:5,2000h,0h,visible_string\n",
         TS_ANSWER,
         QString::fromUtf8("5,2000h,0h,visible_string,\u00b0C"),
         {"> 605h,8,40 00 20 00 00 00 00 00", "< 585h,8,4B 00 20 00 B0 43 00 00"},
         nullptr},
        {"degrees read as UTF-8",
         [](SimCanOpenDevice &d) {
             // The literal is split because a hex escape takes all hex digits that follow, and C
             // is one. The eight bytes fill one segment and leave 43 for the last, headed 10h + 2
             // * 6 + 1 = 1Dh. C2 B0 is valid UTF-8 and read as such; B0 43 in the row before is
             // not and is read as Latin-1.
             d.setObject(0x2001, 0,
                         "Temp \xc2\xb0"
                         "C");
         },
         "SDOReadObject:3000:0:5,2001h,0h,visible_string\n",
         TS_ANSWER,
         QString::fromUtf8("5,2001h,0h,visible_string,Temp \u00b0C"),
         {"> 605h,8,40 01 20 00 00 00 00 00", "< 585h,8,41 01 20 00 08 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,00 54 65 6D 70 20 C2 B0", "> 605h,8,70 00 00 00 00 00 00 00", "< 585h,8,1D 43 00 00 00 00 00 00"},
         nullptr},
        {"upload with a late end bit",
         [](SimCanOpenDevice &d) {
             d.setObject(0x1008, 0, "Drive 0815");
             // The device leaves the end bit off the segment with the last three bytes, 18h
             // instead of 19h, and sets it on a further segment without data, 2 * 7 + 1 = 0Fh. The
             // reader has to go on asking after the announced ten bytes have arrived.
             d.setLateEndBit(true);
         },
         "SDOReadObject:3000:0:5,1008h,0h,visible_string\n",
         TS_ANSWER,
         "5,1008h,0h,visible_string,Drive 0815",
         {"> 605h,8,40 08 10 00 00 00 00 00", "< 585h,8,41 08 10 00 0A 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,00 44 72 69 76 65 20 30", "> 605h,8,70 00 00 00 00 00 00 00", "< 585h,8,18 38 31 35 00 00 00 00",
          "> 605h,8,60 00 00 00 00 00 00 00", "< 585h,8,0F 00 00 00 00 00 00 00"},
         [](SimCanOpenDevice &d) { d.setLateEndBit(false); }},
        {"visible string write over two segments",
         nullptr,
         "SDOWriteObject:3000:0:5,2000h,0h,visible_string,abcdefghij\n",
         TS_ANSWER,
         "5,2000h,0h,ok",
         {"> 605h,8,21 00 20 00 0A 00 00 00", "< 585h,8,60 00 20 00 00 00 00 00", "> 605h,8,00 61 62 63 64 65 66 67",
          "< 585h,8,20 00 00 00 00 00 00 00", "> 605h,8,19 68 69 6A 00 00 00 00", "< 585h,8,30 00 00 00 00 00 00 00"},
         [](SimCanOpenDevice &d) { EXPECT_EQ(d.object(0x2000, 0), QByteArray("abcdefghij")); }},
        {"empty visible string sends the initiate alone",
         nullptr,
         "SDOWriteObject:3000:0:5,2000h,0h,visible_string,\n",
         TS_ANSWER,
         "5,2000h,0h,ok",
         {"> 605h,8,21 00 20 00 00 00 00 00", "< 585h,8,60 00 20 00 00 00 00 00"},
         nullptr},
        {"segmented read of ten bytes",
         [](SimCanOpenDevice &d) { d.setObject(0x1008, 0, "Drive 0815"); },
         "SDOReadObject:3000:0:5,1008h,0h,visible_string\n",
         TS_ANSWER,
         "5,1008h,0h,visible_string,Drive 0815",
         {"> 605h,8,40 08 10 00 00 00 00 00", "< 585h,8,41 08 10 00 0A 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,00 44 72 69 76 65 20 30", "> 605h,8,70 00 00 00 00 00 00 00", "< 585h,8,19 38 31 35 00 00 00 00"},
         nullptr},
        {"string answered expedited",
         [](SimCanOpenDevice &d) { d.setObject(0x1009, 0, "1.2"); },
         "SDOReadObject:3000:0:5,1009h,0h,visible_string\n",
         TS_ANSWER,
         "5,1009h,0h,visible_string,1.2",
         {"> 605h,8,40 09 10 00 00 00 00 00", "< 585h,8,47 09 10 00 31 2E 32 00"},
         nullptr},
        {"octet string read",
         [](SimCanOpenDevice &d) { d.setObject(0x100A, 0, QByteArray("\x00\xff\x10\x20\x30", 5)); },
         "SDOReadObject:3000:0:5,100ah,0h,octet_string\n",
         TS_ANSWER,
         "5,100ah,0h,octet_string,00 ff 10 20 30",
         {"> 605h,8,40 0A 10 00 00 00 00 00", "< 585h,8,41 0A 10 00 05 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,05 00 FF 10 20 30 00 00"},
         nullptr},
        {"visible string stops at a zero byte",
         [](SimCanOpenDevice &d) { d.setObject(0x100B, 0, QByteArray("ab\0cdef", 7)); },
         "SDOReadObject:3000:0:5,100bh,0h,visible_string\n",
         TS_ANSWER,
         "5,100bh,0h,visible_string,ab",
         {"> 605h,8,40 0B 10 00 00 00 00 00", "< 585h,8,41 0B 10 00 07 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,01 61 62 00 63 64 65 66"},
         nullptr},
        {"upload segment with the wrong toggle",
         [](SimCanOpenDevice &d) {
             d.setObject(0x1008, 0, "Drive 0815");
             // The first segment comes back as 10h although the request 60h had the toggle clear.
             // The gateway has to send its own abort, 05030000h, and fail the step with the same
             // code.
             d.setUploadToggleFault(true);
         },
         "SDOReadObject:20000:0:5,1008h,0h,visible_string\n",
         TS_FAIL,
         "5,1008h,0h,visible_string,error code 05030000h",
         {"> 605h,8,40 08 10 00 00 00 00 00", "< 585h,8,41 08 10 00 0A 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,10 44 72 69 76 65 20 30", "> 605h,8,80 08 10 00 00 00 03 05"},
         [](SimCanOpenDevice &d) { d.setUploadToggleFault(false); }},
        {"wrong toggle at the second segment",
         [](SimCanOpenDevice &d) {
             d.setObject(0x1008, 0, "Drive 0815 long name");
             // Only the second of three segments is wrong: 00h where the request 70h asks for 10h.
             // The first one was in order, yet the result holds the error code and no part of the
             // text.
             d.setUploadToggleFaultAt(2);
         },
         "SDOReadObject:20000:0:5,1008h,0h,visible_string\n",
         TS_FAIL,
         "5,1008h,0h,visible_string,error code 05030000h",
         {"> 605h,8,40 08 10 00 00 00 00 00", "< 585h,8,41 08 10 00 14 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,00 44 72 69 76 65 20 30", "> 605h,8,70 00 00 00 00 00 00 00", "< 585h,8,00 38 31 35 20 6C 6F 6E",
          "> 605h,8,80 08 10 00 00 00 03 05"},
         [](SimCanOpenDevice &d) { d.setUploadToggleFaultAt(0); }},
        {"lost upload segment ends the step with the time-out code",
         [](SimCanOpenDevice &d) {
             d.setObject(0x1008, 0, "Drive 0815");
             // With the code 0 the device does not abort but stays silent at the first segment;
             // only the gateway's own abort follows the 60h request. Unlike a request that nobody
             // answers at all, this gives TS_FAIL with 05040000h, not TS_TIMEOUT.
             d.setAbortAtSegment(1, 0);
         },
         "SDOReadObject:20000:0:5,1008h,0h,visible_string\n",
         TS_FAIL,
         "5,1008h,0h,visible_string,error code 05040000h",
         {"> 605h,8,40 08 10 00 00 00 00 00", "< 585h,8,41 08 10 00 0A 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "> 605h,8,80 08 10 00 00 00 04 05"},
         [](SimCanOpenDevice &d) { d.setAbortAtSegment(0, 0); }},
        {"string of four bytes answered without a size",
         [](SimCanOpenDevice &d) {
             d.setObject(0x100A, 0, "1.07");
             // Stays on for the octet string row that follows, which switches it off, so the two
             // rows belong together. A string has no width of its own, so all four data bytes
             // count.
             d.setExpeditedSizeUnindicated(true);
         },
         "SDOReadObject:3000:0:5,100ah,0h,visible_string\n",
         TS_ANSWER,
         "5,100ah,0h,visible_string,1.07",
         {"> 605h,8,40 0A 10 00 00 00 00 00", "< 585h,8,42 0A 10 00 31 2E 30 37"},
         nullptr},
        {"octet string of four bytes answered without a size",
         [](SimCanOpenDevice &d) { d.setObject(0x100B, 0, QByteArray("\x00\xff\x10\x20", 4)); },
         "SDOReadObject:3000:0:5,100bh,0h,octet_string\n",
         TS_ANSWER,
         "5,100bh,0h,octet_string,00 ff 10 20",
         {"> 605h,8,40 0B 10 00 00 00 00 00", "< 585h,8,42 0B 10 00 00 FF 10 20"},
         [](SimCanOpenDevice &d) { d.setExpeditedSizeUnindicated(false); }},
        {"segmented upload started without a size",
         [](SimCanOpenDevice &d) {
             d.setObject(0x1008, 0, "Drive 0815");
             // The initiate answer becomes 40h with zeros in place of the length, so the reader
             // depends on the end bit: 19h closes the text after 7 + 3 bytes.
             d.setSegmentedSizeUnindicated(true);
         },
         "SDOReadObject:3000:0:5,1008h,0h,visible_string\n",
         TS_ANSWER,
         "5,1008h,0h,visible_string,Drive 0815",
         {"> 605h,8,40 08 10 00 00 00 00 00", "< 585h,8,40 08 10 00 00 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,00 44 72 69 76 65 20 30", "> 605h,8,70 00 00 00 00 00 00 00", "< 585h,8,19 38 31 35 00 00 00 00"},
         [](SimCanOpenDevice &d) { d.setSegmentedSizeUnindicated(false); }},
        {"string read aborted",
         [](SimCanOpenDevice &d) { d.setAbort(0x1008, 0, 0x08000020); },
         "SDOReadObject:3000:0:5,1008h,0h,visible_string\n",
         TS_FAIL,
         "5,1008h,0h,visible_string,error code 08000020h",
         {"> 605h,8,40 08 10 00 00 00 00 00", "< 585h,8,80 08 10 00 20 00 00 08"},
         [](SimCanOpenDevice &d) { d.setAbort(0x1008, 0, 0); }},
    });
}

// A server abort ends every step at once, long before the step's time-out.
TEST_F(GatewaySdo, AbortsInTheMiddleOfSegmentedTransfers)
{
    device->setObject(0x1008, 0, "Drive 0815 long name");
    // The object has to exist, or the device would refuse the writes with 06020000h and the aborts
    // set below would not show.
    device->setObject(0x2000, 0, "old");
    QElapsedTimer timer;
    timer.start();
    runTable({
        {"string write aborted at the initiate",
         [](SimCanOpenDevice &d) { d.setAbort(0x2000, 0, 0x06010000); },
         "SDOWriteObject:20000:0:5,2000h,0h,visible_string,abc\n",
         TS_FAIL,
         "5,2000h,0h,error code 06010000h",
         {"> 605h,8,21 00 20 00 03 00 00 00", "< 585h,8,80 00 20 00 00 00 01 06"},
         [](SimCanOpenDevice &d) {
             d.setAbort(0x2000, 0, 0);
             // Prepares the next two rows: the abort at the second segment stays armed for the
             // write and the upload until the last row clears it. In the write, that segment
             // carries "hijklmn", and after the abort the remaining "o" is not sent.
             d.setAbortAtSegment(2, 0x06070012);
         }},
        {"string write aborted in the middle",
         nullptr,
         "SDOWriteObject:20000:0:5,2000h,0h,visible_string,abcdefghijklmno\n",
         TS_FAIL,
         "5,2000h,0h,error code 06070012h",
         {"> 605h,8,21 00 20 00 0F 00 00 00", "< 585h,8,60 00 20 00 00 00 00 00", "> 605h,8,00 61 62 63 64 65 66 67",
          "< 585h,8,20 00 00 00 00 00 00 00", "> 605h,8,10 68 69 6A 6B 6C 6D 6E", "< 585h,8,80 00 20 00 12 00 07 06"},
         nullptr},
        {"upload aborted in the middle",
         nullptr,
         "SDOReadObject:20000:0:5,1008h,0h,visible_string\n",
         TS_FAIL,
         "5,1008h,0h,visible_string,error code 06070012h",
         {"> 605h,8,40 08 10 00 00 00 00 00", "< 585h,8,41 08 10 00 14 00 00 00", "> 605h,8,60 00 00 00 00 00 00 00",
          "< 585h,8,00 44 72 69 76 65 20 30", "> 605h,8,70 00 00 00 00 00 00 00", "< 585h,8,80 08 10 00 12 00 07 06"},
         [](SimCanOpenDevice &d) { d.setAbortAtSegment(0, 0); }},
    });
    // Each step has a limit of 20000 ms, so a single one that waited for its time-out instead of
    // ending on the abort would already exceed this sum.
    EXPECT_LT(timer.elapsed(), 15000);
}

// Strings long enough that their scripts once held more macros than the
// expansion allowed: the first frame and the stored bytes are exact.
TEST_F(GatewaySdo, LongStringWrites)
{
    // 1736 is 248 * 7 and fills its segments exactly, 1737 needs one more segment for a single
    // byte, and 5000 makes 714 full segments and one of two bytes.
    for (int size : {1736, 1737, 5000}) {
        SCOPED_TRACE(size);
        // The letters repeat every 26 bytes while a segment takes seven, so a lost or doubled
        // segment shifts the text and shows in the comparison. None of the letters is a separator
        // of the script.
        QByteArray value;
        for (int i = 0; i < size; ++i)
            value.append(char('A' + i % 26));
        // Creates the object, without which the write would be refused, and empties it so that the
        // bytes compared below come from this pass.
        device->setObject(0x2000, 0, QByteArray());
        rig.bus.clearLog();
        const TorkMessage answer = rig.run(QStringLiteral("SDOWriteObject:5000:0:5,2000h,0h,visible_string,")
                                               + QString::fromLatin1(value) + '\n',
                                           60000);
        EXPECT_EQ(answer.status, TS_ANSWER);
        EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("5,2000h,0h,ok"));
        ASSERT_FALSE(rig.bus.log().isEmpty());
        // The length goes low byte first: 1736 = 06C8h gives C8 06, 5000 = 1388h gives 88 13.
        // toUpper() brings the hex digits to the log's spelling but also makes 605H of 605h, which
        // the last replacement undoes.
        EXPECT_EQ(rig.bus.log().first(),
                  QStringLiteral("> 605h,8,21 00 20 00 %1 %2 00 00")
                      .arg(size & 0xFF, 2, 16, QLatin1Char('0'))
                      .arg(size >> 8, 2, 16, QLatin1Char('0'))
                      .toUpper()
                      .replace(QLatin1String("H,"), QLatin1String("h,")));
        EXPECT_EQ(device->object(0x2000, 0), value);
    }
}

// The simulated adapter of the CAN interface echoes every request at the
// response identifier; the gateway then takes writes as confirmed and
// gives fixed texts for strings.
TEST(GatewaySimulator, AnswersOnTheSimulatedAdapter)
{
    // There is no adapter server, bus or device here, so the rows compare results and not frames.
    HostRig host;
    Probe master;
    auto *can = host.add(new TorkModCanInterface);
    can->setIdentity(QStringLiteral("can1"), QStringLiteral("canusb"), QString());
    can->setProperty(QStringLiteral("Port"), QStringLiteral("simulator"));
    can->setProperty(QStringLiteral("Baudrate"), QStringLiteral("500K"));
    auto *gateway = host.add(new TorkModCanOpenGateway);
    // "can1" and "canusb" must be the names given to the CAN module above; "node1" is the source
    // that the interviews below carry.
    gateway->setVia(QStringLiteral("node1"), QStringLiteral("can1"), QStringLiteral("canusb"));
    HostRig::attachAsMaster(&master, gateway);
    HostRig::link(gateway, can);
    host.start(can);
    host.start(gateway);

    TorkMessage open = request(TM_COMM_OPEN);
    master.send(open);
    ASSERT_TRUE(master.waitFor(open.id, TS_ANSWER));

    struct Row {
        QString script;
        // A wildcard pattern, not a plain text: the * in the unsigned8 row accepts whatever value
        // the echo yields.
        QString result;
    };
    const Row rows[] = {
        {"SDOWriteObject:3000:0:5,6040h,0h,unsigned16,6\n", "5,6040h,0h,ok"},
        {"SDOReadObject:3000:0:5,6041h,0h,unsigned8\n", "5,6041h,0h,unsigned8,*"},
        {"SDOReadObject:3000:0:5,1008h,0h,visible_string\n", "5,1008h,0h,visible_string,V1.00"},
        {"SDOReadObject:3000:0:5,100ah,0h,octet_string\n", "5,100ah,0h,octet_string,00 ff 01 02 03 80 6b fe"},
        {"SDOWriteObject:3000:0:5,2000h,0h,visible_string,abcdefghij\n", "5,2000h,0h,ok"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.script.toStdString());
        TorkMessage msg = request(TM_INTERVIEW, row.script);
        msg.setSource(QStringLiteral("node1"));
        master.send(msg);
        TorkMessage answer;
        ASSERT_TRUE(master.waitFor(msg.id, TS_ANSWER, &answer));
        const QString result = GatewayRig::result(answer);
        EXPECT_TRUE(interviewWildcard(row.result).match(result).hasMatch()) << result.toStdString();
    }
}
