// The standard precedence held to a small precedence-climbing parser written
// here from the levels alone, over the texts of the tests and the fuzz
// corpora: both give the same bracketed text, or both refuse. The tokens
// are the library's; the grammar is this file's own.
#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "corpora.h"
#include "tarvex/lexer/tokens.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

struct TRefused {};

struct TToken {
  TTokenType Type;
  std::string Text;
  double Number;
};

// A parse: its bracketed text, and whether it is an operator, which goes
// in brackets as an operand.
struct TReading {
  std::string Text;
  bool Operator;
};

std::string AsOperand(const TReading& AReading) {
  return AReading.Operator ? "(" + AReading.Text + ")" : AReading.Text;
}

bool PlainWord(const std::string& AName) {
  if (AName.empty() || !IsAlpha(static_cast<unsigned char>(AName[0]))) return false;
  for (const char c : AName)
    if (!IsAlpha(static_cast<unsigned char>(c)) && !IsDigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string Quote(const std::string& AText, char APreferred, char AOther) {
  const char quote = AText.find(APreferred) == std::string::npos ? APreferred : AOther;
  return quote + AText + quote;
}

class TReference {
public:
  explicit TReference(const std::string& AText) {
    TZParser parser;
    parser.SetText(AText);
    while (!parser.Eof()) {
      parser.NextToken();  // an unclosed string or comment raises
      FTokens.push_back({parser.TokenType(), parser.Token(), parser.Number()});
    }
  }

  std::string Read() {
    const TReading reading = Climb(0);
    for (; FAt < FTokens.size(); ++FAt)
      if (FTokens[FAt].Type != tkComment) throw TRefused{};  // only comments may follow
    return reading.Text;
  }

private:
  // Binding strength of the operator at the current token, 0 for none:
  // OR 1, XOR 2, AND 3, comparisons 5, + - 6, * / 7 (NOT is 4, a prefix).
  int Strength() const {
    if (AtEnd()) return 0;
    const TToken& token = FTokens[FAt];
    if (token.Type == tkWord && KeywordMatch(token.Text, "IS")) return 5;
    if (token.Type != tkOperator) return 0;
    switch (StrToOp(token.Text)) {
      case opOR: return 1;
      case opXOR: return 2;
      case opAND: return 3;
      case opEQ: case opDIF: case opLT: case opGT: case opLTEQ: case opGTEQ: case opIGTEQ: case opILTEQ:
      case opLIKE: case opIN: case opBETWEEN:
        return 5;
      case opNOT: {  // after an operand only NOT IN, NOT LIKE, NOT BETWEEN
        if (FAt + 1 >= FTokens.size() || FTokens[FAt + 1].Type != tkOperator) throw TRefused{};
        const TOperator next = StrToOp(FTokens[FAt + 1].Text);
        if (next != opIN && next != opLIKE && next != opBETWEEN) throw TRefused{};
        return 5;
      }
      case opPLUS: case opMINUS: return 6;
      case opMULT: case opDIV: return 7;
      default: throw TRefused{};  // UKN
    }
  }

  // After IN's list and IS NULL, which end closed, no operator that binds
  // tighter may follow: @a IN (1) + 2 leaves + 2 unread (a binary operator
  // takes every tighter one into its right operand anyway).
  TReading Climb(int AMinimum) {
    TReading left = Unary();
    for (int strength = Strength(), last = 7; strength != 0 && strength >= AMinimum; strength = Strength()) {
      if (strength > last) break;
      last = strength;
      const TToken op = Take();
      if (op.Type == tkWord) {  // IS [NOT] NULL
        bool negated = false;
        if (Is(tkOperator, "NOT")) negated = true, Take();
        if (!Is(tkWord, "NULL")) throw TRefused{};
        Take();
        left = {AsOperand(left) + (negated ? " <> NULL" : " = NULL"), true};
        continue;
      }
      TOperator code = StrToOp(op.Text);
      const bool negated = code == opNOT;
      if (negated) code = StrToOp(Take().Text);
      std::string text;
      if (code == opIN) {
        text = AsOperand(left) + " IN (" + Members() + ")";
      } else if (code == opBETWEEN) {
        const TReading low = Climb(6);
        if (!Is(tkOperator, "AND")) throw TRefused{};
        Take();
        const TReading high = Climb(6);
        text = AsOperand(left) + " BETWEEN " + AsOperand(low) + " AND " + AsOperand(high);
      } else {
        const TReading right = Climb(strength + 1);  // left to right
        text = AsOperand(left) + " " + std::string(OperatorStr[code]) + " " + AsOperand(right);
      }
      left = negated ? TReading{"NOT (" + text + ")", true} : TReading{text, true};
    }
    return left;
  }

  // Signs bind tightest; a NOT reads everything down to the comparisons.
  TReading Unary() {
    if (AtEnd()) throw TRefused{};
    const TToken& token = FTokens[FAt];
    if (token.Type == tkOperator) {
      const TOperator code = StrToOp(token.Text);
      if (code == opPLUS || code == opMINUS) {
        Take();
        const TReading operand = Unary();
        return code == opPLUS ? operand : TReading{"0 - " + AsOperand(operand), true};
      }
      if (code == opNOT) {
        Take();
        return {"NOT " + AsOperand(Climb(5)), true};
      }
    }
    return Primary();
  }

  TReading Primary() {
    const TToken token = Take();
    switch (token.Type) {
      case tkNumber: {
        char digits[400];
        const auto end = std::to_chars(digits, digits + sizeof digits, token.Number, std::chars_format::fixed).ptr;
        return {std::string(digits, end), false};
      }
      case tkString: return {Quote(token.Text, '\'', '"'), false};
      case tkVariable: {
        const std::string name = token.Text.substr(1);
        return {PlainWord(name) ? "@" + name : "@" + Quote(name, '"', '\''), false};
      }
      case tkWord:
        for (const std::string_view word : {"NULL", "TRUE", "FALSE"})
          if (KeywordMatch(token.Text, word)) return {std::string(word), false};
        throw TRefused{};
      case tkFunction: return {std::string(FunctionStr[StrToFunction(token.Text)]) + "(" + Arguments() + ")", false};
      case tkSymbol:
        if (token.Text == "(") {
          const TReading inner = Climb(0);
          if (!Is(tkSymbol, ")")) throw TRefused{};
          Take();
          return inner;
        }
        throw TRefused{};
      default:
        throw TRefused{};
    }
  }

  // Members between commas, after "(", up to and with ")"; a member may be
  // missing before a comma or the bracket.
  std::string Members() {
    if (!Is(tkSymbol, "(")) throw TRefused{};
    Take();
    std::string text;
    for (;;) {
      if (Is(tkSymbol, ")")) break;
      if (StartsExpression()) {
        text += (text.empty() ? "" : ", ") + AsOperand(Climb(0));
      } else if (AtEnd() || FTokens[FAt].Type == tkOperator) {
        throw TRefused{};
      }
      if (Is(tkSymbol, ")")) break;
      if (!Is(tkSymbol, ",")) throw TRefused{};
      Take();
    }
    Take();
    return text;
  }

  // Arguments are separated by any one token that cannot start an operand
  // ("," as a rule; LEFT(@s; 2) reads as LEFT(@s, 2)); one may be missing.
  std::string Arguments() {
    if (!Is(tkSymbol, "(")) throw TRefused{};
    Take();
    std::string text;
    for (;;) {
      if (AtEnd()) throw TRefused{};
      if (Is(tkSymbol, ")")) break;
      if (StartsExpression()) {
        text += (text.empty() ? "" : ", ") + Climb(0).Text;
        if (AtEnd()) throw TRefused{};
        if (Is(tkSymbol, ")")) break;
        if (StartsOperand()) throw TRefused{};
      } else if (FTokens[FAt].Type == tkOperator) {
        throw TRefused{};
      }
      Take();  // the separator
    }
    Take();
    return text;
  }

  bool StartsOperand() const {
    const TTokenType type = FTokens[FAt].Type;
    return type == tkNumber || type == tkWord || type == tkString || type == tkVariable || type == tkFunction;
  }
  bool StartsExpression() const {
    if (AtEnd()) return false;
    if (StartsOperand() || Is(tkSymbol, "(")) return true;
    const TOperator code = FTokens[FAt].Type == tkOperator ? StrToOp(FTokens[FAt].Text) : opUnknown;
    return code == opPLUS || code == opMINUS || code == opNOT;
  }
  bool AtEnd() const { return FAt >= FTokens.size(); }
  bool Is(TTokenType AType, std::string_view AText) const {
    return !AtEnd() && FTokens[FAt].Type == AType && KeywordMatch(FTokens[FAt].Text, AText);
  }
  const TToken& Take() {
    if (AtEnd()) throw TRefused{};
    return FTokens[FAt++];
  }

  std::vector<TToken> FTokens;
  std::size_t FAt = 0;
};

const std::string Refused = "(refused)";

std::string ByReference(const std::string& AText) {
  try {
    return TReference(AText).Read();
  } catch (const TRefused&) {
    return Refused;
  } catch (const Exception&) {
    return Refused;  // the tokenizer's
  }
}

// The library's reading: refused where it raises, leaves text unused or an
// operand missing. An argument count is no matter of the grammar.
std::string ByLibrary(const std::string& AText) {
  TZEvaluator evaluator;
  evaluator.SetPrecedence(pcStandard);
  try {
    evaluator.SetText(AText);
  } catch (const Exception&) {
    return Refused;
  }
  if (!evaluator.GetExprTree() || evaluator.GetUnusedPosition() != 0) return Refused;
  try {
    evaluator.Check();
  } catch (const Exception& e) {
    if (e.Message().starts_with("Missing operand")) return Refused;
  }
  return evaluator.GetBracketedText();
}

TEST(StandardPrecedence, AgreesWithAPrecedenceClimbingReference) {
  std::set<std::string> texts;
  for (const std::string& text : Corpora::TestTexts()) texts.insert(text);
  for (const char* name : {"precedence_test.cpp", "functions_test.cpp"}) {
    const std::string source = Corpora::ReadFile(std::string(TARVEX_SOURCE_DIR) + "/tests/" + name);
    for (const std::string& text : Corpora::Literals(source)) texts.insert(text);
  }
  ASSERT_TRUE(Corpora::ForEachFuzzInput([&](const std::string& AText) { texts.insert(AText); },
                                        [](const std::string&) {}));
  int agreed = 0, read = 0;
  for (const std::string& text : texts) {
    if (text.size() > 4000) continue;  // the reference recurses without a guard
    const std::string reference = ByReference(text);
    EXPECT_EQ(ByLibrary(text), reference) << text;
    ++agreed;
    read += reference != Refused;
  }
  EXPECT_GT(agreed, 1000);
  EXPECT_GT(read, 300);
}

}  // namespace
}  // namespace Ev
