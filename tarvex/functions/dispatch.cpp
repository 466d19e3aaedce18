// AFunction, the single entry point of the built-in functions; the bodies
// of the simple text functions; and the node-taking virtual methods, thin
// adapters over the bodies that a derived evaluator may replace.

#include "tarvex/functions/table.h"
#include "tarvex/functions/textprims.h"
#include "tarvex/platform/sysutils.h"

namespace Ev {

namespace {

// A text kept as it is where trimming leaves it whole.
Variant TrimValue(Variant AValue, bool ALeft, bool ARight) {
  if (AValue.Kind() != varString) AValue = VarFromLStr(VarToStr(AValue));  // Null is ""
  const std::string_view kept = TrimmedView(AValue.StrValue(), ALeft, ARight);
  if (kept.size() == AValue.StrValue().size()) return AValue;
  return Variant::MakeTextOf(varString, kept);
}

// A text held by this value alone changes in place.
Variant CaseValue(Variant AValue, bool AUpper) {
  if (AValue.Kind() != varString) AValue = VarFromLStr(VarToLStr(AValue));  // Null raises
  const std::size_t from = FirstToCase(AValue.StrValue(), AUpper);
  if (from != std::string_view::npos) ToCaseFrom(AValue.MutableStr(), from, AUpper);
  return AValue;
}

using TMethodCall = Variant (*)(TZEvaluator&, const TZExprNode&);

// The virtual method that serves a function, for a derived evaluator that
// may have replaced it; nullptr for the functions AFunction computes itself.
TMethodCall MethodOf(int32_t AFunction) {
  switch (AFunction) {
    case fuSubString:
    case fuSubStr: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromLStr(E.SubStr(N)); };
    case fuInsertStr: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromLStr(E.InsertStr(N)); };
    case fuStr: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromLStr(E.AStr(N)); };
    case fuRight: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromLStr(E.Right(N)); };
    case fuSpace: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromLStr(E.Space(N)); };
    case fuString: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromLStr(E.AString(N)); };
    case fuStuff: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromLStr(E.Stuff(N)); };
    case fuRepeat:
    case fuReplicate: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromLStr(E.Replicate(N)); };
    case fuLocate:
      return [](TZEvaluator& E, const TZExprNode& N) {
        Variant result = Null;
        E.Locate(N, result);
        return result;
      };
    case fuSign: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromInt(E.Sign(N)); };
    case fuRound: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromReal(E.ARound(N)); };
    case fuTruncate: return [](TZEvaluator& E, const TZExprNode& N) { return VarFromReal(E.ATruncate(N)); };
    default: return nullptr;
  }
}

// What the base method gives: the body over the node's arguments.
Variant Body(TZEvaluator& AEvaluator, const TZExprNode& ANode, TFunction AFunction) {
  TNodeArgs args(AEvaluator, ANode);
  return RunFunction(AFunction, args);
}

}  // namespace

Variant FnTrim(TFunctionArgs& A) { return TrimValue(A.Value(1), true, true); }
Variant FnLTrim(TFunctionArgs& A) { return TrimValue(A.Value(1), true, false); }
Variant FnRTrim(TFunctionArgs& A) { return TrimValue(A.Value(1), false, true); }
Variant FnUpper(TFunctionArgs& A) { return CaseValue(A.Value(1), true); }
Variant FnLower(TFunctionArgs& A) { return CaseValue(A.Value(1), false); }
Variant FnLength(TFunctionArgs& A) { return VarFromInt(TextLength(A.Lenient(1))); }

// The low 8 bits, so -1 gives byte 255.
Variant FnChar(TFunctionArgs& A) { return VarFromLStr(std::string(1, static_cast<char>(static_cast<uint8_t>(A.Int(1))))); }

// The text searched comes second and is computed first.
Variant FnCharIndex(TFunctionArgs& A) {
  Variant heldText, heldPattern;
  const std::string& text = A.Text(2, heldText);
  return VarFromInt(Position(A.Text(1, heldPattern), text));
}

Variant FnLeft(TFunctionArgs& A) {
  const int32_t count = A.Int(2);
  Variant held;
  return VarFromLStr(SubString(A.Text(1, held), 1, count));
}

Variant FnIntToHex(TFunctionArgs& A) { return VarFromLStr(IntToHex(A.Int(1), 0)); }
Variant FnHexToInt(TFunctionArgs& A) { return VarFromInt(StrToInt(A.Text(1))); }

Variant TZEvaluator::AFunction(const TZExprNode& ANode) {
  const int32_t f = VarToInt(ANode.GetValue());
  // UKN, and an ordinal only a damaged saved tree carries: Null, no argument touched
  if (f <= fuUnknown || f >= FunctionCount) return Null;
  const TFunctionDef& def = FunctionTable[static_cast<std::size_t>(f)];
  if (def.Check == ccCall) CheckArgCount(def, ANode.GetArgs().Count());
  // Only a derived evaluator can have replaced a method.
  if (IsDerived(*this))
    if (const TMethodCall method = MethodOf(f)) return method(*this, ANode);
  TNodeArgs args(*this, ANode);
  return RunFunction(f, args);
}

std::string TZEvaluator::SubStr(const TZExprNode& ANode) { return Body(*this, ANode, fuSubStr).StrValue(); }
std::string TZEvaluator::InsertStr(const TZExprNode& ANode) { return Body(*this, ANode, fuInsertStr).StrValue(); }
std::string TZEvaluator::AStr(const TZExprNode& ANode) { return Body(*this, ANode, fuStr).StrValue(); }
std::string TZEvaluator::Right(const TZExprNode& ANode) { return Body(*this, ANode, fuRight).StrValue(); }
std::string TZEvaluator::Space(const TZExprNode& ANode) { return Body(*this, ANode, fuSpace).StrValue(); }
std::string TZEvaluator::AString(const TZExprNode& ANode) { return Body(*this, ANode, fuString).StrValue(); }
std::string TZEvaluator::Stuff(const TZExprNode& ANode) { return Body(*this, ANode, fuStuff).StrValue(); }
void TZEvaluator::Locate(const TZExprNode& ANode, Variant& AResult) {
  AResult = Null;  // what an error leaves
  AResult = Body(*this, ANode, fuLocate);
}
std::string TZEvaluator::Replicate(const TZExprNode& ANode) { return Body(*this, ANode, fuReplicate).StrValue(); }
int32_t TZEvaluator::Sign(const TZExprNode& ANode) { return Body(*this, ANode, fuSign).IntValue(); }
double TZEvaluator::ARound(const TZExprNode& ANode) { return Body(*this, ANode, fuRound).DoubleValue(); }
double TZEvaluator::ATruncate(const TZExprNode& ANode) { return Body(*this, ANode, fuTruncate).DoubleValue(); }

}  // namespace Ev
