// The flat program: runs of the fixed code (flatcode.h) over an explicit
// stack of variants, and of its tree over bound doubles.
#include "tarvex/eval/program.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "tarvex/core/evaluator.h"
#include "tarvex/eval/like.h"
#include "tarvex/eval/operands.h"
#include "tarvex/functions/table.h"
#include "tarvex/functions/textprims.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

using namespace Operands;
using namespace Flat;

namespace {

// A := A op B, the op one of the two-operand operations.
template <TBinary AOperation>
[[gnu::always_inline]] inline void Apply(Variant& A, const Variant& B, TRelations ARelations) {
  if constexpr (AOperation == boAdd) {
    if (A.IsText() && B.IsText()) VarConcat(A, B);  // straight to the concatenation
    else VarAdd(A, B);
  }
  else if constexpr (AOperation == boSub) VarSub(A, B);
  else if constexpr (AOperation == boMul) VarMul(A, B);
  else if constexpr (AOperation == boDiv) VarRDiv(A, B);
  else if constexpr (AOperation == boAnd) VarAnd(A, B);
  else if constexpr (AOperation == boOr) VarOr(A, B);
  else if constexpr (AOperation == boXor) VarXor(A, B);
  else A.SetBool(Compared(A, B, ARelations));
}

// B := A op B, A a constant.
template <TBinary AOperation>
[[gnu::always_inline]] inline void ApplyFromLeft(const Variant& A, Variant& B, TRelations ARelations) {
  Variant left = A;
  Apply<AOperation>(left, B, ARelations);
  B = std::move(left);
}

[[gnu::always_inline]] inline void Fetch(const TZEvaluator& AEvaluator, const TVariable* AVar, Variant& ASlot) {
  if (AVar->Bound) ReadBound(*AVar->Bound, *AVar->Name, ASlot);
  else Operands::Fetch(AEvaluator, *AVar->Name, ASlot);
}

[[gnu::noinline]] void MakeText(Variant& AValue) {
  if (!AValue.IsText()) AValue = VarFromLStr(VarToLStr(AValue));
}

[[gnu::noinline]] void MakeInt(Variant& AValue) {
  if (AValue.Kind() != varInteger) AValue = Variant::MakeInt(VarToInt(AValue));
}

[[gnu::noinline]] bool Likes(TZEvaluator& AEvaluator, const Variant& AValue, const Variant& AMask) {
  std::string valueBuffer;
  const std::string& valueText = StrictText(AValue, valueBuffer);
  return AEvaluator.TZEvaluator::Like(valueText, AMask.StrValue());
}

[[gnu::noinline]] bool LikesPrefix(const Variant& AValue, const Variant& AMask) {
  std::string valueBuffer;
  const std::string_view prefix = std::string_view(AMask.StrValue()).substr(0, AMask.StrValue().size() - 1);
  return LikePrefix(StrictText(AValue, valueBuffer), prefix);
}

[[gnu::noinline]] bool IsInConstants(const Variant& ATested, const TArgsObjectList& AArgs) {
  for (int32_t i = 1; i < AArgs.Count(); ++i)
    if (VarCmp(ATested, AArgs[i].GetValue()) == vrEqual) return true;
  return false;
}

// A text function over the slots of its arguments, computed and converted
// already: its value goes into the first.
[[gnu::noinline]] void CallBody(Variant* AArgs, int32_t ACount, int32_t AFunction) {
  TValueArgs args(AArgs, ACount);
  Variant result = RunFunction(AFunction, args);
  AArgs[0] = std::move(result);
}

// SUBSTR with its bounds converted once, in the op.
[[gnu::noinline]] void SubStrOfConstants(Variant& AText, const TOp& AOp) {
  Variant args[3] = {std::move(AText), Variant::MakeInt(AOp.Left.Number), Variant::MakeInt(AOp.Right.Number)};
  CallBody(args, AOp.Relations, fuSubStr);
  AText = std::move(args[0]);
}

[[gnu::noinline]] Variant Walk(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  return AEvaluator.TZEvaluator::Calculate(ANode);
}

[[gnu::noinline]] Variant Call(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  if (StackNearlyExhausted()) TooDeeplyNested();
  return AEvaluator.TZEvaluator::AFunction(ANode);
}

}  // namespace

TFlatRun::TFlatRun(const TFlatCode& ACode)
    : FCode(ACode), FStack(static_cast<std::size_t>(ACode.Depth)), FPure(ACode.PureRoot), FPureBoolean(ACode.PureBoolean) {}

void TFlatRun::RunNested(TZEvaluator& AEvaluator, Variant& AResult) {
  std::vector<Variant> stack(static_cast<std::size_t>(FCode.Depth));
  Execute(AEvaluator, stack.data(), stack.data(), FCode.Code.data(), AResult);
}

TFlatProgram::TFlatProgram(const TZExprNode& ARoot, const TZEvaluator* ABindings)
    : FCode(Compile(ARoot, ABindings)), FRun(FCode) {}

// The six forms of one two-operand operation. A fetched operand goes into
// the slot above the top, as if pushed, so that an error clears it.
#define TARVEX_BINARY_CASES(OPERATION)                                            \
  case Bin(fmStack, OPERATION):                                                   \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    break;                                                                        \
  case Bin(fmConst, OPERATION):                                                   \
    Apply<OPERATION>(sp[-1], *op->Right.Value, op->Relations);                \
    break;                                                                        \
  case Bin(fmVar, OPERATION):                                                     \
    Fetch(AEvaluator, op->Right.Var, *sp++);                                           \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    break;                                                                        \
  case Bin(fmVarConst, OPERATION):                                                \
    Fetch(AEvaluator, op->Left.Var, *sp++);                                           \
    Apply<OPERATION>(sp[-1], *op->Right.Value, op->Relations);                \
    break;                                                                        \
  case Bin(fmVarVar, OPERATION):                                                  \
    Fetch(AEvaluator, op->Left.Var, *sp++);                                           \
    Fetch(AEvaluator, op->Right.Var, *sp++);                                           \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    break;                                                                        \
  case Bin(fmConstStack, OPERATION):                                              \
    ApplyFromLeft<OPERATION>(*op->Left.Value, sp[-1], op->Relations);        \
    break;

// Slots at and above sp are Empty; an error empties the ones below.
void TFlatRun::Execute(TZEvaluator& AEvaluator, Variant* AStack, Variant* ASp, const TOp* AStart,
                           Variant& AResult) const {
  Variant* sp = ASp;
  const TOp* const code = FCode.Code.data();
  try {
    for (const TOp* op = AStart;; ++op) {
      switch (int{op->Code}) {  // the two-operand codes have no names
        case ocEnd:
          AResult = std::move(AStack[0]);
          return;
        case ocConst:
          *sp++ = *op->Right.Value;
          break;
        case ocVar:
          Fetch(AEvaluator, op->Right.Var, *sp++);
          break;
        case ocCall:
          *sp = Call(AEvaluator, *op->Right.Node);
          ++sp;
          break;
        case ocWalk:
          *sp = Walk(AEvaluator, *op->Right.Node);
          ++sp;
          break;
        case ocNull:
          *sp++ = Variant::MakeNull();
          break;
        TARVEX_BINARY_CASES(boAdd)
        TARVEX_BINARY_CASES(boSub)
        TARVEX_BINARY_CASES(boMul)
        TARVEX_BINARY_CASES(boDiv)
        TARVEX_BINARY_CASES(boAnd)
        TARVEX_BINARY_CASES(boOr)
        TARVEX_BINARY_CASES(boXor)
        TARVEX_BINARY_CASES(boCompare)
        case ocNot:
          VarNot(sp[-1]);
          break;
        case ocInTest: {
          const bool found = VarCmp(sp[-2], sp[-1]) == vrEqual;
          VarClr(*--sp);
          if (found) {
            sp[-1].SetBool(true);
            op = code + op->Jump - 1;
          }
          break;
        }
        case ocInFalse:
          sp[-1].SetBool(false);
          break;
        case ocInEmpty:
          sp[-1] = Variant::MakeNull();
          break;
        case ocInConsts:
          sp[-1].SetBool(IsInConstants(sp[-1], op->Right.Node->GetArgs()));
          break;
        case ocMakeText:
          MakeText(sp[-1]);
          break;
        case ocMakeInt:
          MakeInt(sp[-1]);
          break;
        case ocLike: {
          const bool result = Likes(AEvaluator, sp[-1], sp[-2]);
          VarClr(*--sp);
          sp[-1].SetBool(result);
          break;
        }
        case ocLikePrefix:
          sp[-1].SetBool(LikesPrefix(sp[-1], *op->Right.Value));
          break;
        case ocLikeConst:
          sp[-1].SetBool(Likes(AEvaluator, sp[-1], *op->Right.Value));
          break;
        case ocBetween: {
          const bool result = AEvaluator.TZEvaluator::Between(sp[-1], sp[-2], sp[-3]);
          VarClr(*--sp);
          VarClr(*--sp);
          sp[-1].SetBool(result);
          break;
        }
        case ocBetweenConsts:
          sp[-1].SetBool(
              AEvaluator.TZEvaluator::Between(sp[-1], *op->Left.Value, *op->Right.Value));
          break;
        case ocMapText:
          CallBody(sp - 1, 1, op->Relations);
          break;
        case ocSubStrConst:
          SubStrOfConstants(sp[-1], *op);
          break;
        case ocVarText:
          Fetch(AEvaluator, op->Right.Var, *sp++);
          if (!sp[-1].IsText()) MakeText(sp[-1]);
          break;
        case ocVarMap:
          Fetch(AEvaluator, op->Right.Var, *sp++);
          CallBody(sp - 1, 1, op->Relations);
          break;
        case ocSubStr2:
          CallBody(sp - 2, 2, fuSubStr);
          VarClr(*--sp);
          break;
        case ocTextPair:
          CallBody(sp - 2, 2, op->Relations);
          VarClr(*--sp);
          break;
        case ocSubStr3:
          CallBody(sp - 3, 3, fuSubStr);
          VarClr(*--sp);
          VarClr(*--sp);
          break;
        case ocGoto:
          op = code + op->Jump - 1;
          break;
        case ocValueOrNext:
          if (!VarIsNull(sp[-1])) op = code + op->Jump - 1;
          else VarClr(*--sp);
          break;
        case ocUnless: {
          const bool holds = ConditionHolds(sp[-1]);
          VarClr(*--sp);
          if (!holds) op = code + op->Jump - 1;
          break;
        }
        case ocElse:
          op = code + op->Jump - 1;
          break;
        default:
          __builtin_unreachable();
      }
    }
  } catch (...) {
    while (sp != AStack) VarClr(*--sp);
    throw;
  }
}

#undef TARVEX_BINARY_CASES

namespace {

constexpr double Refused = std::numeric_limits<double>::quiet_NaN();

// A op B as the variant code computes it for these kinds, a Boolean as
// -1 / 0; NaN where that code would not give a finite Double or an ordered
// comparison (it decides those itself), and for a NaN operand, so that a
// refusal below carries up.
template <TBinary AOperation>
[[gnu::always_inline]] inline double PureApply(double A, double B, TRelations ARelations) {
  if constexpr (AOperation == boAnd || AOperation == boOr || AOperation == boXor) {
    if (std::isunordered(A, B)) return Refused;
    if constexpr (AOperation == boAnd) return A != 0 && B != 0 ? -1 : 0;
    else if constexpr (AOperation == boOr) return A != 0 || B != 0 ? -1 : 0;
    else return (A != 0) != (B != 0) ? -1 : 0;
  } else if constexpr (AOperation == boCompare) {
    if (std::isunordered(A, B)) return Refused;
    const unsigned relations = unsigned{A < B} << vrLessThan | unsigned{A > B} << vrGreaterThan |
                               unsigned{A == B} << vrEqual;
    return relations & ARelations ? -1 : 0;
  } else {
    double r = 0;
    if constexpr (AOperation == boAdd) r = A + B;
    else if constexpr (AOperation == boSub) r = A - B;
    else if constexpr (AOperation == boMul) r = A * B;
    else if (B == 0) return Refused;
    else r = A / B;
    return std::isfinite(r) ? r : Refused;
  }
}

[[gnu::always_inline]] inline double BoundReal(const double* AValue) { return *AValue; }

[[gnu::always_inline]] inline double Value(const TPureNode* ANode) { return ANode->Eval(*ANode); }

// A comparison whose relations are known: one compare of the two.
template <TRelations ARelations>
[[gnu::always_inline]] inline double PureCompare(double A, double B) {
  if (std::isunordered(A, B)) return Refused;
  bool holds = false;
  if constexpr (ARelations == relEQ) holds = A == B;
  else if constexpr (ARelations == relLT) holds = A < B;
  else if constexpr (ARelations == relGT) holds = A > B;
  else if constexpr (ARelations == (relLT | relEQ)) holds = A <= B;
  else if constexpr (ARelations == (relGT | relEQ)) holds = A >= B;
  else holds = A != B;  // relDIF: ordered, so unequal
  return holds ? -1 : 0;
}

// ARelations: those of a comparison, or 0 for the node's own.
template <TBinary AOperation, TRelations ARelations>
[[gnu::always_inline]] inline double PureOf(double A, double B, TRelations ANodeRelations) {
  if constexpr (ARelations != 0) return PureCompare<ARelations>(A, B);
  else return PureApply<AOperation>(A, B, ANodeRelations);
}

template <TForm AForm, TBinary AOperation, TRelations ARelations = 0>
double PureBinary(const TPureNode& ANode) {
  const TRelations rel = ANode.Relations;
  if constexpr (AForm == fmStack) {
    const double left = Value(ANode.LeftNode);
    return PureOf<AOperation, ARelations>(left, Value(ANode.RightNode), rel);
  }
  else if constexpr (AForm == fmConst) return PureOf<AOperation, ARelations>(Value(ANode.LeftNode), ANode.Constant, rel);
  else if constexpr (AForm == fmVar) return PureOf<AOperation, ARelations>(Value(ANode.LeftNode), BoundReal(ANode.Right), rel);
  else if constexpr (AForm == fmVarConst) return PureOf<AOperation, ARelations>(BoundReal(ANode.Left), ANode.Constant, rel);
  else if constexpr (AForm == fmVarVar) return PureOf<AOperation, ARelations>(BoundReal(ANode.Left), BoundReal(ANode.Right), rel);
  else return PureOf<AOperation, ARelations>(ANode.Constant, Value(ANode.RightNode), rel);
}

double PureConst(const TPureNode& ANode) { return ANode.Constant; }
double PureVar(const TPureNode& ANode) { return BoundReal(ANode.Right); }
double PureNot(const TPureNode& ANode) {
  const double operand = Value(ANode.LeftNode);
  return std::isnan(operand) ? operand : operand != 0 ? 0 : -1;
}

template <int... ACodes>
constexpr std::array<TPureEval, sizeof...(ACodes)> BinaryTable(std::integer_sequence<int, ACodes...>) {
  return {&PureBinary<FormOf(ocBinary + ACodes), OperationOf(ocBinary + ACodes)>...};
}
constexpr auto PureBinaries = BinaryTable(std::make_integer_sequence<int, CodeCount - ocBinary>());

// The comparisons by form and relations, in the order of CompareRelations.
constexpr TRelations CompareRelations[] = {relEQ, relLT, relGT, relLT | relEQ, relGT | relEQ, relDIF};
template <TForm AForm>
constexpr std::array<TPureEval, 6> CompareRow() {
  return {&PureBinary<AForm, boCompare, CompareRelations[0]>, &PureBinary<AForm, boCompare, CompareRelations[1]>,
          &PureBinary<AForm, boCompare, CompareRelations[2]>, &PureBinary<AForm, boCompare, CompareRelations[3]>,
          &PureBinary<AForm, boCompare, CompareRelations[4]>, &PureBinary<AForm, boCompare, CompareRelations[5]>};
}
constexpr std::array<std::array<TPureEval, 6>, FormCount> PureCompares = {
    CompareRow<fmStack>(), CompareRow<fmConst>(), CompareRow<fmVar>(),
    CompareRow<fmVarConst>(), CompareRow<fmVarVar>(), CompareRow<fmConstStack>()};

}  // namespace

TPureEval Flat::PureEvalOf(TCode ACode, TRelations ARelations) {
  if (ACode >= ocBinary && OperationOf(ACode) == boCompare)
    for (std::size_t i = 0; i < std::size(CompareRelations); ++i)
      if (CompareRelations[i] == ARelations) return PureCompares[FormOf(ACode)][i];
  if (ACode >= ocBinary) return PureBinaries[ACode - ocBinary];
  if (ACode == ocConst) return PureConst;
  if (ACode == ocVar) return PureVar;
  return PureNot;  // the only other op of the tree
}

// A pure run that gave up: reading memory has no effect, so it leaves
// nothing to undo.
bool TFlatRun::PureMissed() {
  // values that seldom stay finite are better served by the variant code alone
  if (++FPureMisses > 16 && FPureMisses > FPureRuns / 4) FPure = nullptr;
  return false;
}

}  // namespace Ev
