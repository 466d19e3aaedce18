// String and number routines of the platform. Numbers are never read or
// written through the C locale: the separator is our own setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Ev {

enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Process-wide decimal separator; defaults to the decimal point of the
// user's locale, "." where it has none.
char GetDecimalSeparator();
void SetDecimalSeparator(char ASeparator);
// False for a byte that could not be told apart from the number itself (a
// digit, a sign, "E", a blank or control byte, a byte above ASCII); such a
// locale separator counts as none.
bool IsUsableDecimalSeparator(char ASeparator);

// General form: 15 significant digits, half away from zero on the exact value.
// Infinities and NaN, which the evaluator never makes, give "INF", "-INF", "NAN".
std::string FloatToStr(double AValue);
// Only ffFixed is supported; other formats raise EConvertError. A value with
// more integer digits than APrecision is written like the general form with
// APrecision significant digits ("1.23E5"). APrecision below 1 counts as 1,
// negative ADigits as 0; a text longer than GetMaxTextLength raises EOutOfMemory.
std::string FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits);
// Decimal text with the current separator, optional sign and exponent, blanks
// (byte 32) around it ignored; a value too small for a double reads as zero,
// one beyond the largest double (above its text "1.79769313486232E308") fails:
// EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const std::string& AText);
// Like StrToFloat, but reports failure instead of raising.
bool TryStrToFloat(std::string_view AText, double& AValue);

// The powers of ten a double holds exactly.
inline constexpr double ExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

enum TPlainDecimal : uint8_t { pdNotPlain, pdRead, pdLong };
// A plain decimal: an optional sign, digits, and optionally ASeparator and
// digits, nothing else. Of up to 15 digits in all (pdRead) its value is the
// digits' integer over a power of ten, both exact in a double, so the one
// rounding of the division gives the correctly rounded value, the one a
// full conversion gives; a longer one (pdLong) is left to that conversion.
// Inline: the records mode reads every field with it.
inline TPlainDecimal ReadPlainDecimal(std::string_view AText, char ASeparator, double& AValue) {
  const char* p = AText.data();
  const char* const end = p + AText.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const char* const digits = p;
  uint64_t mantissa = 0;  // wraps past 19 digits, when it is not used
  while (p != end && *p >= '0' && *p <= '9') mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
  if (p == digits) return pdNotPlain;
  std::size_t decimals = 0;
  std::size_t count = static_cast<std::size_t>(p - digits);
  if (p != end) {
    if (*p != ASeparator) return pdNotPlain;
    const char* const from = ++p;
    while (p != end && *p >= '0' && *p <= '9') mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
    if (p == from || p != end) return pdNotPlain;
    decimals = static_cast<std::size_t>(p - from);
    count += decimals;
  }
  if (count > 15) return pdLong;
  const double value = static_cast<double>(mantissa) / ExactPow10[decimals];
  AValue = negative ? -value : value;
  return pdRead;
}
// Decimal or "$" hexadecimal 32-bit integer; EConvertError
// "'<text>' is not a valid integer value" otherwise.
int32_t StrToInt(const std::string& AText);
bool TryStrToInt(std::string_view AText, int32_t& AValue);
std::string IntToHex(int32_t AValue, int ADigits);

// Bytes of code 32 or less count as blanks.
std::string Trim(const std::string& AText);
std::string TrimLeft(const std::string& AText);
std::string TrimRight(const std::string& AText);
// The one case map: an ASCII letter of the case AUpper changes (lower for
// AUpper, upper otherwise) in the other case, every other byte as it is,
// whatever the locale. The letters to change lie in one range of 26 bytes:
// one compare a byte.
constexpr char ToCase(char AChar, bool AUpper) {
  const char first = AUpper ? 'a' : 'A';
  return static_cast<unsigned char>(AChar - first) < 26 ? static_cast<char>(AChar ^ 0x20) : AChar;
}
// ASCII letters only, whatever the locale.
std::string UpperCase(const std::string& AText);
std::string LowerCase(const std::string& AText);
// The parts the two above build on, for callers that change a text in place.
// Inline: the column engine trims every row of a block with it.
inline std::string_view TrimmedView(std::string_view AText, bool ALeft, bool ARight) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0;
  std::size_t last = AText.size();
  if (ALeft)
    while (first < last && blank(AText[first])) ++first;
  if (ARight)
    while (last > first && blank(AText[last - 1])) --last;
  return AText.substr(first, last - first);
}
// Where the first letter that the mapping changes stands, or npos.
std::size_t FirstToCase(std::string_view AText, bool AUpper);
void ToCaseFrom(std::string& AText, std::size_t AFrom, bool AUpper);

// Replaces each "%s" from left to right by the next argument; "%%" gives "%".
// Any other "%", or a "%s" without an argument left, raises EConvertError
// "Format '<format>' invalid or incompatible with argument".
std::string Format(const std::string& AFormat, std::initializer_list<std::string> AArgs);

// A text on one line: control bytes as \t \n \r \xNN (upper-case hex), a
// backslash as \\, every other byte as it is.
std::string EscapeControls(std::string_view AText);
// Appends what EscapeControls writes for one byte; its length.
std::size_t AppendEscaped(std::string& AOut, unsigned char AByte);

// Longest text that the evaluator builds before it raises EOutOfMemory.
std::size_t GetMaxTextLength();
void SetMaxTextLength(std::size_t ALength);
// Raises EOutOfMemory "Out of memory" when ALength exceeds the limit.
void CheckTextLength(std::size_t ALength);

}  // namespace Ev
