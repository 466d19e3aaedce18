// The flat program: runs of the fixed code (flatcode.h) over an explicit
// stack of variants, and of its code over bound doubles.
#include "tarvex/eval/program.h"

#include <algorithm>
#include <array>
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
  // The operation is a template argument, so each instantiation keeps one branch. ARelations
  // matters to the last branch alone, the comparison, which overwrites its left operand with a
  // Boolean.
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
  // Apply writes into its left operand, and here that is a constant shared by every run, so a copy
  // takes the result. For 10 - x with x = 3 the copy goes from 10 to 7 and is then moved into the
  // slot that held the 3.
  Variant left = A;
  Apply<AOperation>(left, B, ARelations);
  B = std::move(left);
}

// ABound: whether any variable of the code is bound; without, the handler
// answers every one.
template <bool ABound>
[[gnu::always_inline]] inline void Fetch(const TZEvaluator& AEvaluator, const TVariable* AVar, Variant& ASlot) {
  if (ABound && AVar->Bound) ReadBound(*AVar->Bound, *AVar->Name, ASlot);
  else Operands::Fetch(AEvaluator, *AVar->Name, ASlot);
}

// A value that is text already keeps its kind; the others go through their string form.
[[gnu::noinline]] void MakeText(Variant& AValue) {
  if (!AValue.IsText()) AValue = VarFromLStr(VarToLStr(AValue));
}

[[gnu::noinline]] void MakeInt(Variant& AValue) {
  if (AValue.Kind() != varInteger) AValue = Variant::MakeInt(VarToInt(AValue));
}

// The value may be of any kind, but the mask must be text by now: it is read without a conversion.
[[gnu::noinline]] bool Likes(TZEvaluator& AEvaluator, const Variant& AValue, const Variant& AMask) {
  std::string valueBuffer;
  // The reference points either into AValue or into valueBuffer, so the buffer has to live until
  // the match is done.
  const std::string& valueText = StrictText(AValue, valueBuffer);
  // Naming the class makes this a direct call instead of a virtual one, which is right only while
  // no derived class replaces the operation. Walk, Call and the Between ops below rely on the same
  // condition.
  return AEvaluator.TZEvaluator::Like(valueText, AMask.StrValue());
}

[[gnu::noinline]] bool LikesPrefix(const Variant& AValue, const Variant& AMask) {
  std::string valueBuffer;
  // The view drops the closing "%" without copying the mask. With "AB%" the prefix is "AB": "ABC"
  // matches, "A" matches too because the prefix begins with it, and "AC" does not.
  const std::string_view prefix = std::string_view(AMask.StrValue()).substr(0, AMask.StrValue().size() - 1);
  return LikePrefix(StrictText(AValue, valueBuffer), prefix);
}

[[gnu::noinline]] bool IsInConstants(const Variant& ATested, const TArgsObjectList& AArgs) {
  // Argument 0 is the tested value itself, so the constants start at 1. The first equal one ends
  // the search; any other relationship, unordered included, moves on to the next.
  for (int32_t i = 1; i < AArgs.Count(); ++i)
    if (VarCmp(ATested, AArgs[i].GetValue()) == vrEqual) return true;
  return false;
}

// A text function over the slots of its arguments, computed and converted
// already: its value goes into the first.
[[gnu::noinline]] void CallBody(Variant* AArgs, int32_t ACount, int32_t AFunction) {
  // The result is built apart from the slots, since slot 0 is still an argument while the function
  // runs. Slots after the first keep their arguments, and the caller must clear them.
  TValueArgs args(AArgs, ACount);
  Variant result = RunFunction(AFunction, args);
  AArgs[0] = std::move(result);
}

// SUBSTR with its bounds converted once, in the op.
[[gnu::noinline]] void SubStrOfConstants(Variant& AText, const TOp& AOp) {
  // The op's Relations field carries the argument count here, 2 or 3; with 2 the third element is
  // filled but not passed on. The text is moved out of its slot, so the result has to be moved
  // back in afterwards.
  Variant args[3] = {std::move(AText), Variant::MakeInt(AOp.Left.Number), Variant::MakeInt(AOp.Right.Number)};
  CallBody(args, AOp.Relations, fuSubStr);
  AText = std::move(args[0]);
}

// Evaluates a whole subtree by the recursive walk and hands its value back to the flat code as one
// operand.
[[gnu::noinline]] Variant Walk(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  return AEvaluator.TZEvaluator::Calculate(ANode);
}

[[gnu::noinline]] Variant Call(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  // A function call leaves the explicit stack and goes deeper into the machine stack, so the room
  // left is checked before the call; TooDeeplyNested does not return.
  if (StackNearlyExhausted()) TooDeeplyNested();
  return AEvaluator.TZEvaluator::AFunction(ANode);
}

}  // namespace

TFlatRun::TFlatRun(const TFlatCode& ACode)
    : FCode(ACode),
      FExecute(ACode.Bound ? &Execute<true> : &Execute<false>),
      FStack(static_cast<std::size_t>(ACode.Depth)),
      FPure(ACode.Pure.empty() ? nullptr : ACode.Pure.data()) {}

void TFlatRun::RunNested(TZEvaluator& AEvaluator, Variant& AResult) {
  std::vector<Variant> stack(static_cast<std::size_t>(FCode.Depth));
  FExecute(AEvaluator, FCode.Code.data(), stack.data(), AResult);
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
    Fetch<ABound>(AEvaluator, op->Right.Var, *sp++);                              \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    TARVEX_NEXT;                                                                  \
  OPERATION##_fmVarConst:                                                         \
    Fetch<ABound>(AEvaluator, op->Left.Var, *sp++);                               \
    Apply<OPERATION>(sp[-1], *op->Right.Value, op->Relations);                    \
    TARVEX_NEXT;                                                                  \
  OPERATION##_fmVarVar:                                                           \
    Fetch<ABound>(AEvaluator, op->Left.Var, *sp++);                               \
    Fetch<ABound>(AEvaluator, op->Right.Var, *sp++);                              \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    TARVEX_NEXT;                                                                  \
  OPERATION##_fmConstStack:                                                       \
    ApplyFromLeft<OPERATION>(*op->Left.Value, sp[-1], op->Relations);             \
    TARVEX_NEXT;

// The labels of the codes, in their order (flatcode.h): the two-operand
// ones form by form, as Bin counts them.
#define TARVEX_CODE_LABEL(CODE) &&CODE,
#define TARVEX_BINARY_LABEL(OPERATION, FORM) &&OPERATION##_##FORM,
#define TARVEX_FORM_LABELS(FORM) TARVEX_FLAT_BINARIES(TARVEX_BINARY_LABEL, FORM)
#define TARVEX_BINARY_CASES_OF(OPERATION, ARG) TARVEX_BINARY_CASES(OPERATION)

// Each op ends in a jump of its own to the next one's label (labels as
// values, which GCC and Clang both have): the jumps are then predicted op
// by op, which a single switch cannot give. GCC would merge the ends of
// ops that look alike into one shared jump again.
#if defined(__GNUC__) && !defined(__clang__)
#define TARVEX_OWN_JUMPS [[gnu::optimize("no-crossjumping")]]
#else
#define TARVEX_OWN_JUMPS
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define TARVEX_NEXT goto* Labels[(++op)->Code]
#define TARVEX_JUMP goto* Labels[(op = code + op->Jump)->Code]

// Slots at and above sp are Empty; an error empties the ones below.
template <bool ABound>
TARVEX_OWN_JUMPS void TFlatRun::Execute(TZEvaluator& AEvaluator, const TOp* ACode, Variant* AStack,
                                        Variant& AResult) {
  static const void* const Labels[] = {TARVEX_FLAT_CODES(TARVEX_CODE_LABEL)
                                           TARVEX_FLAT_FORMS(TARVEX_FORM_LABELS)};
  static_assert(std::size(Labels) == CodeCount, "a code needs its label");
  Variant* sp = AStack;
  const TOp* const code = ACode;
  const TOp* op = code;
  try {
    goto* Labels[op->Code];
    ocEnd:
      AResult = std::move(AStack[0]);
      return;
    ocConst:
      *sp++ = *op->Right.Value;
      TARVEX_NEXT;
    ocVar:
      Fetch<ABound>(AEvaluator, op->Right.Var, *sp++);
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
    TARVEX_FLAT_BINARIES(TARVEX_BINARY_CASES_OF, )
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
      Fetch<ABound>(AEvaluator, op->Right.Var, *sp++);
      if (!sp[-1].IsText()) MakeText(sp[-1]);
      TARVEX_NEXT;
    ocVarMap:
      Fetch<ABound>(AEvaluator, op->Right.Var, *sp++);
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
#undef TARVEX_BINARY_CASES_OF
#undef TARVEX_FORM_LABELS
#undef TARVEX_BINARY_LABEL
#undef TARVEX_CODE_LABEL
#undef TARVEX_BINARY_CASES

namespace {

// R := A op B as the variant code computes it for these kinds, a Boolean
// as -1 / 0; false where that code would not give a finite Double or an
// ordered comparison (it decides those itself), as for a NaN operand.
template <TBinary AOperation>
[[gnu::always_inline]] inline bool PureApply(double A, double B, TRelations ARelations, double& R) {
  if constexpr (AOperation == boAnd || AOperation == boOr || AOperation == boXor) {
    if (std::isunordered(A, B)) return false;
    if constexpr (AOperation == boAnd) R = A != 0 && B != 0 ? -1 : 0;
    else if constexpr (AOperation == boOr) R = A != 0 || B != 0 ? -1 : 0;
    else R = (A != 0) != (B != 0) ? -1 : 0;
    return true;
  } else if constexpr (AOperation == boCompare) {
    if (std::isunordered(A, B)) return false;
    const unsigned relations = unsigned{A < B} << vrLessThan | unsigned{A > B} << vrGreaterThan |
                               unsigned{A == B} << vrEqual;
    R = relations & ARelations ? -1 : 0;
    return true;
  } else {
    if constexpr (AOperation == boAdd) R = A + B;
    else if constexpr (AOperation == boSub) R = A - B;
    else if constexpr (AOperation == boMul) R = A * B;
    else if (B == 0) return false;
    else R = A / B;
    return std::isfinite(R);
  }
}

// A comparison whose relations are known: one compare of the two.
template <TRelations ARelations>
[[gnu::always_inline]] inline bool PureCompare(double A, double B, double& R) {
  if (std::isunordered(A, B)) return false;
  bool holds = false;
  if constexpr (ARelations == relEQ) holds = A == B;
  else if constexpr (ARelations == relLT) holds = A < B;
  else if constexpr (ARelations == relGT) holds = A > B;
  else if constexpr (ARelations == (relLT | relEQ)) holds = A <= B;
  else if constexpr (ARelations == (relGT | relEQ)) holds = A >= B;
  else holds = A != B;  // relDIF: ordered, so unequal
  R = holds ? -1 : 0;
  return true;
}

// The comparisons whose relations have a code of their own, in the order
// of their codes.
constexpr TRelations PureRelations[] = {relEQ, relLT, relGT, relLT | relEQ, relGT | relEQ, relDIF};

// The codes over doubles: the end with a Double and with a Boolean, ocConst,
// ocVar and ocNot, then the two-operand ops form by form, each form's
// operations (a comparison with the relations in its op) followed by its
// comparisons of PureRelations.
enum TPureCode : uint8_t { pcEndDouble, pcEndBoolean, pcConst, pcVar, pcNot, pcBinary };
constexpr int PureOperations = BinaryCount + int{std::size(PureRelations)};

}  // namespace

uint8_t Flat::PureCodeOf(TCode ACode, TRelations ARelations) {
  if (ACode == ocEnd) return ARelations ? pcEndBoolean : pcEndDouble;
  if (ACode == ocConst) return pcConst;
  if (ACode == ocVar) return pcVar;
  if (ACode < ocBinary) return pcNot;  // the only other op of the code
  int which = OperationOf(ACode);
  if (which == boCompare)
    for (std::size_t i = 0; i < std::size(PureRelations); ++i)
      if (PureRelations[i] == ARelations) which = BinaryCount + static_cast<int>(i);
  return static_cast<uint8_t>(pcBinary + FormOf(ACode) * PureOperations + which);
}

namespace {

// R := A op B for the operation of a code's place among a form's
// PureOperations; false where the variant code must run the program.
template <int AWhich>
[[gnu::always_inline]] inline bool PureOf(double A, double B, TRelations ARelations, double& R) {
  if constexpr (AWhich < BinaryCount) return PureApply<static_cast<TBinary>(AWhich)>(A, B, ARelations, R);
  else return PureCompare<PureRelations[AWhich - BinaryCount]>(A, B, R);
}

}  // namespace

// One op over doubles of each form: its operands, and the value left in
// the top; false where the program leaves the doubles. A value pushed
// moves the top into the stack first.
#define TARVEX_PURE_fmStack(WHICH) PureOf<WHICH>(*--sp, top, op->Relations, top)
#define TARVEX_PURE_fmConst(WHICH) PureOf<WHICH>(top, op->Constant, op->Relations, top)
#define TARVEX_PURE_fmVar(WHICH) PureOf<WHICH>(top, *op->Right, op->Relations, top)
#define TARVEX_PURE_fmVarConst(WHICH) (*sp++ = top, PureOf<WHICH>(*op->Left, op->Constant, op->Relations, top))
#define TARVEX_PURE_fmVarVar(WHICH) (*sp++ = top, PureOf<WHICH>(*op->Left, *op->Right, op->Relations, top))
#define TARVEX_PURE_fmConstStack(WHICH) PureOf<WHICH>(op->Constant, top, op->Relations, top)

// The ops of one form, and their labels in the order of their codes.
#define TARVEX_PURE_OP(FORM, WHICH)                             \
  FORM##_##WHICH:                                               \
    if (!TARVEX_PURE_##FORM(WHICH)) [[unlikely]] return false;  \
    TARVEX_PURE_NEXT;
#define TARVEX_PURE_FORM(FORM)                                                                    \
  TARVEX_PURE_OP(FORM, 0) TARVEX_PURE_OP(FORM, 1) TARVEX_PURE_OP(FORM, 2) TARVEX_PURE_OP(FORM, 3)   \
  TARVEX_PURE_OP(FORM, 4) TARVEX_PURE_OP(FORM, 5) TARVEX_PURE_OP(FORM, 6) TARVEX_PURE_OP(FORM, 7)   \
  TARVEX_PURE_OP(FORM, 8) TARVEX_PURE_OP(FORM, 9) TARVEX_PURE_OP(FORM, 10) TARVEX_PURE_OP(FORM, 11) \
  TARVEX_PURE_OP(FORM, 12) TARVEX_PURE_OP(FORM, 13)
#define TARVEX_PURE_LABELS(FORM)                                                          \
  &&FORM##_0, &&FORM##_1, &&FORM##_2, &&FORM##_3, &&FORM##_4, &&FORM##_5, &&FORM##_6,     \
  &&FORM##_7, &&FORM##_8, &&FORM##_9, &&FORM##_10, &&FORM##_11, &&FORM##_12, &&FORM##_13,
#define TARVEX_PURE_NEXT goto* Labels[(++op)->Code]

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
TARVEX_OWN_JUMPS bool Flat::RunPure(const TPureOp* ACode, Variant& AResult) {
  static const void* const Labels[] = {&&pcEndDouble, &&pcEndBoolean, &&pcConst, &&pcVar, &&pcNot,
                                       TARVEX_FLAT_FORMS(TARVEX_PURE_LABELS)};
  static_assert(std::size(Labels) == pcBinary + FormCount * PureOperations, "a code needs its label");
  static_assert(PureOperations == 14, "TARVEX_PURE_FORM lists each operation");
  double stack[PureStackSize];
  double* sp = stack;
  double top = 0;
  const TPureOp* op = ACode;
  goto* Labels[op->Code];
  pcEndDouble:
    AResult.SetDouble(top);
    return true;
  pcEndBoolean:
    AResult.SetBool(top != 0);
    return true;
  pcConst:
    *sp++ = top;
    top = op->Constant;
    TARVEX_PURE_NEXT;
  pcVar:
    *sp++ = top;
    top = *op->Right;
    TARVEX_PURE_NEXT;
  pcNot:
    if (std::isnan(top)) return false;
    top = top != 0 ? 0 : -1;
    TARVEX_PURE_NEXT;
  TARVEX_FLAT_FORMS(TARVEX_PURE_FORM)
}
#pragma GCC diagnostic pop

#undef TARVEX_PURE_NEXT
#undef TARVEX_PURE_LABELS
#undef TARVEX_PURE_FORM
#undef TARVEX_PURE_OP
#undef TARVEX_PURE_fmConstStack
#undef TARVEX_PURE_fmVarVar
#undef TARVEX_PURE_fmVarConst
#undef TARVEX_PURE_fmVar
#undef TARVEX_PURE_fmConst
#undef TARVEX_PURE_fmStack
#undef TARVEX_OWN_JUMPS

// A pure run that gave up: reading memory has no effect, so it leaves
// nothing to undo.
bool TFlatRun::PureMissed() {
  // values that seldom stay finite are better served by the variant code alone
  if (++FPureMisses > 16 && FPureMisses > FPureRuns / 4) FPure = nullptr;
  // RunPure returns this to its caller, and Run then computes the value in RunImpure. With 60
  // successes the 17th miss exceeds both 16 and 60 / 4 = 15 and retires the pure code for good;
  // with 100 it takes 26 misses.
  return false;
}

}  // namespace Ev
