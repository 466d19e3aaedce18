/*
 * Runs TZParser over short texts and compares the state it shows after each NextToken with
 * expected values. Observe copies that state into a Tok, ReadAll collects one Tok per call until
 * Eof, and the parameterised tests compare the list with a table row; a second kind of row holds
 * the state that an error leaves behind. The remaining tests cover what a row can't express:
 * repeated SetText calls, the decimal separator, the C locale, changes to the comment table and
 * descendants of the parser. The separator and the locale outlive a parser, so each test that sets
 * one puts the old value back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "tarvex/tarvex.h"

namespace Ev {

// What the tokenizer showed after one NextToken.
struct Tok {
  // Holds no quotes, comment delimiters or unary plus, but keeps a leading "$", "@" or minus.
  std::string Text;
  TTokenType Kind;
  double Value;  // checked for numbers only
  // One-based place where the scan goes on: 1 before the first token, 2 after the "1" of "1+2".
  // Blanks skipped behind a token count too, so "1" in "1 + 2" would leave 3.
  int32_t Cursor;
  // Opening minus closing brackets, the current token included, so a lone ")" gives -1.
  int32_t Level;
  // Already true together with the last token, not one call later.
  bool Eof;
};

// The parser keeps its last number while it reads other tokens, so comparing Value there would tie
// a row to the tokens before it. Rows write 0 for those tokens.
bool operator==(const Tok& A, const Tok& B) {
  return A.Text == B.Text && A.Kind == B.Kind && (A.Kind != tkNumber || A.Value == B.Value) &&
         A.Cursor == B.Cursor && A.Level == B.Level && A.Eof == B.Eof;
}

// gtest finds this operator through the namespace of Tok and uses it in failure messages, also for
// the elements of a vector. Kind serves as an index into TokenTypeIdent, so it must be a real
// enumerator.
std::ostream& operator<<(std::ostream& AOut, const Tok& A) {
  AOut << "{\"" << A.Text << "\", " << TokenTypeIdent[A.Kind];
  if (A.Kind == tkNumber) AOut << ", " << A.Value;
  return AOut << ", cursor " << A.Cursor << ", level " << A.Level << (A.Eof ? ", eof}" : "}");
}

namespace {

// The order follows the fields of Tok. Cursor and Level have the same type there, so swapping them
// would still compile.
Tok Observe(const TZParser& AParser) {
  return {AParser.Token(), AParser.TokenType(), AParser.Number(), AParser.Cursor(),
          AParser.BracketLevel(), AParser.Eof()};
}

// Reads every token; a bound keeps a parser that never ends from hanging the test.
std::vector<Tok> ReadAll(TZParser& AParser) {
  std::vector<Tok> tokens;
  // Each token should use up at least one byte. For "1+2" the work text has 4 bytes, so at most 5
  // tokens are collected, one more than could be right, and the comparison then fails. A parser
  // already at its end gives an empty list.
  while (!AParser.Eof() && tokens.size() <= AParser.WorkText().size()) {
    AParser.NextToken();
    tokens.push_back(Observe(AParser));
  }
  return tokens;
}

// Uses a parser of its own, so no bracket level or last token carries over from another text. An
// exception from NextToken passes through to the caller.
std::vector<Tok> Tokens(const std::string& ASource) {
  TZParser parser;
  parser.SetText(ASource);
  return ReadAll(parser);
}

// Number tokens hold the separator; these tests write the point.
class SeparatorScope {
public:
  // The initialiser reads the old separator before the body replaces it; the other order would
  // save the new one.
  explicit SeparatorScope(char ASeparator) : FSaved(GetDecimalSeparator()) {
    SetDecimalSeparator(ASeparator);
  }
  // Runs on an early return from a failed ASSERT as well, so the next test starts with the old
  // separator.
  ~SeparatorScope() { SetDecimalSeparator(FSaved); }

private:
  char FSaved;
};

// A row whose Source must give exactly the tokens in Expected, no more and no fewer. Name becomes
// part of the test name, so gtest needs it unique within its table and made of letters, digits and
// underscores only.
struct TokenCase {
  const char* Name;
  std::string Source;
  std::vector<Tok> Expected;
};

// Names a parameterised row after its case, so that a failure names its row.
template <class TCase>
std::string CaseName(const testing::TestParamInfo<TCase>& AInfo) { return AInfo.param.Name; }

// gtest prints the parameter through this; without it a failing row would be shown as raw bytes.
void PrintTo(const TokenCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// Has no state of its own; the four tables below all feed the same test body.
class Tokenize : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokenize, DeliversTheTokensInOrder) {
  SeparatorScope point('.');
  const TokenCase& c = GetParam();
  TZParser parser;
  parser.SetText(c.Source);
  EXPECT_EQ(ReadAll(parser), c.Expected) << c.Source;
  // at the end a further call changes nothing
  const Tok last = Observe(parser);
  // Tok doesn't include the last token, so it is checked separately. The std::string is a copy
  // that the next call can't alter.
  const std::string lastToken = parser.LastToken();
  parser.NextToken();
  EXPECT_EQ(Observe(parser), last);
  EXPECT_EQ(parser.LastToken(), lastToken);
}

// A minus joins the digits only where no value stands before it: "3-1" gives 3, -, 1, while "3 -
// -1" gives 3, -, -1. Blanks may part sign and digit, a line feed may not, and "$" or "." after
// the minus prevents the joining. A run of operator characters counts as one token only if the
// whole run is known; otherwise its first character is split off and the rest is tried again. So
// "<<<=" gives "<", then "<" from "<<=", then "<=".
const TokenCase kSignsAndOperators[] = {
  {"Sum", "1+2", {{"1", tkNumber, 1, 2, 0, false}, {"+", tkOperator, 0, 3, 0, false},
                  {"2", tkNumber, 2, 4, 0, true}}},
  {"SumThenBlank", "1+2 ", {{"1", tkNumber, 1, 2, 0, false}, {"+", tkOperator, 0, 3, 0, false},
                            {"2", tkNumber, 2, 6, 0, true}}},
  {"Negative", "-1", {{"-1", tkNumber, -1, 3, 0, true}}},
  {"Difference", "3-1", {{"3", tkNumber, 3, 2, 0, false}, {"-", tkOperator, 0, 3, 0, false},
                         {"1", tkNumber, 1, 4, 0, true}}},
  {"MinusNegative", "3 - -1", {{"3", tkNumber, 3, 3, 0, false}, {"-", tkOperator, 0, 5, 0, false},
                               {"-1", tkNumber, -1, 7, 0, true}}},
  {"BracketedNegative", "(-1)", {{"(", tkSymbol, 0, 2, 1, false}, {"-1", tkNumber, -1, 4, 1, false},
                                 {")", tkSymbol, 0, 6, 0, true}}},
  {"WordMinus", "x-1", {{"x", tkWord, 0, 2, 0, false}, {"-", tkOperator, 0, 3, 0, false},
                        {"1", tkNumber, 1, 4, 0, true}}},
  {"StringThenMinus", "'a' -1", {{"a", tkString, 0, 5, 0, false}, {"-", tkOperator, 0, 6, 0, false},
                                 {"1", tkNumber, 1, 7, 0, true}}},
  {"TimesNegative", "2*-3", {{"2", tkNumber, 2, 2, 0, false}, {"*", tkOperator, 0, 3, 0, false},
                             {"-3", tkNumber, -3, 5, 0, true}}},
  {"RunIsNoLongestMatch", "a<>-1",
   {{"a", tkWord, 0, 2, 0, false}, {"<", tkOperator, 0, 3, 0, false},
    {">", tkOperator, 0, 4, 0, false}, {"-1", tkNumber, -1, 6, 0, true}}},
  {"GreaterEqualRun", "a>=-1",
   {{"a", tkWord, 0, 2, 0, false}, {">", tkOperator, 0, 3, 0, false},
    {"=", tkOperator, 0, 4, 0, false}, {"-1", tkNumber, -1, 6, 0, true}}},
  {"Different", "a <> b", {{"a", tkWord, 0, 3, 0, false}, {"<>", tkOperator, 0, 6, 0, false},
                           {"b", tkWord, 0, 7, 0, true}}},
  {"InverseGreaterEqual", "a => b",
   {{"a", tkWord, 0, 3, 0, false}, {"=>", tkOperator, 0, 6, 0, false},
    {"b", tkWord, 0, 7, 0, true}}},
  {"PlusLeavesNoTrace", "+5", {{"5", tkNumber, 5, 3, 0, true}}},
  {"SignAcrossBlank", "- 5", {{"-5", tkNumber, -5, 4, 0, true}}},
  {"SignNotAcrossLineFeed", "-\n5",
   {{"-", tkOperator, 0, 3, 0, false}, {"5", tkNumber, 5, 4, 0, true}}},
  {"TrailingMinus", "x = -", {{"x", tkWord, 0, 3, 0, false}, {"=", tkOperator, 0, 5, 0, false},
                              {"-", tkOperator, 0, 6, 0, true}}},
  {"SignAfterAssign", "a := -1",
   {{"a", tkWord, 0, 3, 0, false}, {":=", tkSpecialOperator, 0, 6, 0, false},
    {"-1", tkNumber, -1, 8, 0, true}}},
  {"SignAfterKeywordOperator", "not -1", {{"not", tkOperator, 0, 5, 0, false},
                                          {"-1", tkNumber, -1, 7, 0, true}}},
  {"MinusAfterFunctionName", "TRIM-1", {{"TRIM", tkFunction, 0, 5, 0, false},
                                        {"-", tkOperator, 0, 6, 0, false},
                                        {"1", tkNumber, 1, 7, 0, true}}},
  {"MinusAfterVariable", "@v-1",
   {{"@v", tkVariable, 0, 3, 0, false}, {"-", tkOperator, 0, 4, 0, false},
    {"1", tkNumber, 1, 5, 0, true}}},
  {"NoSignBeforeHex", "-$1", {{"-", tkOperator, 0, 2, 0, false}, {"$1", tkNumber, 1, 4, 0, true}}},
  {"NoSignBeforePoint", "-.5", {{"-", tkOperator, 0, 2, 0, false}, {".", tkSymbol, 0, 3, 0, false},
                                {"5", tkNumber, 5, 4, 0, true}}},
  {"LongOperatorRun", "<<<=", {{"<", tkOperator, 0, 2, 0, false}, {"<", tkOperator, 0, 3, 0, false},
                               {"<=", tkOperator, 0, 5, 0, true}}},
};
// The test name is put together from the prefix, the fixture, the test and the row, as in
// Signs/Tokenize.DeliversTheTokensInOrder/Sum, which can be used as a filter to run one row.
INSTANTIATE_TEST_SUITE_P(Signs, Tokenize, testing::ValuesIn(kSignsAndOperators),
                         CaseName<TokenCase>);

// Hex numbers are read as signed 32-bit values, so $FFFFFFFF is -1 and $80000000 is -2147483648.
// Leading zeros don't count against the width: $000000001 has nine digits and is 1. A blank after
// "$" is dropped from the token text but still moves the cursor, so "$ FF" ends at 5 and "$ff" at
// 4. There is no exponent: "1e5" is the number 1 and the word e5.
const TokenCase kNumbers[] = {
  {"HexLower", "$ff", {{"$ff", tkNumber, 255, 4, 0, true}}},
  {"HexAcrossBlank", "$ FF", {{"$FF", tkNumber, 255, 5, 0, true}}},
  {"HexAllOnes", "$FFFFFFFF", {{"$FFFFFFFF", tkNumber, -1, 10, 0, true}}},
  {"HexLowestNegative", "$80000000", {{"$80000000", tkNumber, -2147483648.0, 10, 0, true}}},
  {"HexLeadingZeros", "$000000001", {{"$000000001", tkNumber, 1, 11, 0, true}}},
  {"Decimal", "1.5", {{"1.5", tkNumber, 1.5, 4, 0, true}}},
  {"TrailingPoint", "1.", {{"1.", tkNumber, 1, 3, 0, true}}},
  {"NearestDouble", "0.1", {{"0.1", tkNumber, 0.1, 4, 0, true}}},
  {"DigitsThenWord", "12abc", {{"12", tkNumber, 12, 3, 0, false}, {"abc", tkWord, 0, 6, 0, true}}},
  {"NoExponent", "1e5", {{"1", tkNumber, 1, 2, 0, false}, {"e5", tkWord, 0, 4, 0, true}}},
};
INSTANTIATE_TEST_SUITE_P(Numbers, Tokenize, testing::ValuesIn(kNumbers),
                         CaseName<TokenCase>);

// A string ends at the next quote of the kind that opened it, so 'it''s' is two strings and not an
// escaped quote. "@" joins a following letter, even across a blank, but not a digit or anything
// behind a line feed. A colon alone is a symbol, yet a longer run that starts with one and is not
// known, such as "::" or ":==", becomes a single tkUnknown token instead of being split like an
// operator run.
const TokenCase kStringsWordsSymbols[] = {
  {"QuoteInsideOtherQuotes", "\"it's\"", {{"it's", tkString, 0, 8, 0, true}}},
  {"NoEscape", "'it''s'", {{"it", tkString, 0, 5, 0, false}, {"s", tkString, 0, 9, 0, true}}},
  {"EmptyString", "''", {{"", tkString, 0, 4, 0, true}}},
  {"LineBreakInString", "'a\nb'", {{"a\nb", tkString, 0, 7, 0, true}}},
  {"QuotedKeyword", "'AND'", {{"AND", tkString, 0, 7, 0, true}}},
  {"QuotedBracket", "'(' = x", {{"(", tkString, 0, 5, 0, false}, {"=", tkOperator, 0, 7, 0, false},
                                {"x", tkWord, 0, 8, 0, true}}},
  {"Variable", "@x", {{"@x", tkVariable, 0, 3, 0, true}}},
  {"VariableAcrossBlank", "@ x", {{"@x", tkVariable, 0, 4, 0, true}}},
  {"AtAlone", "@", {{"@", tkSymbol, 0, 3, 0, true}}},
  {"AtThenDigit", "@1", {{"@", tkSymbol, 0, 2, 0, false}, {"1", tkNumber, 1, 3, 0, true}}},
  {"AtNotAcrossLineFeed", "@\nx", {{"@", tkSymbol, 0, 3, 0, false}, {"x", tkWord, 0, 4, 0, true}}},
  {"KeywordOperators", "and Or xor",
   {{"and", tkOperator, 0, 5, 0, false}, {"Or", tkOperator, 0, 8, 0, false},
    {"xor", tkOperator, 0, 11, 0, true}}},
  {"Placeholder", "ukn", {{"ukn", tkOperator, 0, 4, 0, true}}},
  {"WordConstant", "Null", {{"Null", tkWord, 0, 5, 0, true}}},
  {"FunctionCall", "TRIM(x)",
   {{"TRIM", tkFunction, 0, 5, 0, false}, {"(", tkSymbol, 0, 6, 1, false},
    {"x", tkWord, 0, 7, 1, false}, {")", tkSymbol, 0, 9, 0, true}}},
  {"Colon", ":", {{":", tkSymbol, 0, 2, 0, true}}},
  {"DoubleColonIsUnknown", "a :: b",
   {{"a", tkWord, 0, 3, 0, false}, {"::", tkUnknown, 0, 6, 0, false},
    {"b", tkWord, 0, 7, 0, true}}},
  {"ColonRunIsUnknown", "1:==",
   {{"1", tkNumber, 1, 2, 0, false}, {":==", tkUnknown, 0, 5, 0, true}}},
  {"Tab", "\t1", {{"\t", tkSymbol, 0, 2, 0, false}, {"1", tkNumber, 1, 3, 0, true}}},
  {"HighByte", "\xE4", {{"\xE4", tkSymbol, 0, 3, 0, true}}},
  {"ClosingBraceOutsideComment", "}", {{"}", tkSymbol, 0, 3, 0, true}}},
  {"TwoBlanks", "  ", {{" ", tkUnknown, 0, 4, 0, true}}},
  {"LeadingLineBreaks", "\r\n x", {{"x", tkWord, 0, 5, 0, true}}},
  {"BracketsCount", "((a))", {{"(", tkSymbol, 0, 2, 1, false}, {"(", tkSymbol, 0, 3, 2, false},
                              {"a", tkWord, 0, 4, 2, false}, {")", tkSymbol, 0, 5, 1, false},
                              {")", tkSymbol, 0, 7, 0, true}}},
  {"UnbalancedClose", ")", {{")", tkSymbol, 0, 3, -1, true}}},
};
INSTANTIATE_TEST_SUITE_P(Texts, Tokenize, testing::ValuesIn(kStringsWordsSymbols),
                         CaseName<TokenCase>);

// A comment is delivered as a token but is passed over when the parser decides whether a minus is
// a sign. In "1 {c} -1" the value before the minus is still 1, so it is an operator; in "(//x"
// followed by "-1" on the next line it is the bracket, so the result is -1. A line comment takes
// its ending line break with it: the "//a" row moves the cursor from 1 to 5, past the carriage
// return at 4. The blank that SetText appends never shows up in the comment text.
const TokenCase kComments[] = {
  {"BraceBetweenNumbers", "1 {c} -1",
   {{"1", tkNumber, 1, 3, 0, false}, {"c", tkComment, 0, 7, 0, false},
    {"-", tkOperator, 0, 8, 0, false}, {"1", tkNumber, 1, 9, 0, true}}},
  {"LineCommentAtEnd", "1 // note",
   {{"1", tkNumber, 1, 3, 0, false}, {" note", tkComment, 0, 10, 0, true}}},
  {"LineCommentAfterWord", "a//b",
   {{"a", tkWord, 0, 2, 0, false}, {"b", tkComment, 0, 5, 0, true}}},
  {"LineCommentEndsAtLineFeed", "1 // note\n2",
   {{"1", tkNumber, 1, 3, 0, false}, {" note", tkComment, 0, 11, 0, false},
    {"2", tkNumber, 2, 12, 0, true}}},
  {"LineCommentEndsAtCarriageReturn", "//a\rb",
   {{"a", tkComment, 0, 5, 0, false}, {"b", tkWord, 0, 6, 0, true}}},
  {"EmptyLineComment", "1//", {{"1", tkNumber, 1, 2, 0, false}, {"", tkComment, 0, 4, 0, true}}},
  {"EmptyBlockComment", "/**/1", {{"", tkComment, 0, 5, 0, false}, {"1", tkNumber, 1, 6, 0, true}}},
  {"BraceComment", "{x}1", {{"x", tkComment, 0, 4, 0, false}, {"1", tkNumber, 1, 5, 0, true}}},
  {"NoNesting", "{ a { b } c }",
   {{" a { b ", tkComment, 0, 11, 0, false}, {"c", tkWord, 0, 13, 0, false},
    {"}", tkSymbol, 0, 15, 0, true}}},
  {"BlockCommentSpansLines", "/*a\nb*/", {{"a\nb", tkComment, 0, 8, 0, true}}},
  {"Division", "a/b", {{"a", tkWord, 0, 2, 0, false}, {"/", tkOperator, 0, 3, 0, false},
                       {"b", tkWord, 0, 4, 0, true}}},
  {"CommentKeepsLastToken", "a /*c*/ -1",
   {{"a", tkWord, 0, 3, 0, false}, {"c", tkComment, 0, 9, 0, false},
    {"-", tkOperator, 0, 10, 0, false}, {"1", tkNumber, 1, 11, 0, true}}},
  {"CommentBeforeSign", "(//x\n-1",
   {{"(", tkSymbol, 0, 2, 1, false}, {"x", tkComment, 0, 6, 1, false},
    {"-1", tkNumber, -1, 8, 1, true}}},
  {"QuotedBrace", "'{x}'", {{"{x}", tkString, 0, 7, 0, true}}},
  {"BracketInCommentNotCounted", "{(}", {{"(", tkComment, 0, 4, 0, true}}},
};
INSTANTIATE_TEST_SUITE_P(Comments, Tokenize, testing::ValuesIn(kComments),
                         CaseName<TokenCase>);

// A new parser counts as holding the empty text, so the first SetText("") is no change and doesn't
// even append the blank. Only after "x" is "" a different text, and then WorkText becomes " ".
TEST(Tokenizer, EmptyTextDeliversNoToken) {
  TZParser parser;
  EXPECT_TRUE(parser.Eof());
  EXPECT_TRUE(parser.Bof());
  parser.SetText("");
  EXPECT_EQ(parser.WorkText(), "");  // the same text as before: nothing happens
  EXPECT_TRUE(parser.Eof());
  // Calling NextToken without a text is allowed: nothing is raised and the cursor stays at 1.
  parser.NextToken();
  EXPECT_EQ(Observe(parser), (Tok{"", tkUnknown, 0, 1, 0, true}));
  // an empty source after another text is a single blank, already at the end
  parser.SetText("x");
  parser.SetText("");
  EXPECT_EQ(parser.WorkText(), " ");
  EXPECT_TRUE(parser.Eof());
  EXPECT_TRUE(ReadAll(parser).empty());
}

TEST(Tokenizer, SetTextRestartsOnlyForAnotherText) {
  TZParser parser;
  parser.SetText("a + (b");
  ReadAll(parser);
  // The open bracket leaves a level of 1, which a restart would clear, so the next check can tell
  // a kept state from a new one.
  ASSERT_EQ(parser.BracketLevel(), 1);
  parser.SetText("a + (b");  // what GetText returns: nothing changes
  EXPECT_EQ(Observe(parser), (Tok{"b", tkWord, 0, 7, 1, true}));
  EXPECT_EQ(parser.GetText(), "a + (b");
  // This equals the current WorkText, blank included, yet it restarts the parser. The comparison
  // is therefore with the text as it was given, not with the work text.
  parser.SetText("a + (b ");  // one more blank is another text
  EXPECT_EQ(parser.WorkText(), "a + (b  ");
  EXPECT_EQ(Observe(parser), (Tok{"", tkUnknown, 0, 1, 0, false}));
  EXPECT_TRUE(parser.Bof());
  EXPECT_EQ(parser.LastToken(), "");
  EXPECT_EQ(parser.LastTokenType(), tkUnknown);
}

TEST(Tokenizer, ResetKeepsTheNumberAndForgetsTheRest) {
  SeparatorScope point('.');
  TZParser parser;
  parser.SetText("(2.5 x");
  ReadAll(parser);
  parser.Reset();
  EXPECT_EQ(Observe(parser), (Tok{"", tkUnknown, 2.5, 1, 0, false}));
  // Observe gave tkUnknown here, and Tok equality ignores Value for that kind, so the kept number
  // needs a check of its own.
  EXPECT_EQ(parser.Number(), 2.5);
  EXPECT_EQ(parser.LastToken(), "");
  EXPECT_EQ(parser.LastTokenType(), tkUnknown);
  // a reset text reads the same tokens again
  EXPECT_EQ(ReadAll(parser).size(), 3u);
}

TEST(Tokenizer, LastTokenSkipsComments) {
  TZParser parser;
  parser.SetText("x {c}");
  parser.NextToken();
  parser.NextToken();
  EXPECT_EQ(parser.TokenType(), tkComment);
  // Token is now "c", while the last token still names the word. That memory is what settles the
  // meaning of a minus after the comment.
  EXPECT_EQ(parser.LastToken(), "x");
  EXPECT_EQ(parser.LastTokenType(), tkWord);
}

// The state an error leaves: where the scan stopped, the classification and
// the last-token memory of the token before.
struct ErrorCase {
  const char* Name;
  std::string Source;
  int Before;  // tokens read without error
  // True if EConvertError is expected, false if it must be Exception itself.
  bool Conversion;
  std::string Message;
  // The text gathered for the failed token: empty for an open string or comment, the whole
  // rejected text for a number.
  std::string Token;
  // The failed token gets no kind of its own, so this is the kind of the token before it, or
  // tkUnknown if there was none.
  TTokenType Kind;
  // Text of the token before the failed one, empty if the error comes with the first token.
  std::string Last;
  int32_t Cursor;
  int32_t Level;
  bool Eof;
};

void PrintTo(const ErrorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class TokenizeError : public testing::TestWithParam<ErrorCase> {};

TEST_P(TokenizeError, RaisesAndStopsWhereTheScanStopped) {
  SeparatorScope point('.');
  const ErrorCase& c = GetParam();
  TZParser parser;
  parser.SetText(c.Source);
  // These calls stay outside the try block, so an error that comes too early fails the test
  // instead of passing for the expected one.
  for (int i = 0; i < c.Before; ++i) parser.NextToken();
  try {
    parser.NextToken();
    // FAIL returns from the test, so the state checks below run only after an exception.
    FAIL() << "no error for " << c.Source;
  } catch (const EConvertError& e) {
    EXPECT_TRUE(c.Conversion);
    EXPECT_EQ(e.Message(), c.Message);
  } catch (const Exception& e) {
    EXPECT_FALSE(c.Conversion);
    // This handler would also accept other classes derived from Exception; comparing the dynamic
    // type rules them out.
    EXPECT_EQ(typeid(e), typeid(Exception));
    EXPECT_EQ(e.Message(), c.Message);
  }
  EXPECT_EQ(parser.Token(), c.Token);
  EXPECT_EQ(parser.TokenType(), c.Kind);
  EXPECT_EQ(parser.LastToken(), c.Last);
  // TokenType and LastTokenType are both compared with the one Kind field, since after an error
  // both still describe the earlier token.
  EXPECT_EQ(parser.LastTokenType(), c.Kind);
  EXPECT_EQ(parser.Cursor(), c.Cursor);
  EXPECT_EQ(parser.BracketLevel(), c.Level);
  EXPECT_EQ(parser.Eof(), c.Eof);
}

// In "(1 + 'abc" three tokens are read, then the string runs to the end of the 10-byte work text:
// cursor 10, level 1, Eof true. A number is gathered whole before it is converted, so "1.2.3" is
// consumed and quoted in full. An error need not end the text: in "1 + $ x" the scan stops at the
// x, cursor 7, with Eof false. The 400 nines exceed the largest double, about 1.8e308, and raise
// an error rather than give infinity.
const ErrorCase kErrors[] = {
  {"QuoteAlone", "'", 0, false, "Missing end of string.", "", tkUnknown, "", 2, 0, true},
  {"OpenString", "(1 + 'abc", 3, false, "Missing end of string.", "", tkOperator, "+", 10, 1, true},
  {"OpenDoubleQuoted", "x \"a'", 1, false, "Missing end of string.", "", tkWord, "x", 6, 0, true},
  {"OpenBrace", "{x", 0, false, "Missing end of comment.", "", tkUnknown, "", 3, 0, true},
  {"OpenBlock", "(x /*x", 2, false, "Missing end of comment.", "", tkWord, "x", 7, 1, true},
  {"HalfEndText", "/*x*", 0, false, "Missing end of comment.", "", tkUnknown, "", 5, 0, true},
  {"TwoPoints", "(1.2.3", 1, true, "'1.2.3' is not a valid floating point value", "1.2.3",
   tkSymbol, "(", 7, 1, true},
  {"SignedTwoPoints", "-1..", 0, true, "'-1..' is not a valid floating point value", "-1..",
   tkUnknown, "", 5, 0, true},
  {"DollarAlone", "$", 0, true, "'$' is not a valid integer value", "$", tkUnknown, "", 3, 0, true},
  {"DollarThenWord", "1 + $ x", 2, true, "'$' is not a valid integer value", "$", tkOperator,
   "+", 7, 0, false},
  {"HexOver32Bits", "$100000000", 0, true, "'$100000000' is not a valid integer value",
   "$100000000", tkUnknown, "", 11, 0, true},
  {"BeyondDouble", std::string(400, '9'), 0, true,
   "'" + std::string(400, '9') + "' is not a valid floating point value", std::string(400, '9'),
   tkUnknown, "", 401, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Errors, TokenizeError, testing::ValuesIn(kErrors),
                         CaseName<ErrorCase>);

// If the open string or comment were remembered, TRIM in the next text would be taken as more of
// its content and not as a function name.
TEST(Tokenizer, AnErrorLeavesNoFlagForTheNextText) {
  TZParser parser;
  parser.SetText("'TRIM");
  EXPECT_THROW(parser.NextToken(), Exception);
  parser.SetText("TRIM");
  parser.NextToken();
  EXPECT_EQ(parser.TokenType(), tkFunction);
  parser.SetText("{TRIM");
  EXPECT_THROW(parser.NextToken(), Exception);
  parser.SetText("1 TRIM");
  EXPECT_EQ(ReadAll(parser).back(), (Tok{"TRIM", tkFunction, 0, 7, 0, true}));
}

// Every byte alone and amid other text: no crash, no read outside, an end.
TEST(Tokenizer, AnyByteAnywhere) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    // Besides standing alone and among other characters, the byte follows each prefix that makes
    // the scanner look further: an open quote, "@", a minus, "$" and an opening brace.
    for (const std::string& source : {one, "a" + one + "1", one + one + one, "'" + one,
                                      "@" + one, "-" + one, "$" + one, "{" + one + "}"}) {
      TZParser parser;
      parser.SetText(source);
      std::size_t calls = 0;
      // Calls that raise count too, so an error has to move the cursor forward as well. If a call
      // made no progress, the bound would stop the loop and the Eof check below would fail.
      while (!parser.Eof() && calls <= source.size()) {
        ++calls;
        try {
          parser.NextToken();
        } catch (const Exception&) {
          // a quote, a "$" or a comment start may leave a token unfinished
        }
      }
      EXPECT_TRUE(parser.Eof()) << "byte " << b;
      // Earlier rows show one-byte texts ending at cursor 2 or 3; the limit for them is 4.
      EXPECT_LE(parser.Cursor(), static_cast<int32_t>(source.size()) + 3) << "byte " << b;
    }
  }
}

TEST(Tokenizer, OneByteTextsAreClassifiedByTheirByte) {
  for (int b = 0; b < 256; ++b) {
    // As an unsigned char, bytes from 128 up reach the character tests as positive values.
    const unsigned char c = static_cast<unsigned char>(b);
    if (IsStrDelimiter(c) || c == '$' || c == '{') continue;  // errors, in the table above
    const std::vector<Tok> tokens = Tokens(std::string(1, static_cast<char>(c)));
    ASSERT_EQ(tokens.size(), 1u) << "byte " << b;
    TTokenType expected = tkSymbol;
    if (IsDelimiter(c)) expected = tkUnknown;
    else if (IsDigit(c)) expected = tkNumber;
    else if (IsAlpha(c)) expected = tkWord;
    else if (IsCharOperator(c)) expected = tkOperator;
    EXPECT_EQ(tokens[0].Kind, expected) << "byte " << b;
    // A text of one delimiter byte gives a token whose text is a blank, whichever delimiter it
    // was.
    EXPECT_EQ(tokens[0].Text, IsDelimiter(c) ? " " : std::string(1, static_cast<char>(c)));
  }
}

TEST(Tokenizer, EmbeddedZeroByteIsASymbol) {
  // The length is needed: without it the string would end at the zero byte and hold only "a".
  const std::string source("a\0b", 3);
  const std::vector<Tok> tokens = Tokens(source);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1], (Tok{std::string(1, '\0'), tkSymbol, 0, 3, 0, false}));
}

TEST(Tokenizer, ReadsLongTextsInOnePass) {
  // a long run of operator characters would be quadratic if read to its end each time
  const std::string source(200000, '<');
  const std::vector<Tok> tokens = Tokens(source);
  // Every "<" is a token of its own, the last two included, since "<<" is not a known operator.
  ASSERT_EQ(tokens.size(), source.size());
  EXPECT_EQ(tokens.back(), (Tok{"<", tkOperator, 0, 200001, 0, true}));
}

TEST(Tokenizer, NumberTokensFollowTheDecimalSeparator) {
  SeparatorScope comma(',');
  EXPECT_EQ(Tokens("1.5"), (std::vector<Tok>{{"1,5", tkNumber, 1.5, 4, 0, true}}));
  EXPECT_EQ(Tokens("-2.25"), (std::vector<Tok>{{"-2,25", tkNumber, -2.25, 6, 0, true}}));
  // the source writes the point: a comma stays a symbol
  EXPECT_EQ(Tokens("1,5"), (std::vector<Tok>{{"1", tkNumber, 1, 2, 0, false},
                                             {",", tkSymbol, 0, 3, 0, false},
                                             {"5", tkNumber, 5, 4, 0, true}}));
  TZParser parser;
  // The points are already turned into commas when the conversion fails, so the message quotes
  // 1,2,3 and not the source text.
  parser.SetText("1.2.3");
  try {
    parser.NextToken();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1,2,3' is not a valid floating point value");
  }
}

TEST(Tokenizer, NumbersDoNotDependOnTheCLocale) {
  SeparatorScope point('.');
  const std::string source = "1.5 + -0.25 * $ff - 12.";
  const std::vector<Tok> before = Tokens(source);
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // A null result leaves the locale as it was, so skipping here needs no restoring.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  const std::vector<Tok> after = Tokens(source);
  const double parsed = StrToFloat("0.25");
  const std::string written = FloatToStr(1.5);
  const int32_t hex = StrToInt("$ff");
  // All results are gathered first and checked after the locale is restored. A failing ASSERT
  // above this line would leave the test with the German locale still set.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(after, before);
  // The second minus follows the value $ff and is an operator, while the one before 0.25 follows
  // "+" and is a sign, which makes 7 tokens.
  ASSERT_EQ(after.size(), 7u);
  EXPECT_EQ(after[0], (Tok{"1.5", tkNumber, 1.5, 5, 0, false}));
  EXPECT_EQ(after[2], (Tok{"-0.25", tkNumber, -0.25, 13, 0, false}));
  EXPECT_EQ(after[6], (Tok{"12.", tkNumber, 12, 24, 0, true}));
  EXPECT_EQ(parsed, 0.25);
  EXPECT_EQ(written, "1.5");
  EXPECT_EQ(hex, 255);
}

// A tokenizer whose comment table a test changes before it reads.
class CommentTable : public testing::Test {
protected:
  // gtest builds a new fixture for each test, so every test starts with the default comment table.
  TZParser FParser;
  // Returns the parser's own table by reference, so a change takes effect in the next text read.
  TZComments& Table() { return FParser.Comments(); }
};

TEST_F(CommentTable, DefaultEntries) {
  // The order of these entries matters to the tests below, which delete and read them by index.
  ASSERT_EQ(Table().GetCount(), 3);
  const TCommentRec line = Table().GetComment(0), block = Table().GetComment(1),
                    brace = Table().GetComment(2);
  EXPECT_EQ(line.StartText, "//");
  EXPECT_EQ(line.EndText, "");
  EXPECT_EQ(line.CommentType, ctSingleLine);
  EXPECT_EQ(block.StartText, "/*");
  EXPECT_EQ(block.EndText, "*/");
  EXPECT_EQ(block.CommentType, ctMultiLine);
  EXPECT_EQ(brace.StartText, "{");
  EXPECT_EQ(brace.EndText, "}");
  EXPECT_EQ(brace.CommentType, ctMultiLine);
}

TEST_F(CommentTable, AddedEntryIsTestedBeforeOperatorsAndSigns) {
  // Add returns the index of the new entry, 3 behind the default entries 0 to 2.
  EXPECT_EQ(Table().Add("--", "", ctSingleLine), 3);
  FParser.SetText("1 -- note");
  EXPECT_EQ(ReadAll(FParser), (std::vector<Tok>{{"1", tkNumber, 1, 3, 0, false},
                                                {" note", tkComment, 0, 10, 0, true}}));
  FParser.SetText("--5");  // no sign: the comment comes first
  EXPECT_EQ(ReadAll(FParser), (std::vector<Tok>{{"5", tkComment, 0, 4, 0, true}}));
}

TEST_F(CommentTable, StartTextsNeverSeenWhereOtherTokensBegin) {
  // Start and end text may be the same: the end is looked for behind the start, so "#x#" gives
  // "x".
  Table().Add("#", "#", ctMultiLine);
  Table().Add("ab", "", ctSingleLine);  // a letter begins a word, never a comment
  FParser.SetText("ab #x# 1");
  EXPECT_EQ(ReadAll(FParser), (std::vector<Tok>{{"ab", tkWord, 0, 4, 0, false},
                                                {"x", tkComment, 0, 8, 0, false},
                                                {"1", tkNumber, 1, 9, 0, true}}));
}

TEST_F(CommentTable, AddCutsTextsAndAllowsDuplicates) {
  // Both texts are cut to two characters, "<!" and "--". In "<!x--1" the comment thus ends right
  // before the 1, without a ">".
  EXPECT_EQ(Table().Add("<!--", "-->", ctMultiLine), 3);
  EXPECT_EQ(Table().Add("{", "}", ctMultiLine), 4);
  const TCommentRec cut = Table().GetComment(3);
  EXPECT_EQ(cut.StartText, "<!");
  EXPECT_EQ(cut.EndText, "--");
  EXPECT_EQ(Table().GetComment(4).StartText, "{");
  EXPECT_EQ(Table().GetCount(), 5);
  FParser.SetText("<!x--1");
  EXPECT_EQ(ReadAll(FParser), (std::vector<Tok>{{"x", tkComment, 0, 6, 0, false},
                                                {"1", tkNumber, 1, 7, 0, true}}));
}

TEST_F(CommentTable, EarlierEntryWinsOnSharedPrefix) {
  // Entries are tried in table order, not by length. After these changes "{" has index 2 and "{{"
  // index 3, so "{" matches first and the second brace becomes part of the comment text. A longer
  // start text has to be added before its own prefix.
  Table().Delete(2);
  Table().Add("{", "}", ctMultiLine);
  Table().Add("{{", "", ctSingleLine);  // never found: "{" comes first
  FParser.SetText("{{x}");
  EXPECT_EQ(ReadAll(FParser), (std::vector<Tok>{{"{x", tkComment, 0, 5, 0, true}}));
}

TEST_F(CommentTable, DeleteShiftsTheEntriesDown) {
  Table().Delete(0);
  ASSERT_EQ(Table().GetCount(), 2);
  EXPECT_EQ(Table().GetComment(0).StartText, "/*");
  EXPECT_EQ(Table().GetComment(1).StartText, "{");
  // With the line comment gone, "//" is just a run of operator characters, and as an unknown one
  // it is split into two tokens.
  FParser.SetText("a//b");
  EXPECT_EQ(ReadAll(FParser), (std::vector<Tok>{{"a", tkWord, 0, 2, 0, false},
                                                {"/", tkOperator, 0, 3, 0, false},
                                                {"/", tkOperator, 0, 4, 0, false},
                                                {"b", tkWord, 0, 5, 0, true}}));
  // Removed from the back, since Delete(0) first would move the other entry from index 1 to 0.
  Table().Delete(1);
  Table().Delete(0);
  EXPECT_EQ(Table().GetCount(), 0);
  FParser.SetText("{x}");
  EXPECT_EQ(ReadAll(FParser).front(), (Tok{"{", tkSymbol, 0, 2, 0, false}));
}

TEST_F(CommentTable, RefusesEntriesTheScannerCannotConsume) {
  // Refused are an empty start text, a multi-line comment without an end text, and a type other
  // than the two known ones, even when both texts are valid.
  const struct { const char* Start; const char* End; TCommentType Type; } refused[] = {
    {"", "", ctSingleLine}, {"", "}", ctMultiLine}, {"#", "", ctMultiLine}, {"#", "#", ctUnknown},
    {"#", "#", static_cast<TCommentType>(7)},
  };
  for (const auto& r : refused) {
    try {
      Table().Add(r.Start, r.End, r.Type);
      ADD_FAILURE() << "accepted \"" << r.Start << "\"";
    } catch (const Exception& e) {
      EXPECT_EQ(typeid(e), typeid(Exception));
      EXPECT_EQ(e.Message(), "Invalid comment delimiter.");
    }
  }
  // A refused entry must leave the table as it was, so the next valid Add gets index 3.
  EXPECT_EQ(Table().GetCount(), 3);
  EXPECT_EQ(Table().Add("#", "", ctSingleLine), 3);  // a line comment needs no end text
}

TEST_F(CommentTable, IndexOutsideTheTable) {
  // Valid indexes are 0 to 2, so -1 and 3 lie just outside. The lowest value is written as a
  // subtraction because 2147483648 doesn't fit an int and its negation would have a wider type.
  const struct { int32_t Index; const char* Message; } outside[] = {
    {-1, "List index out of bounds (-1)"},
    {3, "List index out of bounds (3)"},
    {2147483647, "List index out of bounds (2147483647)"},
    {-2147483647 - 1, "List index out of bounds (-2147483648)"},
  };
  for (const auto& [index, message] : outside) {
    try {
      Table().GetComment(index);
      ADD_FAILURE() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), message);
    }
    // A try block of its own, so Delete is tested even though GetComment has just raised; both
    // must give the same message.
    try {
      Table().Delete(index);
      ADD_FAILURE() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  EXPECT_EQ(Table().GetCount(), 3);
}

// A descendant changes how one kind of token is recognised.
class HashCommentParser : public TZParser {
public:
  HashCommentParser() {
    while (FComments.GetCount() > 0) FComments.Delete(0);
    // A virtual call made while TZParser is being constructed can't reach the override in this
    // class. The entries already present are therefore removed above and the table is filled from
    // here. Without the removal "{" would still start a comment.
    InitComments();
  }

protected:
  void InitComments() override { FComments.Add("#", "", ctSingleLine); }
};

TEST(Tokenizer, DescendantInstallsItsOwnDelimiters) {
  HashCommentParser parser;
  ASSERT_EQ(parser.Comments().GetCount(), 1);
  parser.SetText("{1} # x");
  EXPECT_EQ(ReadAll(parser), (std::vector<Tok>{{"{", tkSymbol, 0, 2, 0, false},
                                               {"1", tkNumber, 1, 3, 0, false},
                                               {"}", tkSymbol, 0, 5, 0, false},
                                               {" x", tkComment, 0, 8, 0, true}}));
}

// A descendant that replaces nothing: its tokens come through the virtual
// table, a plain TZParser's through direct calls. Both must read alike.
class PlainDescendant : public TZParser {};

// Everything compared after one call: the Tok, plus the last token, Bof and error message that Tok
// doesn't hold.
struct Step {
  Tok Seen;
  std::string Last;
  TTokenType LastKind;
  bool Bof;
  std::string Error;  // the message when NextToken raised
  // Compares member by member and uses the Tok operator for Seen, so a number's value counts only
  // for number tokens.
  bool operator==(const Step&) const = default;
};

// Unlike ReadAll this records an error as a step instead of letting it through, so two parsers can
// be compared on faulty texts too.
std::vector<Step> Steps(TZParser& AParser, const std::string& ASource) {
  AParser.SetText(ASource);
  std::vector<Step> steps;
  while (!AParser.Eof() && steps.size() <= ASource.size() + 1) {
    Step step;
    try {
      AParser.NextToken();
    } catch (const Exception& e) {
      step.Error = e.Message();
    }
    // Read after an error as well, so both parsers must also stop at the same place with the same
    // state.
    step.Seen = Observe(AParser);
    step.Last = AParser.LastToken();
    step.LastKind = AParser.LastTokenType();
    step.Bof = AParser.Bof();
    steps.push_back(step);
    // The first error ends the run, and its step is the last one in the list.
    if (!step.Error.empty()) break;
  }
  return steps;
}

TEST(Tokenizer, DirectAndVirtualScansAgree) {
  // bytes that start or end tokens, with letters of keywords and a byte above ASCII
  const std::string alphabet = "@$'\" ()*+-/<=>:,.{}_#\n\r\teEaAnNdDiIoOrRtTuU0159\xC3";
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  uint32_t seed = 20261222;
  // The unsigned arithmetic wraps modulo 2 to the 32nd, which is well defined and part of the
  // generator.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 23; an empty text gives no steps in either parser.
    std::string text(next() % 24, ' ');
    // The low bits are shifted out because they repeat quickly in such a generator: with an odd
    // factor and an odd addend the lowest bit just alternates between 0 and 1.
    for (char& c : text) c = alphabet[(next() >> 8) % alphabet.size()];
    SCOPED_TRACE(text);
    TZParser plain;
    PlainDescendant descendant;
    // Stops at the first text on which the two parsers differ, and the trace above shows that
    // text.
    ASSERT_EQ(Steps(plain, text), Steps(descendant, text));
  }
}

}  // namespace
}  // namespace Ev
