// The 32 built-in functions, evaluated from expression text: each row names
// an expression and the value (kind and text form) or the exact error it
// gives, on the parsed tree and on that tree saved and loaded back.
// Variables come from a handler that answers from a table and records the
// names it is asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "saved_tree.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

using namespace std::string_literals;

// Handed to expressions through the handler as @min and @max, so they arrive as Integers. A number
// written in the text comes out as a Double instead, as IIF(TRUE, 1, 1 / 0) giving Real("1")
// shows.
constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t IntMax = std::numeric_limits<int32_t>::max();

// A value of some kind with its lenient text form, or an error of some type
// with its message.
struct TExpect {
  // Compared only when a value comes back. Rows that expect an error leave it varEmpty, and Check
  // does not look at it for them.
  TVarType Kind = varEmpty;
  // Holds the VarToStr form of the value, or the whole error message when ErrorType is set.
  std::string Text;
  // Null means a value is expected. Otherwise it points at a typeid object, which lives as long as
  // the program, so rows can be copied freely and nothing owns it.
  const std::type_info* ErrorType = nullptr;
};

// A plain literal passed here ends at its first zero byte, so rows expecting a zero byte pass
// "\0"s, which keeps its length.
TExpect Text(std::string AText) { return {varString, std::move(AText)}; }
TExpect Int(int32_t AValue) { return {varInteger, std::to_string(AValue)}; }
// Takes text rather than a double, so a row also pins how the number is written, such as 1E20 or
// 1.79769313486232E308.
TExpect Real(std::string AText) { return {varDouble, std::move(AText)}; }
// Shares its empty text with Text(""), so only the kind tells a Null from an empty string.
TExpect NullValue() { return {varNull, ""}; }
// The error type cannot be deduced and must be named by the caller. It is later matched exactly,
// so a row must name the class that is really thrown and not a base of it.
template <class E>
TExpect Raises(std::string AMessage) { return {varEmpty, std::move(AMessage), &typeid(E)}; }

// AName is the name as the message spells it, which can differ from the row: trim('a', 'b')
// reports TRIM, and SUBSTRING('a') reports SUBSTR.
TExpect ArgNumber(const std::string& AName) {
  return Raises<Exception>("Invalid argument number for function " + AName + ".");
}
// AKind is the kind the function wanted for that argument, so the same Null gives String for the
// text of LEFT and Integer for the code of CHAR.
TExpect NullTo(const std::string& AKind) {
  return Raises<EVariantError>("Could not convert variant of type (Null) into type (" + AKind + ")");
}
// Expected where a position or count cannot be negated or adjusted within 32 bits, such as
// SUBSTR('abc', @min) or ROUND(1.5, @max).
const TExpect IntOverflow = Raises<EIntOverflow>("Integer overflow");
// Expected when the resulting text would pass the length limit, such as SPACE(@max). The TextLimit
// tests lower that limit to reach the same error with short texts.
const TExpect OutOfMemory = Raises<EOutOfMemory>("Out of memory");

struct TCase {
  // Becomes part of the test's name through RowName, so within one table it must be unique and
  // made of letters and digits.
  const char* Name;
  std::string Expr;
  TExpect Expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a row. Without it the
// struct would be printed as raw bytes.
void PrintTo(const TCase& ACase, std::ostream* AStream) { *AStream << ACase.Expr; }

// A derived evaluator: it walks the tree through its virtual operations.
class TWalkingEvaluator : public TZEvaluator {};

// An evaluator whose handler answers from a table (an Integer 1 for names
// it does not hold) and records every name asked; with AWalk a derived one.
class TRecordingEvaluator {
public:
  // The handler set here captures this, so the object must stay where it was constructed. A moved
  // one would leave the handler pointing at the old place.
  explicit TRecordingEvaluator(bool AWalk = false)
      : FOwned(AWalk ? std::make_unique<TWalkingEvaluator>() : std::make_unique<TZEvaluator>()), FEvaluator(*FOwned) {
    FEvaluator.SetOnGetParam([this](const std::string& AName, Variant& AValue) {
      // Recorded before the answer is looked up, so names missing from the table are logged too.
      FAsked.push_back(AName);
      const auto it = FValues.find(AName);
      // The default of 1 works as a number, a position or a text, so most test expressions can run
      // with names the table does not hold. A name that should be Null therefore needs an entry of
      // its own.
      AValue = it == FValues.end() ? VarFromInt(1) : it->second;
    });
  }
  // For tests that load a stream or call AFunction themselves. Those calls bypass Evaluate below,
  // so they do not clear the recorded names.
  TZEvaluator& Evaluator() { return FEvaluator; }
  const std::vector<std::string>& Asked() const { return FAsked; }
  void Set(const std::string& AName, const Variant& AValue) { FValues[AName] = AValue; }

  // With AReload the parsed tree is saved and loaded back before it runs.
  Variant Evaluate(const std::string& AExpr, bool AReload = false) {
    // Cleared at the start and not at the end, so after an exception Asked still holds the names
    // requested up to the failure. The order tests read it that way.
    FAsked.clear();
    FEvaluator.SetText(AExpr);
    // The reload has to come between parsing and running, so that the tree evaluated is the one
    // that went through the saved form.
    if (AReload) SaveAndReload(FEvaluator);
    FEvaluator.Evaluate();
    // GetValue gives a reference into the evaluator, so the value is copied out. The caller can
    // then keep it after the next run or after this object is gone.
    Variant result;
    VarCopy(result, ResultValue());
    return result;
  }

private:
  const Variant& ResultValue() const { return FEvaluator.GetResult().GetValue(); }

  // Must stay declared before FEvaluator: members are initialised in declaration order, and the
  // reference is bound to what this pointer holds.
  std::unique_ptr<TZEvaluator> FOwned;
  TZEvaluator& FEvaluator;
  std::vector<std::string> FAsked;
  // Currency is scaled by 10000, so FromScaled(-15000) is -1.5. The curmin entry is the smallest
  // scaled value, whose absolute value no Currency can hold. The negzero entry is there because
  // its sign must not show: SIGN(@negzero) is 0.
  std::map<std::string, Variant> FValues{
      {"s", VarFromLStr("abcdef")}, {"min", VarFromInt(IntMin)}, {"max", VarFromInt(IntMax)},
      {"negzero", VarFromReal(-0.0)}, {"huge", VarFromReal(std::numeric_limits<double>::max())},
      {"null", Null}, {"int5", VarFromInt(-5)}, {"int3", VarFromInt(3)}, {"zero", VarFromInt(0)},
      {"minus1", VarFromInt(-1)}, {"cur", VarFromCurr(Currency::FromScaled(-15000))}, {"bool", VarFromBool(true)},
      {"text", VarFromLStr("-3.5")}, {"curmin", VarFromCurr(Currency::FromScaled(std::numeric_limits<int64_t>::min()))}};
};

// Each call builds its own evaluator, so no row depends on a result or handler state left by
// another one.
void Check(const TCase& ACase, bool AReload) {
  TRecordingEvaluator evaluator;
  // Added to every failure message below, which tells the parsed pass from the reloaded one, since
  // both run inside the same test.
  SCOPED_TRACE(ACase.Expr + (AReload ? " (saved and loaded)" : ""));
  try {
    const Variant value = evaluator.Evaluate(ACase.Expr, AReload);
    // A fatal check, which returns from Check when an error was expected but a value came back.
    // Otherwise the message text would go on to be compared with the value's text.
    ASSERT_EQ(ACase.Expected.ErrorType, nullptr) << "gave " << VarToStr(value);
    // The text alone is not enough: an Integer 1 and a Double 1 both read "1", and only the kind
    // separates ABS(@bool) giving a Double from SIGN giving an Integer.
    EXPECT_EQ(VarType(value), ACase.Expected.Kind);
    EXPECT_EQ(VarToStr(value), ACase.Expected.Text);
  } catch (const Exception& e) {
    // Guards the next line, which dereferences ErrorType. For a row that expected a value the
    // pointer is null, and the fatal check returns first.
    ASSERT_NE(ACase.Expected.ErrorType, nullptr) << "raised " << e.Message();
    // Because e is caught by reference, typeid gives the class actually thrown. A subclass or a
    // base of the expected error fails here, even though the catch accepts it.
    EXPECT_EQ(typeid(e), *ACase.Expected.ErrorType) << e.Message();
    EXPECT_EQ(e.Message(), ACase.Expected.Text);
  }
}

// One test body serves every table below. Each INSTANTIATE line registers its rows against it
// under its own prefix, so a new function needs rows and no new test code.
class FunctionRows : public testing::TestWithParam<TCase> {};
TEST_P(FunctionRows, Evaluate) {
  Check(GetParam(), false);
  // Runs even when the first pass fails, as a fatal check leaves only Check and not this test.
  Check(GetParam(), true);
}

// Gives tests readable names such as SimpleText/FunctionRows.Evaluate/TrimNull in place of a row
// index, so one row can be chosen with a filter.
std::string RowName(const testing::TestParamInfo<TCase>& AInfo) { return AInfo.param.Name; }

// CHAR keeps the low byte: 321 is 256 + 65 and gives "A", -1 gives byte 255. Trimming removes
// bytes up to 32, so "!" (33) stays. Case changes touch ASCII letters only. The literal "\xE4"
// "bc" is split because the hex escape would otherwise swallow the b and c. HEXTOINT needs the "$"
// for hex digits, and '$FFFFFFFF' is taken as a 32-bit pattern, giving -1.
INSTANTIATE_TEST_SUITE_P(SimpleText, FunctionRows, testing::ValuesIn(std::vector<TCase>{
  {"TrimNull", "TRIM(NULL)", Text("")},
  {"LTrimNull", "LTRIM(NULL)", Text("")},
  {"RTrimNull", "RTRIM(NULL)", Text("")},
  {"LengthNull", "LENGTH(NULL)", Int(0)},
  {"UpperNull", "UPPER(NULL)", NullTo("String")},
  {"LowerNull", "LOWER(NULL)", NullTo("String")},
  {"LCaseNull", "LCASE(NULL)", NullTo("String")},
  {"UCaseNull", "UCASE(NULL)", NullTo("String")},
  {"TrimControls", "TRIM(CHAR(9) + CHAR(10) + ' a  b ' + CHAR(0) + CHAR(13))", Text("a  b")},
  {"LTrimLeadingOnly", "LTRIM(CHAR(31) + ' a ')", Text("a ")},
  {"RTrimTrailingOnly", "RTRIM(' a ' + CHAR(0))", Text(" a")},
  {"TrimKeepsByte33", "TRIM('! ')", Text("!")},
  {"UpperAsciiOnly", "UPPER('\xE4" "bc')", Text("\xE4" "BC")},
  {"UCaseSameAsUpper", "UCASE('aZ_1')", Text("AZ_1")},
  {"LowerAsciiOnly", "LOWER('AbC\xC4')", Text("abc\xC4")},
  {"LCaseSameAsLower", "lcase('XyZ')", Text("xyz")},
  {"UpperNumber", "UPPER(1.5)", Text("1.5")},
  {"LengthOfNumberText", "LENGTH(12)", Int(2)},
  {"LengthOfFraction", "LENGTH(-1.25)", Int(5)},
  {"LengthEmpty", "LENGTH('')", Int(0)},
  {"LengthCountsByteZero", "LENGTH(CHAR(0) + CHAR(0))", Int(2)},
  {"Char65", "CHAR(65)", Text("A")},
  {"Char321", "CHAR(321)", Text("A")},
  {"CharZero", "CHAR(0)", Text("\0"s)},
  {"CharMinusOne", "CHAR(-1)", Text("\xFF")},
  {"CharMinus256", "CHAR(-256)", Text("\0"s)},
  {"CharNull", "CHAR(NULL)", NullTo("Integer")},
  {"CharIndexFound", "CHARINDEX('c', 'abcabc')", Int(3)},
  {"CharIndexCaseMatters", "CHARINDEX('C', 'abc')", Int(0)},
  {"CharIndexEmptyPattern", "CHARINDEX('', 'abc')", Int(0)},
  {"CharIndexEmptyText", "CHARINDEX('a', '')", Int(0)},
  {"CharIndexLongerPattern", "CHARINDEX('abcd', 'abc')", Int(0)},
  {"CharIndexWholeText", "CHARINDEX('abc', 'abc')", Int(1)},
  {"CharIndexByteZero", "CHARINDEX(CHAR(0), 'a' + CHAR(0))", Int(2)},
  {"CharIndexNullPattern", "CHARINDEX(NULL, 'a')", NullTo("String")},
  {"LeftPart", "LEFT('abc', 2)", Text("ab")},
  {"LeftZero", "LEFT('abc', 0)", Text("")},
  {"LeftNegative", "LEFT('abc', -1)", Text("")},
  {"LeftBeyond", "LEFT('abc', 10)", Text("abc")},
  {"LeftMinimum", "LEFT('abc', @min)", Text("")},
  {"LeftNull", "LEFT(NULL, 1)", NullTo("String")},
  {"IntToHex255", "INTTOHEX(255)", Text("FF")},
  {"IntToHexZero", "INTTOHEX(0)", Text("0")},
  {"IntToHexMinusOne", "INTTOHEX(-1)", Text("FFFFFFFF")},
  {"IntToHexMinimum", "INTTOHEX(@min)", Text("80000000")},
  {"HexToIntDollar", "HEXTOINT('$ff')", Int(255)},
  {"HexToIntDecimal", "HEXTOINT('255')", Int(255)},
  {"HexToIntNumber", "HEXTOINT($FF)", Int(255)},
  {"HexToIntPattern", "HEXTOINT('$FFFFFFFF')", Int(-1)},
  {"HexToIntBareDigits", "HEXTOINT('FF')", Raises<EConvertError>("'FF' is not a valid integer value")},
  {"HexToIntNull", "HEXTOINT(NULL)", NullTo("String")},
}), RowName);

// The count is checked before any argument is computed: the argument that
// would fail is never reached.
INSTANTIATE_TEST_SUITE_P(ArgumentCount, FunctionRows, testing::ValuesIn(std::vector<TCase>{
  {"TrimNone", "TRIM()", ArgNumber("TRIM")},
  {"TrimTwo", "trim('a', 'b')", ArgNumber("TRIM")},
  {"LTrim", "LTrim()", ArgNumber("LTRIM")},
  {"RTrim", "rtrim(1, 2)", ArgNumber("RTRIM")},
  {"Length", "length()", ArgNumber("LENGTH")},
  {"Char", "char(1, 2)", ArgNumber("CHAR")},
  {"LCase", "lcase()", ArgNumber("LCASE")},
  {"Lower", "lower()", ArgNumber("LOWER")},
  {"UCase", "ucase('a', 'b')", ArgNumber("UCASE")},
  {"Upper", "upper()", ArgNumber("UPPER")},
  {"CharIndex", "charindex('a')", ArgNumber("CHARINDEX")},
  {"InsertStr", "insertstr(1, 'a')", ArgNumber("INSERTSTR")},
  {"Left", "left('a')", ArgNumber("LEFT")},
  {"Right", "right('a', 1, 2)", ArgNumber("RIGHT")},
  {"Space", "space()", ArgNumber("SPACE")},
  {"StuffThree", "stuff('a', 1, 1)", ArgNumber("STUFF")},
  {"Repeat", "repeat('a')", ArgNumber("REPEAT")},
  {"Replicate", "replicate('a')", ArgNumber("REPLICATE")},
  {"IntToHex", "inttohex()", ArgNumber("INTTOHEX")},
  {"HexToInt", "hextoint('1', '2')", ArgNumber("HEXTOINT")},
  {"Sign", "sign()", ArgNumber("SIGN")},
  {"Round", "round(1)", ArgNumber("ROUND")},
  {"Truncate", "truncate(1, 2, 3)", ArgNumber("TRUNCATE")},
  {"StrNone", "str()", ArgNumber("STR")},
  {"StrFour", "STR(1, 2, 3, 4)", ArgNumber("STR")},
  {"StringNone", "string()", ArgNumber("STRING")},
  {"SubStrOne", "substr('a')", ArgNumber("SUBSTR")},
  {"SubStringOne", "SUBSTRING('a')", ArgNumber("SUBSTR")},
  {"SubStringFour", "substring('a', 1, 2, 3)", ArgNumber("SUBSTR")},
  {"LocateOne", "locate('a')", ArgNumber("LOCATE")},
  {"LocateFour", "LOCATE('a', 'b', 1, 2)", ArgNumber("LOCATE")},
  {"BeforeArguments", "UPPER(NULL, NULL)", ArgNumber("UPPER")},
  {"OwnBeforeArguments", "SUBSTR(NULL)", ArgNumber("SUBSTR")},
  {"InnerCallFails", "LENGTH(LEFT('a'))", ArgNumber("LEFT")},
}), RowName);

// Positions count from 1, and a negative start counts from the end: -2 in six bytes is position 5,
// giving "ef". A negative count takes bytes ending at the start: 4 with -2 gives bytes 3 to 4,
// "cd". LOCATE gives Null when the pattern is longer than the text, while CHARINDEX gives 0. In
// LocatePeriodic the text has 103 bytes and the pattern 41, matching only at the very end, so at
// 103 - 41 + 1 = 63.
INSTANTIATE_TEST_SUITE_P(Substring, FunctionRows, testing::ValuesIn(std::vector<TCase>{
  {"FromThree", "SUBSTR('abcdef', 3)", Text("cdef")},
  {"FromZero", "SUBSTR('abcdef', 0)", Text("abcdef")},
  {"FromJustPast", "SUBSTR('abcdef', 7)", Text("")},
  {"FromPast", "SUBSTR('abcdef', 8)", Text("")},
  {"LastTwo", "SUBSTR('abcdef', -2)", Text("ef")},
  {"LastTen", "SUBSTR('abcdef', -10)", Text("abcdef")},
  {"Count", "SUBSTR('abcdef', 2, 3)", Text("bcd")},
  {"CountFromZero", "SUBSTR('abcdef', 0, 2)", Text("ab")},
  {"CountPast", "SUBSTR('abcdef', 10, 2)", Text("")},
  {"CountZero", "SUBSTR('abcdef', 2, 0)", Text("")},
  {"EndingAtStart", "SUBSTR('abcdef', 4, -2)", Text("cd")},
  {"EndingRaisedStart", "SUBSTR('abcdef', 2, -3)", Text("abc")},
  {"FromEndCount", "SUBSTR('abcdef', -3, 2)", Text("de")},
  {"FromEndEnding", "SUBSTR('abcdef', -1, -3)", Text("def")},
  {"SubStringSame", "SUBSTRING('abcdef', -3, 2)", Text("de")},
  {"SubStringTwo", "substring('abcdef', 3)", Text("cdef")},
  {"Empty", "SUBSTR('', 1, 1)", Text("")},
  {"HugeCount", "SUBSTR('abcdef', 2, @max)", Text("bcdef")},
  {"HugeStart", "SUBSTR('abcdef', @max)", Text("")},
  {"NumberText", "SUBSTR(12345, 2, 2)", Text("23")},
  {"NullText", "SUBSTR(NULL, 1)", NullTo("String")},
  {"NullStart", "SUBSTR('a', NULL)", NullTo("Integer")},
  {"MinStart", "SUBSTR('abc', @min)", IntOverflow},
  {"MinCount", "SUBSTR('abc', 2, @min)", IntOverflow},
  {"MinCountFromEnd", "SUBSTR('abc', -1, @min)", IntOverflow},
  {"RightTwo", "RIGHT('abcdef', 2)", Text("ef")},
  {"RightBeyond", "RIGHT('abc', 5)", Text("abc")},
  {"RightZero", "RIGHT('abc', 0)", Text("")},
  {"RightNegative", "RIGHT('abc', -1)", Text("")},
  {"RightMin", "RIGHT('abc', @min)", IntOverflow},
  {"RightNull", "RIGHT(NULL, 1)", NullTo("String")},
  {"InsertInside", "INSERTSTR(3, 'abcdef', 'XY')", Text("abXYcdef")},
  {"InsertFront", "INSERTSTR(0, 'abc', 'X')", Text("Xabc")},
  {"InsertNegative", "INSERTSTR(@min, 'abc', 'X')", Text("Xabc")},
  {"InsertJustPast", "INSERTSTR(4, 'abc', 'X')", Text("abcX")},
  {"InsertPast", "INSERTSTR(10, 'abc', 'X')", Text("abcX")},
  {"InsertIntoEmpty", "INSERTSTR(1, '', 'X')", Text("X")},
  {"InsertNothing", "INSERTSTR(2, 'abc', '')", Text("abc")},
  {"InsertNullSource", "INSERTSTR(2, 'abc', NULL)", NullTo("String")},
  {"StuffReplace", "STUFF('abcdef', 2, 3, 'XY')", Text("aXYef")},
  {"StuffInsertOnly", "STUFF('abc', 2, 0, 'X')", Text("aXbc")},
  {"StuffDeleteToEnd", "STUFF('abc', 2, 10, '')", Text("a")},
  {"StuffStartZero", "STUFF('abc', 0, 2, 'X')", Text("Xabc")},
  {"StuffStartPast", "STUFF('abc', 4, 1, 'X')", Text("abcX")},
  {"StuffNegativeCount", "STUFF('abc', 2, -1, 'X')", Text("aXbc")},
  {"StuffEmpty", "STUFF('', 1, 1, 'X')", Text("X")},
  {"StuffMaxCount", "STUFF('abc', 3, @max, 'X')", Text("abX")},
  {"StuffNullReplacement", "STUFF('abc', 1, 1, NULL)", NullTo("String")},
  {"LocateFirst", "LOCATE('abcabc', 'bc')", Int(2)},
  {"LocateFromThree", "LOCATE('abcabc', 'bc', 3)", Int(5)},
  {"LocateAtStart", "LOCATE('abcabc', 'bc', 5)", Int(5)},
  {"LocateNone", "LOCATE('abcabc', 'x')", Int(0)},
  {"LocateNoneFrom", "LOCATE('abcabc', 'x', 2)", Int(0)},
  {"LocateStartPast", "LOCATE('abcabc', 'bc', 10)", Int(0)},
  {"LocateStartMax", "LOCATE('abcabc', 'c', @max)", Int(0)},
  {"LocateLastByte", "LOCATE('abc', 'c', 3)", Int(3)},
  {"LocateEmptyPattern", "LOCATE('abc', '')", Int(0)},
  {"LocateEmptyPatternFrom", "LOCATE('abc', '', 2)", Int(0)},
  {"LocateLonger", "LOCATE('ab', 'abc')", NullValue()},
  {"LocateLongerStartNull", "LOCATE('ab', 'abc', NULL)", NullValue()},
  {"LocateSameLength", "LOCATE('abc', 'abc', 2)", Int(0)},
  {"LocateCaseMatters", "LOCATE('Abc', 'a')", Int(0)},
  {"LocatePeriodic", "LOCATE(REPLICATE('ab', 50) + 'abb', REPLICATE('ab', 20) + 'b')", Int(63)},
  {"LocateByteZero", "LOCATE('a' + CHAR(0) + 'b' + CHAR(0) + 'c', CHAR(0) + 'c')", Int(4)},
  {"LocateStartZero", "LOCATE('abcabc', 'bc', 0)", Int(2)},
  {"LocateStartNegative", "LOCATE('abcabc', 'a', @min)", Int(1)},
  {"LocateNullText", "LOCATE(NULL, 'a')", NullTo("String")},
  {"LocateNullStart", "LOCATE('abc', 'b', NULL)", NullTo("Integer")},
}), RowName);

// STR may lose decimals to fit its length but not whole digits: 0.50 cut to 3 gives "0.5", while
// 123.5 cut to 4 would end on the separator and gives "****". A length of zero or less gives an
// empty text. REPLICATE('abcd', @max) asks for 8589934588 bytes, so the size must be worked out in
// more than 32 bits, yet an empty text repeated @max times is still just empty.
INSTANTIATE_TEST_SUITE_P(Padding, FunctionRows, testing::ValuesIn(std::vector<TCase>{
  {"SpaceThree", "SPACE(3)", Text("   ")},
  {"SpaceZero", "SPACE(0)", Text("")},
  {"SpaceNegative", "SPACE(-2)", Text("")},
  {"SpaceNull", "SPACE(NULL)", NullTo("Integer")},
  {"StringJoins", "STRING('a', 1, NULL, 'b')", Text("a1b")},
  {"StringOne", "STRING('x')", Text("x")},
  {"StringNull", "STRING(NULL)", Text("")},
  {"StringKinds", "STRING(1.5, TRUE, -2)", Text("1.5TRUE-2")},
  {"Repeat", "REPEAT('ab', 3)", Text("ababab")},
  {"Replicate", "REPLICATE('ab', 3)", Text("ababab")},
  {"RepeatOnce", "REPEAT('ab', 1)", Text("ab")},
  {"RepeatZero", "REPEAT('ab', 0)", Text("")},
  {"RepeatNegative", "REPEAT('ab', -1)", Text("")},
  {"RepeatEmpty", "REPEAT('', 5)", Text("")},
  {"RepeatEmptyHuge", "REPLICATE('', @max)", Text("")},
  {"RepeatNull", "REPEAT(NULL, 2)", NullTo("String")},
  {"RepeatNullCount", "REPEAT('a', NULL)", NullTo("Integer")},
  {"ReplicateHuge", "REPLICATE('x', 2000000000)", OutOfMemory},
  {"ReplicateProductPast32Bits", "REPLICATE('abcd', @max)", OutOfMemory},
  {"SpaceHuge", "SPACE(@max)", OutOfMemory},
  {"StrOneArgument", "STR(3.7)", Text("4")},
  {"StrOneArgumentNegative", "STR(-2.5)", Text("-3")},
  {"StrDecimals", "STR(3.14159, 6, 2)", Text("3.14")},
  {"StrRounds", "STR(123.456, 5, 1)", Text("123.5")},
  {"StrCutOnSeparator", "STR(123.456, 4, 1)", Text("****")},
  {"StrCutNoSeparator", "STR(123.456, 3, 1)", Text("***")},
  {"StrCutDropsDecimal", "STR(0.5, 3, 2)", Text("0.5")},
  {"StrHalfAway", "STR(1.25, 4, 1)", Text("1.3")},
  {"StrNegative", "STR(-1.5, 5, 2)", Text("-1.50")},
  {"StrFits", "STR(3.14159, 2)", Text("3")},
  {"StrCutRemovesDigits", "STR(1234.5, 3)", Text("***")},
  {"StrCutRemovesDigitsNegative", "STR(-12.5, 2)", Text("**")},
  {"StrNoDecimalsFits", "STR(3.7, 5, 0)", Text("4")},
  {"StrNoDecimalsCut", "STR(1234.5, 2, 0)", Text("**")},
  {"StrNegativeDecimalsAsZero", "STR(1.5, 5, -1)", Text("2")},
  {"StrNegativeDecimalsCut", "STR(1234.5, 2, -3)", Text("**")},
  {"StrLengthZero", "STR(1.5, 0)", Text("")},
  {"StrLengthNegative", "STR(1.5, -3, 2)", Text("")},
  {"StrLengthMinimum", "STR(1.5, @min, 1)", Text("")},
  {"StrScientificCutMarked", "STR(123456.7, 5, 2)", Text("*****")},
  {"StrScientificCutWithoutDecimals", "STR(12345.6, 3)", Text("***")},
  {"StrHugeDecimals", "STR(1, 10, @max)", Text("1.00000000")},
  {"StrHugeDecimalsTinyValue", "STR(0.001, 6, @max)", Text("0.0010")},
  {"StrHugeText", "STR(1, @max, @max)", OutOfMemory},
  {"StrNull", "STR(NULL)", NullTo("Double")},
  {"StrNullLength", "STR(1, NULL)", NullTo("Integer")},
}), RowName);

// Halves round away from zero: 0.125 is stored exactly and gives 0.13, while 1.005 is stored
// slightly below and gives 1. Negative decimals work left of the point, so ROUND(1234.5, -2) is
// 1200. ROUND(@huge, -308) would become 2E308, past the largest double, and raises. A negative
// input rounded or cut to nothing reads "0", not "-0". The decimals limit is shown from both
// sides: 2147483645 works, 2147483647 overflows.
INSTANTIATE_TEST_SUITE_P(Numeric, FunctionRows, testing::ValuesIn(std::vector<TCase>{
  {"SignNegative", "SIGN(-3.5)", Int(-1)},
  {"SignZero", "SIGN(0)", Int(0)},
  {"SignNegativeZero", "SIGN(@negzero)", Int(0)},
  {"SignPositive", "SIGN(0.001)", Int(1)},
  {"SignNull", "SIGN(NULL)", NullTo("Double")},
  {"RoundTwo", "ROUND(3.14159, 2)", Real("3.14")},
  {"RoundHalfUp", "ROUND(2.5, 0)", Real("3")},
  {"RoundHalfDown", "ROUND(-2.5, 0)", Real("-3")},
  {"RoundNotToEven", "ROUND(0.125, 2)", Real("0.13")},
  {"RoundStoredBelowHalf", "ROUND(1.005, 2)", Real("1")},
  {"RoundCarries", "ROUND(9.96, 1)", Real("10")},
  {"RoundHundreds", "ROUND(1234.5, -2)", Real("1200")},
  {"RoundTensHalf", "ROUND(5, -1)", Real("10")},
  {"RoundTensHalfNegative", "ROUND(-5, -1)", Real("-10")},
  {"RoundTensDown", "ROUND(4, -1)", Real("0")},
  {"RoundCarryNewDigit", "ROUND(999.5, -1)", Real("1000")},
  {"RoundTinyToZero", "ROUND(0.0000001, 2)", Real("0")},
  {"RoundTinyAtDigit", "ROUND(0.00000015, 7)", Real("2E-7")},
  {"RoundTinyKeeps", "ROUND(0.00000015, 8)", Real("1.5E-7")},
  {"RoundHugeWhole", "ROUND(100000000000000000000, 2)", Real("1E20")},
  {"RoundHugeAtDigit", "ROUND(500000000000000000000, -21)", Real("1E21")},
  {"RoundHugeBelowDigit", "ROUND(100000000000000000000, -21)", Real("0")},
  {"RoundHugeKeeps", "ROUND(@huge, -1)", Real("1.79769313486232E308")},
  {"RoundPastLargestDouble", "ROUND(@huge, -308)", Raises<EOverflow>("Floating point overflow")},
  {"RoundWhole", "ROUND(7, 3)", Real("7")},
  {"RoundNegativeToZero", "ROUND(-0.4, 0)", Real("0")},
  {"RoundManyDecimals", "ROUND(1.5, 1000)", Real("1.5")},
  {"RoundDecimalsAtLimit", "ROUND(1.5, 2147483645)", Real("1.5")},
  {"RoundDecimalsOverflow", "ROUND(1.5, @max)", IntOverflow},
  {"RoundNull", "ROUND(NULL, 1)", NullTo("Double")},
  {"RoundNullDecimals", "ROUND(1, NULL)", NullTo("Integer")},
  {"TruncateZero", "TRUNCATE(3.789, 0)", Real("3")},
  {"TruncateOne", "TRUNCATE(-3.789, 1)", Real("-3.7")},
  {"TruncateTwo", "TRUNCATE(0.999, 2)", Real("0.99")},
  {"TruncateHundreds", "TRUNCATE(234.5678, -2)", Real("200")},
  {"TruncateAllCleared", "TRUNCATE(12.5, -2)", Real("0")},
  {"TruncateSignCleared", "TRUNCATE(-12.5, -3)", Real("0")},
  {"TruncateBeforeFirstDigit", "TRUNCATE(-12.5, -4)", Real("0")},
  {"TruncateNothingToClear", "TRUNCATE(3.25, 5)", Real("3.25")},
  {"TruncateGeneralText", "TRUNCATE(0.1 + 0.2, 17)", Real("0.3")},
  {"TruncateWholeTens", "TRUNCATE(-987, -1)", Real("-980")},
  {"TruncateWholeAllCleared", "TRUNCATE(-987, -3)", Real("0")},
  {"TruncateWholeKeeps", "TRUNCATE(-987, 2)", Real("-987")},
  {"TruncateTiny", "TRUNCATE(0.000000159, 7)", Real("1E-7")},
  {"TruncateTinyToZero", "TRUNCATE(0.000000159, 6)", Real("0")},
  {"TruncateHugeWhole", "TRUNCATE(100000000000000000000, 2)", Real("1E20")},
  {"TruncateDecimalsOverflow", "TRUNCATE(1.5, @max)", IntOverflow},
  {"TruncateNegativeOverflow", "TRUNCATE(0.0000001, @min)", IntOverflow},
  {"TruncateNull", "TRUNCATE(NULL, 1)", NullTo("Double")},
}), RowName);

// For kinds without a helper of their own, here Currency and Boolean. It serves rows showing that
// a chosen argument keeps its kind.
TExpect Value(TVarType AKind, std::string AText) { return {AKind, std::move(AText)}; }
// Besides testing division, 1 / 0 serves as a tripwire in the rows below: IIF(TRUE, 1, 1 / 0)
// gives 1 only if the last argument is never computed.
const TExpect ZeroDivide = Raises<EZeroDivide>("Division by zero");
// POWER raises this for any result that is not a finite number: 10 to the 400th is too large, -8
// to the power 1 / 3 has no real value here, and 0 to the power -1 is infinite.
const TExpect FloatOverflow = Raises<EOverflow>("Floating point overflow");

// MOD takes the sign of the dividend, so -5 by 3 is -2 and 3 by -5 is 3. Two Integers give an
// Integer, any other mix a Double. A Null on either side wins over a zero divisor, so MOD(NULL, 0)
// is Null. ABS(@min) turns into a Double because 2147483648 does not fit an Integer, while
// ABS(@curmin) has no such way out and raises.
INSTANTIATE_TEST_SUITE_P(NullsAndNumbers, FunctionRows, testing::ValuesIn(std::vector<TCase>{
  {"CoalesceFirst", "COALESCE(1, 2)", Real("1")},
  {"CoalesceSkipsNulls", "COALESCE(NULL, @null, 'x')", Text("x")},
  {"CoalesceAllNull", "COALESCE(NULL, @null)", NullValue()},
  {"CoalesceOne", "COALESCE(@null)", NullValue()},
  {"CoalesceKeepsInteger", "COALESCE(@null, @int5)", Int(-5)},
  {"CoalesceKeepsCurrency", "COALESCE(@cur, 1)", Value(varCurrency, "-1.5")},
  {"CoalesceKeepsBoolean", "COALESCE(@null, @bool)", Value(varBoolean, "TRUE")},
  {"CoalesceEmptyTextIsAValue", "COALESCE('', 'x')", Text("")},
  {"CoalesceErrorOfAComputedArgument", "COALESCE(@null, 1 / 0, 2)", ZeroDivide},
  {"CoalesceStopsBeforeAnError", "COALESCE(@int5, 1 / 0)", Int(-5)},
  {"CoalesceNoArguments", "COALESCE()", ArgNumber("COALESCE")},
  {"IIfTrue", "IIF(1 < 2, 'a', 'b')", Text("a")},
  {"IIfFalse", "IIF(1 > 2, 'a', 'b')", Text("b")},
  {"IIfNull", "IIF(NULL, 'a', 'b')", Text("b")},
  {"IIfNullComparison", "IIF(@null > 1, 'a', 'b')", Text("b")},
  {"IIfNonZeroInteger", "IIF(@int5, 'a', 'b')", Text("a")},
  {"IIfZero", "IIF(@zero, 'a', 'b')", Text("b")},
  {"IIfWordText", "IIF('true', @int3, 2)", Int(3)},
  {"IIfTextNoBoolean", "iif('x', 1, 2)", Raises<EVariantError>("Could not convert variant of type (String) into type (Boolean)")},
  {"IIfThenNotComputed", "IIF(FALSE, UPPER(NULL), 2)", Real("2")},
  {"IIfElseNotComputed", "IIF(TRUE, 1, 1 / 0)", Real("1")},
  {"IIfBranchKind", "IIF(TRUE, @cur, 1)", Value(varCurrency, "-1.5")},
  {"IIfTwoArguments", "IIF(TRUE, 1)", ArgNumber("IIF")},
  // either branch is converted where the call's value is used
  {"IIfThenAsText", "UPPER(IIF(@bool, @s, @text))", Text("ABCDEF")},
  {"IIfElseAsText", "UPPER(IIF(@zero, @s, @int5))", Text("-5")},
  {"IIfThenAsMask", "'3' LIKE IIF(@bool, @int3, @int5)", Value(varBoolean, "TRUE")},
  {"IIfElseAsMask", "'-5' LIKE IIF(@zero, @int3, @int5)", Value(varBoolean, "TRUE")},
  {"CoalesceAsMask", "'3' LIKE COALESCE(@int3, @int5)", Value(varBoolean, "TRUE")},
  {"AbsDouble", "ABS(-2.5)", Real("2.5")},
  {"AbsInteger", "ABS(@int5)", Int(5)},
  {"AbsIntegerMax", "ABS(@max)", Int(IntMax)},
  {"AbsIntegerMinIsADouble", "ABS(@min)", Real("2147483648")},
  {"AbsCurrency", "ABS(@cur)", Value(varCurrency, "1.5")},
  {"AbsCurrencyMin", "ABS(@curmin)", Raises<EOverflow>("Currency overflow")},
  {"AbsText", "ABS(@text)", Real("3.5")},
  {"AbsBoolean", "ABS(@bool)", Real("1")},
  {"AbsNull", "ABS(NULL)", NullValue()},
  {"AbsNoNumber", "ABS('x')", Raises<EVariantError>("Could not convert variant of type (String) into type (Double)")},
  {"AbsNoArguments", "ABS()", ArgNumber("ABS")},
  {"ModIntegers", "MOD(@int5, @int3)", Int(-2)},
  {"ModSignOfTheDividend", "MOD(@int3, @int5)", Int(3)},
  {"ModIntegerMinByMinusOne", "MOD(@min, @minus1)", Int(0)},
  {"ModDoubles", "MOD(7.5, 2)", Real("1.5")},
  {"ModNegativeDividend", "MOD(-7.5, 2)", Real("-1.5")},
  {"ModNegativeDivisor", "MOD(7.5, -2)", Real("1.5")},
  {"ModIntegerAndDouble", "MOD(@int5, 3)", Real("-2")},
  {"ModCurrency", "MOD(@cur, 1)", Real("-0.5")},
  {"ModText", "MOD('7', '4')", Real("3")},
  {"ModIntegerZero", "MOD(@int5, @zero)", ZeroDivide},
  {"ModDoubleZero", "MOD(1, 0)", ZeroDivide},
  {"ModNullDividend", "MOD(NULL, 0)", NullValue()},
  {"ModNullDivisor", "MOD(1, @null)", NullValue()},
  {"ModOneArgument", "MOD(1)", ArgNumber("MOD")},
  {"Power", "POWER(2, 10)", Real("1024")},
  {"PowerRoot", "POWER(9, 0.5)", Real("3")},
  {"PowerOfIntegersIsADouble", "POWER(@int3, @int3)", Real("27")},
  {"PowerNegativeExponent", "POWER(2, -1)", Real("0.5")},
  {"PowerText", "POWER('2', '3')", Real("8")},
  {"PowerOverflow", "POWER(10, 400)", FloatOverflow},
  {"PowerNotANumber", "POWER(-8, 1 / 3)", FloatOverflow},
  {"PowerZeroToNegative", "POWER(0, -1)", FloatOverflow},
  {"PowerNull", "POWER(NULL, 2)", NullValue()},
  {"PowerNullExponent", "POWER(2, @null)", NullValue()},
  {"PowerThreeArguments", "POWER(1, 2, 3)", ArgNumber("POWER")},
}), RowName);

// COALESCE and IIF compute only what they need, in the compiled program and
// in the tree walk a derived evaluator gets: the handler shows which.
TEST(FunctionArguments, ConditionalsComputeOnlyWhatTheyNeed) {
  struct Case { const char* Expr; std::vector<std::string> Asked; };
  // In the nested row @a answers 1, so the condition holds: COALESCE skips @null and takes @x, @y
  // is never asked, and @z follows. A name used twice is asked twice, as the row with two @null
  // shows. MOD asks for both operands even though its first is already Null.
  const Case cases[] = {
    {"COALESCE(@a, @b, @c)", {"a"}},
    {"COALESCE(@null, @b, @c)", {"null", "b"}},
    {"COALESCE(@null, @null, @c)", {"null", "null", "c"}},
    {"IIF(@bool, @a, @b)", {"bool", "a"}},
    {"IIF(@null, @a, @b)", {"null", "b"}},
    {"IIF(@zero, @a, @b)", {"zero", "b"}},
    {"IIF(@a > 0, COALESCE(@null, @x), @y) + @z", {"a", "null", "x", "z"}},
    {"ABS(@a)", {"a"}},
    {"MOD(@null, @b)", {"null", "b"}},
    {"POWER(@a, @b)", {"a", "b"}},
  };
  // The same expectations run on both evaluation paths, since each must skip the unused arguments
  // by itself.
  for (const bool walk : {false, true}) {
    for (const Case& c : cases) {
      TRecordingEvaluator evaluator(walk);
      evaluator.Evaluate(c.Expr);
      EXPECT_EQ(evaluator.Asked(), c.Asked) << c.Expr << (walk ? " (walk)" : "");
    }
  }
}

// Arguments are computed in each function's own order, which decides the
// order of OnGetParam calls and which error comes first.
TEST(FunctionArguments, HandlerOrder) {
  struct Case { const char* Expr; std::vector<std::string> Asked; };
  // Nested calls follow the outer order first. In the INSERTSTR row with calls inside, the target
  // comes first (b, c), then the position (a), then the source (d, e). LOCATE('ab', 'abc', @start)
  // asks nothing, because the pattern is longer than the text and Null is returned before the
  // start is needed. TRIM(@a, @b) fails on its count before either name is asked.
  const Case cases[] = {
    {"CHARINDEX(@p, @s)", {"s", "p"}},
    {"LEFT(@s, @n)", {"n", "s"}},
    {"INSERTSTR(@pos, @target, @source)", {"target", "pos", "source"}},
    {"STR(@x, @length, @decimals)", {"x", "decimals", "length"}},
    {"STR(@x, @length)", {"x", "length"}},
    {"SUBSTR(@s, @start, @count)", {"s", "start", "count"}},
    {"RIGHT(@s, @n)", {"s", "n"}},
    {"STUFF(@s, @start, @count, @r)", {"s", "start", "count", "r"}},
    {"LOCATE(@s, @p, @start)", {"s", "p", "start"}},
    {"LOCATE('ab', 'abc', @start)", {}},
    {"REPLICATE(@s, @n)", {"s", "n"}},
    {"STRING(@a, @b, @c)", {"a", "b", "c"}},
    {"ROUND(@x, @d)", {"x", "d"}},
    {"TRUNCATE(@x, @d)", {"x", "d"}},
    {"TRIM(@a, @b)", {}},
    {"CHARINDEX(UPPER(@a), LEFT(@s, @n))", {"n", "s", "a"}},
    {"INSERTSTR(LENGTH(@a), STRING(@b, @c), RIGHT(@d, SIGN(@e)))", {"b", "c", "a", "d", "e"}},
    {"STR(ROUND(@x, @d), LENGTH(@l), TRUNCATE(@y, @e))", {"x", "d", "y", "e", "l"}},
  };
  for (const Case& c : cases) {
    TRecordingEvaluator evaluator;
    try {
      evaluator.Evaluate(c.Expr);
    } catch (const Exception&) {
      // only the order is asked here
    }
    // Placed after the try block so that rows which raise, such as the TRIM one, are compared as
    // well.
    EXPECT_EQ(evaluator.Asked(), c.Asked) << c.Expr;
  }
}

TEST(FunctionArguments, FirstErrorStopsTheCall) {
  struct Case { const char* Expr; std::vector<std::string> Asked; };
  // A literal NULL fails when the function converts it, so the names listed are exactly the
  // arguments computed before it. STR(@x, @length, NULL) lists only x because decimals are
  // computed before the length, and STUFF stops at its second argument with s alone.
  const Case cases[] = {
    {"CHARINDEX(NULL, @s)", {"s"}},
    {"LEFT(NULL, @n)", {"n"}},
    {"STRING(@a, UPPER(NULL), @b)", {"a"}},
    {"STUFF(@s, NULL, @count, @r)", {"s"}},
    {"STR(@x, @length, NULL)", {"x"}},
  };
  for (const Case& c : cases) {
    TRecordingEvaluator evaluator;
    EXPECT_THROW(evaluator.Evaluate(c.Expr), EVariantError) << c.Expr;
    // Readable after the throw because the recorder is declared outside the expression that
    // failed, and Evaluate clears its names only when it starts.
    EXPECT_EQ(evaluator.Asked(), c.Asked) << c.Expr;
  }
}

// One evaluator serves all three runs, so the last one shows that an expression which raised does
// not stop the same object from parsing and evaluating the next.
TEST(FunctionArguments, FailedCallKeepsPreviousResult) {
  TRecordingEvaluator evaluator;
  EXPECT_EQ(VarToStr(evaluator.Evaluate("UPPER('a')")), "A");
  EXPECT_THROW(evaluator.Evaluate("UPPER(NULL)"), EVariantError);
  EXPECT_EQ(VarToStr(evaluator.Evaluate("UPPER('b')")), "B");
}

// Nodes made by hand, as only a damaged or hand-made saved tree holds them.
std::unique_ptr<TZExprNode> MakeNode(TExprType AType, const Variant& AValue) {
  // Builds a node without going through the parser, so type and value can be paired in ways no
  // expression text produces. The caller owns the node and adds any arguments itself.
  auto node = std::make_unique<TZExprNode>();
  node->SetExprType(AType);
  node->SetValue(AValue);
  return node;
}

// Takes any ordinal, including ones that belong to no function. The arguments are variables so
// that computing even one of them would leave a "v" in the recorder's list.
std::unique_ptr<TZExprNode> MakeCall(int32_t AOrdinal, int32_t AVariables) {
  auto call = MakeNode(etFunction, VarFromInt(AOrdinal));
  for (int32_t i = 0; i < AVariables; ++i) call->GetArgs().Add(MakeNode(etVariable, VarFromLStr("v")));
  return call;
}

TEST(FunctionDispatch, UnknownAndDamagedOrdinalsGiveNullWithoutArguments) {
  // Zero and FunctionCount sit at the edges of the ordinals, while 255, -1 and the largest Integer
  // lie further out. A lookup must check the range before using the number as an index.
  for (int32_t ordinal : {0, FunctionCount, 255, -1, IntMax}) {
    for (int32_t args : {0, 3}) {
      TRecordingEvaluator evaluator;
      const auto call = MakeCall(ordinal, args);
      // Calls AFunction directly on the hand-made node, with no parse or Evaluate before it, so
      // the list of names starts empty and must remain so.
      EXPECT_TRUE(VarIsNull(evaluator.Evaluator().AFunction(*call))) << ordinal;
      EXPECT_TRUE(evaluator.Asked().empty()) << ordinal;
    }
  }
}

TEST(FunctionDispatch, LoadedUnknownCallGivesNull) {
  for (int32_t ordinal : {0, FunctionCount}) {
    TRecordingEvaluator evaluator;
    TTreeBuilder saved;
    // The second argument of Plain is the child count, so the variable written next becomes the
    // call's single argument. The count and the nodes that follow must agree for the stream to
    // describe this tree.
    saved.Header("x").Plain(etFunction, 1, varInteger, static_cast<uint32_t>(ordinal)).Str(etVariable, 0, "v");
    const auto stream = StreamOf(saved.B);
    evaluator.Evaluator().LoadFromStream(*stream);
    evaluator.Evaluator().Evaluate();
    EXPECT_TRUE(VarIsNull(evaluator.Evaluator().GetResult().GetValue())) << ordinal;
    EXPECT_TRUE(evaluator.Asked().empty()) << ordinal;
  }
}

// A limit set low shows both sides of it for every text it guards.
class TextLimit : public testing::Test {
protected:
  // The limit is shared by the whole process, so the old value is kept first and put back in
  // TearDown, which GoogleTest also runs after a failed check. Left at 10, it would make later
  // tests with longer texts fail.
  void SetUp() override { FSaved = GetMaxTextLength(); SetMaxTextLength(10); }
  void TearDown() override { SetMaxTextLength(FSaved); }
  std::size_t FSaved = 0;
};

TEST_F(TextLimit, BothSides) {
  // Sizes are those of the result: INSERTSTR joins 6 + 5 = 11 bytes and raises, while STUFF
  // removes 1 from 10 and adds 1, which stays at 10. With STR(1, 20, 12) the text "1." and twelve
  // zeros already takes 14.
  const TCase cases[] = {
    {"SpaceAt", "LENGTH(SPACE(10))", Int(10)},
    {"SpacePast", "SPACE(11)", OutOfMemory},
    {"RepeatAt", "REPEAT('ab', 5)", Text("ababababab")},
    {"RepeatPast", "REPLICATE('ab', 6)", OutOfMemory},
    {"StringAt", "STRING('12345', '67890')", Text("1234567890")},
    {"StringPast", "STRING('12345', '678901')", OutOfMemory},
    {"InsertAt", "INSERTSTR(1, '12345', '67890')", Text("6789012345")},
    {"InsertPast", "INSERTSTR(1, '123456', '67890')", OutOfMemory},
    {"StuffAt", "STUFF('1234567890', 1, 1, 'X')", Text("X234567890")},
    {"StuffPast", "STUFF('123456', 1, 0, '67890')", OutOfMemory},
    {"StrPast", "STR(1, 20, 12)", OutOfMemory},
  };
  // Only the parsed tree is checked, as the limit concerns the texts built while running and not
  // how the tree was obtained.
  for (const TCase& c : cases) Check(c, false);
}

// Calls nested deeper than any test of the grammar: each level costs a
// Calculate and an AFunction frame with its body.
TEST(FunctionDepth, DeepNestedCallsEvaluate) {
  // Extra is the number of constant 1 arguments placed after the nested call at each level, to
  // satisfy functions that need more than one.
  struct Case { TFunction F; int32_t Extra; Variant Leaf; const char* Expected; };
  // Each function settles on a value that it then maps to itself, so the expected text does not
  // depend on the depth. LOCATE('a', 1) finds nothing and gives 0, and LOCATE(0, 1) gives 0 again.
  // ROUND(1.5, 1) stays 1.5, and SUBSTR from 1 returns the whole text.
  const Case cases[] = {
    {fuTrim, 0, VarFromLStr("a"), "a"}, {fuSubStr, 1, VarFromLStr("a"), "a"},
    {fuString, 0, VarFromLStr("a"), "a"}, {fuLocate, 1, VarFromLStr("a"), "0"},
    {fuRound, 1, VarFromReal(1.5), "1.5"}, {fuStr, 0, VarFromReal(0), "0"},
  };
  for (const Case& c : cases) {
    // The leaf's node type follows its value, so texts become string nodes and numbers constants.
    auto root = MakeNode(c.Leaf.IsText() ? etString : etConstant, c.Leaf);
    // Builds the tree from the inside out: the tree so far moves in as the first argument, the
    // constants follow in order, and the call becomes the new root. Building it in a loop keeps
    // the parser and its own nesting rules out of this test.
    for (int i = 0; i < 10000; ++i) {
      auto call = MakeNode(etFunction, VarFromInt(c.F));
      call->GetArgs().Add(std::move(root));
      for (int32_t k = 0; k < c.Extra; ++k) call->GetArgs().Add(MakeNode(etConstant, VarFromReal(1)));
      root = std::move(call);
    }
    TZEvaluator evaluator;
    try {
      // Calculate runs on a tree the evaluator does not own, so root must outlive the call.
      EXPECT_EQ(VarToStr(evaluator.Calculate(*root)), c.Expected) << FunctionStr[c.F];
    } catch (const Exception& e) {
#if defined(__SANITIZE_ADDRESS__)
      EXPECT_EQ(e.Message(), _sTooDeeplyNested);  // larger frames: the guard may stop first
#else
      // In an ordinary build 10000 levels must fit, so any exception is a failure, including the
      // one for nesting too deeply.
      ADD_FAILURE() << FunctionStr[c.F] << ": " << e.Message();
#endif
    }
  }
}

}  // namespace
}  // namespace Ev
