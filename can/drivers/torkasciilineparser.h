#pragma once
// The receive-line parser of the ASCII adapters: collects received bytes,
// turns every complete frame line into a CanFrameRecord and every "F"
// status answer into pending flags, and keeps an unfinished last line for
// the next call. Each driver describes its variant of the protocol in an
// AsciiParserTable.
#include "can/frame/canframe.h"

#include <QByteArray>

struct AsciiParserTable {
    // "r" and "R" lines are frames (remote requests); otherwise ignored.
    bool remoteFrames = true;
    // A line starting with "e" reports a frame the adapter transmitted.
    bool echoPrefix = false;
    // Frame lines without the 4-digit time stamp are accepted.
    bool acceptUnstamped = true;
    // Pending flag raised for a BEL (error answer) and for an overlong
    // line; 0 when the driver reports no such flag.
    quint32 deviceErrorFlag = 0;
    // XON and XOFF end a line like CR.
    bool flowControlEndsLine = false;
    // A full receive array ends the call: the lines after it wait in the
    // parser for the next call instead of being dropped (for drivers whose
    // caller reads again at once when the array came back full).
    bool keepSurplus = false;
};

class TorkAsciiLineParser
{
public:
    // The longest line kept. A real frame line is at most 31 characters
    // ("eT" + 8 + 1 + 16 + 4 + CR); anything far longer is noise, and a
    // peer that never sends CR must not grow the buffer without bound.
    static constexpr int MaxLineLength = 300;

    explicit TorkAsciiLineParser(const AsciiParserTable &table);

    const AsciiParserTable &table() const { return m_table; }

    // Empties the line buffer (the driver's open does this).
    void reset();

    // Appends data to the line buffer and parses every complete line.
    // Frame records go to records[0..capacity); the number filled is
    // returned. A frame line that finds the array full raises flag 0x01,
    // unless the table keeps the surplus: then parsing stops once the array
    // is full and the rest is parsed by the next call (which may bring no
    // new data). Status answers and errors are ORed into flags.
    int parse(const char *data, int size, CanFrameRecord *records, int capacity, quint32 &flags);
    int parse(const QByteArray &data, CanFrameRecord *records, int capacity, quint32 &flags)
    {
        return parse(data.constData(), data.size(), records, capacity, flags);
    }

    // The text kept for the next call: the unfinished last line, and with a
    // kept surplus the complete lines before it.
    const QByteArray &pendingText() const { return m_buffer; }
    // Complete lines wait from a call that filled the array.
    bool hasSurplus() const { return m_surplus; }

private:
    // Parses the lines of data (after the unfinished line in m_buffer);
    // returns how many bytes were consumed.
    int parseLines(const char *data, int size, CanFrameRecord *records, int capacity, int &count, quint32 &flags,
                   bool &full);
    // Keeps what parseLines left over.
    void keepRest(const char *rest, int size, bool full, quint32 &flags);
    void handleLine(const char *line, int length, CanFrameRecord *records, int capacity, int &count,
                    quint32 &flags) const;

    AsciiParserTable m_table;
    QByteArray m_buffer; // unfinished line, or the surplus lines and it
    bool m_surplus = false; // m_buffer starts with complete lines
    bool m_skipping = false; // dropping an overlong line up to its end
    bool m_endsLine[256];
};
