/*
 * Checks the number and text routines in two ways: against expected results, taken from
 * tab-separated vector files or written as literal cases, and against exact decimal rounding
 * worked out here for random doubles. Table rows pass through ReadVectors and Unescape, and
 * FromBits rebuilds the stored double from its hex bits. For random values ExactDecimal spells out
 * the digits and RoundDecimal cuts them, giving a reference that shares no rounding code with the
 * writers. The decimal separator is state shared by the routines, so a test must hold a TSeparator
 * while it formats or reads floating point text.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/platform/system.h"

namespace Ev {
namespace {

// ---------------------------------------------------------------------------
// Vector files: tab-separated, a header line, escaped texts.

std::string Unescape(const std::string& AText) {
  std::string text;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is copied as it is.
    if (AText[i] != '\\' || i + 1 == AText.size()) {
      text += AText[i];
      continue;
    }
    const char c = AText[++i];
    if (c == 't') text += '\t';
    else if (c == 'n') text += '\n';
    else if (c == 'r') text += '\r';
    else if (c == '\\') text += '\\';
    else if (c == 'x' && i + 2 < AText.size()) {
      // Both hex digits are known to exist here. For \x41 the index stands on the x, "41" becomes
      // the byte 'A', and the extra step of 2 leaves the index on the last digit, so the loop's
      // own increment moves past it.
      text += static_cast<char>(std::stoi(AText.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      // An unknown escape fails the test but does not stop it: the backslash and the letter are
      // dropped and the rest is still read.
      ADD_FAILURE() << "bad escape in " << AText;
    }
  }
  return text;
}

struct TRow {
  int Line;
  std::vector<std::string> Fields;
  // Uses at(), so an index past the last field throws instead of reading outside the vector.
  const std::string& operator[](std::size_t i) const { return Fields.at(i); }
};

// Returns the rows that have exactly AColumns fields; a row of another width is reported and left
// out, so callers may index up to AColumns - 1 unchecked. A file that cannot be opened yields two
// failures and no rows, and the caller's loop then does nothing.
std::vector<TRow> ReadVectors(const std::string& AName, std::size_t AColumns) {
  std::ifstream in(std::string(TARVEX_VECTORS_DIR) + "/" + AName);
  EXPECT_TRUE(in) << "cannot open " << AName;
  std::vector<TRow> rows;
  std::string line;
  std::getline(in, line);  // header
  for (int number = 2; std::getline(in, line); ++number) {
    TRow row{number, {}};
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      // The line is split at real tabs before unescaping, so an escaped tab inside a field does
      // not start a new one. In the last field tab is npos and the count is huge, which substr
      // cuts to the end of the line. A trailing tab gives an empty last field.
      row.Fields.push_back(Unescape(line.substr(start, tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    EXPECT_EQ(row.Fields.size(), AColumns) << AName << ":" << number;
    if (row.Fields.size() == AColumns) rows.push_back(std::move(row));
  }
  EXPECT_FALSE(rows.empty()) << AName;
  return rows;
}

// Takes the 64 bits in hex, so a table can name one exact double, including -0 and NaN, without a
// decimal reading in between: 3FF0000000000000 is 1.0.
double FromBits(const std::string& AHex) {
  return std::bit_cast<double>(static_cast<uint64_t>(std::stoull(AHex, nullptr, 16)));
}

// Sets the separator for one scope, restoring the previous one.
class TSeparator {
public:
  // The old separator is saved in the initializer, before the body replaces it. Nested guards end
  // in reverse order, so each puts back what it found.
  explicit TSeparator(char ASeparator) : FOld(GetDecimalSeparator()) {
    SetDecimalSeparator(ASeparator);
  }
  ~TSeparator() { SetDecimalSeparator(FOld); }
  // A copy would restore the old separator a second time, at the end of its own scope.
  TSeparator(const TSeparator&) = delete;
  TSeparator& operator=(const TSeparator&) = delete;

private:
  char FOld;
};

// Passes only if the call throws TException, or a type derived from it, with exactly this message.
// An exception of another type is not caught here and leaves the test body, where GoogleTest
// reports it as a failure.
template <typename TException, typename TCall>
void ExpectThrow(TCall ACall, const std::string& AMessage) {
  try {
    ACall();
    ADD_FAILURE() << "no exception, expected: " << AMessage;
  } catch (const TException& e) {
    EXPECT_EQ(e.Message(), AMessage);
  }
}

// Puts one text through both entry points: StrToFloat must throw and quote the text unchanged, and
// TryStrToFloat must return false with the marker value 42 still in place.
void ExpectFloatError(const std::string& AText) {
  ExpectThrow<EConvertError>([&] { StrToFloat(AText); },
                             "'" + AText + "' is not a valid floating point value");
  double value = 42;
  EXPECT_FALSE(TryStrToFloat(AText, value)) << AText;
  EXPECT_EQ(value, 42) << "a failed read leaves the target alone";
}

// ---------------------------------------------------------------------------
// The vector tables

TEST(SysUtilsVectors, FloatToStr) {
  // Columns: separator, bits of the value, a note used only in failure messages, expected text.
  for (const TRow& row : ReadVectors("float_to_str.tsv", 4)) {
    TSeparator sep(row[0][0]);
    EXPECT_EQ(FloatToStr(FromBits(row[1])), row[3]) << "line " << row.Line << ": " << row[2];
  }
}

TEST(SysUtilsVectors, FloatToStrF) {
  // Columns: separator, bits of the value, a note for messages, precision, decimals, expected
  // text.
  for (const TRow& row : ReadVectors("float_to_str_f.tsv", 6)) {
    TSeparator sep(row[0][0]);
    EXPECT_EQ(FloatToStrF(FromBits(row[1]), ffFixed, std::stoi(row[3]), std::stoi(row[4])), row[5])
        << "line " << row.Line << ": " << row[2] << " " << row[3] << " " << row[4];
  }
}

TEST(SysUtilsVectors, StrToInt) {
  for (const TRow& row : ReadVectors("str_to_int.tsv", 2)) {
    // The word ERROR in the second column marks a text that must be refused; otherwise the column
    // holds the expected number.
    if (row[1] == "ERROR") {
      ExpectThrow<EConvertError>([&] { StrToInt(row[0]); },
                                 "'" + row[0] + "' is not a valid integer value");
    } else {
      EXPECT_EQ(StrToInt(row[0]), std::stoll(row[1])) << "line " << row.Line << ": " << row[0];
    }
  }
}

TEST(SysUtilsVectors, IntToHex) {
  // The number is read as 64 bits and then narrowed, so a table may write a 32-bit pattern signed
  // or unsigned: -1 and 4294967295 give the same argument.
  for (const TRow& row : ReadVectors("int_to_hex.tsv", 2))
    EXPECT_EQ(IntToHex(static_cast<int32_t>(std::stoll(row[0])), 0), row[1]) << "line " << row.Line;
}

// The double nearest to what a written text shows; the text of the largest
// double shows a little more than it and reads back to it.
double ShownValue(std::string AText, char ASeparator) {
  // AText is a copy, so the separator can be turned into the point here without touching the
  // caller's row.
  for (char& c : AText)
    if (c == ASeparator) c = '.';
  double value = 0;
  const auto res = System::ReadDouble(AText.data(), AText.data() + AText.size(), value);
  EXPECT_EQ(res.ptr, AText.data() + AText.size()) << AText;
  // Written with 15 digits, the largest double becomes 1.79769313486232E308, which is above the
  // range. Such a text counts as the largest double, with the sign taken from its first character.
  if (res.ec == std::errc::result_out_of_range)
    return (AText[0] == '-' ? -1 : 1) * std::numeric_limits<double>::max();
  return value;
}

// Everything the writers produce in the tables reads back to what it shows.
TEST(SysUtilsVectors, WrittenTextsReadBack) {
  for (const TRow& row : ReadVectors("float_to_str.tsv", 4)) {
    TSeparator sep(row[0][0]);
    // StrToFloat takes the separator from the shared setting, while ShownValue gets it as an
    // argument, so the guard above matters only to the first.
    EXPECT_EQ(StrToFloat(row[3]), ShownValue(row[3], row[0][0])) << "line " << row.Line;
  }
  for (const TRow& row : ReadVectors("float_to_str_f.tsv", 6)) {
    TSeparator sep(row[0][0]);
    EXPECT_EQ(StrToFloat(row[5]), ShownValue(row[5], row[0][0])) << "line " << row.Line;
  }
}

// ---------------------------------------------------------------------------
// FloatToStr

TEST(FloatToStr, RoundsHalfAwayOnTheStoredValue) {
  struct Case { double Value; const char* Expected; };
  // Fifteen significant digits are kept, and the choice between plain and scientific form follows
  // the rounded value. So 999999999999999.5 becomes 1E15, while 999999999999999.4 stays below the
  // limit and is written plainly. Negative zero loses its sign.
  const Case cases[] = {
    {73.18225893493765, "73.1822589349376"},      // stored just below the half
    {123456789012345.5, "123456789012346"},       // exact tie at the 15th digit
    {-123456789012345.5, "-123456789012346"},
    {0.49999999999999994, "0.5"},
    {999999999999999.5, "1E15"},                   // the rounding crosses 10^15
    {999999999999999.4, "999999999999999"},
    {std::nextafter(1e-5, 0.0), "0.00001"},        // the rounding crosses 0.00001
    {-std::nextafter(1e-5, 0.0), "-0.00001"},
    {9.99999999999999e-6, "9.99999999999999E-6"},
    {-0.0, "0"},
    {100.0, "100"},
    {1e22, "1E22"},
    {1e-5, "0.00001"},
    {123456789012345.0, "123456789012345"},
    {0.1 + 0.2, "0.3"},
    {1.0 / 3, "0.333333333333333"},
    {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  TSeparator sep('.');
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.Value), c.Expected) << c.Expected;
}

TEST(FloatToStr, WritesTheCurrentSeparator) {
  TSeparator sep('#');
  EXPECT_EQ(FloatToStr(-0.25), "-0#25");
  EXPECT_EQ(FloatToStr(1.5e-7), "1#5E-7");
  EXPECT_EQ(FloatToStrF(1.5, ffFixed, 4, 2), "1#50");
}

// ---------------------------------------------------------------------------
// FloatToStrF

TEST(FloatToStrF, FixedForm) {
  struct Case { double Value; int Precision; int Digits; const char* Expected; };
  // Rounding happens once, at the coarser of two limits, the precision and the decimals; zeros
  // then fill up the decimals. 1234.5678 with precision 6 and 4 decimals becomes 1234.57 and is
  // written 1234.5700. Unlike in FloatToStr, the form depends on the value before rounding: 99.5
  // has two integer digits, which fit precision 2, so it stays plain as 100.
  const Case cases[] = {
    // the precision, not the decimals, limits the digits
    {1.0 / 3, 5, 10, "0.3333300000"},
    {2.0 / 3, 3, 6, "0.667000"},
    {1234.5678, 6, 4, "1234.5700"},
    // 18 significant digits at most, rounded once on the stored value
    {0.1, 18, 20, "0.10000000000000000600"},
    {0.1, 25, 25, "0.1000000000000000060000000"},
    {123456.789, 25, 15, "123456.789000000004000"},
    {1e22, 23, 0, "10000000000000000000000"},
    {1.2345678901234567e21, 22, 1, "1234567890123456770000.0"},
    // stored just below the half: rounds down
    {1.005, 18, 2, "1.00"},
    {2.675, 18, 2, "2.67"},
    {0.045, 18, 2, "0.04"},
    {1.45, 18, 1, "1.4"},
    {0.49999999999999994, 18, 0, "0"},
    {-0.49999999999999994, 18, 0, "0"},
    // a carry into one more integer digit stays plain
    {99.5, 2, 0, "100"},
    {-99.5, 2, 0, "-100"},
    {9.96, 2, 1, "10.0"},
    {999999.5, 6, 0, "1000000"},
    // no minus before a zero
    {-0.001, 3, 2, "0.00"},
    {-0.0, 1, 0, "0"},
    {-1e-300, 5, 3, "0.000"},
    // a precision below 1 counts as 1, negative decimals as none
    {7.25, 0, 1, "7.0"},
    {7.5, -4, 0, "8"},
    {7.75, 5, -1, "8"},
    {-12.5, 5, -3, "-13"},
    {std::numeric_limits<double>::infinity(), 5, 2, "INF"},
  };
  TSeparator sep('.');
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrF(c.Value, ffFixed, c.Precision, c.Digits), c.Expected)
        << c.Value << " " << c.Precision << " " << c.Digits;
}

TEST(FloatToStrF, ScientificWhenTheIntegerPartIsWiderThanThePrecision) {
  struct Case { double Value; int Precision; int Digits; const char* Expected; };
  // In this form the decimals asked for play no part and trailing zeros are dropped: 1e20 with 5
  // and 5 gives 1E20. With precision 30 the 19-digit integer is plain again, but only 18 digits
  // are significant and the last place is filled with 0.
  const Case cases[] = {
    {123456.0, 3, 2, "1.23E5"},
    {12345.678, 4, 2, "1.235E4"},     // half away from zero
    {-99999.0, 4, 0, "-1E5"},         // the carry moves the exponent
    {100.0, 2, 0, "1E2"},
    {1e20, 5, 5, "1E20"},
    {1.5e300, 1, 0, "2E300"},
    {1234567890123456789.0, 18, 0, "1.23456789012345677E18"},
    {1234567890123456789.0, 30, 0, "1234567890123456770"},
    {100.0, 3, 0, "100"},             // as wide as the precision: plain
  };
  TSeparator sep(',');
  for (const Case& c : cases) {
    // The table is written with points; they are swapped for the comma that is in force during
    // this test.
    std::string expected = c.Expected;
    for (char& ch : expected)
      if (ch == '.') ch = ',';
    EXPECT_EQ(FloatToStrF(c.Value, ffFixed, c.Precision, c.Digits), expected) << c.Expected;
  }
}

TEST(FloatToStrF, RefusesOtherFormatsAndHugeTexts) {
  ExpectThrow<EConvertError>([] { FloatToStrF(1, ffGeneral, 5, 2); },
                             "Unsupported floating point format");
  // Two billion decimals are far beyond the default limit of 268435456 bytes that TextLengthLimit
  // checks, and the error is the same.
  ExpectThrow<EOutOfMemory>([] { FloatToStrF(1, ffFixed, 5, 2000000000); }, "Out of memory");
}

// ---------------------------------------------------------------------------
// Exact reference: every digit of the stored value, rounded by hand.

struct TDecimal {
  // No point is stored. After RoundDecimal there are no trailing zeros, and an empty string means
  // zero.
  std::string Digits;  // significant digits
  // The value is d.ddd times 10^Exp: digits "15" with Exp 1 are 15, with Exp -1 they are 0.15.
  int Exp;             // exponent of the first digit
};

// Needs a finite value without a sign, since the digits are picked by position. A double has at
// most 767 significant digits, so 780 after the point show it exactly, and the longest text, 787
// characters, fits the buffer.
TDecimal ExactDecimal(double AAbs) {
  std::array<char, 800> buf;
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), AAbs,
                           std::chars_format::scientific, 780);
  const std::string text(buf.data(), res.ptr);
  const std::size_t e = text.find('e');
  // Joins the digit before the point with those between the point and the e: "1.50e+01" gives
  // "150" and exponent 1.
  TDecimal d{text.substr(0, 1) + text.substr(2, e - 2), std::stoi(text.substr(e + 1))};
  return d;
}

// Rounds at the digit of unit 10^ALast, half away from zero.
TDecimal RoundDecimal(TDecimal D, int ALast) {
  // Number of leading digits that survive: 1234.5 has Exp 3, so rounding at ALast 0 keeps 4. It
  // must not exceed the digits present, because resize would then add NUL characters; the callers
  // keep at most 18 of 781.
  const int kept = D.Exp - ALast + 1;
  // The first digit lies at least two places below the unit, so the value is less than a tenth of
  // it and rounds to zero.
  if (kept < 0) return {"", ALast};
  // As the digits are exact, the first dropped one decides alone: 5 or more means at least half a
  // unit.
  const bool up = kept < static_cast<int>(D.Digits.size()) && D.Digits[kept] >= '5';
  D.Digits.resize(kept);
  if (up) {
    int i = kept - 1;
    while (i >= 0 && D.Digits[i] == '9') D.Digits[i--] = '0';
    if (i < 0) {
      D.Digits.insert(D.Digits.begin(), '1');
      // The carry ran off the front. 99.5 at unit 1 turns "99" into "100" and raises Exp from 1 to
      // 2. With nothing kept, as for 0.6 at unit 1, the result is a single 1 standing at ALast
      // itself.
      D.Exp = kept == 0 ? ALast : D.Exp + 1;
    } else {
      ++D.Digits[i];
    }
  }
  while (!D.Digits.empty() && D.Digits.back() == '0') D.Digits.pop_back();
  return D;
}

double RandomDouble(std::mt19937_64& AGen) {
  std::uniform_int_distribution<int> kind(0, 3);
  switch (kind(AGen)) {
    case 0: {  // any finite bit pattern
      double x;
      // Random bits can also form an infinity or a NaN, which have no digits to compare, so those
      // are drawn again.
      do x = std::bit_cast<double>(AGen()); while (!std::isfinite(x));
      return x;
    }
    case 1:  // a few decimal digits, as users write them
      // The remainder is made signed before the million is taken off; an unsigned difference would
      // wrap around. The result is a whole number from -1000000 to 1000000 divided by 1 to 10^8.
      return static_cast<double>(static_cast<int64_t>(AGen() % 2000001) - 1000000) /
             std::pow(10.0, static_cast<double>(AGen() % 9));
    case 2:  // halves and quarters at every scale
      // Dividing by up to 2^7 gives an exact binary fraction, which is then scaled by 10^-10 to
      // 10^9.
      return std::ldexp(static_cast<double>(AGen() % 100000), -static_cast<int>(AGen() % 8)) *
             std::pow(10.0, static_cast<double>(AGen() % 20) - 10);
    default:
      return std::uniform_real_distribution<double>(-1e6, 1e6)(AGen);
  }
}

TEST(FloatToStr, MatchesTheExactRoundingAndReadsBack) {
  TSeparator sep('.');
  // The fixed seed repeats the same values on each run with one standard library; the
  // distributions may give others elsewhere.
  std::mt19937_64 gen(20240611);
  for (int n = 0; n < 20000; ++n) {
    const double x = RandomDouble(gen);
    // Zero has no significant digit: RoundDecimal would strip them all and leave a reference
    // without a number.
    if (x == 0) continue;
    const TDecimal exact = ExactDecimal(std::fabs(x));
    // The last kept unit is 14 places below the first digit, which makes 15 digits.
    const TDecimal r = RoundDecimal(exact, exact.Exp - 14);
    // The digits are written as a whole number, so the exponent is moved by their count: "15" with
    // Exp 1 gives 15e0, and "3" with Exp -1 gives 3e-1.
    const std::string reference = (x < 0 ? "-" : "") + r.Digits + "e" + std::to_string(r.Exp - static_cast<int>(r.Digits.size()) + 1);
    double expected = 0;
    System::ReadDouble(reference.data(), reference.data() + reference.size(), expected);
    const std::string text = FloatToStr(x);
    ASSERT_EQ(StrToFloat(text), expected) << text << " for " << reference;
    // Writing, reading and writing again must settle on the same text.
    ASSERT_EQ(FloatToStr(StrToFloat(text)), text);
  }
}

TEST(FloatToStrF, MatchesTheExactRoundingAndReadsBack) {
  TSeparator sep('.');
  std::mt19937_64 gen(7);
  for (int n = 0; n < 20000; ++n) {
    const double x = RandomDouble(gen);
    // Precision runs from 1 to 20, so the cap at 18 significant digits is exercised as well.
    const int precision = static_cast<int>(gen() % 20) + 1;
    const int digits = static_cast<int>(gen() % 20);
    const std::string text = FloatToStrF(x, ffFixed, precision, digits);
    if (x == 0) continue;
    const TDecimal exact = ExactDecimal(std::fabs(x));
    // The integer part has Exp + 1 digits, so this is the case where it is wider than the
    // precision: 100 with precision 2. Here only the form and the reading back are checked, not
    // the digits.
    if (exact.Exp >= precision) {
      ASSERT_NE(text.find('E'), std::string::npos) << text;
      ASSERT_EQ(StrToFloat(text), ShownValue(text, '.')) << text;
      continue;
    }
    const int produced = precision < 18 ? precision : 18;
    // The coarser unit wins. For 1234.5678 with precision 6 and 4 decimals the candidates are -2
    // and -4, so rounding is at hundredths.
    const TDecimal r = RoundDecimal(exact, std::max(exact.Exp - produced + 1, -digits));
    // the reference text: the rounded digits placed at their positions
    std::string expected = r.Digits.empty() || x > 0 ? "" : "-";
    // At least one integer digit is written, so a value below 1 gets its leading 0.
    const int whole = !r.Digits.empty() && r.Exp >= 0 ? r.Exp + 1 : 1;
    for (int pos = whole - 1; pos >= -digits; --pos) {
      // Index of the digit that stands at 10^pos. For 1234.57, Exp is 3: position -2 gives index
      // 5, the 7, and position -3 gives index 6, past the digits, hence a 0. A negative index is a
      // place before the first digit, also a 0.
      const int i = r.Exp - pos;
      expected += i >= 0 && i < static_cast<int>(r.Digits.size()) ? r.Digits[i] : '0';
      if (pos == 0 && digits > 0) expected += '.';
    }
    ASSERT_EQ(text, expected) << x << " " << precision << " " << digits;
    ASSERT_EQ(StrToFloat(text), ShownValue(text, '.')) << text;
  }
}

// ---------------------------------------------------------------------------
// StrToFloat

TEST(StrToFloat, ReadsDecimalTexts) {
  struct Case { char Sep; const char* Text; double Expected; };
  const Case cases[] = {
    {'.', "1.5", 1.5},      {'.', ".5", 0.5},       {'.', "1.", 1.0},
    {'.', "-.5", -0.5},     {'.', "+2", 2.0},       {'.', "  7.25  ", 7.25},
    {'.', "1E3", 1000.0},   {'.', "1e-3", 0.001},   {'.', "-1.5E+2", -150.0},
    {'.', "0012.50", 12.5}, {'.', "-0", -0.0},      {',', "1,5", 1.5},
    {',', ",25E1", 2.5},    {',', "3,", 3.0},
    {'.', "0.30000000000000004", 0.30000000000000004},
    {'.', "1.7976931348623157E308", 1.7976931348623157e308},
    {'.', "4.94065645841247E-324", std::numeric_limits<double>::denorm_min()},
    {'.', "1E-400", 0.0},   // too small for a double: the nearest is zero
    {'.', "0.000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000000000001", 0.0},
    {'.', "0E99999999999", 0.0},
    // the text of the largest double shows slightly more than it
    {'.', "1.79769313486232E308", std::numeric_limits<double>::max()},
    {'.', "1.7976931348623159E308", std::numeric_limits<double>::max()},
    {'.', "1.7976931348623159E308", std::numeric_limits<double>::max()},
    {'.', "-0.0179769313486232E310", -std::numeric_limits<double>::max()},
  };
  for (const Case& c : cases) {
    TSeparator sep(c.Sep);
    const double value = StrToFloat(c.Text);
    EXPECT_EQ(value, c.Expected) << c.Text;
    // Equality holds between 0.0 and -0.0, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(value), std::signbit(c.Expected)) << c.Text;
  }
  TSeparator sep('.');
  EXPECT_TRUE(std::signbit(StrToFloat("-1e-400")));
}

TEST(StrToFloat, RejectsWhatIsNoDecimalNumber) {
  TSeparator sep('.');
  // Overflow is tolerated only up to the 15-digit text of the largest double: 1.79769313486232E308
  // is read, but 1.797693134862321E308 is refused. Outer blanks are accepted around a number, tabs
  // are not.
  for (const char* text :
       {"", " ", ".", "+", "-", "E5", ".E5", "1.2.3", "1,5", "1e", "1e+", "1e+-1", "1 2", "- 1",
        "--1", "+-1", "\t1", "1\t", "1_0", "0x10", "0x1p3", "inf", "-INF", "nan", "infinity",
        "1e400", "-1e400", "1.797693134862321E308", "2E308", "$10", "1f", "1d", "١"}) {
    ExpectFloatError(text);
  }
  // The explicit length keeps the NUL in the text; without it the string would be a valid "1".
  ExpectFloatError(std::string("1\0", 2));
  TSeparator comma(',');
  ExpectFloatError("1.5");
  ExpectFloatError("1,5,");
}

// The short path of the plain decimals gives the full conversion's double,
// bit for bit, and hands over what it cannot read exactly.
TEST(ReadPlainDecimal, ShortTextsReadAsTheFullConversionDoes) {
  struct Case { char Sep; const char* Text; TPlainDecimal Found; };
  // The limit of 15 counts written digits, leading zeros included: 0.00000000000001 has 15 and is
  // read, one more zero makes it pdLong. A plain text needs digits on both sides of a point and
  // has no exponent or blanks.
  const Case cases[] = {
    {'.', "0", pdRead},  {'.', "-0", pdRead},   {'.', "+7", pdRead},  {'.', "0.1", pdRead},
    {'.', "-0.5", pdRead}, {',', "2,75", pdRead}, {'.', "000000000000001", pdRead},
    {'.', "999999999999999", pdRead},  {'.', "0.00000000000001", pdRead},
    {'.', "9.99999999999999", pdRead}, {'.', "123456789.012345", pdRead},
    {'.', "1234567890123456", pdLong}, {'.', "0.000000000000001", pdLong},
    {'.', "-12345678901234567890123", pdLong},
    {'.', "", pdNotPlain},   {'.', "-", pdNotPlain},   {'.', "+", pdNotPlain},  {'.', ".5", pdNotPlain},
    {'.', "1.", pdNotPlain}, {'.', "1e5", pdNotPlain}, {'.', "1.2.3", pdNotPlain},
    {'.', " 1", pdNotPlain}, {'.', "1 ", pdNotPlain},  {'.', "1,5", pdNotPlain}, {',', "1.5", pdNotPlain},
    {'.', "--1", pdNotPlain}, {'.', "0x1", pdNotPlain},
  };
  for (const Case& c : cases) {
    double value = 42;
    EXPECT_EQ(ReadPlainDecimal(c.Text, c.Sep, value), c.Found) << c.Text;
    if (c.Found != pdRead) continue;
    TSeparator sep(c.Sep);
    // Comparing bits also tells -0 from 0. The guard above serves StrToFloat alone, as
    // ReadPlainDecimal is handed its separator.
    EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(StrToFloat(c.Text))) << c.Text;
  }
  // every length and point position up to 15 digits
  std::mt19937_64 random(15);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 15);
    std::string text = random() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    // Number of digits after the point, at most digits - 1, so one is left before it: "123" with 2
    // becomes 1.23. With 0 no point is inserted, because a trailing one would not be plain.
    const auto point = static_cast<std::size_t>(random() % static_cast<uint64_t>(digits));
    if (point > 0) text.insert(text.size() - point, ".");
    double value = 0, expected = 0;
    ASSERT_EQ(ReadPlainDecimal(text, '.', value), pdRead) << text;
    System::ReadDouble(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(expected)) << text;
  }
}

// ---------------------------------------------------------------------------
// StrToInt and IntToHex

TEST(StrToInt, EdgesOfTheIntegerForms) {
  struct Case { const char* Text; int32_t Expected; };
  // Hex digits give a 32-bit pattern and the minus is applied afterwards: $FFFFFFFF is -1, so
  // -$FFFFFFFF is 1, and -$80000000 wraps to itself. Leading zeros do not count towards the width.
  const Case good[] = {
    {"-$80000000", INT32_MIN}, {"-$FFFFFFFF", 1}, {"$00000000FFFFFFFF", -1},
    {"-2147483648", INT32_MIN}, {"0000000000002147483647", INT32_MAX}, {"+$7fffffff", INT32_MAX},
  };
  for (const Case& c : good) EXPECT_EQ(StrToInt(c.Text), c.Expected) << c.Text;
  // The last literal is split so that the escape ends after A0 and does not take the 1 as a
  // further hex digit.
  for (const std::string text :
       {"2147483648", "-2147483649", "99999999999999999999", "$100000000", "$1FFFFFFFF",
        "\t12", "0x10", "%101", "&17", "$$1", "1$", "12\n", "\xA0" "1"}) {
    ExpectThrow<EConvertError>([&] { StrToInt(text); }, "'" + text + "' is not a valid integer value");
    int32_t value = 5;
    EXPECT_FALSE(TryStrToInt(text, value));
  }
  const std::string withNul("12\0", 3);
  ExpectThrow<EConvertError>([&] { StrToInt(withNul); }, "'" + withNul + "' is not a valid integer value");
}

TEST(IntToHex, PadsToTheDigitsAsked) {
  // The digit count is a minimum: -1 still shows all eight digits when 2 are asked for, and a
  // negative count adds no padding.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(10, -3), "A");
  EXPECT_EQ(IntToHex(0, 10), "0000000000");
}

// ---------------------------------------------------------------------------
// Texts

TEST(Texts, TrimRemovesEveryByteUpToBlank) {
  // The 01 byte in the middle must stay, as only the ends are trimmed. The final 80 byte must stay
  // too, though it is negative where char is signed and would then compare as less than a blank.
  const std::string inner = "a \x01 b\x80";
  std::string around;
  for (int c = 0; c <= 32; ++c) around += static_cast<char>(c);
  EXPECT_EQ(Trim(around + inner + around), inner);
  EXPECT_EQ(TrimLeft(around + inner + around), inner + around);
  EXPECT_EQ(TrimRight(around + inner + around), around + inner);
  EXPECT_EQ(Trim(around), "");
  EXPECT_EQ(TrimLeft(""), "");
  EXPECT_EQ(TrimRight("\x21"), "\x21");
}

TEST(Texts, CaseMapsOnlyAsciiLetters) {
  std::string all;
  // Each byte stands at the index equal to its value, so position c of a result shows what byte c
  // was mapped to.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string upper = UpperCase(all);
  const std::string lower = LowerCase(all);
  for (int c = 0; c < 256; ++c) {
    const bool small = c >= 'a' && c <= 'z';
    const bool capital = c >= 'A' && c <= 'Z';
    // The cast to unsigned char keeps bytes above 127 from comparing as negative numbers.
    EXPECT_EQ(static_cast<unsigned char>(upper[c]), small ? c - 32 : c) << c;
    EXPECT_EQ(static_cast<unsigned char>(lower[c]), capital ? c + 32 : c) << c;
  }
}

TEST(Texts, FormatReplacesPlaceholdersInOrder) {
  EXPECT_EQ(Format("Invalid argument number for function %s.", {"TRIM"}),
            "Invalid argument number for function TRIM.");
  EXPECT_EQ(Format("%s-%s", {"a", "%s"}), "a-%s");  // arguments are not expanded
  EXPECT_EQ(Format("100%% of %s", {"x", "unused"}), "100% of x");
  EXPECT_EQ(Format("", {}), "");
  EXPECT_EQ(Format(std::string("a\0%s", 4), {"b"}), std::string("a\0b", 3));
  // Refused in turn: more placeholders than arguments, an unknown letter, a lone percent sign at
  // the end, and a capital S.
  for (const std::string format : {"%s and %s", "%d", "50%", "%S"}) {
    ExpectThrow<EConvertError>([&] { Format(format, {"x"}); },
                               "Format '" + format + "' invalid or incompatible with argument");
  }
}

TEST(Texts, TextLengthLimit) {
  EXPECT_EQ(GetMaxTextLength(), std::size_t{268435456});
  CheckTextLength(268435456);
  ExpectThrow<EOutOfMemory>([] { CheckTextLength(268435457); }, "Out of memory");
  // The limit is shared by the whole process and is inclusive, so 10 passes and 11 throws. The
  // last line puts the default back for the tests that follow.
  SetMaxTextLength(10);
  CheckTextLength(10);
  ExpectThrow<EOutOfMemory>([] { CheckTextLength(11); }, "Out of memory");
  SetMaxTextLength(268435456);
}

// ---------------------------------------------------------------------------
// The C locale never reaches the number routines.

TEST(Locale, UsableSeparatorsStandApartFromNumbers) {
  for (char c : {'.', ',', ';', '\'', '_', 'x'}) EXPECT_TRUE(IsUsableDecimalSeparator(c)) << c;
  // Such a character would make a number ambiguous: with E as the separator, 1E5 could be read as
  // 1.5 or as 100000.
  for (char c : {'0', '9', '+', '-', 'e', 'E', ' ', '\t', '\0', '\x7F', '\xB7'})
    EXPECT_FALSE(IsUsableDecimalSeparator(c)) << static_cast<int>(c);
}

TEST(Locale, CLocaleDoesNotChangeTheRoutines) {
  // The name is copied into a string because the next setlocale call may overwrite the buffer it
  // came from.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  // German writes a decimal comma, so a routine that followed the C locale would give 1,5 below. A
  // failed setlocale changes nothing, so the skip has nothing to restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  TSeparator sep('.');
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_EQ(FloatToStr(-1.5e-7), "-1.5E-7");
  EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 8, 2), "1234.57");
  EXPECT_EQ(StrToFloat("1.25"), 1.25);
  ExpectFloatError("1,25");
  EXPECT_EQ(StrToInt(" -12"), -12);
  // The literals are split because b and c are hex digits and would otherwise join the escape.
  EXPECT_EQ(UpperCase("\xE4" "bc"), "\xE4" "BC");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
  std::setlocale(LC_ALL, old.c_str());
}

}  // namespace
}  // namespace Ev
