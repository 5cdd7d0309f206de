// Project files of the serial-terminal engine.
#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "serialterm/engine/modsequencemanagement.h"
#include "serialterm/engine/programsettings.h"
#include "serialterm/engine/snvprojectfile.h"
#include "serialterm/engine/snvusersettings.h"
#include "snvtesthost.h"

using namespace snv;

namespace {

// Each test writes project files into a temporary folder, reads them through the reader and then
// looks at the options and lists the reader was built on. Members are constructed in declaration
// order and destroyed in reverse: the folder must exist before the store inside it, the host
// before the scope that points to it, and the options and lists before the reader.
class ProjectFile : public ::testing::Test
{
protected:
    // Writes the lines with CR LF ends as <name>.ptp and gives its path.
    std::string project(const std::string &name, const std::vector<std::string> &lines)
    {
        const std::string path = (dir.path() + "/" + QString::fromStdString(name) + ".ptp").toStdString();
        // Binary mode keeps the CR LF ends exactly as written below.
        std::ofstream out(path, std::ios::binary);
        for (const std::string &l : lines)
            out << l << "\r\n";
        // The stream closes when the function returns, so the file is complete before a test has
        // it read.
        return path;
    }
    // The closing slash is needed because openProjectFile gets this text with a file name appended
    // directly.
    std::string folder() const { return dir.path().toStdString() + "/"; }
    // Places are counted from 1. A place never stored gives the empty default.
    std::string recent(int i)
    {
        return host.store.read("Sernova", "RecentNetworks", "RecentNetwork" + std::to_string(i), "");
    }

    QTemporaryDir dir;
    StoreSnvHost host{(dir.path() + "/store").toStdString()};
    ScopedSnvHost scope{&host};
    ProgramSettings options;
    modSequenceManagement lists;
    SnvProjectFile reader{options, lists};
};

} // namespace

TEST_F(ProjectFile, VersionOneSendSequence)
{
    // Version 1 writes codes as decimal numbers between bars, 72 being H, and has no line for a
    // period, hence the 5000 below. The blanks around the tag must not matter.
    project("hello", {" VERSION ", "1", "SEND", "0", "Hello", "72|101|108|108|111"});
    ASSERT_TRUE(reader.readProjectFile(folder(), "hello"));
    ASSERT_EQ(1, lists.sendCount());
    const SendSequenceRecord &e = lists.sendEntry(0);
    EXPECT_EQ("Hello", e.name);
    EXPECT_EQ((std::vector<int>{'H', 'e', 'l', 'l', 'o'}), contentOf(e.sequence));
    EXPECT_EQ(5000, e.period);
    EXPECT_EQ("", lists.sendEntry(1).name); // the spare
}

TEST_F(ProjectFile, VersionEightFillsSettingsListsAndAnswers)
{
    int setups = 0;
    // Counts the calls for setting up the channels. The test asks for at least one, leaving the
    // exact number open.
    options.setupChannels = [&] { ++setups; };
    // Version 8 writes codes as two hex digits. The entries carry the file indexes 0, 5 and -2 on
    // purpose, so that they differ from the places the entries get in the list.
    project("v8",
            {"VERSION",
             "8",
             "COMMSETTINGS",
             "1",
             "COM3:19200,N,8,1",
             "TCP:LOCALIP:5000",
             "19200",
             "3",
             "0",
             "3",
             "2",
             "+2",
             "COMMDISPLAY",
             "3",
             "MULTIX",
             "2",
             "CHANNELALIAS",
             " left ",
             "right",
             "SEND",
             "0",
             "ping",
             "01 02 ^^ 0F 03 && 07",
             "4",
             "0.5",
             "SEND",
             "5",
             "query",
             "3F ??",
             "0",
             "0",
             "SEND",
             "-2",
             "loose",
             "41",
             "0",
             "10000",
             "RECEIVE",
             "0",
             "pong",
             "06 ^^ 0F 03 ~~ 0D",
             "5",
             "1",
             "COMMENT:got %_count",
             "1",
             "0",
             "1",
             "1",
             "RECEIVE",
             "1",
             "none",
             "15",
             "-1",
             "0",
             "COMMENT",
             "0",
             "1",
             "0",
             "0",
             "RECEIVE",
             "2",
             "first",
             "16",
             "0",
             "1",
             "",
             "0",
             "1",
             "0",
             "0",
             "RECEIVE",
             "3",
             "far",
             "17",
             "9",
             "1",
             "",
             "0",
             "1",
             "0",
             "0",
             "UNKNOWN",
             "trailing"});
    ASSERT_TRUE(reader.readProjectFile(folder(), "v8"));
    EXPECT_GE(setups, 1);
    EXPECT_EQ(1, options.CommType);
    EXPECT_EQ("COM3:19200,N,8,1", options.CommChannelA);
    EXPECT_EQ("TCP:LOCALIP:5000", options.CommChannelB);
    EXPECT_EQ(19200, options.CommSpeed);
    EXPECT_EQ(3, options.CommParity);
    EXPECT_EQ(0, options.CommParErrChar);
    EXPECT_EQ(2, options.CommFlowControl);
    EXPECT_EQ(3, reader.contentsFilter);
    EXPECT_EQ(2, options.MultixSignalingLevel);
    EXPECT_EQ("left", options.ChannelAliasA); // trimmed when applied
    // The channel must reach the stored settings too, not just the options in memory.
    EXPECT_EQ("COM3:19200,N,8,1", host.store.read("Sernova", "Communication", "CommChannelA", ""));

    ASSERT_EQ(3, lists.sendCount());
    // The ^^ is dropped from a send sequence but its operand 0F stays as 15, and && becomes AMP.
    // In the receive sequence below ^^ is kept as MASK.
    EXPECT_EQ((std::vector<int>{1, 2, 15, 3, AMP, 7}), contentOf(lists.sendEntry(0).sequence)); // ^ not allowed
    EXPECT_EQ(4, lists.sendEntry(0).storedValue);
    // The file value is multiplied by 1000 and held within limits: 0.5 gives 500, 0 is raised to
    // 10, and 10000 would give 10000000 but stops at 9999000.
    EXPECT_EQ(500, lists.sendEntry(0).period);
    EXPECT_EQ(10, lists.sendEntry(1).period);
    EXPECT_EQ(9999000, lists.sendEntry(2).period);

    ASSERT_EQ(4, lists.receiveCount());
    const ReceiveSequenceRecord &pong = lists.receiveEntry(0);
    EXPECT_EQ((std::vector<int>{6, MASK, 15, 3, NE, 13}), contentOf(pong.sequence));
    EXPECT_EQ(1, pong.answer); // file index 5 is list index 1
    // The tag and its colon are cut off. A bare COMMENT line gives an empty comment, as entry 1
    // shows.
    EXPECT_EQ("got %_count", pong.comment);
    // The four lines after the comment are 1, 0, 1, 1. The single 0 is the trigger, so a mix-up
    // with that line would show here.
    EXPECT_EQ(1, pong.commentLineBreak);
    EXPECT_EQ(0, pong.trigger);
    EXPECT_EQ(1, pong.stop);
    EXPECT_EQ(1, pong.stampAfterComment);
    EXPECT_EQ(-1, lists.receiveEntry(1).answer);
    EXPECT_EQ(0, lists.receiveEntry(1).active);
    EXPECT_EQ("", lists.receiveEntry(1).comment);
    EXPECT_EQ(0, lists.receiveEntry(2).answer);
    EXPECT_EQ(9, lists.receiveEntry(3).answer); // no slot: stays
}

TEST_F(ProjectFile, OlderVersionsAndTheirDefaults)
{
    // COMMDISPLAY stands before COMMSETTINGS so that the reset of the filter can be seen. In this
    // version COMMSETTINGS takes no lines of its own here: the SEND after it is read as a tag.
    project("v3",
            {"VERSION",
             "3",
             "COMMDISPLAY",
             "4",
             "COMMSETTINGS",
             "SEND",
             "0",
             "a",
             "65",
             "SEND",
             "1",
             "b",
             "",
             "SEND",
             "2",
             "c",
             " 1 | -63 |x| 2|-1|5",
             "RECEIVE",
             "7",
             "r1",
             "66",
             "2",
             "0",
             "COMMENT Ready",
             "RECEIVE",
             "8",
             "r2",
             "67",
             "0",
             "1",
             "COMMENT"});
    ASSERT_TRUE(reader.readProjectFile(folder(), "v3"));
    EXPECT_EQ(0, reader.contentsFilter); // COMMSETTINGS of versions 1 to 6 resets it
    EXPECT_EQ((std::vector<int>{}), contentOf(lists.sendEntry(1).sequence));
    // Blanks around numbers are ignored, -63 becomes Q, the unreadable x becomes 0, and -1 ends
    // the sequence, so the 5 is not taken.
    EXPECT_EQ((std::vector<int>{1, Q, 0, 2}), contentOf(lists.sendEntry(2).sequence));
    const ReceiveSequenceRecord &r1 = lists.receiveEntry(0);
    // The file holds 2 for list index 1. A stored 0 therefore becomes -1, no answer, as in the
    // second entry.
    EXPECT_EQ(1, r1.answer); // stored plus one
    EXPECT_EQ(0, r1.active);
    EXPECT_EQ("Ready", r1.comment);
    // Version 3 has no line for the trigger, so it defaults to 1. The version 5 file below does
    // have one and sets it to 0.
    EXPECT_EQ(1, r1.trigger);
    EXPECT_EQ(-1, lists.receiveEntry(1).answer);
    EXPECT_EQ("", lists.receiveEntry(1).comment);

    // A value that differs from the file's, so that COM4 below can come from nothing but the
    // reading.
    options.CommChannelA = "COM9";
    // Version 5 names channels by bare numbers, 4 becoming COM4. The unreadable speed "abc" falls
    // back to 9600 without failing the reading.
    project("v5", {"VERSION", "5", "COMMSETTINGS", "0", "4", "6", "abc", "1", "35", "2", "1", "RECEIVE",
                   "0",       "r", "1|2",          "0", "1", "x", "1",   "0"});
    ASSERT_TRUE(reader.readProjectFile(folder(), "v5"));
    EXPECT_EQ("COM4", options.CommChannelA);
    EXPECT_EQ("COM6", options.CommChannelB);
    EXPECT_EQ(9600, options.CommSpeed);
    EXPECT_EQ(35, options.CommParErrChar);
    EXPECT_EQ(0, lists.receiveEntry(0).trigger);
    EXPECT_EQ(1, lists.receiveEntry(0).commentLineBreak);
    // The sequences of the version 3 file are gone: reading replaces the lists rather than adding
    // to them.
    EXPECT_EQ(0, lists.sendCount());

    project("v8channels", {"VERSION", "8", "COMMCHANNELS", "SEND", "0", "x", "41", "0", "1"});
    ASSERT_TRUE(reader.readProjectFile(folder(), "v8channels"));
    EXPECT_EQ("COM4", options.CommChannelA); // skipped, its lines read as tags
    EXPECT_EQ(1, lists.sendCount());
    // In version 7 the same tag is known and takes the two channel lines after it.
    project("v7channels", {"VERSION", "7", "COMMCHANNELS", "TCP:a:1", "COM2"});
    ASSERT_TRUE(reader.readProjectFile(folder(), "v7channels"));
    EXPECT_EQ("TCP:a:1", options.CommChannelA);
}

TEST_F(ProjectFile, FailuresLeaveAnEmptyProject)
{
    // Broken headers, versions outside 1 to 8, an entry cut off after its name, text where a
    // number is due, a code above 255, an index out of range, and an empty file.
    const std::vector<std::vector<std::string>> bad = {
        {"VERSIONS", "8"},
        {"VERSION", "9"},
        {"VERSION", "0"},
        {"VERSION"},
        {"VERSION", "x"},
        {"VERSION", "8", "SEND", "0", "cut"},
        {"VERSION", "8", "MULTIX", "high"},
        {"VERSION", "2", "SEND", "0", "big", "1|300"},
        {"VERSION", "2", "SEND", "99999", "big", "1"},
        {"VERSION", "8", "SEND", "0", "p", "41", "0", "x"},
        {},
    };
    project("good", {"VERSION", "8", "SEND", "0", "kept?", "41", "0", "1"});
    for (const auto &lines : bad) {
        // Reading a good file first puts one entry into the list, so the zero counts below prove
        // that the failure emptied it.
        ASSERT_TRUE(reader.readProjectFile(folder(), "good"));
        ASSERT_EQ(1, lists.sendCount());
        project("bad", lines);
        EXPECT_FALSE(reader.readProjectFile(folder(), "bad")) << (lines.size() > 1 ? lines[1] : "");
        EXPECT_EQ(0, lists.sendCount());
        EXPECT_EQ(0, lists.receiveCount());
    }
    EXPECT_FALSE(reader.readProjectFile(folder(), "missing"));
    // None of these failures adds to the host's reports; the return value tells the caller.
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(ProjectFile, AFullListFailsTheReading)
{
    std::vector<std::string> lines = {"VERSION", "8"};
    // The shared index 0 doesn't matter: each SEND still takes a place of its own, and 1024 are
    // more than the list holds.
    for (int i = 0; i < 1024; ++i)
        for (const char *l : {"SEND", "0", "s", "41", "0", "1"})
            lines.push_back(l);
    project("full", lines);
    EXPECT_FALSE(reader.readProjectFile(folder(), "full"));
    // Exactly one box: the reading ends at the first refused entry instead of reporting the rest
    // as well.
    ASSERT_EQ(1u, host.boxes.size());
    EXPECT_EQ("Maximum number of Send Sequences reached", host.boxes[0].text);
    EXPECT_EQ(0, lists.sendCount());
}

TEST_F(ProjectFile, OpeningFormsTheProjectPath)
{
    project("bench", {"VERSION", "1", "SEND", "0", "one", "1"});
    // The extension is replaced by .ptp, and added where there is none, so both calls read
    // bench.ptp.
    ASSERT_TRUE(reader.openProjectFile(folder() + "bench.txt"));
    EXPECT_EQ(1, lists.sendCount());
    EXPECT_TRUE(reader.openProjectFile(folder() + "bench"));
    // Unlike a failed readProjectFile, a path without a project file leaves the loaded project
    // alone.
    EXPECT_FALSE(reader.openProjectFile(folder() + "other.ptp"));
    EXPECT_EQ(1, lists.sendCount()); // nothing changed
    // A folder with a fitting name exists as a path but must be refused like a missing file.
    QDir(dir.path()).mkdir("folder.ptp");
    EXPECT_FALSE(reader.openProjectFile(folder() + "folder.ptp"));
    EXPECT_EQ(1, lists.sendCount());
}

TEST_F(ProjectFile, NetworkChannelsGoToTheRecentList)
{
    std::string channel1 = "TCP:bench:5000";
    std::string channel2;
    // Channels are captured by reference, so assigning channel2 later changes what the next
    // reading is told. False means that the channel has no network settings.
    reader.networkChannelSettings = [&](int n, std::string &settings) {
        settings = n == 1 ? channel1 : channel2;
        return !settings.empty();
    };
    project("net", {"VERSION", "8"});
    ASSERT_TRUE(reader.readProjectFile(folder(), "net"));
    EXPECT_EQ("TCP:bench:5000", recent(1));
    EXPECT_EQ("", recent(2));
    // A second reading of the same channel must not enter it twice.
    ASSERT_TRUE(reader.readProjectFile(folder(), "net"));
    EXPECT_EQ("TCP:bench:5000", recent(1));
    EXPECT_EQ("", recent(2));

    // Monitoring: channel 2 first, then channel 1 on top.
    options.CommType = 1;
    // The list goes from bench to peer, bench when channel 2 is added, and to bench, peer when
    // channel 1 moves back to the top.
    project("mon", {"VERSION", "8", "COMMSETTINGS", "1", "x", "y", "9600", "2", "63", "4", "0", "0"});
    channel2 = "UDP:peer:7";
    ASSERT_TRUE(reader.readProjectFile(folder(), "mon"));
    EXPECT_EQ("TCP:bench:5000", recent(1));
    EXPECT_EQ("UDP:peer:7", recent(2));

    for (int i = 1; i <= 4; ++i)
        host.store.save("Sernova", "RecentNetworks", "RecentNetwork" + std::to_string(i),
                        std::string(1, char('a' + i - 1)));
    // "C" matches the stored "c" regardless of case and goes to the top in its new spelling.
    // Entries above the old place move down by one and "d" below it stays.
    SnvProjectFile::addRecentNetwork("C");
    EXPECT_EQ((std::vector<std::string>{"C", "a", "b", "d"}),
              (std::vector<std::string>{recent(1), recent(2), recent(3), recent(4)}));
    // A new entry moves all four down, and the last one, "d", drops out.
    SnvProjectFile::addRecentNetwork("e");
    EXPECT_EQ((std::vector<std::string>{"e", "C", "a", "b"}),
              (std::vector<std::string>{recent(1), recent(2), recent(3), recent(4)}));
}
