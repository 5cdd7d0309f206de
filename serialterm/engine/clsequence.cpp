/*
 * Stores a sequence of 16-bit values, bytes as well as special values such as wildcards, and
 * edits, converts and matches it. The m_size values in m_storage are followed by an end mark,
 * which the text conversions need to find the end, so edits move or rewrite it. parseText reads
 * text line by line, and readLine picks one of three ways of reading by what detectSeparator
 * finds. Matching works on a stream: characterMatching takes one character per call and keeps its
 * progress in a cursor.
 */
#include "serialterm/engine/clsequence.h"

#include <algorithm>

#include "serialterm/engine/common_function.h"

namespace snv {

using namespace Common_Function;

namespace {

const char *const kModule = "ClSequence";
constexpr int32_t kInitialCapacity = 1024;

bool isWildcard(int v)
{
    return v == SpecWildcard || v == SpecOptional;
}

} // namespace

// One element more than the capacity is allocated, so the end mark has room even when the sequence
// is full.
ClSequence::ClSequence() : m_storage(size_t(kInitialCapacity) + 1, SequenceEndMark), m_capacity(kInitialCapacity) {}

// Returns the whole storage, not just m_size values. Elements behind the end mark may be left over
// from earlier contents, so a reader must stop at the mark.
std::vector<int16_t> ClSequence::IntSequence() const
{
    return m_storage;
}

bool ClSequence::isAcceptedValue(int value)
{
    return (value >= 0 && value <= 255) || value == SequenceEndMark || isSpecialValue(value);
}

// The values are copied but not the other sequence's cursors. This sequence keeps its own number
// of cursors and resets them, even when copied onto itself.
void ClSequence::copyFrom(const ClSequence &other)
{
    if (&other != this) {
        m_storage = other.m_storage;
        m_capacity = other.m_capacity;
        m_size = other.m_size;
    }
    resetCursors();
}

void ClSequence::setSequence(const std::vector<int16_t> &values)
{
    // Read before clearing: the array may be this sequence's own copy.
    std::vector<int16_t> copy;
    if (values.size() >= 2) {
        // The last element is never taken, as it is the place of the end mark: 65, 66, 67 without
        // a mark gives 65, 66. An array with fewer than two elements gives an empty sequence.
        for (size_t i = 0; i + 1 < values.size() && values[i] != SequenceEndMark; ++i)
            copy.push_back(values[i]);
    }
    clear();
    for (int16_t v : copy)
        appendCharacter(v);
}

// Positions count from 1 and both ends are included: "ABCD" with 2 and 3 appends "BC".
void ClSequence::appendFromString(const std::string &text, int startIndex, int endIndex)
{
    const int len = int(text.size());
    if (startIndex < 1 || startIndex > len)
        raiseInternalError(ErrOutOfRange, "Illegal <startIndex> value", kModule);
    if (endIndex < startIndex || endIndex > len)
        raiseInternalError(ErrOutOfRange, "Illegal <endIndex> value", kModule);
    // The cast keeps bytes from 128 up positive. As negative numbers they could be refused or
    // taken for special values.
    for (int i = startIndex; i <= endIndex; ++i)
        appendCharacter(static_cast<unsigned char>(text[size_t(i - 1)]));
}

// The allocated storage and the number of cursors are kept.
void ClSequence::clear()
{
    m_size = 0;
    m_storage[0] = SequenceEndMark;
    resetCursors();
}

int16_t ClSequence::getCharacter(int32_t index) const
{
    if (index < 0 || index >= m_size)
        raiseInternalError(ErrOutOfRange, "Illegal sequence index", kModule);
    return m_storage[size_t(index)];
}

void ClSequence::setCharacter(int32_t index, int value)
{
    if (index < 0 || index >= m_size)
        raiseInternalError(ErrOutOfRange, "Illegal sequence index", kModule);
    if (!isAcceptedValue(value))
        raiseInternalError(ErrIllegalValue, "Illegal character ASCII=" + std::to_string(value), kModule);
    m_storage[size_t(index)] = int16_t(value);
}

// An index equal to m_size is allowed and appends. With three values and index 1, elements 1 to 3,
// the last being the end mark, move to 2 to 4 before the new value is written.
void ClSequence::insertCharacter(int32_t index, int value)
{
    if (index < 0 || index > m_size)
        raiseInternalError(ErrOutOfRange, "Illegal insert position", kModule);
    // Refuse the value before growing, so that a refused insert leaves the
    // sequence as it was.
    if (!isAcceptedValue(value))
        raiseInternalError(ErrIllegalValue, "Illegal character ASCII=" + std::to_string(value), kModule);
    if (m_size + 1 > m_capacity) {
        // Doubling keeps repeated appends cheap: the 1025th value raises the capacity from 1024 to
        // 2048 and the storage to 2049.
        m_capacity *= 2;
        m_storage.resize(size_t(m_capacity) + 1, SequenceEndMark);
    }
    // Move index..size (the end mark with them) up by one.
    std::move_backward(m_storage.begin() + index, m_storage.begin() + m_size + 1, m_storage.begin() + m_size + 2);
    // The size must grow first, because setCharacter refuses an index that is not below m_size,
    // and an append writes exactly at the old size.
    ++m_size;
    setCharacter(index, value);
}

void ClSequence::appendCharacter(int value)
{
    insertCharacter(m_size, value);
}

int16_t ClSequence::removeCharacter(int32_t index)
{
    if (index < 0 || index >= m_size)
        raiseInternalError(ErrOutOfRange, "Illegal sequence index for remove", kModule);
    const int16_t removed = m_storage[size_t(index)];
    // The range includes the end mark, so it moves down with the values.
    std::move(m_storage.begin() + index + 1, m_storage.begin() + m_size + 1, m_storage.begin() + index);
    --m_size;
    return removed;
}

void ClSequence::insertSequence(int32_t index, const ClSequence &other)
{
    // A copy, so that a sequence can be inserted into itself.
    const std::vector<int16_t> values(other.m_storage.begin(), other.m_storage.begin() + other.m_size);
    if (index < 0 || index > m_size)
        raiseInternalError(ErrOutOfRange, "Illegal insert position", kModule);
    // Inserting from the last value to the first at a fixed index keeps their order: for A, B,
    // first B is placed and then A in front of it.
    for (size_t i = values.size(); i > 0; --i)
        insertCharacter(index, values[i - 1]);
}

void ClSequence::appendSequence(const ClSequence &other)
{
    insertSequence(m_size, other);
}

// Each index must name an existing value, so an empty sequence is refused. An end before the begin
// passes; getPart then gives an empty part and deletePart does nothing.
void ClSequence::checkPartIndices(int32_t beginIndex, int32_t endIndex) const
{
    if (beginIndex < 0 || beginIndex >= m_size)
        raiseInternalError(ErrOutOfRange, "Illegal index begin", kModule);
    if (endIndex < 0 || endIndex >= m_size)
        raiseInternalError(ErrOutOfRange, "Illegal index end", kModule);
}

void ClSequence::getPart(int32_t beginIndex, int32_t endIndex, ClSequence &part) const
{
    checkPartIndices(beginIndex, endIndex);
    // Both ends are included. The values are copied before part is cleared, so part may be this
    // same sequence.
    const std::vector<int16_t> values(m_storage.begin() + beginIndex,
                                      m_storage.begin() + std::max(beginIndex, endIndex + 1));
    part.clear();
    for (int16_t v : values)
        part.appendCharacter(v);
}

// A more lenient way to take a part: start counts from 1, and zero or less means the first value.
// Out-of-range arguments are cut to the sequence instead of raising an error.
void ClSequence::getPartAlt(ClSequence &part, int32_t start, int32_t length) const
{
    const int32_t s = start <= 0 ? 0 : start - 1;
    int32_t e = 0;
    // For start 2 and length 3, s is 1 and e is 3, which gives three values. A negative length
    // counts from the end: with five values, -1 gives e = 4 and takes all up to the last, -2
    // leaves the last one out. The sum is made in 64 bits because a very large length would
    // overflow.
    if (length >= 0)
        e = int32_t(std::min<int64_t>(int64_t(s) + length - 1, m_size - 1));
    else
        e = m_size + length;
    std::vector<int16_t> values;
    if (s <= m_size - 1) {
        for (int32_t i = s; i <= e; ++i)
            values.push_back(m_storage[size_t(i)]);
    }
    part.clear();
    for (int16_t v : values)
        part.appendCharacter(v);
}

void ClSequence::deletePart(int32_t beginIndex, int32_t endIndex)
{
    checkPartIndices(beginIndex, endIndex);
    if (endIndex < beginIndex)
        return;
    // Deleting 1 to 2 of five values moves elements 3 to 5, the end mark included, to 1 to 3 and
    // leaves a size of 3.
    std::move(m_storage.begin() + endIndex + 1, m_storage.begin() + m_size + 1, m_storage.begin() + beginIndex);
    m_size -= endIndex - beginIndex + 1;
}

// Compares only the values in use; capacity, leftovers behind the end mark and cursors play no
// part.
bool ClSequence::isEqual(const ClSequence &other) const
{
    return m_size == other.m_size && std::equal(m_storage.begin(), m_storage.begin() + m_size, other.m_storage.begin());
}

bool ClSequence::containsThisCharacter(int value) const
{
    // Without this check the cast to 16 bits would wrap, and 65601 would be found as 65.
    if (value < -32768 || value > 32767)
        return false;
    return std::find(m_storage.begin(), m_storage.begin() + m_size, int16_t(value)) != m_storage.begin() + m_size;
}

// ---------------------------------------------------------------------------
// Text

bool ClSequence::isRepresentationDigit(char c, int representation)
{
    switch (representation) {
    case RepHex:
        // Only upper-case letters count, which is enough because parseText converts each line to
        // upper case before reading it.
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    case RepDecimal:
        return c >= '0' && c <= '9';
    case RepBinary:
        return c == '0' || c == '1';
    default:
        return true;
    }
}

// Returns the code of the one separator used throughout the line, kNoSeparator if there is none,
// or kMixedLine if the line needs token-by-token reading. The first foreign character after a
// digit becomes the separator. A different one later, or two in a row, makes the line mixed.
int ClSequence::detectSeparator(const std::string &line, int representation)
{
    int separator = kNoSeparator;
    // Starts as true so that a separator may also open the line.
    bool afterDigit = true;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (isRepresentationDigit(c, representation)) {
            afterDigit = true;
            continue;
        }
        // A letter or figure that is no digit of this representation never separates. It clears
        // afterDigit, so a separator directly behind it makes the line mixed.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            afterDigit = false;
            continue;
        }
        // A special character is a token of its own, never a separator.
        if (isSpecialValue(-int(u)))
            return kMixedLine;
        if (afterDigit && separator == kNoSeparator) {
            if (i + 1 < line.size())
                separator = u;
        } else if (!(afterDigit && int(u) == separator)) {
            return kMixedLine;
        }
        afterDigit = false;
    }
    return separator;
}

// Values beyond the limit are dropped without an error.
void ClSequence::appendLimited(int value, int32_t maxSequenceSize)
{
    if (m_size < maxSequenceSize)
        appendCharacter(value);
}

void ClSequence::readMixedLine(const std::string &line, int representation, int32_t maxSequenceSize)
{
    // The position counts from 1 and is moved on by GetSequenceCharacterFromString. Reading ends
    // at the first token it cannot read, and the values before it are kept.
    int pos = 1;
    // A token that ends the line leaves pos behind it: the line is done.
    while (pos <= int(line.size()) && m_size < maxSequenceSize) {
        int value = 0;
        if (!GetSequenceCharacterFromString(line, pos, value, representation))
            break;
        appendLimited(value, maxSequenceSize);
    }
}

// Appends the values of one line. parseText has already ruled out representations with zero digits
// per value, which would make the division below fail.
void ClSequence::readLine(const std::string &line, int representation, int32_t maxSequenceSize)
{
    const int separator = detectSeparator(line, representation);
    const size_t w = size_t(digitsPerValue(representation));
    if (separator == kMixedLine) {
        readMixedLine(line, representation, maxSequenceSize);
    } else if (separator == kNoSeparator) {
        // Digits without separators must divide evenly into values. With two digits per value,
        // "41424" has five and the whole line is ignored.
        if (line.size() % w != 0)
            return;
        const int32_t sizeBefore = m_size;
        for (size_t p = 0; p < line.size(); p += w) {
            const int v = readCharacterValue(line.substr(p, w), representation);
            if (v == -1) {
                // The line is read again from its beginning, so the values it has added so far are
                // taken back or they would appear twice. The end mark is rewritten as well, since
                // a smaller m_size alone would leave the old values visible to the text
                // conversions. Values from earlier lines stay.
                m_size = sizeBefore;
                m_storage[size_t(m_size)] = SequenceEndMark;
                readMixedLine(line, representation, maxSequenceSize);
                return;
            }
            appendLimited(v, maxSequenceSize);
        }
    } else {
        const char s = char(separator);
        size_t begin = 0;
        for (;;) {
            const size_t end = line.find(s, begin);
            if (end == std::string::npos) {
                if (begin < line.size()) {
                    // The last field has no separator behind it and is read here. As with the
                    // other fields, a value of -1 skips just this field and the rest of the line
                    // still counts.
                    const int v = readCharacterValue(line.substr(begin), representation);
                    if (v != -1)
                        appendLimited(v, maxSequenceSize);
                }
                break;
            }
            const int v = readCharacterValue(line.substr(begin, end - begin), representation);
            if (v != -1)
                appendLimited(v, maxSequenceSize);
            begin = end + 1;
        }
    }
}

// Replaces the contents. The size limit covers the whole text, not each line.
void ClSequence::parseText(int representation, const std::string &sourceText, int32_t maxSequenceSize)
{
    clear();
    if (representation == RepAscii) {
        // In ASCII every byte is a value, line breaks included, so the text is not split into
        // lines.
        for (char c : sourceText)
            appendLimited(static_cast<unsigned char>(c), maxSequenceSize);
        return;
    }
    if (digitsPerValue(representation) == 0)
        return;
    size_t begin = 0;
    while (begin <= sourceText.size()) {
        size_t end = sourceText.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = sourceText.size();
        // The length is tested before blanks are trimmed, so lines with fewer than two characters
        // are skipped. The empty piece between CR and LF drops out here too.
        if (end - begin >= 2) {
            const std::string line = upperText(trimBlanks(sourceText.substr(begin, end - begin)));
            if (!line.empty())
                readLine(line, representation, maxSequenceSize);
        }
        begin = end + 1;
    }
}

// The converters get the storage without its size, so they can tell the length only by the end
// mark. An unknown representation gives an empty text.
std::string ClSequence::getSeqRepresentation(int representation, bool separator) const
{
    switch (representation) {
    case RepAscii:
        return sequenceToAscii(m_storage, separator);
    case RepHex:
        return sequenceToHex(m_storage, separator);
    case RepDecimal:
        return sequenceToDecimal(m_storage, separator);
    case RepBinary:
        return sequenceToBinary(m_storage, separator);
    default:
        return std::string();
    }
}

std::string ClSequence::getSeqPrintText(int representation) const
{
    std::string out;
    for (int32_t i = 0; i < m_size; ++i) {
        // Each value is converted as a sequence of its own, so the bar stands between all values
        // in every representation. A new sequence is filled with end marks, so setting element 0
        // and the size is enough.
        ClSequence one;
        one.m_storage[0] = m_storage[size_t(i)];
        one.m_size = 1;
        if (i > 0)
            out += " | ";
        out += one.getSeqRepresentation(representation, false);
    }
    return out;
}

std::string ClSequence::getClipboardText(int representation) const
{
    // Numbers get separators, while ASCII text is copied without them, as they would become part
    // of the text.
    return getSeqRepresentation(representation, representation != RepAscii);
}

// Special values have no byte and are left out, so the result can be shorter than the sequence.
std::string ClSequence::getRawASCII() const
{
    std::string out;
    for (int32_t i = 0; i < m_size; ++i) {
        const int v = m_storage[size_t(i)];
        if (v >= 0 && v <= 255)
            out += char(v);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Special characters

bool ClSequence::checkSpecialCharacters(const std::string &allowed)
{
    bool removed = false;
    int32_t i = 0;
    while (i < m_size) {
        // The count is the number of elements to remove from this position, so a special character
        // can take its parameters with it. Zero means that the element stays.
        const int n = specialCharRemoveCount(m_storage[size_t(i)], allowed);
        if (n == 0) {
            ++i;
            continue;
        }
        // Each removal moves the following values down, so i stays put and the value that arrives
        // there is examined next. The size test covers a character whose parameters are cut off by
        // the end.
        for (int k = 0; k < n && i < m_size; ++k)
            removeCharacter(i);
        removed = true;
    }
    return removed;
}

// Finds the next run of wildcards from startIndex on. For two wildcards and an optional one,
// length is 3 and minimumLength 2. Without a run it returns false with start at -1 and both counts
// at 0.
bool ClSequence::findNextWildcardPosition(int32_t &start, int32_t &length, int32_t &minimumLength,
                                          int32_t startIndex) const
{
    start = -1;
    length = 0;
    minimumLength = 0;
    if (startIndex < 0)
        raiseInternalError(ErrOutOfRange, "Illegal start index for findNextWildcardPosition", kModule);
    int32_t i = startIndex;
    while (i < m_size && m_storage[size_t(i)] != SpecWildcard && m_storage[size_t(i)] != SpecOptional
           && m_storage[size_t(i)] != SpecNotEqual)
        ++i;
    if (i >= m_size)
        return false;
    start = i;
    while (i < m_size) {
        const int v = m_storage[size_t(i)];
        if (v == SpecWildcard) {
            ++length;
            ++minimumLength;
            ++i;
        } else if (v == SpecOptional) {
            ++length;
            ++i;
        } else if (v == SpecNotEqual) {
            ++minimumLength;
            // The value to compare with belongs to the comparison and is stepped over, otherwise
            // it would end the run.
            i += 2;
        } else {
            break;
        }
    }
    return true;
}

// A not-equal comparison counts as a wildcard here as well, because the search stops at it.
bool ClSequence::containsWildcards() const
{
    int32_t start = 0, length = 0, minimum = 0;
    return findNextWildcardPosition(start, length, minimum, 0);
}

// Returns the index of the first function character from startIndex on, or -1. A start behind the
// end is no error and also gives -1.
int32_t ClSequence::findNextFunctionCharacterPosition(int32_t startIndex) const
{
    if (startIndex < 0)
        raiseInternalError(ErrOutOfRange, "Illegal start index for findnextFunctionCharacterPosition...", kModule);
    for (int32_t i = startIndex; i < m_size; ++i) {
        const int v = m_storage[size_t(i)];
        if (v == SpecFunctionAmp || v == SpecFunctionPct || v == SpecFunctionExcl)
            return i;
    }
    return -1;
}

bool ClSequence::containsFunctionCharacters() const
{
    return findNextFunctionCharacterPosition(0) >= 0;
}

// ---------------------------------------------------------------------------
// Matching

void ClSequence::setNumOfCursors(int32_t number)
{
    // The upper limit matches characterMatching, which reduces the cursor number to 16 bits.
    if (number < 1 || number > 32767)
        raiseInternalError(ErrOutOfRange, "Illegal number of cursors", kModule);
    // Existing cursors are replaced, so matches in progress are lost.
    m_cursors.assign(size_t(number), Cursor());
}

void ClSequence::cursorIndexError()
{
    raiseInternalError(ErrOutOfRange, "Illegal cursor index", kModule);
}

void ClSequence::setCursors(int32_t n, int32_t position)
{
    if (n < 0 || n >= numOfCursors())
        raiseInternalError(ErrOutOfRange, "Illegal cursor index", kModule);
    // A position equal to m_size is valid and stands for a completed match.
    if (position < 0 || position > m_size)
        raiseInternalError(ErrOutOfRange, "Cursor outside of sequence", kModule);
    m_cursors[size_t(n)].position = position;
    // A saved alternative belongs to the old position and would lead the next mismatch to a wrong
    // place.
    m_cursors[size_t(n)].backtrackCount = 0;
}

void ClSequence::resetCursors()
{
    for (Cursor &c : m_cursors)
        c = Cursor();
}

// Tells whether the element at index accepts the value, without moving a cursor. A mask or
// not-equal element without all its parameters behind it accepts only a value equal to its own
// code.
bool ClSequence::accepts(int32_t index, int value) const
{
    const int e = m_storage[size_t(index)];
    if (e == value || isWildcard(e))
        return true;
    if (e == SpecMask && index < m_size - 2) {
        const int mask = m_storage[size_t(index) + 1];
        const int compare = m_storage[size_t(index) + 2];
        // Only bits set in the mask must agree. With mask 0x0F and compare value 0x05, 0x35 is
        // accepted, since 0x30 & 0x0F is 0, and 0x36 is refused. The limit to 16 bits hides the
        // sign bits of negative elements.
        return (((value ^ compare) & mask) & 0xFFFF) == 0;
    }
    if (e == SpecNotEqual && index < m_size - 1)
        return value != m_storage[size_t(index) + 1];
    return false;
}

// A mask takes up three elements with its two parameters, a not-equal comparison two, anything
// else one.
int32_t ClSequence::consumedLength(int32_t index) const
{
    const int e = m_storage[size_t(index)];
    const int32_t n = e == SpecMask ? 3 : e == SpecNotEqual ? 2 : 1;
    // A comparison without its parameters at the very end stays inside the
    // pattern, so the cursor can reach its end.
    return std::min(n, m_size - index);
}

// Returns the index of the first element from the cursor on that is not optional. The cursor
// itself moves only if nothing but optional wildcards remain, as the match is then already
// complete.
int32_t ClSequence::skipOptionalWildcards(Cursor &cursor) const
{
    int32_t j = cursor.position;
    while (j < m_size && m_storage[size_t(j)] == SpecOptional)
        ++j;
    if (j == m_size)
        cursor.position = m_size;
    return j;
}

// Feeds one received character to a cursor and returns true when the sequence is complete. The
// cursor then stays at the end and each further call returns true again, so the caller must reset
// it before looking for the next match.
bool ClSequence::characterMatching(int32_t n, int value)
{
    const int16_t number = int16_t(n);
    if (number < 0 || number >= numOfCursors())
        raiseInternalError(ErrOutOfRange, "Illegal cursor number", kModule);
    Cursor &cursor = m_cursors[size_t(number)];
    // Most characters meet a data value that is not theirs: the cursor
    // goes back to the start and the character is dropped.
    if (cursor.position < m_size && cursor.backtrackCount == 0) {
        const int e = m_storage[size_t(cursor.position)];
        // This shortcut is right only for a data value and without a saved alternative. Special
        // values need accepts, and a saved alternative must be tried before giving up.
        if (e >= 0 && e != value) {
            cursor.position = 0;
            return false;
        }
    }
    // The second round is used only after going back to a saved alternative. That clears the
    // count, so there is never a third.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t j = skipOptionalWildcards(cursor);
        // An optional wildcard is first taken as absent if the element behind it accepts the
        // character. The skipped place is saved in case that choice fails. For A, optional, B, C
        // and input A B B C, the first B is matched to element 2, with position 1 and a count of 2
        // saved.
        if (j != cursor.position && j < m_size && accepts(j, value)) {
            cursor.backtrackPosition = cursor.position;
            cursor.backtrackCount = j - cursor.position + 1;
            cursor.position = j;
        }
        if (cursor.position >= m_size)
            break;
        if (accepts(cursor.position, value)) {
            cursor.position += consumedLength(cursor.position);
            // The alternative reading advances by one element with each character. In the example
            // it stands at position 2 with a count of 1 after the first B. At zero it has caught
            // up and is dropped.
            if (cursor.backtrackCount > 0) {
                --cursor.backtrackCount;
                ++cursor.backtrackPosition;
            }
            skipOptionalWildcards(cursor);
            break;
        }
        // The second B does not fit C, so the cursor goes back to position 2 and tries the same
        // character again. B fits there, and the final C completes the match.
        if (cursor.backtrackCount >= 1) {
            cursor.position = cursor.backtrackPosition;
            cursor.backtrackCount = 0;
            continue;
        }
        cursor.position = 0;
        break;
    }
    // An empty sequence has its cursor at the end from the start, so it is excluded and never
    // matches.
    return cursor.position == m_size && m_size > 0;
}

} // namespace snv
