// Program options: the per-user store and the XML options file.
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "serialterm/engine/optionsxml.h"
#include "serialterm/engine/programsettings.h"
#include "serialterm/engine/snvusersettings.h"
#include "snvfiletesting.h"
#include "snvtesthost.h"

using namespace snv;
using snvtest::readAll;
using snvtest::writeAll;

namespace {

// Splits at CR LF only, so a bare LF stays inside its line. A last line without an end is kept,
// and a final CR LF adds no empty line: "a\r\n\r\nb" gives "a", "" and "b". Checks that count
// lines from the end of the file rely on this.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t b = 0;
    for (size_t e; (e = text.find("\r\n", b)) != std::string::npos; b = e + 2)
        lines.push_back(text.substr(b, e - b));
    if (b < text.size())
        lines.push_back(text.substr(b));
    return lines;
}

// The order of the members matters: the host's store lives below the temporary directory, and the
// scope holds a pointer to the host. Each is built after what it needs and destroyed before it,
// with the options going first.
class Options : public ::testing::Test
{
protected:
    std::string file(const char *name) const { return (dir.path() + "/" + name).toStdString(); }
    // The default "<missing>" lets a test tell a key that was never written from one stored as an
    // empty value.
    std::string stored(const char *section, const char *key)
    {
        return host.store.read("Sernova", section, key, "<missing>");
    }
    // An options file with these Communication and Stamp elements.
    std::string optionsFile(const std::string &communication, const std::string &other = std::string())
    {
        // Each call overwrites the same opts.xml, so a path from an earlier call then names the
        // new content. The second argument lands beside the Communication element, not in it, and
        // so has to bring its own section tags.
        const std::string path = file("opts.xml");
        writeAll(path,
                 "<?xml version=\"1.0\"?>\r\n<Sernova><Options><Communication>" + communication + "</Communication>\r\n"
                     + other + "</Options>\r\n</Sernova>\r\n");
        return path;
    }

    QTemporaryDir dir;
    StoreSnvHost host{(dir.path() + "/store").toStdString()};
    ScopedSnvHost scope{&host};
    ProgramSettings options;
};

} // namespace

TEST_F(Options, SavedFileLoadsBackWithItsLayout)
{
    options.CommTextItalics[1] = true;
    options.DispFontSize = 11;
    options.CommDisplayModeEnabled = {false, true, false, true};
    options.ControlCharSuppress = true;
    options.CommType = 1;
    options.CommChannelA = "COM7:115200,N,8,1";
    options.CommChannelB = "TCP:host:5000";
    options.CommSpeed = 115200;
    options.CommParity = 3;
    options.CommParErrChar = 0;
    options.CommDataBits = 3;
    options.CommStopBits = 2;
    // Flow control 4 is chosen because it does not survive the trip: it is written as 4 but loads
    // as 3.
    options.CommFlowControl = 4;
    options.MultixSignalingLevel = 2;
    options.ChannelAliasA = "Drive <A>";
    options.StampDate = false;
    // The two additional stamp times are held in milliseconds but saved in units of 10 ms,
    // although their elements are named for seconds: 5000 becomes 500. Values that are multiples
    // of 10 come back exactly.
    options.AdditionalStampIntervalsMs = 5000;
    options.AdditionalStampPauseMs = 250;
    options.LogHEX = true;
    options.LogFormat = 1;
    options.AppendMode = false;
    // The markup and the line end in this value would upset a reader that works with tags and
    // lines, so HTML elements are saved as hex bytes, two digits each with a space between.
    options.LogHTMLDataElement = "<i>%DATA%</i>\r\n";
    options.UserShortcuts[27].firstValue = 4;
    options.UserShortcuts[27].shortcutText = "e";
    options.ExpertNoDataForwarding = true;
    int setups = 0;
    ASSERT_TRUE(options.saveProgramOptions(file("saved.xml")));

    const std::vector<std::string> lines = linesOf(readAll(file("saved.xml")));
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", lines[0]);
    EXPECT_EQ("<Sernova><Options><Colors><DispBack>0</DispBack>", lines[1]);
    EXPECT_EQ("<CmtTextColor>0</CmtTextColor>", lines[2]);
    EXPECT_EQ("</Colors>", lines[5]);
    EXPECT_EQ("<TextSetup><DispSequListRepresentation>0</DispSequListRepresentation>", lines[6]);
    // An element name that starts with a digit is not well-formed XML, so a general XML parser
    // would refuse this file. It has to be read by the program's own reader.
    EXPECT_EQ("<0CommTextBold>false</0CommTextBold>", lines[7]);
    EXPECT_EQ("</Expert>", lines[lines.size() - 3]);
    EXPECT_EQ("</Options>", lines[lines.size() - 2]);
    EXPECT_EQ("</Sernova>", lines[lines.size() - 1]);
    const std::string text = readAll(file("saved.xml"));
    EXPECT_NE(std::string::npos, text.find("<CommFlowControl>4</CommFlowControl>\r\n"));
    // The port elements are derived from the channel names: COM7 gives 7, and a name that is no
    // COM port, such as the TCP one of channel B, falls back to 1.
    EXPECT_NE(std::string::npos, text.find("<CommPortA>7</CommPortA>\r\n"));
    EXPECT_NE(std::string::npos, text.find("<CommPortB>1</CommPortB>\r\n"));
    EXPECT_NE(std::string::npos, text.find("<AdditionalStampIntervalsSeconds>500</AdditionalStampIntervalsSeconds>"));
    EXPECT_NE(std::string::npos, text.find("<LogHTMLDataElement>3C 69 3E 25"));
    // The shortcuts form one flat list with four fields for each entry: the index, two numbers and
    // the text. The entry set above reads 27,4,0,e, with 4 as its firstValue; the entries for 10
    // and 13 were there without the test setting them.
    EXPECT_NE(std::string::npos, text.find("<Usershortcuts>10,3,13,n,13,2,13,r,27,4,0,e,</Usershortcuts>"));
    // Saving to a file also writes to the per-user store, but only some sections: the Expert value
    // arrives there while the TextSetup value does not.
    EXPECT_EQ("true", stored("Expert", "ExpertNoDataForwarding"));
    EXPECT_EQ("<missing>", stored("TextSetup", "DispFontSize")); // the store gets five sections only

    // A second object starts from the defaults, so each changed value it shows must have come from
    // the file.
    ProgramSettings loaded;
    loaded.setupChannels = [&] { ++setups; };
    ASSERT_TRUE(loaded.loadProgramOptions(file("saved.xml")));
    // The channels are set up once for the whole load, not once for each communication value.
    EXPECT_EQ(1, setups);
    EXPECT_TRUE(loaded.CommTextItalics[1]);
    EXPECT_FALSE(loaded.CommTextItalics[0]);
    EXPECT_EQ(11, loaded.DispFontSize);
    EXPECT_EQ(options.CommDisplayModeEnabled, loaded.CommDisplayModeEnabled);
    EXPECT_TRUE(loaded.ControlCharSuppress);
    EXPECT_EQ(1, loaded.CommType);
    EXPECT_EQ("COM7:115200,N,8,1", loaded.CommChannelA);
    EXPECT_EQ("TCP:host:5000", loaded.CommChannelB);
    EXPECT_EQ(115200, loaded.CommSpeed);
    EXPECT_EQ(3, loaded.CommParity);
    EXPECT_EQ(0, loaded.CommParErrChar);
    EXPECT_EQ(3, loaded.CommDataBits);
    EXPECT_EQ(2, loaded.CommStopBits);
    EXPECT_EQ(3, loaded.CommFlowControl); // "4" reads as 3
    EXPECT_EQ(2, loaded.MultixSignalingLevel);
    EXPECT_EQ("Drive <A>", loaded.ChannelAliasA);
    EXPECT_FALSE(loaded.StampDate);
    EXPECT_EQ(5000, loaded.AdditionalStampIntervalsMs);
    EXPECT_EQ(250, loaded.AdditionalStampPauseMs);
    EXPECT_TRUE(loaded.LogHEX);
    EXPECT_EQ(1, loaded.LogFormat);
    EXPECT_FALSE(loaded.AppendMode);
    EXPECT_EQ("<i>%DATA%</i>\r\n", loaded.LogHTMLDataElement);
    EXPECT_EQ(ProgramSettings::defaultHtmlHeader(), loaded.LogHTMLHeader);
    EXPECT_EQ(4, loaded.UserShortcuts[27].firstValue);
    EXPECT_EQ("e", loaded.UserShortcuts[27].shortcutText);
    EXPECT_TRUE(loaded.ExpertNoDataForwarding);
    EXPECT_FALSE(loaded.xmlMode);
}

// The first case shows why "&" must be escaped too, and why unescaping may run only once over the
// text: R&amp;lt;D has to come back as R&lt;D, and a second pass would turn it into R<D. The
// character ">" is written as it is.
TEST_F(Options, FreeTextValuesRoundTripWithTheirEscapes)
{
    // Each value is saved in the file as shown and loads back unchanged.
    const struct {
        const char *value;
        const char *inFile;
    } cases[] = {
        {"R&lt;D", "R&amp;lt;D"},           {"R&D", "R&amp;D"}, {"a<b>&c", "a&lt;b>&amp;c"},
        {"&amp;&lt;", "&amp;amp;&amp;lt;"}, {"plain", "plain"},
    };
    for (const auto &c : cases) {
        options.ChannelAliasA = c.value;
        // The same text also goes through a channel name, a second free-text value, behind a
        // prefix that is no COM port.
        options.CommChannelB = std::string("TCP:") + c.value;
        ASSERT_TRUE(options.saveProgramOptions(file("escaped.xml"))) << c.value;
        const std::string text = readAll(file("escaped.xml"));
        EXPECT_NE(std::string::npos, text.find(std::string("<ChannelAliasA>") + c.inFile + "</ChannelAliasA>\r\n"))
            << c.value;
        ProgramSettings loaded;
        ASSERT_TRUE(loaded.loadProgramOptions(file("escaped.xml"))) << c.value;
        EXPECT_EQ(c.value, loaded.ChannelAliasA);
        EXPECT_EQ(std::string("TCP:") + c.value, loaded.CommChannelB);
    }
    // A file written before "&" was escaped still reads its bare "&".
    ASSERT_TRUE(options.loadProgramOptions(optionsFile("<ChannelAliasA>R&D</ChannelAliasA>\r\n")));
    EXPECT_EQ("R&D", options.ChannelAliasA);
}

TEST_F(Options, FilesThatAreNotOptionsAreRefusedAndChangeNothing)
{
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"no declaration", "<Sernova><Options></Options></Sernova>\r\n"},
        {"declaration not first", " <?xml version=\"1.0\"?>\r\n<Sernova>x</Sernova>\r\n"},
        {"empty Sernova", "<?xml version=\"1.0\"?>\r\n<Sernova></Sernova>\r\n"},
        {"other root", "<?xml version=\"1.0\"?>\r\n<Other><Options/></Other>\r\n"},
        {"self-closing element", "<?xml version=\"1.0\"?>\r\n<Sernova><Options><Expert/></Options></Sernova>\r\n"},
        {"comment", "<?xml version=\"1.0\"?>\r\n<!-- saved -->\r\n<Sernova><Options></Options></Sernova>\r\n"},
        {"unclosed", "<?xml version=\"1.0\"?>\r\n<Sernova><Options><Communication><CommType>1</CommType>\r\n"},
        {"empty file", ""},
    };
    // The value 1 differs from the default 0, which a loaded file without this key would set. A
    // refused file that still applied its defaults would therefore show up here.
    options.CommType = 1;
    for (const auto &c : cases) {
        writeAll(file("bad.xml"), c.text);
        EXPECT_FALSE(options.loadProgramOptions(file("bad.xml"))) << c.name;
        // The text read from the file must not stay behind after a refusal.
        EXPECT_EQ("", options.optionsXmlText) << c.name;
        EXPECT_EQ(1, options.CommType) << c.name;
    }
    EXPECT_FALSE(options.loadProgramOptions(file("missing.xml")));
    // A directory can be named like a file but not read as one, so it counts as a failed load.
    EXPECT_FALSE(options.loadProgramOptions(dir.path().toStdString()));
    // A device is no options file; nor is a valid document past the size
    // bound (it would take seconds to read): both are refused unread.
    EXPECT_FALSE(options.loadProgramOptions("/dev/zero"));
    const std::string valid = "<?xml version=\"1.0\"?>\r\n<Sernova><Options><Communication><CommType>0</CommType>";
    const std::string tail = "</Communication></Options></Sernova>\r\n";
    // The sizes are the largest one accepted, one byte more, and 40 MiB. The first two pin the
    // bound to the byte.
    for (const int64_t size :
         {ProgramSettings::kMaxOptionsFileBytes, ProgramSettings::kMaxOptionsFileBytes + 1, int64_t(40) << 20}) {
        SCOPED_TRACE(size);
        std::string text = valid;
        // Padding inside the section: lines of 4000 bytes, well within the
        // line count an options file may have.
        const std::string pad = "<P>" + std::string(3989, 'x') + "</P>\r\n";
        // Whole padding lines are added while they still fit together with the tail. Spaces then
        // fill the rest, so the text has exactly the wanted size and remains a valid document
        // whose only possible fault is its length.
        while (int64_t(text.size() + pad.size() + tail.size()) <= size)
            text += pad;
        text += std::string(size_t(size - int64_t(text.size() + tail.size())), ' ') + tail;
        ASSERT_EQ(int64_t(text.size()), size);
        writeAll(file("big.xml"), text);
        // Set again for each size because the accepted file holds CommType 0: a 0 afterwards
        // proves that the file was applied, a 1 that it was left alone.
        options.CommType = 1;
        EXPECT_EQ(size <= ProgramSettings::kMaxOptionsFileBytes, options.loadProgramOptions(file("big.xml")));
        EXPECT_EQ(size <= ProgramSettings::kMaxOptionsFileBytes ? 0 : 1, options.CommType);
    }
    // A stray comment inside the document makes it unreadable as well.
    EXPECT_FALSE(options.loadProgramOptions(optionsFile("<!-- x --><CommType>0</CommType>")));
    EXPECT_EQ(1, options.CommType);
}

TEST_F(Options, DeclarationLineMayCarryTheDocumentAndIndentingIsIgnored)
{
    // The whole document stands on the line of the declaration and has no line end at all, not
    // even a last one.
    writeAll(file("oneline.xml"),
             "<?xml version=\"1.0\"?><Sernova><Options><Communication><CommType>1</CommType></Communication>"
             "</Options></Sernova>");
    ASSERT_TRUE(options.loadProgramOptions(file("oneline.xml")));
    EXPECT_EQ(1, options.CommType);

    // This file uses bare LF line ends and indents its elements, so the reader may depend neither
    // on CR LF nor on tags at the start of a line.
    writeAll(file("indented.xml"),
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
             "<Sernova>\n  <Options>\n    <Communication>\n"
             "      <CommParity>0</CommParity>\n      <CommSpeedStr>19200</CommSpeedStr>\n"
             "    </Communication>\n  </Options>\n</Sernova>\n");
    ASSERT_TRUE(options.loadProgramOptions(file("indented.xml")));
    EXPECT_EQ(0, options.CommParity);
    EXPECT_EQ(19200, options.CommSpeed);
    EXPECT_EQ(0, options.CommType); // missing keys take their defaults

    // The document must end within the first 1025 lines.
    std::string longFile = "<?xml version=\"1.0\"?>\r\n<Sernova><Options><Communication><CommType>1</CommType>\r\n";
    // With the declaration, the opening line and the closing line this makes 1103 lines, so the
    // closing tags lie beyond the limit although the document itself is complete.
    for (int i = 0; i < 1100; ++i)
        longFile += "\r\n";
    longFile += "</Communication></Options></Sernova>\r\n";
    writeAll(file("long.xml"), longFile);
    EXPECT_FALSE(options.loadProgramOptions(file("long.xml")));
}

TEST_F(Options, ValuesAreConvertedAndLimited)
{
    // Set to a value other than the default, so that a value left as it was can be told from one
    // replaced by the default 0.
    options.CommType = 1;
    ASSERT_TRUE(options.loadProgramOptions(optionsFile(
        "<CommType>abc</CommType>\r\n<CommParity>9</CommParity>\r\n<CommDataBits>0</CommDataBits>\r\n"
        "<CommSpeedStr>x</CommSpeedStr>\r\n<CommFlowControl> +2 </CommFlowControl>\r\n"
        "<MultixSignalingLevel>5</MultixSignalingLevel>\r\n<CommPortA>4</CommPortA>\r\n"
        "<ChannelAliasA>  A  </ChannelAliasA>\r\n",
        "<Stamp><AdditionalStampIntervalsSeconds>3</AdditionalStampIntervalsSeconds>\r\n"
        "<AdditionalStampPauseSeconds>99999</AdditionalStampPauseSeconds>\r\n<Date>0</Date>\r\n"
        "<Time>WAHR</Time>\r\n<NewLine>faux</NewLine>\r\n<MilliSeconds>maybe</MilliSeconds>\r\n"
        "<MilliSecondsV18Stamp> -1 </MilliSecondsV18Stamp>\r\n</Stamp>\r\n"
        "<TextSetup><DispFontSize>20</DispFontSize>\r\n<DispCommWindowFormat>7</DispCommWindowFormat>\r\n"
        "<ActualCommDisplayMode>-3</ActualCommDisplayMode>\r\n<3CommDisplayModeEnabled>2</3CommDisplayModeEnabled>\r\n"
        "<1CommTextBold>TRUE</1CommTextBold>\r\n</TextSetup>\r\n"
        "<Expert><ExpertExternalProcessMode>true</ExpertExternalProcessMode>\r\n</Expert>\r\n"
        "<LogFile><Format>3</Format>\r\n<LogHTMLFooter>41 0D 0A 42</LogHTMLFooter>\r\n</LogFile>\r\n")));
    EXPECT_EQ(1, options.CommType); // not a number: left as it was
    // Out-of-range numbers are treated by option: parity 9 drops to the upper limit 4 and data
    // bits 0 rise to the lower limit 1, while signaling level 5 falls back to 0 and not to the
    // nearest limit.
    EXPECT_EQ(4, options.CommParity);
    EXPECT_EQ(1, options.CommDataBits);
    EXPECT_EQ(9600, options.CommSpeed);
    // Blanks around a number and a leading plus sign are accepted.
    EXPECT_EQ(2, options.CommFlowControl);
    EXPECT_EQ(0, options.MultixSignalingLevel);
    // The file has a port number but no channel name, so the name is built from the number: 4
    // gives COM4.
    EXPECT_EQ("COM4", options.CommChannelA);
    EXPECT_EQ("A", options.ChannelAliasA);
    // The file value counts 10 ms units: 3 means 30 ms, which is raised to the minimum of 100 ms.
    // The pause of 99999 units would be 999990 ms and is cut to 99000 ms.
    EXPECT_EQ(100, options.AdditionalStampIntervalsMs);
    EXPECT_EQ(99000, options.AdditionalStampPauseMs);
    EXPECT_FALSE(options.StampDate);
    // Truth values are read in several languages and also as numbers: WAHR is true and faux is
    // false, 0 is false, and other numbers such as -1 or 2 are true.
    EXPECT_TRUE(options.StampTime);
    EXPECT_FALSE(options.StampNewLine);
    EXPECT_TRUE(options.StampMilliSeconds); // unreadable: the default
    EXPECT_TRUE(options.MilliSecondsV18Stamp);
    EXPECT_EQ(12, options.DispFontSize);
    EXPECT_EQ(1, options.DispCommWindowFormat);
    EXPECT_EQ(0, options.ActualCommDisplayMode);
    EXPECT_TRUE(options.CommDisplayModeEnabled[3]);
    EXPECT_TRUE(options.CommTextBold[1]);
    // The file says true, but this option does not take its value from an options file.
    EXPECT_FALSE(options.ExpertExternalProcessMode);
    EXPECT_EQ(1, options.LogFormat);
    // HTML elements are read back from their hex bytes: 0D 0A becomes the line end between A and
    // B. An element the file does not name gets its default text.
    EXPECT_EQ("A\r\nB", options.LogHTMLFooter);
    EXPECT_EQ(ProgramSettings::defaultHtmlDataElement(), options.LogHTMLDataElement);
}

TEST_F(Options, ApplyingNormalisesTheCommunicationSettings)
{
    int setups = 0;
    options.setupChannels = [&] { ++setups; };
    options.CommType = 0;
    // LOCALIP is replaced at both places in this name, while the UDP name of channel B keeps it.
    options.CommChannelA = "LOCALIP:5000:LOCALIP";
    options.CommChannelB = "UDP:LOCALIP:1";
    // Flow control 2 is dropped to 0 here because channel A is no COM port. The same value is kept
    // further down once channel A is COM3, even though channel B is still a UDP channel.
    options.CommFlowControl = 2;
    options.CommDataBits = 0;
    options.MultixSignalingLevel = -1;
    options.ChannelAliasB = " B ";
    options.applyCommunicationSettings();
    EXPECT_EQ("LOCALHOST:5000:LOCALHOST", options.CommChannelA);
    EXPECT_EQ("UDP:LOCALIP:1", options.CommChannelB);
    EXPECT_EQ(0, options.CommFlowControl);
    EXPECT_EQ(1, options.CommDataBits);
    EXPECT_EQ(0, options.MultixSignalingLevel);
    EXPECT_EQ("B", options.ChannelAliasB);
    EXPECT_EQ(1, setups);

    options.CommChannelA = "COM3";
    options.CommFlowControl = 2;
    options.applyCommunicationSettings();
    EXPECT_EQ(2, options.CommFlowControl);

    // The number after COM is limited to 1 to 256, and anything without a usable number gives 1.
    // The prefix is case-sensitive, so com3 gives 1 and not 3.
    const struct {
        const char *name;
        int port;
    } ports[] = {{"COM12:9600", 12}, {"COM999", 256}, {"COM0", 1}, {"COMx", 1}, {"TCP:a:1", 1}, {"com3", 1}};
    for (const auto &p : ports)
        EXPECT_EQ(p.port, ProgramSettings::portNumberOfChannel(p.name)) << p.name;
    // Not every code has a text of its own that reads back: 4 returns as 3, 5 as 2 and 7 as 0. The
    // others return unchanged.
    for (int code = 0; code <= 7; ++code) {
        const int back = ProgramSettings::flowControlFromText(ProgramSettings::flowControlText(code));
        EXPECT_EQ(code == 4 ? 3 : code == 5 ? 2 : code == 7 ? 0 : code, back) << code;
    }
}

TEST_F(Options, PerUserStoreAndTweaks)
{
    options.CommChannelA = "COM5";
    // A pause of 5 ms is less than one stored unit of 10 ms. It is saved as 1 and not as 0, so it
    // reads back as 10 ms.
    options.AdditionalStampPauseMs = 5;
    options.writeAllOptions(false);
    // With false as the argument the values go to the per-user store, and no options text is left
    // in the object.
    EXPECT_EQ("", options.optionsXmlText);
    EXPECT_EQ("COM5", stored("Communication", "CommChannelA"));
    EXPECT_EQ("5", stored("Communication", "CommPortA"));
    EXPECT_EQ("1", stored("Stamp", "AdditionalStampPauseSeconds"));
    EXPECT_EQ("<missing>", stored("Colors", "DispBack"));

    ProgramSettings fresh;
    fresh.readAllOptions(false);
    EXPECT_EQ("COM5", fresh.CommChannelA);
    EXPECT_EQ(10, fresh.AdditionalStampPauseMs);

    // Numbers beyond a tweak's range are moved to the nearest limit: 100000 becomes 4096, 0
    // becomes 1, 3 becomes 1 and 300 becomes 256.
    host.store.save("Sernova", "Tweaks", "MaximumSequenceLen", "100000");
    host.store.save("Sernova", "Tweaks", "MaximumSequenceListSize", "junk");
    host.store.save("Sernova", "Tweaks", "TimingBreakBitLength", "0");
    host.store.save("Sernova", "Tweaks", "WixelTimeMode", "3");
    host.store.save("Sernova", "Tweaks", "TimingTxFifoSize", "300");
    // A value other than the default 1024 shows that an unreadable tweak is reset. This differs
    // from CommType in an options file, which keeps its current value.
    fresh.MaximumSequenceListSize = 2000;
    fresh.readTweaks();
    EXPECT_EQ(4096, fresh.MaximumSequenceLen);
    EXPECT_EQ(1024, fresh.MaximumSequenceListSize); // unreadable: the default
    EXPECT_EQ(1, fresh.TimingBreakBitLength);
    EXPECT_EQ(1, fresh.WixelTimeMode);
    EXPECT_EQ(256, fresh.TimingTxFifoSize);

    // Values with line ends survive the store.
    host.store.save("Sernova", "Communication", "ChannelAliasA", "a\r\nb\\c");
    EXPECT_EQ("a\r\nb\\c", stored("Communication", "ChannelAliasA"));
}

TEST_F(Options, AFailedSaveIsReported)
{
    writeAll(file("plain"), "x");
    // The first path uses a regular file as a directory and the second is itself a directory, so
    // neither can be opened for writing. The file in the way must keep its content.
    EXPECT_FALSE(options.saveProgramOptions(file("plain") + "/options.xml"));
    EXPECT_FALSE(options.saveProgramOptions(dir.path().toStdString()));
    EXPECT_EQ("x", readAll(file("plain")));
}

TEST(OptionsXmlDialect, ElementsOnTheOutermostLevel)
{
    std::string content;
    EXPECT_TRUE(OptionsXml::lookupElement("<a>1</a>\r\n<b><a>2</a></b>", "b", content));
    EXPECT_EQ("<a>2</a>", content);
    // The element a inside b is passed over because only the outermost level is searched, so the
    // result is 1 and not 2.
    EXPECT_TRUE(OptionsXml::lookupElement("<b><a>2</a></b><a>1</a>", "a", content));
    EXPECT_EQ("1", content);
    // The text has to be well nested up to the end of the wanted element. An unclosed element
    // inside it, a missing end tag or a bare "<" in an element before it makes the lookup fail,
    // even if the wanted tags are there.
    EXPECT_FALSE(OptionsXml::lookupElement("<b><a>2</b>", "b", content));
    EXPECT_FALSE(OptionsXml::lookupElement("<x>1</x><b>2", "b", content));
    EXPECT_FALSE(OptionsXml::lookupElement("<x>1 < 2</x><b>2</b>", "b", content));
    std::string nested;
    for (int i = 0; i < 21; ++i)
        nested = "<e>" + nested + "</e>";
    // Cutting the first 3 and the last 4 characters removes the outer <e> and </e>, which leaves
    // 20 levels inside r. That is the deepest nesting accepted; the full 21 levels are refused.
    EXPECT_TRUE(OptionsXml::lookupElement("<r>" + nested.substr(3, nested.size() - 7) + "</r>", "r", content));
    EXPECT_FALSE(OptionsXml::lookupElement("<r>" + nested + "</r>", "r", content));

    std::string text = "<a>1</a>\r\n<b>2</b>\r\n<c>3</c>";
    // The line end after the element is removed with it, so no blank line stays behind. A name
    // that is not found gives an empty string.
    EXPECT_EQ("2", OptionsXml::takeOutElement(text, "b"));
    EXPECT_EQ("<a>1</a>\r\n<c>3</c>", text);
    EXPECT_EQ("", OptionsXml::takeOutElement(text, "z"));
}

// Both threads save through one store object into the same section. If a save wrote back a state
// read before the other thread's save, that thread's value would vanish and read as "lost".
TEST(UserSettingsStore, ApartmentsOfOneProcessLoseNoValues)
{
    QTemporaryDir dir;
    const SnvUserSettings store(dir.path().toStdString());
    const auto fill = [&](const std::string &prefix) {
        for (int i = 0; i < 20; ++i)
            store.save("Sernova", "Communication", prefix + std::to_string(i), std::to_string(i));
    };
    std::thread a(fill, "A");
    std::thread b(fill, "B");
    a.join();
    b.join();
    // The values are read only after both threads have ended. The section name is spelled in lower
    // case here, so the lookup must ignore its case.
    for (const char *prefix : {"A", "B"})
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(std::to_string(i), store.read("Sernova", "communication", prefix + std::to_string(i), "lost"));
}
