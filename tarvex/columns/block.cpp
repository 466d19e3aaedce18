// The block engine: its compiler from the flat code, and its kernels.
//
// Each kernel is one loop over the rows of a block, with no branch on a
// row's value where the compiler can vectorise it; what the variant code
// would do otherwise for a row (raise, or give another kind) only marks it.
#include "tarvex/columns/block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "tarvex/core/vocabulary.h"
#include "tarvex/eval/flatcode.h"
#include "tarvex/eval/like.h"
#include "tarvex/eval/operands.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev::Block {

namespace {

using namespace Operands;

// Kernels and the lambdas that pick their operands are inlined into both
// builds of Execute, so that each is vectorised for its own target.
#define TARVEX_INLINE __attribute__((always_inline))

// Every relationship but "less": what the lower bound of BETWEEN accepts.
constexpr TRelations relNotLess = relEQ | relGT | Rel(vrNotEqual);

// Booleans are left out, though the kernels could read them as 0 and 1: the compiler thereby
// refuses to mix them with numbers in a comparison or in arithmetic.
bool IsNumber(TType AType) { return AType == tyDouble || AType == tyInt; }

bool IsPlainMask(std::string_view AMask) { return AMask.find_first_of("%[_") == std::string_view::npos; }

bool IsConstant(const TZExprNode& ANode) {
  const TExprType type = ANode.GetExprType();
  return type == etConstant || type == etWordConstant || type == etString;
}

// Reads the flat code's ops in order with a stack of registers in place of
// its stack of variants: each op becomes the kernel of its operands' types.
// Jumps are not taken: IN tests every member, IIF computes both branches,
// and COALESCE keeps its first argument, whose Null rows are marked.
class TCompiler {
public:
  TCompiler(const TColumns& AColumns, TBlockCode& ACode) : FColumns(AColumns), FCode(ACode) {}

  // The register of the code's value, or -1 where an op has no kernel.
  int32_t Run(const Flat::TFlatCode& AFlat) {
    const std::vector<Flat::TOp>& code = AFlat.Code;
    for (std::size_t at = 0; at < code.size();) {
      // IIF: a branch not taken ends where its jump lands
      while (!FSelects.empty() && FSelects.back().End == static_cast<int32_t>(at)) {
        const TSelect select = FSelects.back();
        FSelects.pop_back();
        if (!Push(Select(select.Condition, select.Taken, Pop()))) return -1;
      }
      const Flat::TOp& op = code[at];
      if (op.Code == Flat::ocEnd) return FStack.size() == 1 && FSelects.empty() ? Pop() : -1;
      if (op.Code == Flat::ocValueOrNext) {  // the arguments after the first are not read
        if (FStack.empty()) return -1;
        at = static_cast<std::size_t>(op.Jump);
        continue;
      }
      if (!Op(op)) return -1;
      ++at;
    }
    return -1;
  }

private:
  // A slot of the stack: its register, and for the value an IN tests, the
  // members matched so far.
  struct TSlot {
    int32_t Register;
    int32_t Found = -1;
  };
  // An IIF whose condition is known, and its branch taken once computed.
  struct TSelect {
    int32_t Condition;
    int32_t Taken = -1;
    int32_t End = -1;
  };

  TType TypeOf(int32_t ARegister) const { return FCode.Registers[static_cast<std::size_t>(ARegister)].Type; }

  bool Push(int32_t ARegister) {
    if (ARegister < 0) return false;
    FStack.push_back({ARegister});
    return true;
  }
  int32_t Pop() {
    if (FStack.empty()) return -1;
    const int32_t top = FStack.back().Register;
    FStack.pop_back();
    return top;
  }

  int32_t NewRegister(TRegister ARegister) {
    // The push may move the registers in memory, so a reference to a TRegister must not be used
    // after a call that adds one.
    FCode.Registers.push_back(ARegister);
    return static_cast<int32_t>(FCode.Registers.size() - 1);
  }

  int32_t Emit(TOp AOp, TType AType) {
    // The result gets a fresh register, so no op overwrites what another has computed.
    AOp.Out = NewRegister({AType, false, 0, {}});
    FCode.Ops.push_back(std::move(AOp));
    return AOp.Out;
  }

  // A constant takes a register but emits no op. An Integer is held in Number as a double, which
  // represents 32-bit values exactly, so the cast back in TBlockRun loses nothing. Kinds without a
  // case here, Null among them, refuse the expression.
  int32_t Constant(const Variant& AValue) {
    switch (AValue.Kind()) {
      case varDouble: return NewRegister({tyDouble, true, AValue.DoubleValue(), {}});
      case varInteger: return NewRegister({tyInt, true, static_cast<double>(AValue.IntValue()), {}});
      case varBoolean: return NewRegister({tyBool, true, AValue.BoolValue() ? 1.0 : 0.0, {}});
      default:
        if (AValue.IsText()) return NewRegister({tyText, true, 0, AValue.StrValue()});
        return -1;
    }
  }

  // One load a column, however often the text names it.
  int32_t Variable(const Flat::TVariable& AVariable) {
    const std::string& name = *AVariable.Name;
    const TColumns::TColumn* column = FColumns.Find(name);
    if (!column) return -1;
    for (const TOp& op : FCode.Ops)
      if (op.Code == bkLoad && FCode.Columns[static_cast<std::size_t>(op.Column)] == name) return op.Out;
    TType type = tyDouble;
    switch (column->Kind) {
      case ckDouble: type = tyDouble; break;
      case ckInteger: type = tyInt; break;
      case ckBoolean: type = tyBool; break;
      case ckText: type = tyText; break;
      default: return -1;  // Currency and variants go the variant way
    }
    TOp op{bkLoad};
    op.Column = static_cast<int32_t>(FCode.Columns.size());
    FCode.Columns.push_back(name);
    return Emit(std::move(op), type);
  }

  int32_t Text(int32_t ARegister) const { return ARegister >= 0 && TypeOf(ARegister) == tyText ? ARegister : -1; }

  int32_t Binary(TOpCode ACode, uint8_t AWhich, uint8_t ARelations, int32_t A, int32_t B, TType AType) {
    // A failed operand makes this op fail too, so callers can nest these calls without testing in
    // between.
    if (A < 0 || B < 0) return -1;
    TOp op{ACode, AWhich, ARelations};
    op.A = A;
    op.B = B;
    return Emit(std::move(op), AType);
  }

  // Numbers with numbers, Booleans with Booleans, texts with texts.
  int32_t Compare(int32_t A, int32_t B, TRelations ARelations) {
    // The sign has to be tested before TypeOf, which uses the register as an index.
    if (A < 0 || B < 0) return -1;
    const TType a = TypeOf(A), b = TypeOf(B);
    if ((IsNumber(a) && IsNumber(b)) || (a == tyBool && b == tyBool))
      return Binary(bkCompare, 0, ARelations, A, B, tyBool);
    if (a == tyText && b == tyText) return Binary(bkCompareText, 0, ARelations, A, B, tyBool);
    return -1;
  }

  int32_t Logic(TLogic AWhich, int32_t A, int32_t B) {
    if (A < 0 || B < 0 || TypeOf(A) != tyBool || TypeOf(B) != tyBool) return -1;
    return Binary(bkLogic, AWhich, 0, A, B, tyBool);
  }

  // Two Integers stay Integers under + - *; any other pair of numbers, and
  // every division, gives a Double.
  int32_t Arith(TArith AWhich, int32_t A, int32_t B) {
    if (A < 0 || B < 0 || !IsNumber(TypeOf(A)) || !IsNumber(TypeOf(B))) return -1;
    // 7 * 2 stays the Integer 14, 7 * 2.0 is the Double 14 and 7 / 2 the Double 3.5. A sum,
    // difference or product beyond 32 bits is found per row by the bkIntArith kernel, as the type
    // is fixed here for the whole column.
    if (AWhich != arDiv && TypeOf(A) == tyInt && TypeOf(B) == tyInt) return Binary(bkIntArith, AWhich, 0, A, B, tyInt);
    return Binary(bkArith, AWhich, 0, A, B, tyDouble);
  }

  // The operands of a two-operand op, as its form says where they are.
  bool Operands(const Flat::TOp& AOp, int32_t& A, int32_t& B) {
    switch (Flat::FormOf(AOp.Code)) {
      case Flat::fmStack: B = Pop(); A = Pop(); break;
      case Flat::fmConst: A = Pop(); B = Constant(*AOp.Right.Value); break;
      case Flat::fmVar: A = Pop(); B = Variable(*AOp.Right.Var); break;
      case Flat::fmVarConst: A = Variable(*AOp.Left.Var); B = Constant(*AOp.Right.Value); break;
      case Flat::fmVarVar: A = Variable(*AOp.Left.Var); B = Variable(*AOp.Right.Var); break;
      default: A = Constant(*AOp.Left.Value); B = Pop(); break;  // fmConstStack
    }
    return A >= 0 && B >= 0;
  }

  int32_t BinaryOp(const Flat::TOp& AOp) {
    int32_t a = -1, b = -1;
    if (!Operands(AOp, a, b)) return -1;
    switch (Flat::OperationOf(AOp.Code)) {
      case Flat::boAdd: return Arith(arAdd, a, b);
      case Flat::boSub: return Arith(arSub, a, b);
      case Flat::boMul: return Arith(arMul, a, b);
      case Flat::boDiv: return Arith(arDiv, a, b);
      case Flat::boAnd: return Logic(lgAnd, a, b);
      case Flat::boOr: return Logic(lgOr, a, b);
      case Flat::boXor: return Logic(lgXor, a, b);
      default: return Compare(a, b, AOp.Relations);
    }
  }

  // Each op's kernel, its value pushed; false where it has none.
  bool Op(const Flat::TOp& AOp) {
    using namespace Flat;
    if (AOp.Code >= ocBinary) return Push(BinaryOp(AOp));
    switch (AOp.Code) {
      case ocConst: return Push(Constant(*AOp.Right.Value));
      case ocVar: return Push(Variable(*AOp.Right.Var));
      case ocVarText: return Push(Text(Variable(*AOp.Right.Var)));
      case ocMakeText: return Push(Text(Pop()));
      case ocVarMap: return Push(Map(AOp.Relations, Variable(*AOp.Right.Var)));
      case ocMapText: return Push(Map(AOp.Relations, Pop()));
      case ocNot: {
        const int32_t a = Pop();
        if (a < 0 || TypeOf(a) != tyBool) return false;
        TOp op{bkNot};
        op.A = a;
        return Push(Emit(std::move(op), tyBool));
      }
      case ocInConsts: {
        const int32_t tested = Pop();
        return Push(InConsts(tested, AOp.Right.Node->GetArgs()));
      }
      case ocInTest: {
        // one comparison a member, joined by OR on the tested value's slot
        const int32_t member = Pop();
        if (FStack.empty()) return false;
        TSlot& tested = FStack.back();
        const int32_t equal = Compare(tested.Register, member, relEQ);
        tested.Found = tested.Found < 0 ? equal : Logic(lgOr, tested.Found, equal);
        return tested.Found >= 0;
      }
      case ocInFalse: {
        if (FStack.empty() || FStack.back().Found < 0) return false;
        const int32_t found = FStack.back().Found;
        FStack.back() = {found};
        return true;
      }
      case ocLike: {
        const int32_t value = Pop();
        return Push(Like(value, Pop()));
      }
      case ocLikeConst:
      case ocLikePrefix:
        return Push(Like(Pop(), Constant(*AOp.Right.Value)));
      case ocBetween: {
        const int32_t value = Pop(), low = Pop(), high = Pop();
        return Push(Between(value, low, high));
      }
      case ocBetweenConsts: {
        const int32_t value = Pop();
        return Push(Between(value, Constant(*AOp.Left.Value), Constant(*AOp.Right.Value)));
      }
      case ocTextPair: {
        const int32_t b = Pop(), a = Pop();
        return Push(Numeric(AOp.Relations, a, b));
      }
      case ocUnless: {
        const int32_t condition = Pop();
        if (condition < 0 || TypeOf(condition) != tyBool) return false;
        FSelects.push_back({condition});
        return true;
      }
      case ocElse:
        if (FSelects.empty() || FSelects.back().Taken >= 0) return false;
        FSelects.back().Taken = Pop();
        FSelects.back().End = AOp.Jump;
        return FSelects.back().Taken >= 0;
      default:
        return false;  // the tree walk, a call, Null, SUBSTR, LOCATE: the variant way
    }
  }

  int32_t Between(int32_t AValue, int32_t ALow, int32_t AHigh) {
    return Logic(lgAnd, Compare(AValue, ALow, relNotLess), Compare(AValue, AHigh, relLT | relEQ));
  }

  // A number against constant numbers in one kernel; otherwise one
  // comparison a member, joined by OR.
  int32_t InConsts(int32_t ATested, const TArgsObjectList& AArgs) {
    if (ATested < 0 || AArgs.Count() < 2) return -1;
    TOp consts{bkInConsts};
    consts.A = ATested;
    for (int32_t i = 1; i < AArgs.Count() && IsNumber(TypeOf(ATested)); ++i) {
      double number = 0;
      if (!IsConstant(AArgs[i]) || !VarFastReal(AArgs[i].GetValue(), number)) break;
      consts.List.push_back(number);
    }
    if (consts.List.size() == static_cast<std::size_t>(AArgs.Count() - 1)) return Emit(std::move(consts), tyBool);
    int32_t found = -1;
    for (int32_t i = 1; i < AArgs.Count(); ++i) {
      const int32_t equal = Compare(ATested, Constant(AArgs[i].GetValue()), relEQ);
      found = found < 0 ? equal : Logic(lgOr, found, equal);
      if (found < 0) return -1;
    }
    return found;
  }

  int32_t Like(int32_t AValue, int32_t AMask) {
    if (Text(AValue) < 0 || Text(AMask) < 0) return -1;
    const TRegister& mask = FCode.Registers[static_cast<std::size_t>(AMask)];
    TOp op{bkLike};
    op.A = AValue;
    op.B = AMask;
    if (mask.Constant && IsPrefixMask(mask.Text)) {
      op.Code = bkLikePrefix;
      op.Text = mask.Text.substr(0, mask.Text.size() - 1);
    } else if (mask.Constant && IsPlainMask(mask.Text)) {
      op.Code = bkLikeHead;
      op.Text = mask.Text;
    }
    // A case function just before, whose text nothing else reads, goes into
    // the match: it maps only the bytes the mask compares.
    if (op.Code != bkLike && !FCode.Ops.empty() && FCode.Ops.back().Code == bkCase && FCode.Ops.back().Out == AValue) {
      op.Which = static_cast<uint8_t>(FCode.Ops.back().Which + 1);
      op.A = FCode.Ops.back().A;
      FCode.Ops.pop_back();
    }
    // So does a trim before that: the match finds the first kept byte and
    // the bytes it compares in two words, and no view is written.
    if (op.Code != bkLike && !FCode.Ops.empty() && FCode.Ops.back().Code == bkTrim && FCode.Ops.back().Out == op.A) {
      op.Trim = FCode.Ops.back().Which;
      op.A = FCode.Ops.back().A;
      FCode.Ops.pop_back();
    }
    return Emit(std::move(op), tyBool);
  }

  // IIF over a Boolean between two registers of one type. Both branches
  // are computed for the whole block, which has no effect: a row whose
  // branch not taken fails is only computed again the variant way, where
  // that branch is never reached.
  int32_t Select(int32_t ACondition, int32_t ATaken, int32_t AOtherwise) {
    if (ATaken < 0 || AOtherwise < 0 || TypeOf(ATaken) != TypeOf(AOtherwise)) return -1;
    TOp op{bkSelect};
    op.A = ACondition;
    op.B = ATaken;
    op.C = AOtherwise;
    return Emit(std::move(op), TypeOf(ATaken));
  }

  // MOD and POWER over numbers.
  int32_t Numeric(int32_t AFunction, int32_t A, int32_t B) {
    if (AFunction != fuMod && AFunction != fuPower) return -1;  // LOCATE
    if (A < 0 || B < 0 || !IsNumber(TypeOf(A)) || !IsNumber(TypeOf(B))) return -1;
    const bool integers = AFunction == fuMod && TypeOf(A) == tyInt && TypeOf(B) == tyInt;
    return Binary(AFunction == fuMod ? bkMod : bkPower, integers ? 0 : 1, 0, A, B, integers ? tyInt : tyDouble);
  }

  // The functions of one argument: ABS of a number, the others of a text.
  int32_t Map(int32_t AFunction, int32_t A) {
    if (A < 0) return -1;
    TOp op{bkTrim};
    op.A = A;
    if (AFunction == fuAbs) {
      if (!IsNumber(TypeOf(A))) return -1;
      op.Code = bkAbs;
      return Emit(std::move(op), TypeOf(A));
    }
    if (TypeOf(A) != tyText) return -1;
    TType type = tyText;
    switch (AFunction) {
      case fuTrim: op.Which = trBoth; break;
      case fuLTrim: op.Which = trLeft; break;
      case fuRTrim: op.Which = trRight; break;
      case fuUpper: case fuUCase: op.Code = bkCase; op.Which = 1; break;
      case fuLower: case fuLCase: op.Code = bkCase; op.Which = 0; break;
      case fuLength: op.Code = bkLength; type = tyInt; break;
      default: return -1;
    }
    return Emit(std::move(op), type);
  }

  const TColumns& FColumns;
  TBlockCode& FCode;
  std::vector<TSlot> FStack;
  std::vector<TSelect> FSelects;
};

// Operands of the number kernels: a register of Doubles, Integers or
// Booleans (0 / 1), or a constant, each read as a double.
struct TDoubles {
  const double* P;
  double operator[](int32_t AIndex) const { return P[AIndex]; }
};
struct TInts {
  const int32_t* P;
  double operator[](int32_t AIndex) const { return P[AIndex]; }
};
struct TBools {
  const uint8_t* P;
  double operator[](int32_t AIndex) const { return P[AIndex]; }
};
// Ignores the index, so a constant operand costs no memory reads in the loop. It offers the same
// operator[] as the array operands, which lets one loop template serve them all.
struct TScalar {
  double V;
  double operator[](int32_t) const { return V; }
};

// The operand that an inner operation of two operands computes row by row.
template <typename X, typename Y, typename TOperation>
struct TPair {
  X A;
  Y B;
  TOperation Operation;
  [[gnu::always_inline]] double operator[](int32_t AIndex) const { return Operation(A[AIndex], B[AIndex]); }
};

// Infinite or NaN, without a branch.
inline bool NotFinite(double AValue) { return !(std::fabs(AValue) <= DBL_MAX); }

// AOut[i] := A[i] op B[i]; with ACheck, whether some row leaves the finite
// range, so that only then the rows are looked at one by one. A zero
// divisor gives an infinity or a NaN: the same check finds it.
template <typename X, typename Y, typename TOperation>
[[gnu::always_inline]] inline bool ArithLoop(double* __restrict AOut, X A, Y B, int32_t ACount, bool ACheck,
                                             TOperation AOperation) {
  if (!ACheck) {
    for (int32_t i = 0; i < ACount; ++i) AOut[i] = AOperation(A[i], B[i]);
    return false;
  }
  int64_t outside = 0;  // as wide as a double, so that the test's mask is not narrowed
  for (int32_t i = 0; i < ACount; ++i) {
    const double r = AOperation(A[i], B[i]);
    AOut[i] = r;
    outside |= static_cast<int64_t>(NotFinite(r));
  }
  return outside != 0;
}

// Calls AKernel with the operation AWhich as a function of two doubles.
template <typename TKernel>
[[gnu::always_inline]] inline void WithOperation(uint8_t AWhich, TKernel&& AKernel) {
  switch (AWhich) {
    case arAdd: return AKernel([](double a, double b) TARVEX_INLINE { return a + b; });
    case arSub: return AKernel([](double a, double b) TARVEX_INLINE { return a - b; });
    case arMul: return AKernel([](double a, double b) TARVEX_INLINE { return a * b; });
    default: return AKernel([](double a, double b) TARVEX_INLINE { return a / b; });
  }
}

template <typename X, typename Y>
[[gnu::always_inline]] inline void ArithRows(const TOp& AOp, double* AOut, uint8_t* AMarks, X A, Y B, int32_t ACount) {
  bool outside = false;
  const bool check = AOp.Checked;
  switch (AOp.Which) {
    case arAdd: outside = ArithLoop(AOut, A, B, ACount, check, [](double a, double b) TARVEX_INLINE { return a + b; }); break;
    case arSub: outside = ArithLoop(AOut, A, B, ACount, check, [](double a, double b) TARVEX_INLINE { return a - b; }); break;
    case arMul: outside = ArithLoop(AOut, A, B, ACount, check, [](double a, double b) TARVEX_INLINE { return a * b; }); break;
    default: outside = ArithLoop(AOut, A, B, ACount, check, [](double a, double b) TARVEX_INLINE { return a / b; }); break;
  }
  if (outside)
    for (int32_t i = 0; i < ACount; ++i) AMarks[i] |= static_cast<uint8_t>(NotFinite(AOut[i]));
}

// AOut[i] := (A[i] Inner B[i]) Which (C[i] Right D[i]), built for each
// target. Not within Execute: its sixteen pairs of pairs there would make
// the frame too large for a small stack where the compiler does not
// optimise.
TARVEX_KERNEL_CLONES void Arith4Rows(const TOp& AOp, double* AOut, uint8_t* AMarks, const std::array<TDoubles, 4>& AFrom,
                                     int32_t ACount) {
  WithOperation(AOp.Inner, [&](auto AInner) TARVEX_INLINE {
    WithOperation(AOp.Right, [&](auto ARight) TARVEX_INLINE {
      const TPair<TDoubles, TDoubles, decltype(AInner)> left{AFrom[0], AFrom[1], AInner};
      const TPair<TDoubles, TDoubles, decltype(ARight)> right{AFrom[2], AFrom[3], ARight};
      ArithRows(AOp, AOut, AMarks, left, right, ACount);
    });
  });
}

template <typename X, typename Y, typename TTest>
[[gnu::always_inline]] inline void CompareLoop(uint8_t* __restrict AOut, X A, Y B, int32_t ACount, TTest ATest) {
  // The test yields 0 or 1, and the logic kernels depend on Boolean registers holding nothing
  // else.
  for (int32_t i = 0; i < ACount; ++i) AOut[i] = ATest(A[i], B[i]);
}

// The relationship of each pair as VarCmp orders numbers, NaN unordered
// (so unequal): every set of relationships a comparison accepts is one test.
template <typename X, typename Y>
[[gnu::always_inline]] inline void CompareRows(TRelations ARelations, uint8_t* AOut, X A, Y B, int32_t ACount) {
  // The choice is made once, outside the loop, so each case is a loop with one fixed test. relDIF
  // and relNotLess are written as negations because NaN has to pass them: !(a == b) is true when a
  // is NaN, whereas a < b || a > b would be false.
  switch (ARelations) {
    case relEQ: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a == b; });
    case relLT: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a < b; });
    case relGT: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a > b; });
    case relLT | relEQ: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a <= b; });
    case relGT | relEQ: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a >= b; });
    case relDIF: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return !(a == b); });
    case relNotLess: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return !(a < b); });
    default: {
      // The remaining sets are tested bit by bit. A pair that is neither less, greater nor equal
      // has a NaN in it and is accepted if the set holds vrNotEqual.
      const bool lt = ARelations & relLT, gt = ARelations & relGT, eq = ARelations & relEQ;
      const bool ne = ARelations & Rel(vrNotEqual);
      return CompareLoop(AOut, A, B, ACount, [=](double a, double b) TARVEX_INLINE {
        return (a < b && lt) || (a > b && gt) || (a == b && eq) || (!(a < b || a > b || a == b) && ne);
      });
    }
  }
}

template <typename X>
[[gnu::always_inline]] inline void InRows(const std::vector<double>& AList, uint8_t* AOut, X A, int32_t ACount) {
  // One pass over the rows for each member, added up with OR. For the rows 2 and 7 and the list 1,
  // 2, the first pass leaves 0, 0 and the second 1, 0. A NaN equals no member and keeps its 0.
  std::memset(AOut, 0, static_cast<std::size_t>(ACount));
  for (const double member : AList)
    for (int32_t i = 0; i < ACount; ++i) AOut[i] |= static_cast<uint8_t>(A[i] == member);
}

// AOut[i] := A[i] ? B[i] : C[i] over one type of cells.
template <typename T>
[[gnu::always_inline]] inline void SelectRows(T* __restrict AOut, const uint8_t* A, const T* B, const T* C, int32_t ACount) {
  for (int32_t i = 0; i < ACount; ++i) AOut[i] = A[i] ? B[i] : C[i];
}

// Infinities and NaNs carry on through + - * and the dividend of /: a row
// whose value leaves the finite range there leaves it in the op that reads
// it, so only that op need look. Not into a divisor, which x / inf = 0
// loses, nor into any other op.
void ClearCarriedChecks(TBlockCode& ACode) {
  enum : uint8_t { unread, carried, looked };
  std::vector<uint8_t> reads(ACode.Registers.size(), unread);
  const auto read = [&](int32_t ARegister, bool ACarried) {
    if (ARegister < 0) return;
    uint8_t& at = reads[static_cast<std::size_t>(ARegister)];
    at = ACarried && at != looked ? carried : looked;
  };
  for (const TOp& op : ACode.Ops) {
    const bool arith = op.Code == bkArith;
    read(op.A, arith);
    read(op.B, arith && op.Which != arDiv);
    read(op.C, false);
  }
  read(ACode.Result, false);
  for (TOp& op : ACode.Ops)
    if (op.Code == bkArith) op.Checked = reads[static_cast<std::size_t>(op.Out)] != carried;
}

// An arithmetic op whose value one other arithmetic op alone reads, as its
// first operand (or as either operand of + and *, which give the same
// double either way round), goes into that op: one pass over the block in
// place of two; where both its operands are such ops, both go in, one pass
// in place of three. Only over Doubles and constants, which keeps the
// kernels few; the inner ops' range need not be looked at, as the outer one
// carries it.
void FuseArithPairs(TBlockCode& ACode) {
  std::vector<int32_t> reads(ACode.Registers.size(), 0);
  for (const TOp& op : ACode.Ops)
    for (const int32_t r : {op.A, op.B, op.C})
      if (r >= 0) ++reads[static_cast<std::size_t>(r)];
  const auto real = [&](int32_t ARegister) {
    const TRegister& reg = ACode.Registers[static_cast<std::size_t>(ARegister)];
    return reg.Constant ? reg.Type != tyText : reg.Type == tyDouble;
  };
  std::vector<int32_t> producer(ACode.Registers.size(), -1);  // the op index that writes each register
  std::vector<bool> gone(ACode.Ops.size(), false);
  for (std::size_t at = 0; at < ACode.Ops.size(); ++at) {
    TOp& op = ACode.Ops[at];
    producer[static_cast<std::size_t>(op.Out)] = static_cast<int32_t>(at);
    if (op.Code != bkArith) continue;
    const auto fusable = [&](int32_t ARegister) {
      const int32_t from = producer[static_cast<std::size_t>(ARegister)];
      if (from < 0 || reads[static_cast<std::size_t>(ARegister)] != 1) return -1;
      const TOp& inner = ACode.Ops[static_cast<std::size_t>(from)];
      return inner.Code == bkArith && !inner.Checked && real(inner.A) && real(inner.B) ? from : -1;
    };
    int32_t left = fusable(op.A), right = fusable(op.B);
    if (left < 0 && right >= 0 && (op.Which == arAdd || op.Which == arMul)) {
      std::swap(op.A, op.B);
      std::swap(left, right);
    }
    if (left < 0 || (right < 0 && !real(op.B))) continue;
    const TOp& first = ACode.Ops[static_cast<std::size_t>(left)];
    op.Code = bkArith2;
    op.Inner = first.Which;
    op.C = op.B;
    op.A = first.A;
    op.B = first.B;
    gone[static_cast<std::size_t>(left)] = true;
    if (right >= 0) {
      const TOp& second = ACode.Ops[static_cast<std::size_t>(right)];
      op.Code = bkArith4;
      op.Right = second.Which;
      op.C = second.A;
      op.D = second.B;
      gone[static_cast<std::size_t>(right)] = true;
    }
  }
  std::size_t kept = 0;
  for (std::size_t at = 0; at < ACode.Ops.size(); ++at)
    if (!gone[at] && kept++ != at) ACode.Ops[kept - 1] = std::move(ACode.Ops[at]);
  ACode.Ops.resize(kept);
}

// Texts a word of eight bytes at a time, the first byte in the lowest, read
// only inside a span where every byte belongs to some row: a loop over
// short texts then decides by bit tests, not by a branch a byte.
constexpr bool WordsInOrder = std::endian::native == std::endian::little;
constexpr uint64_t LowBits = 0x0101010101010101u, HighBits = 0x8080808080808080u;

inline uint64_t Word(const char* AAt) {
  uint64_t word;
  std::memcpy(&word, AAt, sizeof word);
  return word;
}

// The bytes of a word before byte ACount (0 to 8), without a branch: two
// shifts, since one of 64 would be undefined.
inline uint64_t FirstBytes(std::size_t ACount) { return ((uint64_t{1} << (4 * ACount)) << (4 * ACount)) - 1; }

// The high bit of each byte above 32 (unsigned), as TrimmedView keeps it.
inline uint64_t KeptBytes(uint64_t AWord) { return (((AWord & ~HighBits) + LowBits * (0x80 - 33)) | AWord) & HighBits; }

// ToCase over each byte of a word: no byte carries into the next, since a
// 7-bit value plus at most 0x1F stays below 0x100.
inline uint64_t WordToCase(uint64_t AWord, bool AUpper) {
  const uint64_t first = AUpper ? 'a' : 'A';
  const uint64_t low = AWord & ~HighBits;
  const uint64_t atLeastFirst = low + LowBits * (0x80 - first), pastLast = low + LowBits * (0x80 - first - 26);
  const uint64_t letters = atLeastFirst & ~pastLast & ~AWord & HighBits;
  return AWord ^ (letters >> 2);
}

// AText's offset in the span ALo .. ALo + ASize, or ASize where it does not
// lie wholly inside.
inline std::size_t InSpan(std::string_view AText, const char* ALo, std::size_t ASize) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(AText.data()) - reinterpret_cast<std::uintptr_t>(ALo);
  return at <= ASize && AText.size() <= ASize - at ? static_cast<std::size_t>(at) : ASize;
}

// TrimmedView from a word at each end of AText, where both lie in the
// span, without a branch on the bytes; a text longer than a word that is
// blank across one goes the byte way.
template <bool ALeft, bool ARight>
[[gnu::always_inline]] inline std::string_view TrimmedInSpan(std::string_view AText, const char* ALo, std::size_t ASize) {
  const std::size_t size = AText.size();
  const std::size_t at = InSpan(AText, ALo, ASize);
  if (at > ASize - 8 || at + size < 8) return TrimmedView(AText, ALeft, ARight);
  const char* bytes = AText.data();
  const std::size_t inWord = std::min<std::size_t>(size, 8);
  const uint64_t head = KeptBytes(Word(bytes)) & FirstBytes(inWord);
  const uint64_t tail = KeptBytes(Word(bytes + size - 8)) & ~FirstBytes(8 - inWord);
  const bool blankWord = (ALeft && head == 0) || (ARight && tail == 0);
  if (blankWord && size > 8) return TrimmedView(AText, ALeft, ARight);
  // all blank (then size <= 8): first at least size, end at most 0
  const auto kept = static_cast<std::size_t>(std::countr_zero(head)) >> 3;
  const auto first = static_cast<int64_t>(ALeft ? std::min(kept, size) : 0);
  const auto end = static_cast<int64_t>(size) + (ARight ? (static_cast<int64_t>(std::bit_width(tail)) >> 3) - 8 : 0);
  return std::string_view(bytes + first, static_cast<std::size_t>(std::max<int64_t>(end - first, 0)));
}

// Whether AText, trimmed the TTrim way ATrim and with AFold mapped to
// AUpper's case, matches a plain mask of at most eight bytes: 1 or 0, or -1 where
// the byte way must tell. Two words, both in the span: one finds the first
// kept byte; the one from there holds the bytes the mask compares and,
// where the text ends within it, the trimmed text's end.
template <uint8_t ATrim, bool AFold, bool AUpper>
[[gnu::always_inline]] inline int PlainMaskWords(std::string_view AText, uint64_t AMask, std::size_t AMaskSize,
                                                 bool AHead, const char* ALo, std::size_t ASize) {
  constexpr bool left = ATrim == trBoth || ATrim == trLeft, right = ATrim == trBoth || ATrim == trRight;
  const std::size_t size = AText.size();
  if (InSpan(AText, ALo, ASize) > ASize - 16) return -1;
  const char* bytes = AText.data();
  std::size_t first = 0;
  if constexpr (left) {
    const uint64_t kept = KeptBytes(Word(bytes)) & FirstBytes(std::min<std::size_t>(size, 8));
    if (kept == 0 && size > 8) return -1;  // blank past the first word (the rare test first, a branch seldom taken)
    first = std::min<std::size_t>(static_cast<std::size_t>(std::countr_zero(kept)) >> 3, size);
  }
  const std::size_t rest = size - first;
  uint64_t word = Word(bytes + first);
  std::size_t length = rest;
  if constexpr (right) {
    // Past the word only whether the text is longer than the mask matters:
    // a length above 8 says so. The low bit keeps bit_width off its zero
    // case, and below the byte's it changes nothing.
    const uint64_t keptBits = KeptBytes(word) & FirstBytes(std::min<std::size_t>(rest, 8));
    const auto kept = static_cast<std::size_t>(std::bit_width(keptBits | 1)) >> 3;
    if (kept < AMaskSize + AHead && rest > 8) return -1;
    length = kept | static_cast<std::size_t>(rest > 8) << 4;
  }
  if constexpr (AFold) word = WordToCase(word, AUpper);
  const bool same = ((word ^ AMask) & FirstBytes(std::min(length, AMaskSize))) == 0;
  return static_cast<int>(same) & static_cast<int>(!AHead || length <= AMaskSize);
}

// AText trimmed the TTrim way ATrim, in the span or the byte way.
template <uint8_t ATrim>
[[gnu::always_inline]] inline std::string_view TrimmedAs(std::string_view AText, const char* ALo, std::size_t ASize) {
  if constexpr (ATrim == trNone) return AText;
  else if (!ALo) return TrimmedView(AText, ATrim != trRight, ATrim != trLeft);
  else return TrimmedInSpan<ATrim != trRight, ATrim != trLeft>(AText, ALo, ASize);
}

// A LIKE over the plain bytes AMask (bkLikePrefix, or bkLikeHead where
// AHead) for each row, trimmed and mapped as the op says; masks of up to
// eight bytes a word at a time, where the rows' words lie in the span. Out
// of line, so that its loop has the registers to itself.
template <uint8_t ATrim, bool AFold, bool AUpper>
[[gnu::noinline]] void PlainMaskRows(uint8_t* AOut, const std::string_view* A, int32_t ACount, std::string_view AMask,
                                     bool AHead, const char* ALo, std::size_t ASize) {
  // The walk over such a mask compares the bytes the value and the mask
  // both have; a plain mask also wants the value no longer than itself.
  const auto bytewise = [&](std::string_view AText) {
    const std::size_t n = std::min(AText.size(), AMask.size());
    bool same = !AHead || AText.size() <= AMask.size();
    for (std::size_t k = 0; k < n; ++k)  // masks are short
      same &= (AFold ? ToCase(AText[k], AUpper) : AText[k]) == AMask[k];
    return same;
  };
  if (!ALo || AMask.size() > 8) {
    for (int32_t i = 0; i < ACount; ++i) AOut[i] = bytewise(TrimmedAs<ATrim>(A[i], ALo, ASize));
    return;
  }
  uint64_t mask = 0;
  std::memcpy(&mask, AMask.data(), AMask.size());
  for (int32_t i = 0; i < ACount; ++i) {
    const int same = PlainMaskWords<ATrim, AFold, AUpper>(A[i], mask, AMask.size(), AHead, ALo, ASize);
    AOut[i] = same >= 0 ? static_cast<uint8_t>(same) : bytewise(TrimmedAs<ATrim>(A[i], nullptr, 0));
  }
}

// Calls AKernel with the TTrim AWay as a constant.
template <typename TKernel>
[[gnu::always_inline]] inline void WithTrim(uint8_t AWay, TKernel&& AKernel) {
  switch (AWay) {
    case trNone: return AKernel(std::integral_constant<uint8_t, trNone>{});
    case trBoth: return AKernel(std::integral_constant<uint8_t, trBoth>{});
    case trLeft: return AKernel(std::integral_constant<uint8_t, trLeft>{});
    default: return AKernel(std::integral_constant<uint8_t, trRight>{});
  }
}

}  // namespace

bool Compile(const Flat::TFlatCode& AFlat, const TColumns& AColumns, TBlockCode& ACode) {
  ACode = {};
  TCompiler compiler(AColumns, ACode);
  ACode.Result = compiler.Run(AFlat);
  if (ACode.Result < 0) {
    ACode = {};
    return false;
  }
  ClearCarriedChecks(ACode);
  FuseArithPairs(ACode);
  return true;
}

TBlockRun::TBlockRun(const TBlockCode& ACode) : FCode(ACode), FMarks(BlockRows) {
  const std::size_t count = ACode.Registers.size();
  FDoubles.resize(count);
  FInts.resize(count);
  FBools.resize(count);
  FTexts.resize(count);
  FArenas.resize(count);
  FSpans.resize(count);
  FTo.resize(count);
  FAt.resize(count);
  for (std::size_t r = 0; r < count; ++r) {
    const TRegister& reg = ACode.Registers[r];
    switch (reg.Type) {
      case tyDouble:
        FDoubles[r] = std::make_unique<double[]>(BlockRows);
        FTo[r] = FDoubles[r].get();
        if (reg.Constant) std::fill_n(FDoubles[r].get(), BlockRows, reg.Number);
        break;
      case tyInt:
        FInts[r] = std::make_unique<int32_t[]>(BlockRows);
        FTo[r] = FInts[r].get();
        if (reg.Constant) std::fill_n(FInts[r].get(), BlockRows, static_cast<int32_t>(reg.Number));
        break;
      case tyBool:
        FBools[r] = std::make_unique<uint8_t[]>(BlockRows);
        FTo[r] = FBools[r].get();
        if (reg.Constant) std::fill_n(FBools[r].get(), BlockRows, static_cast<uint8_t>(reg.Number != 0));
        break;
      case tyText:
        FTexts[r] = std::make_unique<std::string_view[]>(BlockRows);
        FTo[r] = FTexts[r].get();
        if (reg.Constant) std::fill_n(FTexts[r].get(), BlockRows, reg.Text);
        break;
    }
    FAt[r] = FTo[r];
  }
  // The four-operand kernel reads every operand as Doubles, a constant from
  // a block of its value: one loop an operation, whatever its operands.
  for (const TOp& op : ACode.Ops) {
    if (op.Code != bkArith4) continue;
    for (const int32_t r : {op.A, op.B, op.C, op.D}) {
      const TRegister& reg = ACode.Registers[static_cast<std::size_t>(r)];
      std::unique_ptr<double[]>& doubles = FDoubles[static_cast<std::size_t>(r)];
      if (reg.Constant && !doubles) {
        doubles = std::make_unique<double[]>(BlockRows);
        std::fill_n(doubles.get(), BlockRows, reg.Number);
      }
    }
  }
  const TRegister& result = ACode.Registers[static_cast<std::size_t>(ACode.Result)];
  FInto = !result.Constant && result.Type != tyText;
}

void TBlockRun::Bind(const TColumns& AColumns, bool ANanIsNull) {
  FBound.resize(FCode.Columns.size());
  FColumnSpans.assign(FCode.Columns.size(), {});
  for (std::size_t c = 0; c < FBound.size(); ++c) {
    const TColumns::TColumn* column = FBound[c] = AColumns.Find(FCode.Columns[c]);
    if (column->Kind != ckText || !column->Bytes || AColumns.GetRows() == 0 || !WordsInOrder) continue;
    const int32_t* offsets = static_cast<const int32_t*>(column->Values);
    const int32_t first = offsets[0], last = offsets[AColumns.GetRows()];
    if (last - first >= 16) FColumnSpans[c] = {column->Bytes + first, static_cast<std::size_t>(last - first)};
  }
  FNanIsNull = ANanIsNull;
}

void TBlockRun::Run(int64_t AFrom, int32_t ACount, const uint8_t* ASelection, void* AInto) {
  if (FInto) {  // the result's own storage, or the caller's memory
    const auto result = static_cast<std::size_t>(FCode.Result);
    void* own = FDoubles[result] ? static_cast<void*>(FDoubles[result].get())
                : FInts[result]  ? static_cast<void*>(FInts[result].get())
                                 : static_cast<void*>(FBools[result].get());
    FTo[result] = AInto ? AInto : own;
    FAt[result] = FTo[result];
  }
  if (ASelection) {  // left out: marked, so that a kernel that walks skips it
    const uint8_t* bits = ASelection + (AFrom >> 3);
    for (int32_t i = 0; i < ACount; ++i) FMarks[static_cast<std::size_t>(i)] = (~bits[i >> 3] >> (i & 7)) & 1;
  } else {
    std::memset(FMarks.data(), 0, static_cast<std::size_t>(ACount));
  }
  for (const TOp& op : FCode.Ops) {
    if (op.Code == bkArith4) Arith4(op, ACount);
    else Execute(op, AFrom, ACount);
  }
}

// What the kernels read and write, by register.
struct TBlockRun::TSlots {
  const TBlockRun& Run;
  const TRegister& Reg(int32_t AIndex) const { return Run.FCode.Registers[static_cast<std::size_t>(AIndex)]; }
  const void* At(int32_t AIndex) const { return Run.FAt[static_cast<std::size_t>(AIndex)]; }
  const uint8_t* Bools(int32_t AIndex) const { return static_cast<const uint8_t*>(At(AIndex)); }
  const std::string_view* Texts(int32_t AIndex) const { return static_cast<const std::string_view*>(At(AIndex)); }
  // Calls AKernel with register AIndex as a number operand.
  template <typename TKernel>
  [[gnu::always_inline]] void Numbers(int32_t AIndex, TKernel&& AKernel) const {
    const TRegister& reg = Reg(AIndex);
    if (reg.Constant) return AKernel(TScalar{reg.Number});
    switch (reg.Type) {
      case tyDouble: return AKernel(TDoubles{static_cast<const double*>(At(AIndex))});
      case tyInt: return AKernel(TInts{static_cast<const int32_t*>(At(AIndex))});
      default: return AKernel(TBools{Bools(AIndex)});
    }
  }
  // Calls AKernel with register AIndex, Doubles or a constant, as a number operand.
  template <typename TKernel>
  [[gnu::always_inline]] void Reals(int32_t AIndex, TKernel&& AKernel) const {
    const TRegister& reg = Reg(AIndex);
    if (reg.Constant) return AKernel(TScalar{reg.Number});
    return AKernel(TDoubles{static_cast<const double*>(At(AIndex))});
  }
  // Register AIndex, Doubles or a constant, as Doubles.
  TDoubles RealBlock(int32_t AIndex) const {
    if (Reg(AIndex).Constant) return {Run.FDoubles[static_cast<std::size_t>(AIndex)].get()};
    return {static_cast<const double*>(At(AIndex))};
  }
  template <typename TKernel>
  [[gnu::always_inline]] void Numbers(int32_t A, int32_t B, TKernel&& AKernel) const {
    Numbers(A, [&](auto a) TARVEX_INLINE { Numbers(B, [&](auto b) TARVEX_INLINE { AKernel(a, b); }); });
  }
};

void TBlockRun::Arith4(const TOp& AOp, int32_t ACount) {
  const TSlots slots{*this};
  Arith4Rows(AOp, static_cast<double*>(FTo[static_cast<std::size_t>(AOp.Out)]), FMarks.data(),
             {slots.RealBlock(AOp.A), slots.RealBlock(AOp.B), slots.RealBlock(AOp.C), slots.RealBlock(AOp.D)}, ACount);
}

TARVEX_KERNEL_CLONES void TBlockRun::Execute(const TOp& AOp, int64_t AFrom, int32_t ACount) {
  const TSlots slots{*this};
  uint8_t* const marks = FMarks.data();
  const auto out = static_cast<std::size_t>(AOp.Out);
  switch (AOp.Code) {
    case bkLoad: {
      const TColumns::TColumn& column = *FBound[static_cast<std::size_t>(AOp.Column)];
      if (column.Validity)
        for (int32_t i = 0; i < ACount; ++i) marks[i] |= static_cast<uint8_t>(column.IsNull(AFrom + i));
      if (FNanIsNull && column.Kind == ckDouble) {
        const double* cells = static_cast<const double*>(column.Values) + AFrom;
        for (int32_t i = 0; i < ACount; ++i) marks[i] |= static_cast<uint8_t>(cells[i] != cells[i]);
      }
      switch (column.Kind) {
        case ckDouble: FAt[out] = static_cast<const double*>(column.Values) + AFrom; break;
        case ckInteger: FAt[out] = static_cast<const int32_t*>(column.Values) + AFrom; break;
        case ckBoolean: {
          const uint8_t* cells = static_cast<const uint8_t*>(column.Values) + AFrom;
          uint8_t* to = static_cast<uint8_t*>(FTo[out]);
          for (int32_t i = 0; i < ACount; ++i) to[i] = cells[i] != 0;
          break;
        }
        default: {  // texts
          const int32_t* offsets = static_cast<const int32_t*>(column.Values) + AFrom;
          std::string_view* to = static_cast<std::string_view*>(FTo[out]);
          for (int32_t i = 0; i < ACount; ++i)
            to[i] = std::string_view(column.Bytes + offsets[i], static_cast<std::size_t>(offsets[i + 1] - offsets[i]));
          FSpans[out] = FColumnSpans[static_cast<std::size_t>(AOp.Column)];
          break;
        }
      }
      break;
    }
    case bkArith:
      slots.Numbers(AOp.A, AOp.B, [&](auto a, auto b) TARVEX_INLINE {
        ArithRows(AOp, static_cast<double*>(FTo[out]), marks, a, b, ACount);
      });
      break;
    case bkArith2:
      WithOperation(AOp.Inner, [&](auto AInner) TARVEX_INLINE {
        slots.Reals(AOp.A, [&](auto a) TARVEX_INLINE {
          slots.Reals(AOp.B, [&](auto b) TARVEX_INLINE {
            slots.Reals(AOp.C, [&](auto c) TARVEX_INLINE {
              ArithRows(AOp, static_cast<double*>(FTo[out]), marks, TPair<decltype(a), decltype(b), decltype(AInner)>{a, b, AInner}, c, ACount);
            });
          });
        });
      });
      break;
    case bkArith4: break;  // Run calls Arith4
    case bkIntArith: {
      const auto* a = static_cast<const int32_t*>(slots.At(AOp.A));
      const auto* b = static_cast<const int32_t*>(slots.At(AOp.B));
      int32_t* to = static_cast<int32_t*>(FTo[out]);
      for (int32_t i = 0; i < ACount; ++i) {
        const int64_t x = a[i], y = b[i];
        const int64_t r = AOp.Which == arAdd ? x + y : AOp.Which == arSub ? x - y : x * y;
        to[i] = static_cast<int32_t>(r);
        marks[i] |= static_cast<uint8_t>(r != static_cast<int32_t>(r));  // the variant code widens to a Double
      }
      break;
    }
    case bkCompare:
      slots.Numbers(AOp.A, AOp.B, [&](auto a, auto b) TARVEX_INLINE { CompareRows(AOp.Relations, static_cast<uint8_t*>(FTo[out]), a, b, ACount); });
      break;
    case bkCompareText: {
      const std::string_view* a = slots.Texts(AOp.A);
      const std::string_view* b = slots.Texts(AOp.B);
      uint8_t* to = static_cast<uint8_t*>(FTo[out]);
      for (int32_t i = 0; i < ACount; ++i) {
        const int order = a[i].compare(b[i]);
        const TVariantRelationship relation = order < 0 ? vrLessThan : order > 0 ? vrGreaterThan : vrEqual;
        to[i] = (Rel(relation) & AOp.Relations) != 0;
      }
      break;
    }
    case bkLogic: {
      const uint8_t* a = slots.Bools(AOp.A);
      const uint8_t* b = slots.Bools(AOp.B);
      uint8_t* to = static_cast<uint8_t*>(FTo[out]);
      switch (AOp.Which) {
        case lgAnd: for (int32_t i = 0; i < ACount; ++i) to[i] = a[i] & b[i]; break;
        case lgOr: for (int32_t i = 0; i < ACount; ++i) to[i] = a[i] | b[i]; break;
        default: for (int32_t i = 0; i < ACount; ++i) to[i] = a[i] ^ b[i]; break;
      }
      break;
    }
    case bkNot: {
      const uint8_t* a = slots.Bools(AOp.A);
      uint8_t* to = static_cast<uint8_t*>(FTo[out]);
      for (int32_t i = 0; i < ACount; ++i) to[i] = a[i] ^ 1;
      break;
    }
    case bkInConsts:
      slots.Numbers(AOp.A, [&](auto a) TARVEX_INLINE { InRows(AOp.List, static_cast<uint8_t*>(FTo[out]), a, ACount); });
      break;
    case bkLikePrefix:
    case bkLikeHead: {
      const std::string_view* a = slots.Texts(AOp.A);
      uint8_t* to = static_cast<uint8_t*>(FTo[out]);
      const bool head = AOp.Code == bkLikeHead;
      const TSpan span = FSpans[static_cast<std::size_t>(AOp.A)];
      WithTrim(AOp.Trim, [&](auto ATrim) TARVEX_INLINE {
        switch (AOp.Which) {  // the case function folded in
          case 0: return PlainMaskRows<ATrim(), false, false>(to, a, ACount, AOp.Text, head, span.Lo, span.Size);
          case 1: return PlainMaskRows<ATrim(), true, false>(to, a, ACount, AOp.Text, head, span.Lo, span.Size);
          default: return PlainMaskRows<ATrim(), true, true>(to, a, ACount, AOp.Text, head, span.Lo, span.Size);
        }
      });
      break;
    }
    case bkLike: {
      const std::string_view* a = slots.Texts(AOp.A);
      const std::string_view* b = slots.Texts(AOp.B);
      uint8_t* to = static_cast<uint8_t*>(FTo[out]);
      for (int32_t i = 0; i < ACount; ++i) {
        if (marks[i]) {
          to[i] = 0;
          continue;
        }
        try {
          to[i] = LikeMatch(a[i], b[i]);
        } catch (const Exception&) {
          to[i] = 0;
          marks[i] = 1;
        }
      }
      break;
    }
    case bkTrim: {
      const std::string_view* a = slots.Texts(AOp.A);
      std::string_view* to = static_cast<std::string_view*>(FTo[out]);
      const TSpan span = FSpans[out] = FSpans[static_cast<std::size_t>(AOp.A)];  // views into the same bytes
      WithTrim(AOp.Which, [&](auto ATrim) TARVEX_INLINE {
        for (int32_t i = 0; i < ACount; ++i) to[i] = TrimmedAs<ATrim()>(a[i], span.Lo, span.Size);
      });
      break;
    }
    case bkCase: {
      const std::string_view* a = slots.Texts(AOp.A);
      std::string_view* to = static_cast<std::string_view*>(FTo[out]);
      std::size_t total = 0;
      for (int32_t i = 0; i < ACount; ++i) total += a[i].size();
      std::string& arena = FArenas[out];
      arena.resize(total);  // keeps its capacity from block to block
      char* bytes = arena.data();
      const bool upper = AOp.Which != 0;
      for (int32_t i = 0; i < ACount; ++i) {
        const std::size_t size = a[i].size();
        for (std::size_t k = 0; k < size; ++k) bytes[k] = ToCase(a[i][k], upper);
        to[i] = std::string_view(bytes, size);
        bytes += size;
      }
      FSpans[out] = total >= 16 ? TSpan{arena.data(), total} : TSpan{};
      break;
    }
    case bkLength: {
      const std::string_view* a = slots.Texts(AOp.A);
      int32_t* to = static_cast<int32_t*>(FTo[out]);
      for (int32_t i = 0; i < ACount; ++i) to[i] = static_cast<int32_t>(a[i].size());
      break;
    }
    case bkSelect: {
      const uint8_t* condition = slots.Bools(AOp.A);
      switch (slots.Reg(AOp.B).Type) {
        case tyDouble:
          SelectRows(static_cast<double*>(FTo[out]), condition, static_cast<const double*>(slots.At(AOp.B)),
                     static_cast<const double*>(slots.At(AOp.C)), ACount);
          break;
        case tyInt:
          SelectRows(static_cast<int32_t*>(FTo[out]), condition, static_cast<const int32_t*>(slots.At(AOp.B)),
                     static_cast<const int32_t*>(slots.At(AOp.C)), ACount);
          break;
        case tyBool:
          SelectRows(static_cast<uint8_t*>(FTo[out]), condition, slots.Bools(AOp.B), slots.Bools(AOp.C), ACount);
          break;
        case tyText:
          SelectRows(static_cast<std::string_view*>(FTo[out]), condition, slots.Texts(AOp.B), slots.Texts(AOp.C), ACount);
          break;
      }
      break;
    }
    case bkAbs:
      if (slots.Reg(AOp.A).Type == tyInt) {
        // -2147483648 gives a Double: the variant way
        const auto* a = static_cast<const int32_t*>(slots.At(AOp.A));
        int32_t* to = static_cast<int32_t*>(FTo[out]);
        for (int32_t i = 0; i < ACount; ++i) {
          const int64_t magnitude = a[i] < 0 ? -int64_t{a[i]} : a[i];
          to[i] = static_cast<int32_t>(magnitude);
          marks[i] |= static_cast<uint8_t>(magnitude != to[i]);
        }
      } else {
        const auto* a = static_cast<const double*>(slots.At(AOp.A));
        double* to = static_cast<double*>(FTo[out]);
        for (int32_t i = 0; i < ACount; ++i) to[i] = std::fabs(a[i]);
      }
      break;
    case bkMod:
      if (AOp.Which == 0) {
        // a zero divisor raises, the variant way
        const auto* a = static_cast<const int32_t*>(slots.At(AOp.A));
        const auto* b = static_cast<const int32_t*>(slots.At(AOp.B));
        int32_t* to = static_cast<int32_t*>(FTo[out]);
        for (int32_t i = 0; i < ACount; ++i) {
          const int64_t divisor = b[i];
          marks[i] |= static_cast<uint8_t>(divisor == 0);
          to[i] = divisor == 0 ? 0 : static_cast<int32_t>(int64_t{a[i]} % divisor);
        }
        break;
      }
      slots.Numbers(AOp.A, AOp.B, [&](auto a, auto b) TARVEX_INLINE {
        double* to = static_cast<double*>(FTo[out]);
        for (int32_t i = 0; i < ACount; ++i) {
          to[i] = std::fmod(a[i], b[i]);
          marks[i] |= static_cast<uint8_t>(b[i] == 0 || NotFinite(to[i]));
        }
      });
      break;
    case bkPower:
      slots.Numbers(AOp.A, AOp.B, [&](auto a, auto b) TARVEX_INLINE {
        double* to = static_cast<double*>(FTo[out]);
        for (int32_t i = 0; i < ACount; ++i) {
          to[i] = std::pow(a[i], b[i]);
          marks[i] |= static_cast<uint8_t>(NotFinite(to[i]));
        }
      });
      break;
  }
}

bool TBlockRun::AnyMarked(int32_t ACount) const {
  uint8_t any = 0;
  for (int32_t i = 0; i < ACount; ++i) any |= FMarks[static_cast<std::size_t>(i)];
  return any != 0;
}

}  // namespace Ev::Block
