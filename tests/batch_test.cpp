// EvaluateColumns against per-row Evaluate, over every expression the tests
// and the fuzz corpora hold, on random columns of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tarvex/columns/block.h"
#include "tarvex/eval/flatcode.h"
#include "tarvex/syntax/exprnode.h"
#include "tarvex/tarvex.h"
#include "batch_check.h"

namespace Ev {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& APath) {
  // Binary mode keeps line ends and control bytes as stored. A file that can't be opened reads as
  // an empty string.
  std::ifstream in(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The string literals of a C++ source, escapes read; comments and
// character literals skipped.
std::vector<std::string> Literals(const std::string& ASource) {
  std::vector<std::string> found;
  const std::size_t n = ASource.size();
  // Each branch leaves i on the last character it used, and the loop's own ++i steps past it.
  // Adjacent literals are not joined, and include names in quotes are found too; texts that don't
  // parse are dropped by the tests.
  for (std::size_t i = 0; i < n; ++i) {
    const char c = ASource[i];
    if (c == '/' && i + 1 < n && ASource[i + 1] == '/') {
      i = ASource.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < n && ASource[i + 1] == '*') {
      i = ASource.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (c == '\'') {
      // Skipping these keeps a quoted '"' from opening a string. The inner ++i passes an escaped
      // character, so '\'' ends at the right quote.
      for (++i; i < n && ASource[i] != '\''; ++i)
        if (ASource[i] == '\\') ++i;
    } else if (c == 'R' && i + 1 < n && ASource[i + 1] == '"') {
      // The delimiter stands between the quote and the parenthesis. For R"x(ab)x" with i at 0,
      // open is 3 and close is )x", found at 6; the text is the 2 characters from 4, and i ends on
      // 8, the last quote.
      const std::size_t open = ASource.find('(', i);
      const std::string close = ")" + ASource.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = ASource.find(close, open);
      // Tested only now, which is enough: with open at npos, substr stops at the end of the source
      // and the find from npos gives npos.
      if (open == std::string::npos || end == std::string::npos) break;
      found.push_back(ASource.substr(open + 1, end - open - 1));
      i = end + close.size() - 1;
    } else if (c == '"') {
      std::string text;
      for (++i; i < n && ASource[i] != '"'; ++i) {
        if (ASource[i] != '\\' || i + 1 >= n) {
          text += ASource[i];
          continue;
        }
        // Taking the character after the backslash here keeps \" from ending the literal.
        const char e = ASource[++i];
        switch (e) {
          case 'n': text += '\n'; break;
          case 't': text += '\t'; break;
          case 'r': text += '\r'; break;
          case '0': text += '\0'; break;
          case 'x': {
            int value = 0, digits = 0;
            // At most two digits are read, so the value stays within a byte: \x41 gives 4 * 16 + 1
            // = 65, the letter A.
            while (i + 1 < n && digits < 2 && std::isxdigit(static_cast<unsigned char>(ASource[i + 1]))) {
              value = value * 16 + std::stoi(std::string(1, ASource[++i]), nullptr, 16);
              ++digits;
            }
            text += static_cast<char>(value);
            break;
          }
          // A quote, a backslash or another character without a case of its own stands for itself.
          default: text += e; break;
        }
      }
      found.push_back(text);
    }
  }
  return found;
}

// Texts of the tests and of the evaluation and parse corpora; saved trees
// of the load corpus.
struct TSources {
  std::vector<std::string> Texts;
  std::vector<std::string> Trees;
  TSources() {
    const fs::path root = TARVEX_SOURCE_DIR;
    std::set<std::string> texts;
    for (const auto& entry : fs::directory_iterator(root / "tests"))
      if (entry.path().extension() == ".cpp")
        for (std::string& text : Literals(ReadFile(entry.path()))) texts.insert(std::move(text));
    for (const auto& entry : fs::directory_iterator(root / "fuzz/corpus/fuzz_eval")) {
      const std::string data = ReadFile(entry.path());
      if (data.size() >= 9) texts.insert(data.substr(9));
    }
    for (const auto& entry : fs::directory_iterator(root / "fuzz/corpus/fuzz_parse")) texts.insert(ReadFile(entry.path()));
    // What the engine handles itself, and where it hands rows back.
    for (const char* text :
         {"(@a * 2 + @b) > 10", "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3", "UPPER(TRIM(@s)) LIKE 'AB%'",
          "(@a BETWEEN 1 AND 10) AND (@id IN (1, 2, 3, 5, 8))", "@a / @b", "@a - @b * @a", "@i + @j", "@i * @j",
          "@i - @j", "@i / @j", "@a >= @b", "@a <> @b", "@a = @b", "NOT (@a < @b)", "@p XOR @q", "@p OR @q",
          "@p = @q", "@p > @q", "@s < @t", "@s = @t", "@s <> 'ab'", "LOWER(@s) LIKE @t", "@s LIKE 'a_c%'",
          "@s LIKE 'ab'", "@s LIKE ''", "@s LIKE '%'", "@s LIKE '[ab'", "LTRIM(@s) + 'x'", "RTRIM(@s)",
          "LENGTH(TRIM(@s)) * 2", "LCASE(@s) = 'ab'", "UCASE(@s)", "@s", "@a", "@i", "@p", "1", "'x'", "TRUE",
          "@a IN (1, @b, 3)", "@s IN ('ab', 'AB', @t)", "@i IN (1.5, 2)", "@s BETWEEN 'a' AND 'b'",
          "@i BETWEEN @j AND 5", "@p BETWEEN FALSE AND @q", "@a + TRUE", "@i + 1", "-@a", "@a * -1",
          "COALESCE(@a, @b)", "COALESCE(@s, @t, 'none')", "COALESCE(@i, @a / @b)", "IIF(@p, @a, @b)",
          "IIF(@a > @b, @s, @t)", "IIF(@b = 0, 0, @a / @b)", "IIF(@p, @i, @j) + 1", "ABS(@i)", "ABS(@a - @b)",
          "MOD(@i, @j)", "MOD(@a, @b)", "MOD(@i, 3)", "POWER(@a, @b)", "POWER(@i, 2)", "@a IS NULL",
          "@s IS NOT NULL", "@a NOT IN (1, 2)", "@s NOT LIKE 'a%'", "@a NOT BETWEEN @b AND 5"})
      texts.insert(text);
    Texts.assign(texts.begin(), texts.end());
    for (const auto& entry : fs::directory_iterator(root / "fuzz/corpus/fuzz_load")) Trees.push_back(ReadFile(entry.path()));
  }
};

const TSources& Sources() {
  // Built on the first call and kept, so that the tests of one process read the files once.
  static const TSources sources;
  return sources;
}

// Texts stay small, so that REPLICATE and SPACE over random counts do not
// fill the memory.
class Batch : public ::testing::Test {
protected:
  void SetUp() override {
    // The limit is kept before it is lowered to 65536, and TearDown puts it back for the tests
    // that follow.
    FLimit = GetMaxTextLength();
    SetMaxTextLength(1 << 16);
  }
  void TearDown() override { SetMaxTextLength(FLimit); }

  // Every row of a random table, on 1 and on 8 threads, once for each seed.
  static void ExpectSame(TZEvaluator& AEvaluator, const std::string& AWhat) {
    constexpr int64_t Rows = 2 * Block::BlockRows + 44;  // three chunks on 8 threads, the last a partial block
    for (const uint64_t seed : {1u, 2u}) {
      const BatchCheck::TRandomTable table(AEvaluator.GetVariableNames(), Rows, seed + std::hash<std::string>()(AWhat));
      const std::vector<BatchCheck::TOutcome> reference = BatchCheck::Reference(AEvaluator, table.Columns());
      const std::vector<uint8_t> selection = BatchCheck::RandomSelection(Rows, seed);
      for (const int threads : {1, 8}) {
        TBatchResult result;
        AEvaluator.EvaluateColumns(table.Columns(), result, {threads, false});
        for (const std::string& difference : BatchCheck::Differences(reference, result))
          ADD_FAILURE() << AWhat << " (seed " << seed << ", " << threads << " threads): " << difference;
        // the same result object again, over a selection
        AEvaluator.EvaluateColumns(table.Columns(), result, {threads, false, selection.data()});
        for (const std::string& difference : BatchCheck::Differences(reference, result, 5, selection.data()))
          ADD_FAILURE() << AWhat << " (seed " << seed << ", " << threads << " threads, selected): " << difference;
      }
      const std::vector<BatchCheck::TOutcome> nanIsNull = BatchCheck::Reference(AEvaluator, table.Columns(), true);
      TBatchOptions options;
      options.Threads = 3;
      options.NanIsNull = true;
      TBatchResult result;
      AEvaluator.EvaluateColumns(table.Columns(), result, options);
      for (const std::string& difference : BatchCheck::Differences(nanIsNull, result))
        ADD_FAILURE() << AWhat << " (seed " << seed << ", NaN as Null): " << difference;
    }
  }

private:
  std::size_t FLimit = 0;
};

// The texts in shards, which run side by side.
constexpr std::size_t Shards = 8;
// The parameter is the index of the first text a shard takes.
class BatchShard : public Batch, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(BatchShard, EveryTextOfTheTestsAndCorporaGivesWhatEvaluateGives) {
  int checked = 0;
  const std::vector<std::string>& texts = Sources().Texts;
  // Shard 3 takes texts 3, 11, 19 and so on; the 8 shards together take each text exactly once.
  for (std::size_t i = GetParam(); i < texts.size(); i += Shards) {
    const std::string& text = texts[i];
    TZEvaluator evaluator;
    try {
      evaluator.SetText(text);
    } catch (const Exception&) {
      // Many literals are no expressions at all; a text that SetText refuses has nothing to
      // compare.
      continue;
    }
    if (!evaluator.GetExprTree()) continue;
    ExpectSame(evaluator, text);
    ++checked;
  }
  // Without a lower bound the test would pass even if no file were found or no text parsed.
  EXPECT_GT(checked, 100);
}

// Range leaves out its end, so the parameters are 0 to 7.
INSTANTIATE_TEST_SUITE_P(Texts, BatchShard, ::testing::Range<std::size_t>(0, Shards));

TEST_F(Batch, EverySavedTreeOfTheCorpusGivesWhatEvaluateGives) {
  for (const std::string& tree : Sources().Trees) {
    TZEvaluator evaluator;
    try {
      TMemoryStream stream;
      stream.Write(tree.data(), static_cast<int32_t>(tree.size()));
      // Writing leaves the position at the end, and loading reads from the position on.
      stream.SetPosition(0);
      evaluator.LoadFromStream(stream);
    } catch (const Exception&) {
      continue;
    }
    if (evaluator.GetExprTree()) ExpectSame(evaluator, "saved tree " + evaluator.GetText());
  }
}

// The comparison itself must see each kind of fault an engine could make.
TEST_F(Batch, DifferencesCatchAPlantedFault) {
  TZEvaluator evaluator;
  evaluator.SetText("@a / @b");
  std::vector<double> a{1, 6, 1}, b{2, 3, 0};
  TColumns columns(3);
  columns.AddDouble("a", a.data());
  columns.AddDouble("b", b.data());
  TBatchResult clean;
  evaluator.EvaluateColumns(columns, clean);
  const std::vector<BatchCheck::TOutcome> reference = BatchCheck::Reference(evaluator, columns);
  ASSERT_TRUE(BatchCheck::Differences(reference, clean).empty());
  ASSERT_EQ(clean.GetErrors().size(), 1u);

  const struct {
    const char* Fault;
    void (*Plant)(TBatchResult&);
  } faults[] = {
      {"a value one ulp off", [](TBatchResult& R) { R.Doubles()[0] = std::nextafter(0.5, 1.0); }},
      {"an Integer for a Double",
       [](TBatchResult& R) {
         R.ToVariants();
         R.Variants()[1].SetInt(2);
       }},
      {"a value for a row that raises", [](TBatchResult& R) { R.Validity()[0] |= 4; }},
      {"a row without its value", [](TBatchResult& R) { R.Validity()[0] &= 0xFE; }},
      {"an error lost", [](TBatchResult& R) { R.Errors().clear(); }},
      {"another message", [](TBatchResult& R) { R.Errors()[0].Message += "."; }},
      {"an error on a row that gives a value", [](TBatchResult& R) { R.Errors().insert(R.Errors().begin(), {0, "x"}); }},
  };
  for (const auto& fault : faults) {
    TBatchResult planted;
    evaluator.EvaluateColumns(columns, planted);
    fault.Plant(planted);
    EXPECT_FALSE(BatchCheck::Differences(reference, planted).empty()) << fault.Fault;
  }
}

// The shapes the engine is for run typed, or the test above would prove
// little: each compiles to kernels over the columns given.
TEST(BlockCode, TypedShapesCompileToKernels) {
  std::vector<double> d(1);
  std::vector<int32_t> i(1), offsets(2);
  std::vector<int64_t> c(1);
  TColumns columns(1);
  columns.AddDouble("a", d.data());
  columns.AddDouble("b", d.data());
  columns.AddInteger("id", i.data());
  columns.AddText("s", offsets.data(), "");
  columns.AddCurrency("c", c.data());
  const struct {
    const char* Text;
    bool Typed;
  } cases[] = {
      {"(@a * 2 + @b) > 10", true},
      {"(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3", true},
      {"UPPER(TRIM(@s)) LIKE 'AB%'", true},
      {"(@a BETWEEN 1 AND 10) AND (@id IN (1, 2, 3, 5, 8))", true},
      {"LENGTH(@s) + @id * @id", true},
      {"@s IN ('a', 'b')", true},
      {"@c + 1", false},           // Currency goes the variant way
      {"@s + 1", false},           // a text read as a number
      {"SUBSTR(@s, 1, 2)", false},
      {"NULL", false},
      {"COALESCE(@a, @s)", true},  // rows where @a is Null go the variant way
      {"IIF(@a > 1, @s, 'x')", true},
      {"IIF(@a > 1, @a, @id)", false},  // a Double or an Integer
      {"ABS(@id) + ABS(@a)", true},
      {"MOD(@id, @id) + MOD(@a, 2)", true},
      {"POWER(@a, @id)", true},
      {"ABS(@s)", false},
      // the jumps of the flat code: both branches, every member, the first argument
      {"IIF(@a > 1, IIF(@b > 1, @a, @b), IIF(@b < 0, @b * 2, 1.5))", true},
      {"COALESCE(@a, IIF(@b > 1, @s, 1), SUBSTR(@s, 1, 2)) * 2", true},
      {"COALESCE(IIF(@a > 1, @a, @b), @b) - 1", true},
      {"(@a IN (@b, @id, 3)) OR NOT (@s LIKE @s)", true},
      {"@a IN (@b, IIF(@a > 0, @a, @b))", true},
      {"@id BETWEEN 1 AND @b", true},
      {"1 - @a / @b", true},
      {"IIF(@a > 1, SUBSTR(@s, 1, 2), @s)", false},
      {"@a IN (@b, @s)", false},  // a number against a text
  };
  for (const auto& test : cases) {
    TZEvaluator evaluator;
    evaluator.SetText(test.Text);
    Block::TBlockCode code;
    EXPECT_EQ(Block::Compile(Flat::Compile(*evaluator.GetExprTree()), columns, code), test.Typed) << test.Text;
  }
}

// The branch IIF does not take and the arguments COALESCE does not reach
// raise nothing, though the kernels compute whole blocks.
TEST(BatchConditionals, UnneededArgumentsNeverRaise) {
  constexpr int64_t Rows = 600;
  std::vector<double> a(Rows), b(Rows);
  for (int64_t row = 0; row < Rows; ++row) {
    a[row] = static_cast<double>(row);
    b[row] = row % 3 == 0 ? 0 : 2;
  }
  std::vector<uint8_t> someNull((Rows + 7) / 8, 0xFF);
  someNull[0] = 0xFE;  // row 0 is Null
  TColumns columns(Rows);
  columns.AddDouble("a", a.data(), someNull.data());
  columns.AddDouble("b", b.data());
  const struct {
    const char* Text;
    double Row3;  // the value of row 3, whose b is 0
  } cases[] = {{"IIF(@b = 0, -1, @a / @b)", -1}, {"IIF(@b <> 0, @a / @b, -1)", -1},
               {"COALESCE(@a, @a / @b)", 3}, {"COALESCE(@b * 0 + 7, 1 / 0)", 7}};
  for (const auto& c : cases) {
    TZEvaluator evaluator;
    evaluator.SetText(c.Text);
    TBatchResult result;
    evaluator.EvaluateColumns(columns, result, {4, false});
    EXPECT_TRUE(result.GetErrors().empty()) << c.Text << ": " << result.GetErrors()[0].Message;
    EXPECT_EQ(VarToReal(result.GetValue(3)), c.Row3) << c.Text;
  }
  // row 0: @a Null, so COALESCE reaches @a / @b with b 0
  TZEvaluator evaluator;
  evaluator.SetText("COALESCE(@a, @a / @b)");
  TBatchResult result;
  evaluator.EvaluateColumns(columns, result);
  EXPECT_TRUE(VarIsNull(result.GetValue(0)));  // Null / 0 is Null
}

// AText over AColumns on 1 and 3 threads, each row held to per-row Evaluate.
void ExpectSameAsEvaluate(const std::string& AText, const TColumns& AColumns) {
  TZEvaluator evaluator;
  evaluator.SetText(AText);
  const std::vector<BatchCheck::TOutcome> reference = BatchCheck::Reference(evaluator, AColumns);
  for (const int threads : {1, 3}) {
    TBatchResult result;
    evaluator.EvaluateColumns(AColumns, result, {threads, false});
    for (const std::string& difference : BatchCheck::Differences(reference, result))
      ADD_FAILURE() << AText << " (" << threads << " threads): " << difference;
  }
}

// A value that leaves the finite range inside an expression, or a zero
// divisor, sends its row the variant way, whether the range is looked at
// where it is left or only further on; and the result written straight
// into its arrays holds the rows computed again.
TEST(BatchOverflow, RowsLeavingTheFiniteRangeGiveWhatEvaluateGives) {
  const double values[] = {1e200, -1e200, 0.0, -0.0, 1, 3, 1e-200, 0.1, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  const int64_t count = std::size(values), rows = count * count * 6;  // two blocks and a part
  std::vector<double> a(static_cast<std::size_t>(rows)), b(a.size());
  std::vector<int32_t> i(a.size());
  for (int64_t row = 0; row < rows; ++row) {
    a[static_cast<std::size_t>(row)] = values[row % count];
    b[static_cast<std::size_t>(row)] = values[row / count % count];
    i[static_cast<std::size_t>(row)] = static_cast<int32_t>(row % 3);
  }
  TColumns columns(rows);
  columns.AddDouble("a", a.data());
  columns.AddDouble("b", b.data());
  columns.AddInteger("i", i.data());
  for (const char* text :
       {"1 / (@a * @a)", "@b / (@a * @a + 1)", "@a * @a - @a * @a", "@a * @a * 0", "@a / @b", "0 / @b",
        "@a / @b - @a / @b", "(@a / @b) * 0 + 1", "@a / @i", "@a / (@b * @b) > 1", "(@a * @a + @b) > 10",
        "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3", "IIF(@a * @a > 1, @a * @a, 0)", "@i * 2 - @a * @b",
        // two pairs in one pass: each pair's infinity, NaN or zero divisor found where the outer op ends
        "@a * @a - @b * @b", "@a / @b - @b / @a", "(@a / @b) * (@b - @a)", "(@a * 2) + (3 / @b)",
        "(@a - @b) * (@a + @b) / (@a * @b) - (@a / 3 + @b)", "(@a + @b) / (@a - @b)", "(@a * @b + 1) * (@a - 0.5) > 0"}) {
    ExpectSameAsEvaluate(text, columns);
  }
}

// The text kernels read a word of eight bytes at a time past a row's own
// bytes, never past the column's: texts of every length around a word,
// blanks at either end or all through, bytes above 127 (0xC1 and 0xE1 are
// 'A' and 'a' with the high bit, 0xA0 and 0x80 a blank and NUL with it),
// controls, texts shorter than the mask, Nulls, each at many places of a
// byte buffer of exactly their size.
TEST(BatchTexts, TrimsCasesAndPlainMasksGiveWhatEvaluateGives) {
  const std::vector<std::string> texts = {
      "", " ", "        ", std::string(20, ' '), "ab", " ab ", "AB", "aB", "a", " a ", "A  ",
      "ab" + std::string(12, ' '), std::string(9, ' ') + "ab", std::string(7, ' ') + "ab" + std::string(7, ' '),
      "\xC1\xC2", "\xE1\xE2", "\xA0" "ab\xA0", "\x80", " \xA0 ", "a\xE4", "\xE4" "b", "\t\nab\r", "\x1F" "ab",
      "ab\x7F", "@[`{", "ZzAa", "abcdefgh", "abcdefghi", "ABCDEFGHIJKLMNOPQR", " ab" + std::string(7, ' ') + "c",
      "ab%", "a_b", "[ab]", "a b"};
  constexpr int64_t Rows = 2 * Block::BlockRows + 77;
  std::vector<int32_t> offsets{0};
  std::string joined;
  std::vector<uint8_t> validity((Rows + 7) / 8, 0xFF);
  for (int64_t row = 0; row < Rows; ++row) {
    joined += texts[static_cast<std::size_t>(row * 7 % static_cast<int64_t>(texts.size()))];
    offsets.push_back(static_cast<int32_t>(joined.size()));
    if (row % 13 == 5) validity[static_cast<std::size_t>(row / 8)] &= static_cast<uint8_t>(~(1u << (row % 8)));
  }
  const auto bytes = std::make_unique<char[]>(joined.size());  // no byte past the last text
  std::copy(joined.begin(), joined.end(), bytes.get());
  TColumns columns(Rows);
  columns.AddText("s", offsets.data(), bytes.get(), validity.data());

  std::vector<std::string> formulas;
  for (const char* value : {"@s", "TRIM(@s)", "LTRIM(@s)", "RTRIM(@s)", "UPPER(TRIM(@s))", "LOWER(LTRIM(@s))",
                            "UCASE(RTRIM(@s))", "LCASE(@s)", "TRIM(UPPER(@s))", "LOWER(UPPER(@s))"})
    for (const char* mask : {"'AB%'", "'ab%'", "'A%'", "'%'", "''", "'AB'", "'a'", "'ABCDEFGH%'", "'abcdefgh'",
                             "'ABCDEFGHI%'", "'A_%'", "'[A]%'", "'A%B'", "'%B%'", "'\xC1%'", "'\xE1\xE2'",
                             "'\xA0%'"})
      formulas.push_back(std::string(value) + " LIKE " + mask);
  for (const char* formula : {"LENGTH(TRIM(@s))", "LENGTH(LTRIM(@s)) * 100 + LENGTH(RTRIM(@s))", "TRIM(@s) = 'ab'",
                              "UPPER(TRIM(@s)) LIKE 'AB%' OR @s = 'ab'", "TRIM(@s) + '|'", "UPPER(RTRIM(@s))"})
    formulas.push_back(formula);
  for (const std::string& formula : formulas) {
    ExpectSameAsEvaluate(formula, columns);
  }
}

// A result used again: rows after the one error of a stopped run hold
// nothing of the run before.
TEST(BatchStop, StoppedRunLeavesNoValueOfAnEarlierRun) {
  constexpr int64_t Rows = 5000;
  // All ones, so the first run leaves a Double in each of the 5000 rows, for the stopped runs to
  // clear.
  std::vector<double> a(Rows, 1), b(Rows, 1);
  TColumns columns(Rows);
  columns.AddDouble("a", a.data());
  columns.AddDouble("b", b.data());
  TZEvaluator evaluator;
  evaluator.SetText("@a / @b");
  TBatchResult result;
  evaluator.EvaluateColumns(columns, result);
  // The columns read these arrays in place, so the zeros count without adding the columns again.
  // Two rows raise now, and the stopped run must name only the earlier, however the threads share
  // the rows.
  b[1500] = 0;
  b[4000] = 0;
  for (const int threads : {1, 4}) {
    // The same result goes in again; on the second pass it holds what the run on one thread left.
    evaluator.EvaluateColumns(columns, result, {threads, true});
    ASSERT_EQ(result.GetErrors().size(), 1u);
    EXPECT_EQ(result.GetErrors()[0].Row, 1500);
    EXPECT_EQ(VarType(result.GetValue(1499)), varDouble);
    // Row 1500 itself must be Empty as well. ASSERT stops at the first row that is not, where
    // EXPECT could print 3500 failures.
    for (int64_t row = 1500; row < Rows; ++row) ASSERT_TRUE(VarIsEmpty(result.GetValue(row))) << row;
  }
}

}  // namespace
}  // namespace Ev
