// STR, ROUND and TRUNCATE against the vector table. The number reaches the
// function through a variable, so it arrives with its exact bits.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// One line of the table, kept as text. The fields stand in column order, and "-" in Arg2 or Arg3
// means that the call has no such argument.
struct TRow {
  int Line = 0;
  std::string Func, Sep, XBits, X, Arg2, Arg3, Result, ResultBits, Note;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing test.
void PrintTo(const TRow& ARow, std::ostream* AStream) { *AStream << ARow.Func << " " << ARow.X; }

// Reads plain hex digits without a 0x prefix. An empty text leaves the result at 0.
uint64_t Bits(const std::string& AHex) {
  uint64_t bits = 0;
  std::from_chars(AHex.data(), AHex.data() + AHex.size(), bits, 16);
  return bits;
}

int32_t Int(const std::string& AText) {
  int32_t value = 0;
  std::from_chars(AText.data(), AText.data() + AText.size(), value);
  return value;
}

std::vector<TRow> ReadRows() {
  std::ifstream file(TARVEX_VECTORS_DIR "/str_round_truncate.tsv");
  std::vector<TRow> rows;
  std::string line;
  std::getline(file, line);  // header
  for (int number = 2; std::getline(file, line); ++number) {
    std::istringstream fields(line);
    TRow row;
    row.Line = number;
    // A row with too few tabs leaves the remaining fields empty, since each row starts from a
    // fresh TRow.
    for (std::string* field : {&row.Func, &row.Sep, &row.XBits, &row.X, &row.Arg2, &row.Arg3,
                               &row.Result, &row.ResultBits, &row.Note})
      std::getline(fields, *field, '\t');
    rows.push_back(row);
  }
  return rows;
}

// Sets the separator of a row and puts the previous one back.
class TSeparatorScope {
public:
  // The initializer reads the old separator before the body sets the new one, so the order matters
  // for the restore.
  explicit TSeparatorScope(char ASeparator) : FSaved(GetDecimalSeparator()) { SetDecimalSeparator(ASeparator); }
  ~TSeparatorScope() { SetDecimalSeparator(FSaved); }

private:
  char FSaved;
};

// A cut without decimals is marked only when it removed digits, that is when
// the formatted number is longer than the length.
std::string MarkedResult(const TRow& ARow, double AValue) {
  if (ARow.Note != "marking-open" || ARow.Arg2 == "-") return ARow.Result;
  const int32_t length = Int(ARow.Arg2);
  const int precision = ARow.Arg3 == "-" ? 4 : length;
  // With "-" in Arg3, 123 is formatted as "123". A length of 2 gives 3 > 2, so the result becomes
  // as many stars as it has characters; a length of 3 leaves it as it is.
  const bool cut = FloatToStrF(AValue, ffFixed, precision, 0).size() > static_cast<std::size_t>(length);
  return cut ? std::string(ARow.Result.size(), '*') : ARow.Result;
}

class StrRoundTruncate : public testing::TestWithParam<TRow> {};

TEST_P(StrRoundTruncate, MatchesVector) {
  const TRow& row = GetParam();
  ASSERT_EQ(row.Sep.size(), 1u);
  const TSeparatorScope separator(row.Sep[0]);
  const double x = std::bit_cast<double>(Bits(row.XBits));
  TZEvaluator evaluator;
  // The handler reads row and x by reference, so both must outlive Evaluate.
  evaluator.SetOnGetParam([&](const std::string& AName, Variant& AValue) {
    if (AName == "x") AValue = VarFromReal(x);
    if (AName == "a") AValue = VarFromInt(Int(row.Arg2));
    if (AName == "b") AValue = VarFromInt(Int(row.Arg3));
  });
  std::string expr = row.Func + "(@x";
  if (row.Arg2 != "-") expr += ", @a";
  if (row.Arg3 != "-") expr += ", @b";
  evaluator.SetText(expr + ")");
  evaluator.Evaluate();
  const Variant& value = evaluator.GetResult().GetValue();
  if (row.Func == "STR") {
    ASSERT_EQ(VarType(value), varString);
    EXPECT_EQ(value.StrValue(), MarkedResult(row, x)) << row.X;
  } else {
    ASSERT_EQ(VarType(value), varDouble);
    // Comparing bits tells -0 from 0 and lets a NaN match itself, which == on doubles would not
    // do.
    EXPECT_EQ(std::bit_cast<uint64_t>(value.DoubleValue()), Bits(row.ResultBits))
        << row.X << " gave " << FloatToStr(value.DoubleValue()) << ", expected " << row.Result;
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, StrRoundTruncate, testing::ValuesIn(ReadRows()),
                         [](const testing::TestParamInfo<TRow>& AInfo) {
                           // Test names must be unique and hold only letters, digits and
                           // underscores, so the line number sets apart rows with the same
                           // function.
                           return "line" + std::to_string(AInfo.param.Line) + "_" + AInfo.param.Func;
                         });

// With a comma, ROUND and TRUNCATE write and read back their texts with it.
TEST(StrRoundTruncate, SeparatorComma) {
  const TSeparatorScope separator(',');
  TZEvaluator evaluator;
  evaluator.SetOnGetParam([](const std::string&, Variant& AValue) { AValue = VarFromReal(1.5); });
  evaluator.SetText("STR(@x, 4, 1)");
  evaluator.Evaluate();
  EXPECT_EQ(evaluator.GetResult().AsString(), "1,5");
  // ROUND gives 2 and TRUNCATE gives 1, so the sum of 3 needs both to be right.
  evaluator.SetText("ROUND(@x, 0) + TRUNCATE(@x, 0)");
  evaluator.Evaluate();
  EXPECT_EQ(evaluator.GetResult().AsFloat(), 3.0);
}

}  // namespace
}  // namespace Ev
