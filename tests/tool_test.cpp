// Runs the built command-line tool as other programs do.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "readings.h"
#include "system_support.h"

namespace {

using TRun = TestSystem::TRun;

// Runs the tool with AArgs, feeding AInput on standard input.
TRun RunTool(const std::vector<std::string>& AArgs, const std::string& AInput = "") {
  // The path is a compile-time macro, so the tests run the binary the build names, whatever PATH
  // holds. A call that leaves AInput out passes an empty string.
  return TestSystem::RunProgram(TARVEX_TOOL_PATH, AArgs, AInput);
}

// One run of the tool with the whole result expected of it. The table fills it by position, and
// Input, Out and Err share a type, so two of them swapped still compile and only show up as a
// failing case.
struct TToolCase {
  // Becomes the last part of the test's name through the lambda at the end of the table, so it
  // must be unique there and hold only letters, digits and underscores, as GoogleTest requires.
  const char* Name;
  // One element is one argument, blanks included: {"1 + 2"} is a single expression, while {"1",
  // "2"} is two and counts as a usage error.
  std::vector<std::string> Args;
  std::string Input;
  // Compared whole, final newline included. When lines are read from standard input, the error of
  // a bad line belongs here, in the place of its result, and only the notes go to Err.
  std::string Out;
  // Also compared whole. For a single expression a syntax error is followed by the text and a
  // caret. The position counts bytes from 1 and the caret counts shown characters: in 'é' 2 the 2
  // is byte 6, as é takes two bytes, but the caret stands after four blanks. Escapes widen the
  // text the other way: a tab shown as \t takes two columns.
  std::string Err;
  // 0 when all went well, 1 when an expression failed, 2 when the command line itself was wrong.
  // One bad line among good ones is enough for 1, though the lines after it are still answered:
  // 1+2, (1 and 2*3 give 3, an error and 6, with status 1.
  int Status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TToolCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TToolCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// Holds no state of its own; it only ties the parameter type to the suite, and each case gets a
// fresh instance.
class ToolCases : public testing::TestWithParam<TToolCase> {};

// Runs once for each entry of the table. The three checks are EXPECT, not ASSERT, so a failing run
// shows its output, its messages and its status together, which is usually needed to tell what
// went wrong.
TEST_P(ToolCases, PrintsAndExits) {
  const TToolCase& c = GetParam();
  const TRun run = RunTool(c.Args, c.Input);
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err, c.Err);
  EXPECT_EQ(run.Status, c.Status);
}

// Expected with --no-handler even though -v gives x a value. An expression without variables does
// not meet it: 2 * 3 still yields 6 under the same option.
const std::string NoHandler =
    "error: When using variables OnGetParam should beimplemented to give the value for them.\n";

// With --kind a number stands before the value: 1+2 gives "5 3" and n=int:5 gives "3 5". The cases
// on readings turn on one example, @a > 1 AND @a < 5 with a=0. The two-level reading is ((0 > 1)
// AND 0) < 5, so FALSE is compared with 5 and the result is TRUE; the standard reading is (0 > 1)
// AND (0 < 5), which is FALSE. Strict mode refuses the text, --lenient gives the first result with
// a note, and --precedence standard gives the second.
INSTANTIATE_TEST_SUITE_P(
    Tool, ToolCases,
    testing::Values(
        TToolCase{"QuickStart", {"-v", "price=6", "@price * 2 > 10"}, "", "TRUE\n", "", 0},
        TToolCase{"Sum", {"1 + 2"}, "", "3\n", "", 0},
        TToolCase{"KindDouble", {"--kind", "1+2"}, "", "5 3\n", "", 0},
        TToolCase{"KindBoolean", {"--kind", "TRUE"}, "", "11 TRUE\n", "", 0},
        TToolCase{"KindNull", {"--kind", "NULL"}, "", "1 NULL\n", "", 0},
        TToolCase{"VarInt", {"--kind", "-v", "n=int:5", "@n"}, "", "3 5\n", "", 0},
        TToolCase{"VarDouble", {"--kind", "--var", "n=double:2.5", "@n"}, "", "5 2.5\n", "", 0},
        TToolCase{"VarCurrency", {"--kind", "-v", "n=cur:1.5", "@n"}, "", "6 1.5\n", "", 0},
        TToolCase{"VarCurrencyLimits", {"-v", "a=cur:-922337203685477.5808", "-v", "b=cur:922337203685477.5807",
                  "STRING(@a, ' ', @b)"}, "", "-922337203685477.5808 922337203685477.5807\n", "", 0},
        TToolCase{"VarString", {"--kind", "-v", "n=str:abc", "@n"}, "", "256 abc\n", "", 0},
        TToolCase{"VarBool", {"--kind", "-v", "n=bool:false", "@n"}, "", "11 FALSE\n", "", 0},
        TToolCase{"VarNull", {"--kind", "-v", "n=null:", "@n"}, "", "1 NULL\n", "", 0},
        TToolCase{"VarPlainNull", {"--kind", "-v", "n=Null", "@n"}, "", "1 NULL\n", "", 0},
        TToolCase{"VarPlainTrue", {"--kind", "-v", "n=TRUE", "@n"}, "", "11 TRUE\n", "", 0},
        TToolCase{"VarPlainNumber", {"--kind", "-v", "n=-0.25", "@n"}, "", "5 -0.25\n", "", 0},
        TToolCase{"VarPlainText", {"--kind", "-v", "n=12abc", "@n"}, "", "256 12abc\n", "", 0},
        TToolCase{"VarTextWithEquals", {"-v", "n=str:a=b", "@n"}, "", "a=b\n", "", 0},
        TToolCase{"VarBlanksAroundName", {"-v", " @ n = str:a ", "@n + '|'"}, "", "a |\n", "", 0},
        TToolCase{"VarEmpty", {"-v", "n=empty:", "@n"}, "", "", "error: No value for variable n was given.\n", 1},
        TToolCase{"VarMissing", {"@Price"}, "", "", "error: No value for variable Price was given.\n", 1},
        TToolCase{"NoHandler", {"--no-handler", "-v", "x=1", "@x"}, "", "", NoHandler, 1},
        TToolCase{"NoHandlerNoVariables", {"--no-handler", "2 * 3"}, "", "6\n", "", 0},
        TToolCase{"Trace", {"--trace", "-v", "a=1", "-v", "b=2", "@a + @b + @a"}, "", "4\n",
                  "get a\nget b\nget a\n", 0},
        TToolCase{"TraceLikeOrder", {"--trace", "-v", "v=abc", "-v", "p=a%", "@v LIKE @p"}, "",
                  "TRUE\n", "get p\nget v\n", 0},
        TToolCase{"ParseError", {"(1 + 2"}, "", "", "error: Missing close bracket.\n(1 + 2\n     ^\n", 1},
        TToolCase{"ParseErrorUnderToken", {"1 + foo"}, "", "", "error: Undeclared identifier: foo.\n1 + foo\n    ^\n", 1},
        TToolCase{"ParseErrorInString", {"1 + 'abc"}, "", "", "error: Missing end of string.\n1 + 'abc\n    ^\n", 1},
        // text the grammar did not use is refused
        TToolCase{"UnusedNumber", {"1 + 2 3"}, "", "", "error: Unexpected text at position 7: 3\n1 + 2 3\n      ^\n", 1},
        TToolCase{"UnusedExponent", {"-v", "x=5", "@x > 1E3"}, "", "",
                  "error: Unexpected text at position 7: E3\n@x > 1E3\n      ^\n", 1},
        TToolCase{"UnusedAfterQuote", {"'O'Brien' LIKE 'O%'"}, "", "",
                  "error: Unexpected text at position 4: Brien' LIKE 'O%'\n'O'Brien' LIKE 'O%'\n   ^\n", 1},
        TToolCase{"UnusedCutTo20", {"1 abcdefghijklmnopqrstuvwxyz"}, "", "",
                  "error: Unexpected text at position 3: abcdefghijklmnopqrst\n1 abcdefghijklmnopqrstuvwxyz\n  ^\n", 1},
        TToolCase{"UnusedEscaped", {"'\t' 'a\nb'"}, "", "",
                  "error: Unexpected text at position 5: 'a\\nb'\n'\\t' 'a\\nb'\n     ^\n", 1},
        TToolCase{"CaretPastUtf8", {"'\xc3\xa9' 2"}, "", "",
                  "error: Unexpected text at position 6: 2\n'\xc3\xa9' 2\n    ^\n", 1},
        TToolCase{"UnusedTrailingOperator", {"1 +"}, "", "", "error: Unexpected text at position 3: +\n1 +\n  ^\n", 1},
        TToolCase{"UnusedBeforeComment", {"1 /* one */ + 2"}, "", "",
                  "error: Unexpected text at position 3: /* one */ + 2\n1 /* one */ + 2\n  ^\n", 1},
        TToolCase{"TrailingCommentIsUsed", {"1 + 2 // three"}, "", "3\n", "", 0},
        TToolCase{"Lenient", {"--lenient", "1 + 2 3"}, "", "3\n", "", 0},
        TToolCase{"LenientLines", {"--lenient", "-"}, "1 2\n", "1\n", "", 0},
        // signs before operands, and after strings
        TToolCase{"SignBeforeVariable", {"-v", "a=2", "-@a"}, "", "-2\n", "", 0},
        TToolCase{"SignBeforeBracket", {"-(2*3)"}, "", "-6\n", "", 0},
        TToolCase{"MinusMinus", {"-v", "a=2", "-v", "b=3", "@a - -@b"}, "", "5\n", "", 0},
        TToolCase{"MinusAfterString", {"'5' - 1"}, "", "4\n", "", 0},
        // checks before evaluation: no variable asked
        TToolCase{"CheckOk", {"--check", "--trace", "@a + LENGTH(@b)"}, "", "ok\n", "", 0},
        // strict mode: Check() before the readings, both before any variable
        TToolCase{"CheckRefusesAReadingOtherwise", {"--check", "@a * 2 + @b > 10"}, "", "",
                  "error: \"@a * 2 + @b > 10\" reads as (@a * 2) + (@b > 10)\n"
                  "note: for ((@a * 2) + @b) > 10 write those brackets, or pass --precedence standard\n", 1},
        TToolCase{"CheckLenientNotes", {"--check", "--lenient", "@a * 2 + @b > 10"}, "", "ok\n",
                  "note: \"@a * 2 + @b > 10\" reads as (@a * 2) + (@b > 10)\n", 0},
        TToolCase{"CheckBeforeReadings", {"--trace", "LEFT(@s) AND @a < 2"}, "", "",
                  "error: Invalid argument number for function LEFT.\n", 1},
        TToolCase{"RefusedBeforeAnyVariable", {"--trace", "-v", "a=0", "@a > 1 AND @a < 5"}, "", "",
                  "error: \"@a > 1 AND @a < 5\" reads as ((@a > 1) AND @a) < 5\n"
                  "note: for (@a > 1) AND (@a < 5) write those brackets, or pass --precedence standard\n", 1},
        TToolCase{"LenientEvaluatesTwoLevel", {"--lenient", "-v", "a=0", "@a > 1 AND @a < 5"}, "", "TRUE\n",
                  "note: \"@a > 1 AND @a < 5\" reads as ((@a > 1) AND @a) < 5\n", 0},
        TToolCase{"StandardEvaluates", {"--precedence", "standard", "-v", "a=0", "@a > 1 AND @a < 5"}, "",
                  "FALSE\n", "", 0},
        TToolCase{"StandardInline", {"--precedence=standard", "-v", "a=3", "@a > 1 AND @a < 5"}, "", "TRUE\n", "", 0},
        TToolCase{"BracketedAgrees", {"-v", "a=0", "(@a > 1) AND (@a < 5)"}, "", "FALSE\n", "", 0},
        TToolCase{"RefusalEscaped", {"'a\nb' = 1 AND 1 < 2"}, "", "",
                  "error: \"'a\\nb' = 1 AND 1 < 2\" reads as (('a\\nb' = 1) AND 1) < 2\n"
                  "note: for ('a\\nb' = 1) AND (1 < 2) write those brackets, or pass --precedence standard\n", 1},
        TToolCase{"LinesRefusal", {"-"}, "@a > 1 AND @a < 5\n1 + 1\n",
                  "error: \"@a > 1 AND @a < 5\" reads as ((@a > 1) AND @a) < 5\n2\n",
                  "note: for (@a > 1) AND (@a < 5) write those brackets, or pass --precedence standard\n", 1},
        TToolCase{"LinesLenient", {"--lenient", "-v", "a=0", "-"}, "@a > 1 AND @a < 5\n",
                  "TRUE\n", "note: \"@a > 1 AND @a < 5\" reads as ((@a > 1) AND @a) < 5\n", 0},
        TToolCase{"LinesStandard", {"--precedence", "standard", "-v", "a=0", "-"}, "@a > 1 AND @a < 5\n",
                  "FALSE\n", "", 0},
        // what C and Python users write for the words
        TToolCase{"HintAnd", {"@a && @b"}, "", "",
                  "error: Unexpected text at position 4: && @b\nnote: write AND\n@a && @b\n   ^\n", 1},
        TToolCase{"HintOr", {"@a || @b"}, "", "",
                  "error: Unexpected text at position 4: || @b\nnote: write OR\n@a || @b\n   ^\n", 1},
        TToolCase{"HintNot", {"1 AND !@b"}, "", "",
                  "error: Unexpected text at position 7: !@b\nnote: write NOT\n1 AND !@b\n      ^\n", 1},
        TToolCase{"NoHintForUnequal", {"1 !="}, "", "", "error: Unexpected text at position 3: !=\n1 !=\n  ^\n", 1},
        TToolCase{"LinesHint", {"-"}, "@a && @b\n", "error: Unexpected text at position 4: && @b\n",
                  "note: write AND\n", 1},
        TToolCase{"LenientNoHint", {"--lenient", "1 && 2"}, "", "1\n", "", 0},
        // the forms SQL users type
        TToolCase{"SqlForms", {"--precedence", "standard", "-v", "a=null:", "-v", "b=x",
                  "@a IS NULL AND @b NOT IN ('y', 'z') AND @b != 'q'"}, "", "TRUE\n", "", 0},
        TToolCase{"SqlFormsBracketed", {"-v", "a=null:", "-v", "b=x", "(@a IS NULL) AND (@b NOT IN ('y', 'z'))"}, "",
                  "TRUE\n", "", 0},
        // the tree as bracketed text, nothing evaluated
        TToolCase{"Brackets", {"--brackets", "--precedence", "standard", "NOT @a IN (1, 2) OR -@a * 2 = 1"}, "",
                  "(NOT (@a IN (1, 2))) OR (((0 - @a) * 2) = 1)\n", "", 0},
        TToolCase{"BracketsStrict", {"--brackets", "@a OR @b AND @c"}, "", "",
                  "error: \"@a OR @b AND @c\" reads as (@a OR @b) AND @c\n"
                  "note: for @a OR (@b AND @c) write those brackets, or pass --precedence standard\n", 1},
        TToolCase{"BracketsLines", {"--brackets", "-"}, "1+2*3\n\"it's\" + @\"a b\"\n(1\n",
                  "1 + (2 * 3)\n\"it's\" + @\"a b\"\nerror: Missing close bracket.\n", "", 1},
        TToolCase{"CheckBracketedSum", {"--check", "(@a * 2 + @b) > 10"}, "", "ok\n", "", 0},
        TToolCase{"CheckArguments", {"--check", "LEFT(@s)"}, "", "", "error: Invalid argument number for function LEFT.\n", 1},
        TToolCase{"CheckOperand", {"--check", "(1 *)"}, "", "", "error: Missing operand for *.\n", 1},
        TToolCase{"CheckUpperBound", {"--check", "@a BETWEEN 1 AND"}, "", "", "error: Missing operand for BETWEEN.\n", 1},
        TToolCase{"CheckUnused", {"--check", "1 2"}, "", "", "error: Unexpected text at position 3: 2\n1 2\n  ^\n", 1},
        TToolCase{"CheckLenient", {"--check", "--lenient", "1 2"}, "", "ok\n", "", 0},
        TToolCase{"CheckLines", {"--check", "-"}, "1\nLEFT(1)\n1 2\n",
                  "ok\nerror: Invalid argument number for function LEFT.\nerror: Unexpected text at position 3: 2\n", "", 1},
        // one line out for every line in, one message a line
        TToolCase{"LinesEscapeResults", {"-"}, "CHAR(10)\n'a' + CHAR(9) + '\\'\n", "\\n\na\\t\\\\\n", "", 0},
        TToolCase{"LinesUnused", {"-"}, "1 2\n", "error: Unexpected text at position 3: 2\n", "", 1},
        TToolCase{"LinesEscapeMessages", {"-"}, "HEXTOINT(CHAR(0) + 'x')\n",
                  "error: '\\x00x' is not a valid integer value\n", "", 1},
        TToolCase{"MessageWhole", {"HEXTOINT(CHAR(0) + 'x')"}, "", "", "error: '\\x00x' is not a valid integer value\n", 1},
        TToolCase{"Tree", {"--tree", "'a' + @b"}, "",
                  "Operator Value: opPLUS\n  String Value: a\n  Variable Value: b\n", "", 0},
        TToolCase{"TreeEscapesCaptions", {"--tree", "'a\nb' + 'c\\d'"}, "",
                  "Operator Value: opPLUS\n  String Value: a\\nb\n  String Value: c\\\\d\n", "", 0},
        TToolCase{"TreeNeedsNoVariables", {"--tree", "TRIM(@s)"}, "",
                  "Function Value: fuTrim\n  Variable Value: s\n", "", 0},
        TToolCase{"Tokens", {"--tokens", "1+2"}, "", "tkNumber\t1\ntkOperator\t+\ntkNumber\t2\n", "", 0},
        TToolCase{"TokensEscaped", {"--tokens", "'a\tb\\c\x01'"}, "", "tkString\ta\\tb\\\\c\\x01\n", "", 0},
        TToolCase{"TokensBlank", {"--tokens", "  "}, "", "tkUnknown\t \n", "", 0},
        TToolCase{"TokensError", {"--tokens", "1 'abc"}, "", "tkNumber\t1\n", "error: Missing end of string.\n", 1},
        TToolCase{"DecimalSeparator", {"--decimal-separator", ",", "STR(1.5, 4, 1)"}, "", "1,5\n", "", 0},
        TToolCase{"DecimalSeparatorFirst", {"-v", "x=2.5", "--decimal-separator", ",", "@x * 2"}, "", "5\n", "", 0},
        TToolCase{"Lines", {"-"}, "1+2\r\n(1\n2*3\n", "3\nerror: Missing close bracket.\n6\n", "", 1},
        TToolCase{"LinesAllGood", {"--kind", "-"}, "TRUE\n'x'\n", "11 TRUE\n256 x\n", "", 0},
        TToolCase{"LinesSameEveryTime", {"-"}, "@x\n@x\n", "error: No value for variable x was given.\n"
                  "error: No value for variable x was given.\n", "", 1},
        TToolCase{"PipeWithoutExpression", {}, "2*21\n", "42\n", "", 0},
        // No option starts with "-" and a digit or a blank.
        TToolCase{"NegativeNumber", {"-1"}, "", "-1\n", "", 0},
        TToolCase{"SignAndBlank", {"--kind", "- 5"}, "", "5 -5\n", "", 0},
        TToolCase{"DashDash", {"--", "-1"}, "", "-1\n", "", 0},
        TToolCase{"UsageErrorEscaped", {"-v", "x=int:1\n2", "1"}, "", "",
                  "tarvex: --var: not an integer: 1\\n2\nTry 'tarvex --help' for more information.\n", 2},
        TToolCase{"Version", {"--version"}, "", "tarvex 0.1.0\n", "", 0}),
    [](const testing::TestParamInfo<TToolCase>& AInfo) { return std::string(AInfo.param.Name); });

// Status 2 keeps a wrong command line apart from an expression that fails, which gives 1. Standard
// output must stay empty, so that a program reading it never takes a message for a result.
TEST(Tool, UsageErrorsExitWithTwo) {
  // The two currency values lie one step of 0.0001 outside the range: VarCurrencyLimits accepts
  // 922337203685477.5807 and -922337203685477.5808, and here .5808 and -.5809 are refused. The
  // range is that of a signed 64-bit integer scaled by 10,000. For --load with an expression, 2
  // rather than 1 also shows that the combination is refused before a missing file could count as
  // the failure.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--var"}, {"-v", "x"}, {"-v", "=1"}, {"-v", "x=int:1.5"}, {"-v", "x=cur:922337203685477.5808"},
      {"-v", "x=cur:-922337203685477.5809"},
      {"--decimal-separator", "ab"}, {"1", "2"}, {"--no-eval", "1"}, {"--load", "f", "1"},
      {"--tree", "--tokens", "1"}, {"--kind=yes", "1"}, {"--save"},
      {"--check", "--tree", "1"}, {"--check", "--save", "f", "1"}, {"--lenient=1", "1"},
      {"--precedence", "sql", "1"}, {"--precedence"}, {"--brackets", "--tree", "1"}, {"--brackets", "--check", "1"},
      {"--brackets=1", "1"}, {"--brackets", "--save", "f", "1"},
      // reading lines: nothing could be shown or saved
      {"--tree"}, {"--tokens"}, {"--save", "never.tvx"},
      // a separator that reads as part of a number
      {"--decimal-separator", "1", "1.5"}, {"--decimal-separator", "e", "1.5"},
      {"--decimal-separator", " ", "1.5"},
      // names that no "@" in an expression could reach
      {"-v", "x y=1", "1"}, {"-v", "1x=1", "1"}};
  // The messages below use args[0], so every list in the table needs at least one element.
  for (const auto& args : cases) {
    const TRun run = RunTool(args);
    EXPECT_EQ(run.Status, 2) << args[0];
    EXPECT_EQ(run.Out, "") << args[0];
    // Only the prefix is looked for, which leaves the wording of each message free to change.
    // UsageErrorEscaped in the table above pins one such message in full.
    EXPECT_NE(run.Err.find("tarvex: "), std::string::npos) << args[0];
  }
}

TEST(Tool, HelpSummarisesOptionsAndLanguage) {
  // Help that was asked for is a result, not an error: it is expected on standard output with
  // status 0.
  const TRun run = RunTool({"--help"});
  EXPECT_EQ(run.Status, 0);
  // Looks for fragments only, so the layout and the text around them may change. A new option or
  // function is not covered until a fragment for it is added here.
  for (const char* text : {"Usage: tarvex", "--decimal-separator", "--check", "--lenient", "BETWEEN", "LIKE", "/*",
                           "TRUNCATE(x, d)", "(@a * 2 + @b) > 10", "--precedence", "--brackets", "IS NOT NULL", "NOT IN",
                  "COALESCE(a, ...)", "IIF(c, a, b)", "ABS(x)", "MOD(a, b)", "POWER(a, b)"})
    EXPECT_NE(run.Out.find(text), std::string::npos) << text;
}

// Every pair of levels, both orders: strict mode refuses exactly the texts
// whose two readings differ, with both; --lenient and --precedence show each.
TEST(Tool, RefusesEveryTextThatReadsOtherwise) {
  const std::vector<TestReadings::TReading> readings = TestReadings::Readings();
  // An empty list would let the loop below pass without checking anything, so a short one ends the
  // test here.
  ASSERT_GT(readings.size(), 50u);
  for (const TestReadings::TReading& r : readings) {
    // None of the expectations in the loop names the text it is about; this adds it to every
    // failure of the iteration.
    SCOPED_TRACE(r.Text);
    // --check evaluates nothing, so variables in the text need no -v.
    const TRun strict = RunTool({"--check", r.Text});
    // Where the readings differ, Refusal() has to match everything on standard error, the error
    // and its note alike. Where they agree, standard error must be empty: a needless warning fails
    // as surely as a missing one.
    EXPECT_EQ(strict.Err, r.Differ() ? r.Refusal() : "");
    EXPECT_EQ(strict.Out, r.Differ() ? "" : "ok\n");
    EXPECT_EQ(strict.Status, r.Differ() ? 1 : 0);
    // Only Out is compared, because --lenient may put a note about the reading on standard error,
    // as CheckLenientNotes shows.
    EXPECT_EQ(RunTool({"--lenient", "--brackets", r.Text}).Out, r.TwoLevel + "\n");
    const TRun standard = RunTool({"--precedence", "standard", "--brackets", r.Text});
    // Joining the two streams checks both at once: anything added on standard error lengthens the
    // text and breaks the match.
    EXPECT_EQ(standard.Out + standard.Err, r.Standard + "\n");
  }
}

// Gives each test a folder of its own, since GoogleTest builds a new fixture for every test. No
// test can therefore lean on a file another one saved.
class ToolFiles : public testing::Test {
protected:
  void SetUp() override {
    FDir = TestSystem::MakeScratchFolder("tarvex_tool_test_");
  }
  // Runs after failed expectations too, so a failing test leaves no files behind.
  void TearDown() override { std::filesystem::remove_all(FDir); }
  // Returns a string because the tool's arguments are strings. AName must be relative: joining an
  // absolute path with / would drop FDir and lead outside the scratch folder.
  std::string File(const char* AName) const { return (FDir / AName).string(); }
  std::filesystem::path FDir;
};

// Saves one tree and reads it back in four ways, all from the same file, so the save has to come
// first.
TEST_F(ToolFiles, SaveThenLoad) {
  // Without --no-eval a save also evaluates and prints, hence the 3.
  const TRun saved = RunTool({"--save", File("sum.tvx"), "1+2"});
  EXPECT_EQ(saved.Out, "3\n");
  // Pins the size of the saved form of 1+2, a tree of three nodes. A change to the file format
  // shows up here and in the POSIX tests that expect the same 84 bytes.
  EXPECT_EQ(std::filesystem::file_size(File("sum.tvx")), 84u);
  // The same kind and value as for the typed text in KindDouble: a trip through the file must not
  // turn the double into another type.
  const TRun loaded = RunTool({"--kind", "--load", File("sum.tvx")});
  EXPECT_EQ(loaded.Out, "5 3\n");
  EXPECT_EQ(loaded.Status, 0);
  EXPECT_EQ(RunTool({"--check", "--load", File("sum.tvx")}).Out, "ok\n");
  // The brackets are written from the tree, as no expression is passed with --load.
  EXPECT_EQ(RunTool({"--brackets", "--load", File("sum.tvx")}).Out, "1 + 2\n");
  const TRun tree = RunTool({"--tree", "--load", File("sum.tvx")});
  EXPECT_EQ(tree.Out, "Operator Value: opPLUS\n  Constant Value: 1\n  Constant Value: 2\n");
}

TEST_F(ToolFiles, SaveWithoutEvaluating) {
  // No value is given for the variable, so evaluating would end with status 1, as in VarMissing.
  // Status 0 and no output show that the tree was saved without being evaluated.
  const TRun run = RunTool({"--save", File("v.tvx"), "--no-eval", "@missing"});
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Status, 0);
  // The file keeps the variable by name, so its value can be given when the tree is loaded, long
  // after the save.
  const TRun loaded = RunTool({"-v", "missing=str:here", "--load", File("v.tvx")});
  EXPECT_EQ(loaded.Out, "here\n");
}

TEST_F(ToolFiles, LoadFailures) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it. The escape stops at the g, as that is no hex digit: the file
  // holds a byte of value 1 and then the word. A word starting with a to f would be drawn into the
  // escape.
  std::ofstream(File("bad.tvx")) << "\x01garbage";
  EXPECT_EQ(RunTool({"--load", File("bad.tvx")}).Err, "error: Invalid file.\n");
  const TRun missing = RunTool({"--load", File("none.tvx")});
  EXPECT_EQ(missing.Status, 1);
  // rfind from position 0 can match only at the very start, so this tests for a prefix. The rest
  // of the message is left open, unlike the one for a damaged file above, which is compared whole.
  EXPECT_EQ(missing.Err.rfind("error: ", 0), 0u);
}

}  // namespace
