#pragma once
// The sequence of the serial-terminal library: signed 16-bit values, data
// bytes 0..255 and the special characters as negative codes, with the end
// mark -1 behind the last character, plus the match cursors with which
// received characters are matched against it.
#include <cstdint>
#include <string>
#include <vector>

namespace snv {

class ClSequence
{
public:
    ClSequence();

    // Characters at 0..size-1, the end mark at size, unspecified beyond.
    std::vector<int16_t> IntSequence() const;
    int32_t size() const { return m_size; }
    int32_t capacity() const { return m_capacity; }

    void copyFrom(const ClSequence &other);
    // Appends the elements before the array's last one, up to the first end
    // mark; the last element is never read.
    void setSequence(const std::vector<int16_t> &values);
    // Appends the codes of the characters startIndex..endIndex (1-based).
    void appendFromString(const std::string &text, int startIndex, int endIndex);
    void clear();

    int16_t getCharacter(int32_t index) const;
    void setCharacter(int32_t index, int value);
    void insertCharacter(int32_t index, int value);
    void appendCharacter(int value);
    int16_t removeCharacter(int32_t index);
    void insertSequence(int32_t index, const ClSequence &other);
    void appendSequence(const ClSequence &other);
    void getPart(int32_t beginIndex, int32_t endIndex, ClSequence &part) const;
    void getPartAlt(ClSequence &part, int32_t start, int32_t length) const;
    void deletePart(int32_t beginIndex, int32_t endIndex);
    bool isEqual(const ClSequence &other) const;
    bool containsThisCharacter(int value) const;

    void parseText(int representation, const std::string &sourceText, int32_t maxSequenceSize);
    std::string getSeqRepresentation(int representation, bool separator) const;
    std::string getSeqPrintText(int representation) const;
    std::string getClipboardText(int representation) const;
    std::string getRawASCII() const;

    bool checkSpecialCharacters(const std::string &allowed);
    bool findNextWildcardPosition(int32_t &start, int32_t &length, int32_t &minimumLength, int32_t startIndex) const;
    bool containsWildcards() const;
    int32_t findNextFunctionCharacterPosition(int32_t startIndex) const;
    bool containsFunctionCharacters() const;

    // Match cursors.
    int32_t numOfCursors() const { return int32_t(m_cursors.size()); }
    void setNumOfCursors(int32_t number);
    int32_t Cursors(int32_t n) const
    {
        if (n < 0 || n >= numOfCursors())
            cursorIndexError();
        return m_cursors[size_t(n)].position;
    }
    void setCursors(int32_t n, int32_t position);
    void resetCursors();
    // Feeds one received character to cursor n; true when the pattern has
    // been matched completely.
    bool characterMatching(int32_t n, int value);

    // The separator of one line of text: kNoSeparator, kMixedLine or the
    // separator character.
    static constexpr int kNoSeparator = -1;
    static constexpr int kMixedLine = -2;
    static int detectSeparator(const std::string &line, int representation);
    static bool isRepresentationDigit(char c, int representation);
    static bool isAcceptedValue(int value);

private:
    struct Cursor {
        int32_t position = 0;
        int32_t backtrackPosition = 0;
        int32_t backtrackCount = 0;
    };

    [[noreturn]] static void cursorIndexError();
    void readLine(const std::string &line, int representation, int32_t maxSequenceSize);
    void readMixedLine(const std::string &line, int representation, int32_t maxSequenceSize);
    void appendLimited(int value, int32_t maxSequenceSize);
    bool accepts(int32_t index, int value) const;
    int32_t consumedLength(int32_t index) const;
    int32_t skipOptionalWildcards(Cursor &cursor) const;
    void checkPartIndices(int32_t beginIndex, int32_t endIndex) const;

    std::vector<int16_t> m_storage;
    int32_t m_capacity = 0;
    int32_t m_size = 0;
    std::vector<Cursor> m_cursors;
};

} // namespace snv
