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
    : FCode(ACode),
      FStack(static_cast<std::size_t>(ACode.Depth)),
      FPure(ACode.PureRoot),
      FPureBoolean(ACode.PureBoolean) {}

void TFlatRun::RunNested(TZEvaluator& AEvaluator, Variant& AResult) {
  std::vector<Variant> stack(static_cast<std::size_t>(FCode.Depth));
  Execute(AEvaluator, stack.data(), stack.data(), FCode.Code.data(), AResult);
}

TFlatProgram::TFlatProgram(const TZExprNode& ARoot, const TZEvaluator* ABindings)
    : FCode(Compile(ARoot, ABindings)), FRun(FCode) {}

// The six forms of one two-operand operation. A fetched operand goes into
// the slot above the top, as if pushed, so that an error clears it.
#define TARVEX_BINARY_CASES(OPERATION)                                            \
  OPERATION##_fmStack:                                                            \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    TARVEX_NEXT;                                                                  \
  OPERATION##_fmConst:                                                            \
    Apply<OPERATION>(sp[-1], *op->Right.Value, op->Relations);                    \
    TARVEX_NEXT;                                                                  \
  OPERATION##_fmVar:                                                              \
    Fetch(AEvaluator, op->Right.Var, *sp++);                                      \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    TARVEX_NEXT;                                                                  \
  OPERATION##_fmVarConst:                                                         \
    Fetch(AEvaluator, op->Left.Var, *sp++);                                       \
    Apply<OPERATION>(sp[-1], *op->Right.Value, op->Relations);                    \
    TARVEX_NEXT;                                                                  \
  OPERATION##_fmVarVar:                                                           \
    Fetch(AEvaluator, op->Left.Var, *sp++);                                       \
    Fetch(AEvaluator, op->Right.Var, *sp++);                                      \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    TARVEX_NEXT;                                                                  \
  OPERATION##_fmConstStack:                                                       \
    ApplyFromLeft<OPERATION>(*op->Left.Value, sp[-1], op->Relations);             \
    TARVEX_NEXT;

// The labels of the two-operand codes, in the order of Bin: form by form.
#define TARVEX_FORM_LABELS(FORM)                                                  \
  &&boAdd_##FORM, &&boSub_##FORM, &&boMul_##FORM, &&boDiv_##FORM, &&boAnd_##FORM, \
  &&boOr_##FORM, &&boXor_##FORM, &&boCompare_##FORM

// Each op ends in a jump of its own to the next one's label (labels as
// values, which GCC and Clang both have): the jumps are then predicted op
// by op, which a single switch cannot give.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define TARVEX_NEXT goto* Labels[(++op)->Code]
#define TARVEX_JUMP goto* Labels[(op = code + op->Jump)->Code]

// Slots at and above sp are Empty; an error empties the ones below.
void TFlatRun::Execute(TZEvaluator& AEvaluator, Variant* AStack, Variant* ASp, const TOp* AStart,
                           Variant& AResult) const {
  // in the order of TCode
  static const void* const Labels[] = {
      &&ocEnd, &&ocConst, &&ocVar, &&ocCall, &&ocWalk, &&ocNull, &&ocNot, &&ocInTest, &&ocInFalse,
      &&ocInEmpty, &&ocInConsts, &&ocMakeText, &&ocMakeInt, &&ocLike, &&ocLikeConst, &&ocLikePrefix,
      &&ocBetween, &&ocBetweenConsts, &&ocMapText, &&ocSubStr2, &&ocSubStr3, &&ocTextPair,
      &&ocSubStrConst, &&ocVarText, &&ocVarMap, &&ocGoto, &&ocValueOrNext, &&ocUnless, &&ocElse,
      TARVEX_FORM_LABELS(fmStack), TARVEX_FORM_LABELS(fmConst), TARVEX_FORM_LABELS(fmVar),
      TARVEX_FORM_LABELS(fmVarConst), TARVEX_FORM_LABELS(fmVarVar), TARVEX_FORM_LABELS(fmConstStack)};
  static_assert(std::size(Labels) == CodeCount, "a new code needs its label");
  Variant* sp = ASp;
  const TOp* const code = FCode.Code.data();
  const TOp* op = AStart;
  try {
    goto* Labels[op->Code];
    ocEnd:
      AResult = std::move(AStack[0]);
      return;
    ocConst:
      *sp++ = *op->Right.Value;
      TARVEX_NEXT;
    ocVar:
      Fetch(AEvaluator, op->Right.Var, *sp++);
      TARVEX_NEXT;
    ocCall:
      *sp = Call(AEvaluator, *op->Right.Node);
      ++sp;
      TARVEX_NEXT;
    ocWalk:
      *sp = Walk(AEvaluator, *op->Right.Node);
      ++sp;
      TARVEX_NEXT;
    ocNull:
      *sp++ = Variant::MakeNull();
      TARVEX_NEXT;
    TARVEX_BINARY_CASES(boAdd)
    TARVEX_BINARY_CASES(boSub)
    TARVEX_BINARY_CASES(boMul)
    TARVEX_BINARY_CASES(boDiv)
    TARVEX_BINARY_CASES(boAnd)
    TARVEX_BINARY_CASES(boOr)
    TARVEX_BINARY_CASES(boXor)
    TARVEX_BINARY_CASES(boCompare)
    ocNot:
      VarNot(sp[-1]);
      TARVEX_NEXT;
    ocInTest: {
      const bool found = VarCmp(sp[-2], sp[-1]) == vrEqual;
      VarClr(*--sp);
      if (found) {
        sp[-1].SetBool(true);
        TARVEX_JUMP;
      }
      TARVEX_NEXT;
    }
    ocInFalse:
      sp[-1].SetBool(false);
      TARVEX_NEXT;
    ocInEmpty:
      sp[-1] = Variant::MakeNull();
      TARVEX_NEXT;
    ocInConsts:
      sp[-1].SetBool(IsInConstants(sp[-1], op->Right.Node->GetArgs()));
      TARVEX_NEXT;
    ocMakeText:
      MakeText(sp[-1]);
      TARVEX_NEXT;
    ocMakeInt:
      MakeInt(sp[-1]);
      TARVEX_NEXT;
    ocLike: {
      const bool result = Likes(AEvaluator, sp[-1], sp[-2]);
      VarClr(*--sp);
      sp[-1].SetBool(result);
      TARVEX_NEXT;
    }
    ocLikePrefix:
      sp[-1].SetBool(LikesPrefix(sp[-1], *op->Right.Value));
      TARVEX_NEXT;
    ocLikeConst:
      sp[-1].SetBool(Likes(AEvaluator, sp[-1], *op->Right.Value));
      TARVEX_NEXT;
    ocBetween: {
      const bool result = AEvaluator.TZEvaluator::Between(sp[-1], sp[-2], sp[-3]);
      VarClr(*--sp);
      VarClr(*--sp);
      sp[-1].SetBool(result);
      TARVEX_NEXT;
    }
    ocBetweenConsts:
      sp[-1].SetBool(
          AEvaluator.TZEvaluator::Between(sp[-1], *op->Left.Value, *op->Right.Value));
      TARVEX_NEXT;
    ocMapText:
      CallBody(sp - 1, 1, op->Relations);
      TARVEX_NEXT;
    ocSubStrConst:
      SubStrOfConstants(sp[-1], *op);
      TARVEX_NEXT;
    ocVarText:
      Fetch(AEvaluator, op->Right.Var, *sp++);
      if (!sp[-1].IsText()) MakeText(sp[-1]);
      TARVEX_NEXT;
    ocVarMap:
      Fetch(AEvaluator, op->Right.Var, *sp++);
      CallBody(sp - 1, 1, op->Relations);
      TARVEX_NEXT;
    ocSubStr2:
      CallBody(sp - 2, 2, fuSubStr);
      VarClr(*--sp);
      TARVEX_NEXT;
    ocTextPair:
      CallBody(sp - 2, 2, op->Relations);
      VarClr(*--sp);
      TARVEX_NEXT;
    ocSubStr3:
      CallBody(sp - 3, 3, fuSubStr);
      VarClr(*--sp);
      VarClr(*--sp);
      TARVEX_NEXT;
    ocGoto:
      TARVEX_JUMP;
    ocValueOrNext:
      if (!VarIsNull(sp[-1])) TARVEX_JUMP;
      VarClr(*--sp);
      TARVEX_NEXT;
    ocUnless: {
      const bool holds = ConditionHolds(sp[-1]);
      VarClr(*--sp);
      if (!holds) TARVEX_JUMP;
      TARVEX_NEXT;
    }
    ocElse:
      TARVEX_JUMP;
  } catch (...) {
    while (sp != AStack) VarClr(*--sp);
    throw;
  }
}

#undef TARVEX_JUMP
#undef TARVEX_NEXT
#pragma GCC diagnostic pop
#undef TARVEX_FORM_LABELS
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
