#include "tarvex/platform/sysutils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <locale>

#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/system.h"

namespace Ev {

// ---------------------------------------------------------------------------
// Process-wide settings

namespace {

constexpr int NoSeparator = -1;
std::atomic<int> GDecimalSeparator{NoSeparator};
std::atomic<std::size_t> GMaxTextLength{std::size_t{256} * 1024 * 1024};

// The user's locale decides once.
char LocaleDecimalSeparator() {
  char sep = '.';
  try {
    sep = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
  } catch (const std::exception&) {
    return '.';
  }
  return IsUsableDecimalSeparator(sep) ? sep : '.';
}

}  // namespace

bool IsUsableDecimalSeparator(char ASeparator) {
  const auto c = static_cast<unsigned char>(ASeparator);
  return c > 32 && c < 127 && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != 'e' && c != 'E';
}

char GetDecimalSeparator() {
  int sep = GDecimalSeparator.load(std::memory_order_relaxed);
  if (sep == NoSeparator) {
    int fresh = static_cast<unsigned char>(LocaleDecimalSeparator());
    // A concurrent SetDecimalSeparator wins over the locale default.
    if (!GDecimalSeparator.compare_exchange_strong(sep, fresh)) return static_cast<char>(sep);
    sep = fresh;
  }
  return static_cast<char>(sep);
}

void SetDecimalSeparator(char ASeparator) {
  GDecimalSeparator.store(static_cast<unsigned char>(ASeparator));
}

std::size_t GetMaxTextLength() { return GMaxTextLength.load(std::memory_order_relaxed); }

void SetMaxTextLength(std::size_t ALength) { GMaxTextLength.store(ALength); }

void CheckTextLength(std::size_t ALength) {
  if (ALength > GetMaxTextLength()) Raise<EOutOfMemory>(pmOutOfMemory);
}

// ---------------------------------------------------------------------------
// Decimal digits of a double
//
// Three texts of |x| serve a rounding half away from zero on its exact
// value, each written only when the one before cannot decide:
// - the shortest text that reads back: the double lies within half an ulp
//   of it, so it decides when the dropped digits are farther than that
//   from a half;
// - 28 correctly rounded significant digits: they decide unless the
//   dropped digits read exactly 5000...0;
// - the exact expansion, at most 767 significant digits.

namespace {

constexpr int ShortestDigits = 17;
constexpr int ApproxDigits = 28;  // 19 digits kept at most, 9 guard digits
constexpr int ExactDigits = 770;

// Significant digits of |x| (no leading zero) and the decimal exponent of
// the first one; the last digit is rounded unless Exact.
template <int N>
struct TDigitText {
  std::array<char, N + 8> Digits;
  int Count = 0;
  int Exp = 0;
  bool Exact = false;
};

// The shortest text for ShortestDigits, else N correctly rounded digits.
template <int N>
void WriteDigits(double AAbs, TDigitText<N>& R) {
  std::array<char, N + 16> buf;
  const auto res =
      N == ShortestDigits
          ? std::to_chars(buf.data(), buf.data() + buf.size(), AAbs, std::chars_format::scientific)
          : std::to_chars(buf.data(), buf.data() + buf.size(), AAbs, std::chars_format::scientific,
                          N - 1);
  // "d.ddde+xx" or "de-xx"
  const char* p = buf.data();
  R.Count = 0;
  R.Digits[R.Count++] = *p++;
  if (*p == '.') ++p;
  while (*p != 'e') R.Digits[R.Count++] = *p++;
  int exp = 0;
  for (const char* q = p + 2; q < res.ptr; ++q) exp = exp * 10 + (*q - '0');
  R.Exp = p[1] == '-' ? -exp : exp;
  R.Exact = N == ExactDigits;
}

// |x| rounded: Digits (trailing zeros dropped, none for zero) stand for
// Digits * 10^(Exp - Count + 1).
struct TRounded {
  std::array<char, 32> Digits;
  int Count = 0;
  int Exp = 0;
};

// Rounds the digit text at the position whose unit is 10^ALast. Returns
// false when the text is rounded and its dropped digits are a tie.
template <int N>
bool RoundAt(const TDigitText<N>& A, int ALast, TRounded& R) {
  const int kept = A.Exp - ALast + 1;  // digits at positions >= ALast
  R.Count = 0;
  if (kept < 0) return true;  // below a tenth of the unit
  bool up = false;
  if (kept < A.Count) {
    const char first = A.Digits[kept];
    if (first > '5') {
      up = true;
    } else if (first == '5') {
      bool rest = false;
      for (int i = kept + 1; i < A.Count && !rest; ++i) rest = A.Digits[i] != '0';
      if (!rest && !A.Exact) return false;
      up = true;  // above the half, or an exact half
    }
  }
  int count = kept < A.Count ? kept : A.Count;
  std::copy(A.Digits.data(), A.Digits.data() + count, R.Digits.data());
  R.Exp = A.Exp;
  if (up) {
    int i = count - 1;
    while (i >= 0 && R.Digits[i] == '9') --i;
    if (i < 0) {  // 99..9 + 1 or nothing kept: one digit more
      R.Digits[0] = '1';
      R.Count = 1;
      R.Exp = kept == 0 ? ALast : A.Exp + 1;
      return true;
    }
    ++R.Digits[i];
    count = i + 1;
  }
  while (count > 0 && R.Digits[count - 1] == '0') --count;
  R.Count = count;
  return true;
}

// Whether the shortest text S of |x| rounds at 10^ALast as |x| does. With
// s its digits as an integer and m the 53-bit significand of x, half an ulp
// of x is at most s / (2m - 1) units of S's last digit.
bool ShortestDecides(const TDigitText<ShortestDigits>& S, double AAbs, int ALast) {
  const int kept = S.Exp - ALast + 1;
  if (kept < 0) return true;
  uint64_t s = 0;
  for (int i = 0; i < S.Count; ++i) s = s * 10 + static_cast<uint64_t>(S.Digits[i] - '0');
  const uint64_t bits = std::bit_cast<uint64_t>(AAbs);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const uint64_t m = bits >> 52 != 0 ? fraction | uint64_t{1} << 52 : fraction;
  const double twoMLess1 = 2.0 * static_cast<double>(m) - 1;
  const double margin = 1 + 1e-12;  // covers the rounding of these products
  const int g = kept - S.Count;     // units of S's last digit per unit of the rounding
  if (g >= 0) {
    // nothing dropped: half an ulp must stay below half the unit
    return g < static_cast<int>(std::size(ExactPow10)) &&
           2.0 * static_cast<double>(s) * ExactPow10[g] * margin < twoMLess1;
  }
  uint64_t unit = 1;
  for (int i = 0; i < -g; ++i) unit *= 10;
  const uint64_t tail = s % unit;
  const uint64_t half = unit / 2;
  const auto distance = static_cast<double>(tail > half ? tail - half : half - tail);
  return twoMLess1 * distance > static_cast<double>(s) * margin;
}

// |x| with its digit texts, written as far as a rounding needs them.
class TDecimalValue {
public:
  explicit TDecimalValue(double AAbs) : FAbs(AAbs) { WriteDigits(AAbs, FShortest); }

  // A shortest text of 1 may stand for a double just below that power of ten.
  bool ShortestIsPowerOfTen() const { return FShortest.Count == 1 && FShortest.Digits[0] == '1'; }
  int ShortestExponent() const { return FShortest.Exp; }

  // Decimal exponent of the leading digit of |x|.
  int Exponent() {
    const int exp = FShortest.Exp;
    if (!ShortestIsPowerOfTen()) return exp;
    if (exp >= 0 && exp < static_cast<int>(std::size(ExactPow10))) return FAbs < ExactPow10[exp] ? exp - 1 : exp;
    const TDigitText<ApproxDigits>& A = Approx();
    bool powerOfTen = A.Digits[0] == '1';
    for (int i = 1; i < A.Count && powerOfTen; ++i) powerOfTen = A.Digits[i] == '0';
    if (!powerOfTen) return A.Exp;  // no carry into a new digit
    TDigitText<ExactDigits> exact;
    WriteDigits(FAbs, exact);
    return exact.Exp;
  }

  bool RoundShortest(int ALast, TRounded& R) const {
    return ShortestDecides(FShortest, FAbs, ALast) && RoundAt(FShortest, ALast, R);
  }

  // |x| rounded at 10^ALast, half away from zero on the exact value.
  void Round(int ALast, TRounded& R) {
    if (RoundShortest(ALast, R) || RoundAt(Approx(), ALast, R)) return;
    TDigitText<ExactDigits> exact;
    WriteDigits(FAbs, exact);
    RoundAt(exact, ALast, R);
  }

private:
  const TDigitText<ApproxDigits>& Approx() {
    if (FApprox.Count == 0) WriteDigits(FAbs, FApprox);
    return FApprox;
  }

  double FAbs;
  TDigitText<ShortestDigits> FShortest;
  TDigitText<ApproxDigits> FApprox;
};

// Mantissa with the digits there are, "E", exponent: "1.5E-7", "1E20";
// at most 26 bytes.
char* PutScientific(char* AOut, const TRounded& R, char ASep) {
  const char* digit = R.Digits.data();
  *AOut++ = *digit;
  if (R.Count > 1) {
    *AOut++ = ASep;
    AOut = std::copy(digit + 1, digit + R.Count, AOut);
  }
  *AOut++ = 'E';
  if (R.Exp < 0) *AOut++ = '-';
  return std::to_chars(AOut, AOut + 8, R.Exp < 0 ? -R.Exp : R.Exp).ptr;
}

std::string NonFinite(double AValue) {
  if (std::isnan(AValue)) return "NAN";
  return AValue < 0 ? "-INF" : "INF";
}

}  // namespace

// ---------------------------------------------------------------------------
// Double to text

std::string FloatToStr(double AValue) {
  if (!std::isfinite(AValue)) return NonFinite(AValue);
  if (AValue == 0) return "0";
  // whole numbers of up to 15 digits are written as they are
  if (std::fabs(AValue) < 1e15 && AValue == std::trunc(AValue)) {
    std::array<char, 24> buf;
    return std::string(buf.data(),
                       std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<int64_t>(AValue)).ptr);
  }
  TDecimalValue value(std::fabs(AValue));
  TRounded r;
  // Where the shortest text is a power of ten, the leading digit may sit one
  // lower; the shortest text decides at the finer position for both.
  const int fine = value.ShortestExponent() - 14 - (value.ShortestIsPowerOfTen() ? 1 : 0);
  if (!value.RoundShortest(fine, r)) value.Round(value.Exponent() - 14, r);
  // at most "-", 15 digits, the separator and "E-324", or "-0.0000" and 15 digits
  std::array<char, 32> buf;
  char* p = buf.data();
  const char sep = GetDecimalSeparator();
  if (AValue < 0) *p++ = '-';
  const char* digit = r.Digits.data();
  if (r.Exp < -5 || r.Exp > 14) {
    p = PutScientific(p, r, sep);
  } else if (r.Exp < 0) {
    *p++ = '0';
    *p++ = sep;
    p = std::fill_n(p, -r.Exp - 1, '0');
    p = std::copy(digit, digit + r.Count, p);
  } else {
    const int whole = r.Exp + 1;
    if (r.Count <= whole) {
      p = std::copy(digit, digit + r.Count, p);
      p = std::fill_n(p, whole - r.Count, '0');
    } else {
      p = std::copy(digit, digit + whole, p);
      *p++ = sep;
      p = std::copy(digit + whole, digit + r.Count, p);
    }
  }
  return std::string(buf.data(), p);
}

// Fixed form: rounded once at the coarser of the P-th significant digit and
// the D-th decimal, never past 18 significant digits; exactly D decimals.
// A value with more integer digits than P is written in scientific form
// with P significant digits, trailing zeros dropped ("1.23E5"). A precision
// below 1 counts as 1 and negative decimals as none.
std::string FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits) {
  if (AFormat != ffFixed) Raise<EConvertError>(pmFloatFormat);
  if (!std::isfinite(AValue)) return NonFinite(AValue);
  const int precision = APrecision < 1 ? 1 : APrecision;
  const int digits = ADigits < 0 ? 0 : ADigits;
  const int produced = precision < 18 ? precision : 18;
  const char sep = GetDecimalSeparator();

  TRounded r;
  if (AValue != 0) {
    TDecimalValue value(std::fabs(AValue));
    const int exp = value.Exponent();  // before rounding
    const int bySignificant = exp - produced + 1;
    if (exp >= precision) {
      value.Round(bySignificant, r);
      std::array<char, 32> buf;
      char* p = buf.data();
      if (AValue < 0) *p++ = '-';
      return std::string(buf.data(), PutScientific(p, r, sep));
    }
    value.Round(bySignificant > -digits ? bySignificant : -digits, r);
  }

  const int whole = r.Count > 0 && r.Exp >= 0 ? r.Exp + 1 : 1;
  const std::size_t length = static_cast<std::size_t>(whole) + static_cast<std::size_t>(digits) + 2;
  CheckTextLength(length);
  std::string text;
  text.reserve(length);
  if (AValue < 0 && r.Count > 0) text += '-';
  // The digit at position pos (unit 10^pos), zero past the produced ones.
  auto digitAt = [&r](int pos) {
    const int i = r.Exp - pos;
    return r.Count > 0 && i >= 0 && i < r.Count ? r.Digits[i] : '0';
  };
  for (int pos = whole - 1; pos >= 0; --pos) text += digitAt(pos);
  if (digits > 0) {
    text += sep;
    for (int pos = -1; pos >= -digits; --pos) text += digitAt(pos);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Text to numbers

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Whether a mantissa whose leading digit stands for 10^308 is at most
// 1.79769313486232, the text FloatToStr writes for the largest double,
// so that this text reads back.
bool NotAboveLargestText(std::string_view AMantissa) {
  std::string digits;
  for (const char c : AMantissa) {
    if (c == 'e' || c == 'E') break;
    if (IsDigitChar(c) && (c != '0' || !digits.empty())) digits += c;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits <= "179769313486232";  // the same exponent: compare as fractions
}

}  // namespace

// [blanks] [sign] digits [sep digits] [E [sign] digits] [blanks], with at
// least one mantissa digit on either side of the separator. Only byte 32
// counts as a blank. A value past the double range fails; one too small
// for it reads as zero.
bool TryStrToFloat(std::string_view AText, double& AValue) {
  std::size_t i = 0;
  std::size_t n = AText.size();
  while (i < n && AText[i] == ' ') ++i;
  while (n > i && AText[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (AText[i] == '+' || AText[i] == '-')) negative = AText[i++] == '-';
  const std::size_t start = i;
  const char sep = GetDecimalSeparator();
  std::size_t mantissaDigits = 0;
  long long wholeDigits = 0;    // digits before the separator from the first non-zero one
  long long fractionZeros = 0;  // zeros after the separator before the first non-zero digit
  bool seenNonZero = false;
  bool seenSep = false;
  for (; i < n; ++i) {
    const char c = AText[i];
    if (IsDigitChar(c)) {
      ++mantissaDigits;
      seenNonZero = seenNonZero || c != '0';
      if (!seenSep && seenNonZero) ++wholeDigits;
      if (seenSep && !seenNonZero) ++fractionZeros;
    } else if (c == sep && !seenSep) {
      seenSep = true;
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return false;
  long long exponent = 0;
  if (i < n && (AText[i] == 'E' || AText[i] == 'e')) {
    ++i;
    bool negExp = false;
    if (i < n && (AText[i] == '+' || AText[i] == '-')) negExp = AText[i++] == '-';
    const std::size_t expStart = i;
    for (; i < n && IsDigitChar(AText[i]); ++i)
      if (exponent < 100000000) exponent = exponent * 10 + (AText[i] - '0');
    if (i == expStart) return false;
    if (negExp) exponent = -exponent;
  }
  if (i != n) return false;

  // ReadDouble reads the C form: '.' as separator, no leading '+'.
  std::string_view body = AText.substr(start, n - start);
  std::string copy;
  if (sep != '.' && seenSep) {
    copy.assign(body);
    const std::size_t at = copy.find(sep);
    copy[at] = '.';
    body = copy;
  }
  double value = 0;
  const auto res = System::ReadDouble(body.data(), body.data() + body.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // out of range one way or the other: decide by the leading digit's exponent
    const long long lead = wholeDigits > 0 ? wholeDigits - 1 : -fractionZeros - 1;
    if (lead + exponent < 0) {
      value = 0;
    } else if (lead + exponent == 308 && NotAboveLargestText(body)) {
      value = std::numeric_limits<double>::max();
    } else {
      return false;
    }
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return false;
  }
  AValue = negative ? -value : value;
  return true;
}

namespace {

template <typename T>
T ReadOrRaise(bool (*ATry)(std::string_view, T&), const std::string& AText, const char* AKind) {
  T value{};
  if (!ATry(AText, value))
    Raise<EConvertError>(pmNotAValue, {AText, AKind});
  return value;
}

}  // namespace

double StrToFloat(const std::string& AText) {
  return ReadOrRaise(TryStrToFloat, AText, "floating point");
}

// [blanks] [sign] (decimal digits | "$" hex digits), nothing after.
bool TryStrToInt(std::string_view AText, int32_t& AValue) {
  std::size_t i = 0;
  const std::size_t n = AText.size();
  while (i < n && AText[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (AText[i] == '+' || AText[i] == '-')) negative = AText[i++] == '-';
  if (i < n && AText[i] == '$') {
    ++i;
    if (i == n) return false;
    uint32_t pattern = 0;
    int significant = 0;
    for (; i < n; ++i) {
      const char c = AText[i];
      unsigned digit;
      if (IsDigitChar(c)) digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else return false;
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return false;
      pattern = pattern << 4 | digit;
    }
    // the sign applies to the 32-bit pattern, wrapping around
    AValue = static_cast<int32_t>(negative ? 0u - pattern : pattern);
    return true;
  }
  if (i == n) return false;
  const uint64_t limit = negative ? uint64_t{2147483648u} : uint64_t{2147483647u};
  uint64_t value = 0;
  for (; i < n; ++i) {
    if (!IsDigitChar(AText[i])) return false;
    value = value * 10 + static_cast<uint64_t>(AText[i] - '0');
    if (value > limit) return false;
  }
  AValue = negative ? static_cast<int32_t>(0 - value) : static_cast<int32_t>(value);
  return true;
}

int32_t StrToInt(const std::string& AText) { return ReadOrRaise(TryStrToInt, AText, "integer"); }

std::string IntToHex(int32_t AValue, int ADigits) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::array<char, 8> buf;
  auto u = static_cast<uint32_t>(AValue);
  int count = 0;
  do {
    buf[static_cast<std::size_t>(7 - count++)] = Hex[u & 0xF];
    u >>= 4;
  } while (u != 0);
  std::string text;
  if (ADigits > count) text.assign(static_cast<std::size_t>(ADigits - count), '0');
  text.append(buf.data() + 8 - count, static_cast<std::size_t>(count));
  return text;
}

// ---------------------------------------------------------------------------
// Texts

namespace {

}  // namespace

std::string Trim(const std::string& AText) { return std::string(TrimmedView(AText, true, true)); }
std::string TrimLeft(const std::string& AText) { return std::string(TrimmedView(AText, true, false)); }
std::string TrimRight(const std::string& AText) { return std::string(TrimmedView(AText, false, true)); }

std::size_t FirstToCase(std::string_view AText, bool AUpper) {
  for (std::size_t i = 0; i < AText.size(); ++i)
    if (ToCase(AText[i], AUpper) != AText[i]) return i;
  return std::string_view::npos;
}

void ToCaseFrom(std::string& AText, std::size_t AFrom, bool AUpper) {
  for (std::size_t i = AFrom; i < AText.size(); ++i) AText[i] = ToCase(AText[i], AUpper);
}

std::string UpperCase(const std::string& AText) {
  std::string text = AText;
  ToCaseFrom(text, 0, true);
  return text;
}

std::string LowerCase(const std::string& AText) {
  std::string text = AText;
  ToCaseFrom(text, 0, false);
  return text;
}

// "%s" takes the next argument, "%%" gives "%"; any other "%", or a "%s"
// without an argument left, is a format error. Unused arguments are ignored.
std::string Format(const std::string& AFormat, std::initializer_list<std::string> AArgs) {
  std::string text;
  text.reserve(AFormat.size());
  auto arg = AArgs.begin();
  for (std::size_t i = 0; i < AFormat.size(); ++i) {
    const char c = AFormat[i];
    if (c != '%') {
      text += c;
      continue;
    }
    const char next = i + 1 < AFormat.size() ? AFormat[i + 1] : '\0';
    if (next == '%') {
      text += '%';
    } else if (next == 's' && arg != AArgs.end()) {
      text += *arg++;
    } else {
      Raise<EConvertError>(pmFormatInvalid, {AFormat});
    }
    ++i;
  }
  return text;
}

std::size_t AppendEscaped(std::string& AOut, unsigned char AByte) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  switch (AByte) {
    case '\t': AOut += "\\t"; return 2;
    case '\n': AOut += "\\n"; return 2;
    case '\r': AOut += "\\r"; return 2;
    case '\\': AOut += "\\\\"; return 2;
    default:
      if (AByte < 32 || AByte == 127) {
        AOut += "\\x";
        AOut += Hex[AByte >> 4];
        AOut += Hex[AByte & 15];
        return 4;
      }
      AOut += static_cast<char>(AByte);
      return 1;
  }
}

std::string EscapeControls(std::string_view AText) {
  std::string out;
  out.reserve(AText.size());
  for (const char c : AText) AppendEscaped(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace Ev
