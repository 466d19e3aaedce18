// The tree written back as text with every operator operand in brackets, so
// that it reads the same under either precedence; and strict mode's
// comparison of the two readings of a text.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tarvex/core/evaluator.h"
#include "tarvex/lexer/keywords.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {

// A name the tokenizer reads after "@" as it stands.
bool IsPlainWord(std::string_view AName) {
  if (AName.empty() || !IsAlpha(static_cast<unsigned char>(AName[0]))) return false;
  for (const char c : AName)
    if (!IsAlpha(static_cast<unsigned char>(c)) && !IsDigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Plain decimal digits (the language has no exponent) that the tokenizer
// reads back to the same double: the shortest that round-trip, in fixed
// notation. The point is the source's, whatever the decimal separator. No
// text reads back as infinite or NaN: those get the general form, which no
// parse gives.
std::string NumberText(double AValue) {
  if (!std::isfinite(AValue)) return FloatToStr(AValue);
  char buffer[400];  // the longest, the smallest subnormal negated, takes 327
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

// In the quote it does not hold; one holding both cannot be written back.
std::string Quoted(const std::string& AText) {
  const char quote = AText.find('\'') == std::string::npos ? '\'' : '"';
  return std::string(1, quote).append(AText).append(1, quote);
}

std::string VariableText(const Variant& AName) {
  const std::string name = AName.IsText() ? AName.StrValue() : VarToStr(AName);
  if (IsPlainWord(name)) return "@" + name;
  // "@'" only where the name holds a double quote
  if (name.find('"') == std::string::npos) return "@\"" + name + "\"";
  return "@'" + name + "'";
}

std::string WordText(const Variant& AValue) {
  if (AValue.Kind() == varBoolean) return std::string(ConstStr[AValue.BoolValue() ? csTrue : csFalse]);
  return std::string(ConstStr[csNull]);
}

// A constant; a kind other than a Double only comes from a loaded tree.
std::string ConstantText(const Variant& AValue) {
  if (AValue.IsText()) return Quoted(AValue.StrValue());
  if (VarIsNull(AValue) || VarIsEmpty(AValue) || AValue.Kind() == varBoolean) return WordText(AValue);
  try {
    return NumberText(VarToReal(AValue));
  } catch (const Exception&) {
    return std::string(ConstStr[csNull]);
  }
}

// The writer keeps its own stack, so that a deep tree costs no call depth:
// each item is a node to write (in brackets if it is an operator operand)
// or a piece of text.
struct TItem {
  const TZExprNode* Node;
  std::string_view Text;
  bool Operand;
};

class TWriter {
public:
  std::string Write(const TZExprNode& ARoot) {
    FPending.push_back({&ARoot, {}, false});
    while (!FPending.empty()) {
      const TItem item = FPending.back();
      FPending.pop_back();
      if (item.Node) Node(*item.Node, item.Operand);
      else FOut += item.Text;
    }
    return std::move(FOut);
  }

private:
  // Pieces are pushed last first.
  void Text(std::string_view AText) { FPending.push_back({nullptr, AText, false}); }
  void Operand(const TZExprNode& ANode) { FPending.push_back({&ANode, {}, true}); }
  void Bare(const TZExprNode& ANode) { FPending.push_back({&ANode, {}, false}); }

  void Node(const TZExprNode& ANode, bool AOperand) {
    const Variant& value = ANode.GetValue();
    switch (ANode.GetExprType()) {
      case etConstant: FOut += ConstantText(value); return;
      case etWordConstant: FOut += WordText(value); return;
      case etString: FOut += Quoted(VarToStr(value)); return;
      case etVariable: FOut += VariableText(value); return;
      case etFunction: return Function(ANode);
      case etOperator:
        if (AOperand) {
          Text(")");
          Bare(ANode);
          Text("(");
          return;
        }
        return Operator(ANode);
      default: FOut += ConstStr[csNull]; return;  // evaluates to Null
    }
  }

  void Function(const TZExprNode& ANode) {
    int32_t f = fuUnknown;
    try {
      f = VarToInt(ANode.GetValue());
    } catch (const Exception&) {
    }
    if (f < 0 || f >= FunctionCount) f = fuUnknown;
    const TArgsObjectList& args = ANode.GetArgs();
    Text(")");
    for (int32_t i = args.Count(); i-- > 0;) {
      Bare(args[i]);
      if (i > 0) Text(", ");
    }
    Text("(");
    Text(FunctionStr[static_cast<std::size_t>(f)]);
  }

  // Operands a node of a short tree lacks are left out.
  void Operator(const TZExprNode& ANode) {
    int32_t op = opUnknown;
    try {
      op = VarToInt(ANode.GetValue());
    } catch (const Exception&) {
    }
    const TArgsObjectList& args = ANode.GetArgs();
    const int32_t count = args.Count();
    const auto operand = [&](int32_t AIndex) {
      if (AIndex < count) Operand(args[AIndex]);
    };
    switch (op) {
      case opNOT:
        operand(0);
        Text(count > 0 ? "NOT " : "NOT");
        return;
      case opIN:
        Text(")");
        for (int32_t i = count; i-- > 1;) {
          Operand(args[i]);
          if (i > 1) Text(", ");
        }
        Text(" IN (");
        operand(0);
        return;
      case opBETWEEN:
        operand(2);
        Text(" AND ");
        operand(1);
        Text(" BETWEEN ");
        operand(0);
        return;
      default:
        if (op <= opUnknown || op >= OperatorCount) {
          FOut += ConstStr[csNull];  // no rule: evaluates to Null
          return;
        }
        operand(1);
        Text(count > 1 ? " " : "");
        Text(OperatorStr[static_cast<std::size_t>(op)]);
        Text(count > 0 ? " " : "");
        operand(0);
        return;
    }
  }

  std::vector<TItem> FPending;
  std::string FOut;
};

}  // namespace

std::string TZEvaluator::GetBracketedText() const {
  const TZExprNode* tree = GetExprTree();
  return tree ? TWriter().Write(*tree) : std::string();
}

// The tree at hand where it was parsed under APrecedence; otherwise a plain
// evaluator parses the text (a derived grammar or comment table is not
// asked: this one is const).
namespace {

// AEvaluator's text parsed into AOther under APrecedence; false when it does
// not parse there.
bool ParseWith(const TZEvaluator& AEvaluator, TPrecedence APrecedence, TZEvaluator& AOther) {
  const std::string text = AEvaluator.GetText();
  if (text.empty()) return false;
  AOther.SetTextLengthLimit(AEvaluator.GetTextLengthLimit());
  AOther.SetPrecedence(APrecedence);
  try {
    AOther.SetText(text);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// The standard reading to set beside the two-level one, or "" when there is
// none to show: a text that parses under two levels but not under the
// standard precedence (@a IN (1 2 3), a member without its comma), or whose
// standard reading stops elsewhere (@a IN (1) + @b leaves the + @b), whose
// bracketed text would mislead.
std::string StandardReading(const TZEvaluator& AEvaluator) {
  if (AEvaluator.GetPrecedence() == pcStandard || !AEvaluator.GetExprTree()) return "";
  TZEvaluator standard;
  if (!ParseWith(AEvaluator, pcStandard, standard)) return "";
  if (standard.GetUnusedPosition() != AEvaluator.GetUnusedPosition()) return "";
  std::string reading = standard.GetBracketedText();
  return reading == AEvaluator.GetBracketedText() ? "" : reading;
}

}  // namespace

std::string TZEvaluator::BracketedTextWith(TPrecedence APrecedence) const {
  if (APrecedence == FPrecedence && FExprTree) return GetBracketedText();
  TZEvaluator other;
  return ParseWith(*this, APrecedence, other) ? other.GetBracketedText() : "";
}

std::string ReadsOtherwiseMessage(const TZEvaluator& AEvaluator) {
  if (StandardReading(AEvaluator).empty()) return "";
  return "\"" + AEvaluator.GetText() + "\" reads as " + AEvaluator.GetBracketedText();
}

std::string ReadsOtherwiseHint(const TZEvaluator& AEvaluator) {
  const std::string standard = StandardReading(AEvaluator);
  return standard.empty() ? "" : "for " + standard + " write those brackets";
}

}  // namespace Ev
