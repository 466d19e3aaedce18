// The tokenizer. FText is the source plus one blank: that blank is the end
// marker, so every scanning loop runs while FEof is false and never takes it.
// Positions are 1-based. Only CheckState sets FBof and FEof.
//
// One token per NextToken, chosen by its first byte:
//   quote       a string up to the same quote, no escapes
//   $           hexadecimal digits, blanks after the $ skipped
//   * + - / < = >  a comment start, else a signed number, else an operator
//   digit       a decimal number, every "." written as the decimal separator
//   :           the run of ":" and "="
//   @           a variable named by the quoted text right after it, or by
//               the word when a letter follows across blanks, else "@"
//   letter, _   a word
//   other       a comment start, else "!=", else the byte alone
// A "+" or "-" signs a number only where no operand stands before it.
#include "tarvex/lexer/tokens.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "tarvex/core/messages.h"
#include "tarvex/lexer/keywords.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"

namespace Ev {

namespace {

// The byte at 1-based APos; outside the text it reads as a blank.
unsigned char CharAt(const std::string& AText, int32_t APos) {
  return APos >= 1 && static_cast<std::size_t>(APos) <= AText.size()
             ? static_cast<unsigned char>(AText[static_cast<std::size_t>(APos) - 1])
             : ' ';
}

// The tokenizer's character sets as one flag byte per byte value, so that
// a test is a single load.
enum : uint8_t {
  ccDelimiter = 1, ccAlpha = 2, ccDigit = 4, ccHexDigit = 8, ccOperator = 16, ccSpecialOperator = 32
};
constexpr std::array<uint8_t, 256> CharClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const auto c = static_cast<unsigned char>(i);
    classes[i] = static_cast<uint8_t>((IsDelimiter(c) ? ccDelimiter : 0) | (IsAlpha(c) ? ccAlpha : 0) |
                                      (IsDigit(c) ? ccDigit : 0) | (IsHexDigit(c) ? ccHexDigit : 0) |
                                      (IsCharOperator(c) ? ccOperator : 0) |
                                      (IsCharSpecialOperator(c) ? ccSpecialOperator : 0));
  }
  return classes;
}();

constexpr bool InClass(unsigned char c, uint8_t AClasses) { return (CharClasses[c] & AClasses) != 0; }

// Bytes from AFrom up to, not including, ATo (1-based), clamped to the text.
std::string_view View(const std::string& AText, int32_t AFrom, int32_t ATo) {
  if (AFrom < 1 || ATo <= AFrom || static_cast<std::size_t>(AFrom) > AText.size()) return {};
  return std::string_view(AText).substr(static_cast<std::size_t>(AFrom) - 1,
                                        static_cast<std::size_t>(ATo - AFrom));
}

// The text from 1-based APos on begins with APrefix.
bool TextAt(const std::string& AText, int32_t APos, std::string_view APrefix) {
  if (APos < 1 || static_cast<std::size_t>(APos) - 1 > AText.size()) return false;
  return std::string_view(AText).substr(static_cast<std::size_t>(APos) - 1).starts_with(APrefix);
}

// The source without its end marker.
std::string_view SourceOf(const std::string& AText) {
  return AText.empty() ? std::string_view() : std::string_view(AText).substr(0, AText.size() - 1);
}

// After an operand a "+" or "-" is an operator, never a sign; a string is
// an operand too, so that '5' - 1 is a difference.
bool FollowsOperand(TTokenType ALastType, const std::string& ALast) {
  return ALastType == tkNumber || ALastType == tkWord || ALastType == tkFunction ||
         ALastType == tkVariable || ALastType == tkString || (ALast.size() == 1 && ALast[0] == ')');
}

// The byte after APos across blanks (32 only) passes APredicate; false when
// only blanks remain.
template <class TPredicate>
bool AfterBlanks(const std::string& AText, int32_t APos, TPredicate APredicate) {
  std::size_t i = static_cast<std::size_t>(APos);  // 0-based index of the byte after APos
  while (i < AText.size() && AText[i] == ' ') ++i;
  return i < AText.size() && APredicate(static_cast<unsigned char>(AText[i]));
}

// Steps ACursor over the bytes that pass APredicate; true when it moved.
// AEof is the state before the first step, which the loops of the scanner
// test as it was left (a step may have gone onto the end marker unnoticed);
// each further step stops at the end marker.
template <class TPredicate>
bool SkipWhile(const std::string& AText, int32_t& ACursor, bool AEof, TPredicate APredicate) {
  int32_t Pos = ACursor;
  if (AEof || !APredicate(CharAt(AText, Pos))) return false;
  const auto End = static_cast<int32_t>(AText.size());
  do ++Pos;
  while (Pos < End && APredicate(CharAt(AText, Pos)));
  ACursor = Pos;
  return true;
}

// Appends the digits of a number; the source writes the point, the token
// holds the separator the conversion reads.
void AppendNumber(std::string& ATo, std::string_view ADigits, TCountSys ABase) {
  const std::size_t from = ATo.size();
  ATo += ADigits;
  const char separator = GetDecimalSeparator();
  if (ABase == csDec && separator != '.')
    std::replace(ATo.begin() + static_cast<std::ptrdiff_t>(from), ATo.end(), '.', separator);
}

// The value of a decimal number token: a short one is exact as it stands,
// so only longer ones need the full conversion.
double DecimalValue(const std::string& AToken) {
  double value = 0;
  if (ReadPlainDecimal(AToken, GetDecimalSeparator(), value) == pdRead) return value;
  return StrToFloat(AToken);
}

}  // namespace

TZParser::TZParser() {
  // The base constructor runs this class's InitComments; a descendant with
  // other delimiters installs them in its own constructor.
  InitComments();
  FCursor = 1;
  CheckState();
}

TZParser::~TZParser() = default;

void TZParser::SetText(const std::string& AText) {
  if (AText == SourceOf(FText)) return;
  // the cursor runs up to two past the end marker
  if (AText.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() - 3))
    Raise<EIntOverflow>(pmIntOverflow);
  FText.reserve(AText.size() + 1);
  FText.assign(AText);
  FText += ' ';
  Reset();
  CheckState();
}

std::string TZParser::GetText() const { return std::string(SourceOf(FText)); }

void TZParser::Reset() {
  FDirect = typeid(*this) == typeid(TZParser);  // settled once a constructor has finished
  Int_First();
  CheckState();
  FLastToken.clear();
  FLastTokenType = tkUnknown;
  FBracketLevel = 0;
  FPassedEnd = false;
  FTokenStart = 0;
}

TZParser::TState TZParser::SaveState() const {
  return {FCursor, FBracketLevel, FTokenStart, FEof, FBof, FPassedEnd,
          FToken, FLastToken, FTokenType, FLastTokenType, FNumber};
}

void TZParser::RestoreState(const TState& AState) {
  FCursor = AState.Cursor;
  FBracketLevel = AState.BracketLevel;
  FTokenStart = AState.TokenStart;
  FEof = AState.Eof;
  FBof = AState.Bof;
  FPassedEnd = AState.PassedEnd;
  FToken = AState.Token;
  FLastToken = AState.LastToken;
  FTokenType = AState.TokenType;
  FLastTokenType = AState.LastTokenType;
  FNumber = AState.Number;
  FStringToken = false;
  FCommentToken = false;
}

// A plain TZParser calls its own operations directly, so that the compiler
// can inline the whole scan; a descendant goes through the virtual table.
[[gnu::flatten]] void TZParser::NextToken() {
  if (FDirect) ReadToken<true>();
  else ReadToken<false>();
}

// The call of operation ACall: direct for a plain TZParser, else virtual.
#define TZ_HOOK(ACall) (ADirect ? TZParser::ACall : ACall)

template <bool ADirect>
void TZParser::ReadToken() {
  if (FEof) {
    FPassedEnd = true;
    return;
  }
  // Only the first token can start on delimiters; every later one starts at the cursor.
  FTokenStart = FCursor;
  while (static_cast<std::size_t>(FTokenStart) < FText.size() && InClass(CharAt(FText, FTokenStart), ccDelimiter))
    ++FTokenStart;
  TZ_HOOK(ClearToken());
  FStringToken = false;  // an error may have left a flag set
  FCommentToken = false;
  FQuotedVariable = false;
  if constexpr (ADirect) ScanToken<true>();
  else Int_NextToken();
  CheckState();
  if constexpr (ADirect) ClassifyToken<true>();
  else GetTokenType();
  if (FTokenType == tkSymbol && FToken.size() == 1) {
    if (FToken[0] == '(') ++FBracketLevel;
    if (FToken[0] == ')') --FBracketLevel;
  }
  if (FTokenType != tkComment) {  // a comment never decides a sign
    FLastToken = FToken;
    FLastTokenType = FTokenType;
  }
  FStringToken = false;
  FCommentToken = false;
  FQuotedVariable = false;
}

void TZParser::Int_Next() {
  ++FCursor;  // state kept: a step onto the end marker steps over it too
  while (!FEof && InClass(CharAt(FText, FCursor), ccDelimiter)) {
    ++FCursor;
    CheckState();
  }
}

void TZParser::Int_First() {
  FCursor = 1;
  FToken.clear();
  FTokenType = tkUnknown;
}

template <bool ADirect>
void TZParser::ScanToken() {
  const auto scanComment = [this] {
    int32_t index = 0;
    if (!TZ_HOOK(IsComment(index))) return false;
    FToken = TZ_HOOK(GetComment(index));
    FCommentToken = true;
    return true;
  };
  unsigned char c = CharAt(FText, FCursor);
  if (InClass(c, ccDelimiter)) {  // only at the start: tokens skip the delimiters after them
    TZ_HOOK(Int_Next());
    c = CharAt(FText, FCursor);
  }
  switch (c) {
    case '"':
    case '\'':
      FStringToken = true;
      FToken = TZ_HOOK(GetString(static_cast<char>(c)));
      TZ_HOOK(Int_Next());  // over the closing quote
      break;
    case '$':
      TZ_HOOK(Int_Next());
      FToken.assign(1, '$');
      FToken += TZ_HOOK(GetNumber(csHex));
      FNumber = StrToInt(FToken);  // a 32-bit pattern: $FFFFFFFF is -1
      break;
    case '*': case '+': case '-': case '/': case '<': case '=': case '>':
      if (scanComment()) break;
      if (TZ_HOOK(IsSignedNumber())) {
        TZ_HOOK(Int_Next());
        FToken.assign(c == '-' ? 1 : 0, '-');  // a plus leaves no trace
        if constexpr (ADirect) AppendNumber(FToken, ReadNumberText(csDec), csDec);
        else FToken += GetNumber(csDec);
        // reads the separator GetNumber wrote; refuses values beyond a double
        FNumber = DecimalValue(FToken);
      } else if constexpr (ADirect) {
        FToken.assign(ReadOperatorText());
      } else {
        FToken = GetOperator();
      }
      break;
    case ':':
      FToken = TZ_HOOK(GetSpecialOperator());
      break;
    case '@':
      if (IsStrDelimiter(CharAt(FText, FCursor + 1))) {
        // @"any text" or @'any text': the name between the quotes, no escapes
        ++FCursor;
        CheckState();
        FQuotedVariable = true;
        FToken.assign(1, '@');
        FToken += TZ_HOOK(GetString(static_cast<char>(CharAt(FText, FCursor))));
        TZ_HOOK(Int_Next());  // over the closing quote
      } else if (TZ_HOOK(IsVariable())) {
        TZ_HOOK(Int_Next());
        FToken.assign(1, '@');
        if constexpr (ADirect) FToken += ReadWordText();
        else FToken += GetWord();
      } else {
        FToken.assign(1, '@');
        TZ_HOOK(Int_Next());
      }
      break;
    default:
      if (InClass(c, ccDigit)) {
        FToken.clear();
        if constexpr (ADirect) AppendNumber(FToken, ReadNumberText(csDec), csDec);
        else FToken = GetNumber(csDec);
        FNumber = DecimalValue(FToken);
      } else if (InClass(c, ccAlpha)) {
        if constexpr (ADirect) FToken.assign(ReadWordText());
        else FToken = GetWord();
      } else if (scanComment()) {
      } else if (c == '!' && CharAt(FText, FCursor + 1) == '=') {
        FToken.assign("!=");  // a lone "!" stays a symbol, as do "&&" and "||"
        FCursor += 2;
        CheckState();
      } else {
        FToken.assign(1, static_cast<char>(c));
        TZ_HOOK(Int_Next());
      }
  }
  CheckState();
  if (!FEof && InClass(CharAt(FText, FCursor), ccDelimiter)) TZ_HOOK(Int_Next());
}

void TZParser::Int_NextToken() { ScanToken<false>(); }

void TZParser::ClearToken() { FToken.clear(); }

bool TZParser::IsOperator() { return IsOperatorText(FToken); }

bool TZParser::IsSpecialOperator() { return SpecialOperatorIndex.Find(FToken) >= 0; }

bool TZParser::IsWord() {
  return !FToken.empty() && InClass(static_cast<unsigned char>(FToken[0]), ccAlpha);
}

bool TZParser::IsVariable() {
  return CharAt(FText, FCursor) == '@' &&
         AfterBlanks(FText, FCursor, [](unsigned char c) { return InClass(c, ccAlpha); });
}

// A quoted name may be empty: @"" is a variable too.
bool TZParser::IsVariableToken() { return FQuotedVariable || (FToken.size() >= 2 && FToken[0] == '@'); }

bool TZParser::IsFunction() { return FunctionIndex.Find(FToken) >= 0; }

bool TZParser::IsNumber() {
  if (FToken.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(FToken[0]);
  if (first == '$') return true;
  const bool sign = first == '+' || first == '-';
  if (sign && FollowsOperand(FLastTokenType, FLastToken)) return false;
  if (FToken.size() == 1) return InClass(first, ccDigit);
  if (!sign && !InClass(first, ccDigit)) return false;
  const char separator = GetDecimalSeparator();
  return std::all_of(FToken.begin() + 1, FToken.end(), [separator](char c) {
    return InClass(static_cast<unsigned char>(c), ccDigit) || c == separator;
  });
}

bool TZParser::IsSignedNumber() {
  const unsigned char c = CharAt(FText, FCursor);
  return !FollowsOperand(FLastTokenType, FLastToken) && (c == '+' || c == '-') &&
         AfterBlanks(FText, FCursor, [](unsigned char d) { return InClass(d, ccDigit); });
}

bool TZParser::IsString() { return FStringToken; }

bool TZParser::IsSymbol() {
  if (FToken.size() != 1) return false;
  const unsigned char c = static_cast<unsigned char>(FToken[0]);
  return !InClass(c, ccDelimiter | ccOperator | ccAlpha | ccDigit);
}

bool TZParser::IsComment(int32_t& AIndex) {
  const unsigned char c = CharAt(FText, FCursor);
  if (!FComments.MayStart(c)) return false;
  const TComments& items = *FComments.FItems;  // MayStart held: there are entries
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& start = items[i].StartText;
    if (!start.empty() && c == static_cast<unsigned char>(start[0]) &&
        TextAt(FText, FCursor, start)) {
      AIndex = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

// Not a longest match: a run of operator characters that is no operator
// yields its first character, and the rest is read again as the next token.
std::string TZParser::GetOperator() { return std::string(ReadOperatorText()); }

std::string_view TZParser::ReadOperatorText() {
  const int32_t start = FCursor;
  // operators have at most two characters, so a third settles the run
  int32_t taken = 0;
  const auto inRun = [&taken](unsigned char c) { return taken++ < 3 && InClass(c, ccOperator); };
  if (SkipWhile(FText, FCursor, FEof, inRun)) CheckState();
  const std::string_view run = View(FText, start, FCursor);
  if (IsOperatorText(run)) return run;  // no letters, so exact
  FCursor = start + 1;
  return run.substr(0, 1);
}

std::string TZParser::GetSpecialOperator() {
  const int32_t start = FCursor;
  const auto inRun = [](unsigned char c) { return InClass(c, ccSpecialOperator); };
  if (SkipWhile(FText, FCursor, FEof, inRun)) CheckState();
  return std::string(View(FText, start, FCursor));
}

std::string TZParser::GetWord() { return std::string(ReadWordText()); }

std::string_view TZParser::ReadWordText() {
  const int32_t start = FCursor;
  const auto inWord = [](unsigned char c) { return InClass(c, ccAlpha | ccDigit); };
  if (SkipWhile(FText, FCursor, FEof, inWord)) CheckState();
  return View(FText, start, FCursor);
}

std::string TZParser::GetNumber(TCountSys ABase) {
  std::string result;
  AppendNumber(result, ReadNumberText(ABase), ABase);
  return result;
}

std::string_view TZParser::ReadNumberText(TCountSys ABase) {
  const int32_t start = FCursor;
  const auto takes = [ABase](unsigned char c) {
    return ABase == csHex ? InClass(c, ccHexDigit) : InClass(c, ccDigit) || c == '.';
  };
  if (SkipWhile(FText, FCursor, FEof, takes)) CheckState();
  return View(FText, start, FCursor);
}

std::string TZParser::GetString(char AQuote) {
  ++FCursor;  // over the opening quote
  CheckState();
  const int32_t start = FCursor;
  const auto quote = static_cast<unsigned char>(AQuote);
  if (SkipWhile(FText, FCursor, FEof, [quote](unsigned char c) { return c != quote; })) CheckState();
  if (FEof) Error(_sMissingEndOfString);
  return std::string(View(FText, start, FCursor));
}

std::string TZParser::GetComment(int32_t AIndex) {
  const TCommentRec entry = FComments.GetComment(AIndex);
  FCursor += static_cast<int32_t>(entry.StartText.size());
  CheckState();
  const int32_t start = FCursor;
  if (entry.CommentType == ctSingleLine) {
    // the line break stays for the tokenizer to skip as a delimiter
    while (!FEof && CharAt(FText, FCursor) != '\n' && CharAt(FText, FCursor) != '\r') {
      ++FCursor;
      CheckState();
    }
    return std::string(View(FText, start, FCursor));
  }
  while (!FEof) {
    if (TextAt(FText, FCursor, entry.EndText)) {
      const int32_t end = FCursor;
      FCursor += static_cast<int32_t>(entry.EndText.size());
      CheckState();
      return std::string(View(FText, start, end));
    }
    ++FCursor;
    CheckState();
  }
  Error(_sMissingEndOfComment);
}

// Tests in this order, the first that holds decides; so a quoted AND is a
// string and NULL a word.
template <bool ADirect>
void TZParser::ClassifyToken() {
  if (FCommentToken) {
    FTokenType = tkComment;
  } else if (TZ_HOOK(IsString())) {
    FTokenType = tkString;
  } else if (TZ_HOOK(IsVariableToken())) {
    FTokenType = tkVariable;
  } else if (TZ_HOOK(IsWord())) {
    FTokenType = tkWord;
    if (TZ_HOOK(IsOperator())) FTokenType = tkOperator;
    else if (TZ_HOOK(IsFunction())) FTokenType = tkFunction;
  } else if (TZ_HOOK(IsOperator())) {
    FTokenType = tkOperator;
  } else if (TZ_HOOK(IsSpecialOperator())) {
    FTokenType = tkSpecialOperator;
  } else if (TZ_HOOK(IsNumber())) {
    FTokenType = tkNumber;
  } else if (TZ_HOOK(IsSymbol())) {
    FTokenType = tkSymbol;
  } else {
    FTokenType = tkUnknown;  // such as "::"; never taken for the token before it
  }
}

void TZParser::GetTokenType() { ClassifyToken<false>(); }

#undef TZ_HOOK

void TZParser::InitComments() {
  // shared by every tokenizer until one of them changes its table
  static const auto Defaults = std::make_shared<TComments>(TComments{
    {"//", "", ctSingleLine}, {"/*", "*/", ctMultiLine}, {"{", "}", ctMultiLine}});
  static const std::array<uint64_t, 4> DefaultStarts = [] {
    TZComments Table;
    Table.FItems = Defaults;
    Table.IndexStarts();
    return Table.FStarts;
  }();
  if (FComments.GetCount() == 0) {
    FComments.FItems = Defaults;
    FComments.FStarts = DefaultStarts;
    return;
  }
  TComments& Items = FComments.OwnItems();  // appended as three calls of Add would append them
  Items.insert(Items.end(), Defaults->begin(), Defaults->end());
  FComments.IndexStarts();
}

}  // namespace Ev
