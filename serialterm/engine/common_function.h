#pragma once
// Helpers shared by every part of the automation library: internal errors,
// the precise wait, small text parsers, path helpers, the sequence text
// forms and the clipboard, shell and mail helpers.
//
// Text is 8-bit Latin-1 throughout the library: one byte per character, the
// byte being the character code 0..255.
#include <cstdint>
#include <string>
#include <vector>

namespace snv {

// Representations of sequence text.
enum Representation : int { RepAscii = 0, RepHex = 1, RepDecimal = 2, RepBinary = 3 };

// Stored values of the special characters of a sequence.
enum SpecialValue : int16_t {
    SpecWildcard = -63, // ?
    SpecOptional = -35, // #
    SpecMask = -94, // ^ mask, value
    SpecNotEqual = -126, // ~ value
    SpecFunctionAmp = -38, // & parameter
    SpecFunctionPct = -37, // %
    SpecFunctionExcl = -33, // ! parameter
    SequenceEndMark = -1,
};

namespace Common_Function {

// Identification of the library in internal-error reports.
extern const char *const kLibraryName;
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 1;
constexpr int kVersionRevision = 3;

// Internal error numbers.
enum : int { ErrConversion = 1000, ErrIllegalValue = 1002, ErrOutOfRange = 1003 };

// Shows the internal-error report through the host and raises the internal
// error (SnvError 0x800403E8, source "Sernova.<module>").
[[noreturn]] void raiseInternalError(int number, const std::string &message, const std::string &module);
// The report text: library, version, error number and module.
std::string internalErrorReportText(int number, const std::string &module);

// Blocks for ms milliseconds (fractions allowed), sleeping while more than
// 20 ms remain and spinning only at the end.
void preciseWait(double ms);

bool isWhiteSpace(int value);
bool isSpecialValue(int value);
bool parseRepresentation(int &representation, const std::string &text);
int16_t parseIndex(const std::string &text);
std::string getColonField(const std::string &text, int n, bool keepCase);

std::string fileNameOfPath(const std::string &path);
std::string folderOfPath(const std::string &path);
std::string removeExtension(const std::string &path);
std::string extensionOfPath(const std::string &path);

void clearClipboard();
void setClipboardText(const std::string &text, int format = 1);
void shellOpen(const std::string &target);
void sendMail(const std::string &address, const std::string &subject, const std::string &body);
std::string urlEncode(const std::string &text);
std::string osVersionText();

// Sequence text forms.
int charCode(const std::string &text);
int digitsPerValue(int representation);
bool GetSequenceCharacterFromString(const std::string &text, int &pos, int &value, int representation);
int readCharacterValue(const std::string &text, int representation);
std::string sequenceToAscii(const std::vector<int16_t> &values, bool separator);
std::string sequenceToHex(const std::vector<int16_t> &values, bool separator);
std::string sequenceToDecimal(const std::vector<int16_t> &values, bool separator);
std::string sequenceToBinary(const std::vector<int16_t> &values, bool separator);
std::string binaryText(int value);
std::string controlCharName(int code, bool withBrackets);
std::string controlCharDescription(int code);
std::string sendSpecialCharacters();
std::string receiveSpecialCharacters();
int specialCharRemoveCount(int value, const std::string &allowed);

// The whole text as a number (blanks and tabs around allowed, decimal
// fractions and exponents too), rounded half to even as the settings
// store's integer conversion does; false when the text is not a number.
bool wholeNumber(const std::string &text, double &value);

// Dates in the process locale's short date format (the date format of its
// LC_TIME category): every date the engine writes, and the dates it reads
// back from its own logs. The locale is the process's, as the host set it.
std::string shortDateText(int year, int month, int day);
// The whole text (blanks around allowed) as a date of that format; false,
// with the fields unchanged, when it is none.
bool parseShortDate(const std::string &text, int &year, int &month, int &day);

// Blanks trimmed at both ends (blanks only, as the text parsers expect).
std::string trimBlanks(const std::string &text);
// Upper case of Latin-1 text.
std::string upperText(const std::string &text);

} // namespace Common_Function
} // namespace snv
