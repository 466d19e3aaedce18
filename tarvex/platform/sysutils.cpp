#include "tarvex/platform/sysutils.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>

#include "tarvex/platform/exceptions.h"

namespace Ev {

// ---------------------------------------------------------------------------
// Process-wide settings

namespace {

constexpr int NoSeparator = -1;
std::atomic<int> GDecimalSeparator{NoSeparator};
std::atomic<std::size_t> GMaxTextLength{std::size_t{256} * 1024 * 1024};

// The user's locale decides once; a separator that could not be told apart
// from the number itself (a digit, a sign, a blank, a byte above ASCII)
// counts as none.
char LocaleDecimalSeparator() {
  char sep = '.';
  try {
    sep = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
  } catch (const std::exception&) {
    return '.';
  }
  const auto c = static_cast<unsigned char>(sep);
  if (c <= 32 || c >= 127 || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
      c == 'e' || c == 'E')
    return '.';
  return sep;
}

}  // namespace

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
  if (ALength > GetMaxTextLength()) throw EOutOfMemory("Out of memory");
}

// ---------------------------------------------------------------------------
// Decimal digits of a double
//
// A double is first written with ApproxDigits significant digits, correctly
// rounded (std::to_chars is exact). Rounding that text again at a coarser
// digit, half away from zero, gives the rounding of the exact value unless
// the dropped digits read exactly 5000...0; only then is the exact
// expansion (at most 767 significant digits) written and looked at.

namespace {

constexpr int ApproxDigits = 28;  // 18 digits kept at most, 10 guard digits
constexpr int ExactDigits = 770;  // more than any double's exact expansion

// Significant digits of |x| (no leading zero) and the decimal exponent of
// the first one; the last digit is rounded unless Exact.
template <int N>
struct TDigitText {
  std::array<char, N + 16> Digits;
  int Count = 0;
  int Exp = 0;
  bool Exact = false;
};

template <int N>
void WriteDigits(double AAbs, TDigitText<N>& R) {
  std::array<char, N + 16> buf;
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), AAbs, std::chars_format::scientific, N - 1);
  // "d.ddddde[+-]xx"
  const char* p = buf.data();
  const char* end = res.ptr;
  R.Count = 0;
  R.Digits[R.Count++] = *p++;
  if (p < end && *p == '.') ++p;
  while (p < end && *p != 'e') R.Digits[R.Count++] = *p++;
  ++p;  // 'e'
  const bool negExp = *p == '-';
  ++p;
  int exp = 0;
  std::from_chars(p, end, exp);
  R.Exp = negExp ? -exp : exp;
  R.Exact = N == ExactDigits;
}

// |x| rounded half away from zero: Digits (trailing zeros dropped, empty
// for zero) hold the value Digits * 10^(Exp - Count + 1).
struct TRounded {
  std::array<char, 24> Digits;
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
  const int take = kept < A.Count ? kept : A.Count;
  for (int i = 0; i < take; ++i) R.Digits[R.Count++] = A.Digits[i];
  R.Exp = A.Exp;
  if (up) {
    int i = R.Count - 1;
    while (i >= 0 && R.Digits[i] == '9') --i;
    if (i < 0) {  // 99..9 + 1 or nothing kept: one digit more
      R.Digits[0] = '1';
      R.Count = 1;
      R.Exp = kept == 0 ? ALast : A.Exp + 1;
      return true;
    }
    ++R.Digits[i];
    R.Count = i + 1;
  }
  while (R.Count > 0 && R.Digits[R.Count - 1] == '0') --R.Count;
  return true;
}

// Decimal exponent of |x| (floor of log10) from the rounded digits; a text
// of 1 and zeros may be a rounding up from just below a power of ten.
int ExactExponent(double AAbs, const TDigitText<ApproxDigits>& A) {
  static constexpr double Pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (A.Digits[0] != '1') return A.Exp;
  for (int i = 1; i < A.Count; ++i)
    if (A.Digits[i] != '0') return A.Exp;
  if (A.Exp >= 0 && A.Exp <= 22 && AAbs == Pow10[A.Exp]) return A.Exp;
  TDigitText<ExactDigits> exact;
  WriteDigits(AAbs, exact);
  return exact.Exp;
}

// Rounding of |x| at 10^ALast, half away from zero on the exact value.
void RoundValue(double AAbs, const TDigitText<ApproxDigits>& A, int ALast, TRounded& R) {
  if (RoundAt(A, ALast, R)) return;
  TDigitText<ExactDigits> exact;
  WriteDigits(AAbs, exact);
  RoundAt(exact, ALast, R);
}

// Rounding of |x| to ACount significant digits.
void RoundSignificant(double AAbs, int ACount, TRounded& R) {
  TDigitText<ApproxDigits> approx;
  WriteDigits(AAbs, approx);
  // A rounding up from below a power of ten moves the exponent, not the digits.
  RoundValue(AAbs, approx, approx.Exp - ACount + 1, R);
}

void AppendExponent(std::string& AText, int AExp) {
  AText += 'E';
  if (AExp < 0) AText += '-';
  std::array<char, 8> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), AExp < 0 ? -AExp : AExp);
  AText.append(buf.data(), res.ptr);
}

// Mantissa with the digits there are, "E", exponent: "1.5E-7", "1E20".
void AppendScientific(std::string& AText, const TRounded& R, char ASep) {
  AText += R.Digits[0];
  if (R.Count > 1) {
    AText += ASep;
    AText.append(R.Digits.data() + 1, R.Count - 1);
  }
  AppendExponent(AText, R.Exp);
}

std::string NonFinite(double AValue) {
  if (std::isnan(AValue)) return "NAN";
  return AValue < 0 ? "-INF" : "INF";
}

// Shortest text that reads back; it is the 15-digit rounding whenever it
// has no more than 15 digits and the double is normal.
bool ShortestDigits(double AAbs, TRounded& R) {
  if (AAbs < 2.2250738585072014e-308) return false;  // subnormal: too few bits
  std::array<char, 32> buf;
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), AAbs, std::chars_format::scientific);
  const char* p = buf.data();
  R.Count = 0;
  R.Digits[R.Count++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') {
      if (R.Count == 15) return false;
      R.Digits[R.Count++] = *p++;
    }
  }
  ++p;
  const bool negExp = *p == '-';
  int exp = 0;
  std::from_chars(p + 1, res.ptr, exp);
  R.Exp = negExp ? -exp : exp;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Double to text

std::string FloatToStr(double AValue) {
  if (!std::isfinite(AValue)) return NonFinite(AValue);
  if (AValue == 0) return "0";
  const double abs = std::fabs(AValue);
  TRounded r;
  if (!ShortestDigits(abs, r)) RoundSignificant(abs, 15, r);
  const char sep = GetDecimalSeparator();
  std::string text;
  text.reserve(24);
  if (AValue < 0) text += '-';
  if (r.Exp < -5 || r.Exp > 14) {
    AppendScientific(text, r, sep);
  } else if (r.Exp < 0) {
    text += '0';
    text += sep;
    text.append(static_cast<std::size_t>(-r.Exp - 1), '0');
    text.append(r.Digits.data(), r.Count);
  } else {
    const int whole = r.Exp + 1;
    if (r.Count <= whole) {
      text.append(r.Digits.data(), r.Count);
      text.append(static_cast<std::size_t>(whole - r.Count), '0');
    } else {
      text.append(r.Digits.data(), whole);
      text += sep;
      text.append(r.Digits.data() + whole, r.Count - whole);
    }
  }
  return text;
}

// Fixed form: rounded once at the coarser of the P-th significant digit and
// the D-th decimal, never past 18 significant digits; exactly D decimals.
// A value with more integer digits than P is written in scientific form
// with P significant digits, trailing zeros dropped ("1.23E5"). A precision
// below 1 counts as 1 and negative decimals as none.
std::string FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits) {
  if (AFormat != ffFixed) throw EConvertError("Unsupported floating point format");
  if (!std::isfinite(AValue)) return NonFinite(AValue);
  const int precision = APrecision < 1 ? 1 : APrecision;
  const int digits = ADigits < 0 ? 0 : ADigits;
  const int produced = precision < 18 ? precision : 18;
  const char sep = GetDecimalSeparator();
  const double abs = std::fabs(AValue);

  TRounded r;
  int exp = 0;  // exponent of the leading digit before rounding
  if (abs != 0) {
    TDigitText<ApproxDigits> approx;
    WriteDigits(abs, approx);
    exp = ExactExponent(abs, approx);
    if (exp >= precision) {
      RoundValue(abs, approx, exp - produced + 1, r);
      std::string text = AValue < 0 ? "-" : "";
      AppendScientific(text, r, sep);
      return text;
    }
    const int bySignificant = exp - produced + 1;
    RoundValue(abs, approx, bySignificant > -digits ? bySignificant : -digits, r);
  }

  const int whole = r.Count > 0 && r.Exp >= 0 ? r.Exp + 1 : 1;
  CheckTextLength(static_cast<std::size_t>(whole) + static_cast<std::size_t>(digits) + 2);
  std::string text;
  text.reserve(static_cast<std::size_t>(whole) + static_cast<std::size_t>(digits) + 2);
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

  // std::from_chars reads the C form: '.' as separator, no leading '+'.
  std::string_view body = AText.substr(start, n - start);
  std::string copy;
  if (sep != '.' && seenSep) {
    copy.assign(body);
    const std::size_t at = copy.find(sep);
    copy[at] = '.';
    body = copy;
  }
  double value = 0;
  const auto res = std::from_chars(body.data(), body.data() + body.size(), value,
                                   std::chars_format::general);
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
    throw EConvertError("'" + AText + "' is not a valid " + AKind + " value");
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

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string Trim(const std::string& AText) {
  std::size_t first = 0;
  std::size_t last = AText.size();
  while (first < last && IsBlank(AText[first])) ++first;
  while (last > first && IsBlank(AText[last - 1])) --last;
  return AText.substr(first, last - first);
}

std::string TrimLeft(const std::string& AText) {
  std::size_t first = 0;
  while (first < AText.size() && IsBlank(AText[first])) ++first;
  return AText.substr(first);
}

std::string TrimRight(const std::string& AText) {
  std::size_t last = AText.size();
  while (last > 0 && IsBlank(AText[last - 1])) --last;
  return AText.substr(0, last);
}

std::string UpperCase(const std::string& AText) {
  std::string text = AText;
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string LowerCase(const std::string& AText) {
  std::string text = AText;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
      throw EConvertError("Format '" + AFormat + "' invalid or incompatible with argument");
    }
    ++i;
  }
  return text;
}

}  // namespace Ev
