// The block engine: its compiler and its kernels.
//
// Each kernel is one loop over the rows of a block, with no branch on a
// row's value where the compiler can vectorise it; what the variant code
// would do otherwise for a row (raise, or give another kind) only marks it.
#include "tarvex/columns/block.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "tarvex/core/vocabulary.h"
#include "tarvex/eval/like.h"
#include "tarvex/eval/operands.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev::Block {

namespace {

using namespace Operands;

// Kernels and the lambdas that pick their operands are inlined into both
// builds of Execute, so that each is vectorised for its own target.
#define TARVEX_INLINE __attribute__((always_inline))

// Deeper trees, and any tree where this thread's stack runs short, go the
// variant way, which guards its own stack.
constexpr int MaxDepth = 200;
// Every relationship but "less": what the lower bound of BETWEEN accepts.
constexpr TRelations relNotLess = relEQ | relGT | Rel(vrNotEqual);

bool IsNumber(TType AType) { return AType == tyDouble || AType == tyInt; }

bool IsPlainMask(std::string_view AMask) { return AMask.find_first_of("%[_") == std::string_view::npos; }

class TCompiler {
public:
  TCompiler(const TColumns& AColumns, TBlockCode& ACode) : FColumns(AColumns), FCode(ACode) {}

  // The register that holds ANode's value, or -1.
  int32_t Node(const TZExprNode& ANode, int ADepth) {
    if (ADepth > MaxDepth || StackNearlyExhausted()) return -1;
    const Variant& value = ANode.GetValue();
    switch (ANode.GetExprType()) {
      case etConstant:
      case etWordConstant:
      case etString:
        return Constant(value);
      case etVariable:
        return value.IsText() ? Variable(value.StrValue()) : -1;
      case etOperator:
        return value.Kind() == varInteger ? Operator(ANode, value.IntValue(), ADepth + 1) : -1;
      case etFunction:
        return value.Kind() == varInteger ? Function(ANode, value.IntValue(), ADepth + 1) : -1;
      default:
        return -1;  // Null
    }
  }

private:
  TType TypeOf(int32_t ARegister) const { return FCode.Registers[static_cast<std::size_t>(ARegister)].Type; }

  int32_t NewRegister(TRegister ARegister) {
    FCode.Registers.push_back(ARegister);
    return static_cast<int32_t>(FCode.Registers.size() - 1);
  }

  int32_t Emit(TOp AOp, TType AType) {
    AOp.Out = NewRegister({AType, false, 0, {}});
    FCode.Ops.push_back(std::move(AOp));
    return AOp.Out;
  }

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
  int32_t Variable(const std::string& AName) {
    const TColumns::TColumn* column = FColumns.Find(AName);
    if (!column) return -1;
    for (const TOp& op : FCode.Ops)
      if (op.Code == bkLoad && FCode.Columns[static_cast<std::size_t>(op.Column)] == AName) return op.Out;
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
    FCode.Columns.push_back(AName);
    return Emit(std::move(op), type);
  }

  int32_t Binary(TOpCode ACode, uint8_t AWhich, uint8_t ARelations, int32_t A, int32_t B, TType AType) {
    if (A < 0 || B < 0) return -1;
    TOp op{ACode, AWhich, ARelations};
    op.A = A;
    op.B = B;
    return Emit(std::move(op), AType);
  }

  // Numbers with numbers, Booleans with Booleans, texts with texts.
  int32_t Compare(int32_t A, int32_t B, TRelations ARelations) {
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
    if (AWhich != arDiv && TypeOf(A) == tyInt && TypeOf(B) == tyInt) return Binary(bkIntArith, AWhich, 0, A, B, tyInt);
    return Binary(bkArith, AWhich, 0, A, B, tyDouble);
  }

  int32_t Operator(const TZExprNode& ANode, int32_t ACode, int ADepth) {
    const TArgsObjectList& args = ANode.GetArgs();
    const int32_t count = args.Count();
    if (count < OperatorInfo(ACode).Operands) return -1;  // raises, the variant way
    static_assert(OperatorCount == opBETWEEN + 1, "a new operator needs its rule below");
    const auto child = [&](int32_t AIndex) { return Node(args[AIndex], ADepth); };
    switch (ACode) {
      case opAND: return Logic(lgAnd, child(0), child(1));
      case opOR: return Logic(lgOr, child(0), child(1));
      case opXOR: return Logic(lgXor, child(0), child(1));
      case opNOT: {
        const int32_t a = child(0);
        if (a < 0 || TypeOf(a) != tyBool) return -1;
        TOp op{bkNot};
        op.A = a;
        return Emit(std::move(op), tyBool);
      }
      case opEQ: return Compare(child(0), child(1), relEQ);
      case opGT: return Compare(child(0), child(1), relGT);
      case opLT: return Compare(child(0), child(1), relLT);
      case opGTEQ: case opIGTEQ: return Compare(child(0), child(1), relGT | relEQ);
      case opLTEQ: case opILTEQ: return Compare(child(0), child(1), relLT | relEQ);
      case opDIF: return Compare(child(0), child(1), relDIF);
      case opPLUS: return Arith(arAdd, child(0), child(1));
      case opMINUS: return Arith(arSub, child(0), child(1));
      case opMULT: return Arith(arMul, child(0), child(1));
      case opDIV: return Arith(arDiv, child(0), child(1));
      case opIN: return In(args, ADepth);
      case opLIKE: return Like(child(0), child(1));
      case opBETWEEN: {
        const int32_t value = child(0), low = child(1), high = child(2);
        return Logic(lgAnd, Compare(value, low, relNotLess), Compare(value, high, relLT | relEQ));
      }
      default:
        return -1;  // Null
    }
  }

  // A number against constant numbers in one kernel; otherwise one
  // comparison a member, joined by OR. An empty list gives Null.
  int32_t In(const TArgsObjectList& AArgs, int ADepth) {
    if (AArgs.Count() < 2) return -1;
    const int32_t tested = Node(AArgs[0], ADepth);
    if (tested < 0) return -1;
    TOp consts{bkInConsts};
    consts.A = tested;
    for (int32_t i = 1; i < AArgs.Count() && IsNumber(TypeOf(tested)); ++i) {
      const TExprType type = AArgs[i].GetExprType();
      const Variant& value = AArgs[i].GetValue();
      double number = 0;
      if ((type != etConstant && type != etWordConstant && type != etString) || !VarFastReal(value, number)) break;
      consts.List.push_back(number);
    }
    if (consts.List.size() == static_cast<std::size_t>(AArgs.Count() - 1)) return Emit(std::move(consts), tyBool);
    int32_t found = -1;
    for (int32_t i = 1; i < AArgs.Count(); ++i) {
      const int32_t equal = Compare(tested, Node(AArgs[i], ADepth), relEQ);
      found = found < 0 ? equal : Logic(lgOr, found, equal);
      if (found < 0) return -1;
    }
    return found;
  }

  int32_t Like(int32_t AValue, int32_t AMask) {
    if (AValue < 0 || AMask < 0 || TypeOf(AValue) != tyText || TypeOf(AMask) != tyText) return -1;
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
    return Emit(std::move(op), tyBool);
  }

  // IIF over a Boolean between two registers of one type. Both branches
  // are computed for the whole block, which has no effect: a row whose
  // branch not taken fails is only computed again the variant way, where
  // that branch is never reached.
  int32_t Select(const TArgsObjectList& AArgs, int ADepth) {
    const int32_t condition = Node(AArgs[0], ADepth);
    if (condition < 0 || TypeOf(condition) != tyBool) return -1;
    const int32_t taken = Node(AArgs[1], ADepth), otherwise = Node(AArgs[2], ADepth);
    if (taken < 0 || otherwise < 0 || TypeOf(taken) != TypeOf(otherwise)) return -1;
    TOp op{bkSelect};
    op.A = condition;
    op.B = taken;
    op.C = otherwise;
    return Emit(std::move(op), TypeOf(taken));
  }

  // ABS, MOD and POWER over numbers.
  int32_t Numeric(const TArgsObjectList& AArgs, int32_t AFunction, int ADepth) {
    const int32_t a = Node(AArgs[0], ADepth);
    if (a < 0 || !IsNumber(TypeOf(a))) return -1;
    TOp op{bkAbs};
    op.A = a;
    if (AFunction == fuAbs) return Emit(std::move(op), TypeOf(a));
    op.B = Node(AArgs[1], ADepth);
    if (op.B < 0 || !IsNumber(TypeOf(op.B))) return -1;
    op.Code = AFunction == fuMod ? bkMod : bkPower;
    const bool integers = AFunction == fuMod && TypeOf(a) == tyInt && TypeOf(op.B) == tyInt;
    op.Which = integers ? 0 : 1;
    return Emit(std::move(op), integers ? tyInt : tyDouble);
  }

  // The text functions of one text argument, and the others with kernels;
  // the rest go the variant way.
  int32_t Function(const TZExprNode& ANode, int32_t AFunction, int ADepth) {
    const TArgsObjectList& args = ANode.GetArgs();
    const int32_t count = args.Count();
    switch (AFunction) {
      // Where the first argument has a value the row needs no other; where
      // it is Null the row is marked, and the variant way computes the rest.
      case fuCoalesce: return count >= 1 ? Node(args[0], ADepth) : -1;
      case fuIIf: return count == 3 ? Select(args, ADepth) : -1;
      case fuAbs: return count == 1 ? Numeric(args, AFunction, ADepth) : -1;
      case fuMod: case fuPower: return count == 2 ? Numeric(args, AFunction, ADepth) : -1;
      default: break;
    }
    TOp op{bkTrim};
    TType type = tyText;
    switch (AFunction) {
      case fuTrim: case fuLTrim: case fuRTrim: op.Which = static_cast<uint8_t>(AFunction); break;
      case fuUpper: case fuUCase: op.Code = bkCase; op.Which = 1; break;
      case fuLower: case fuLCase: op.Code = bkCase; op.Which = 0; break;
      case fuLength: op.Code = bkLength; type = tyInt; break;
      default: return -1;
    }
    if (args.Count() != 1) return -1;  // the count error, the variant way
    op.A = Node(args[0], ADepth);
    if (op.A < 0 || TypeOf(op.A) != tyText) return -1;
    return Emit(std::move(op), type);
  }

  const TColumns& FColumns;
  TBlockCode& FCode;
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
struct TScalar {
  double V;
  double operator[](int32_t) const { return V; }
};

// Infinite or NaN, without a branch.
inline bool NotFinite(double AValue) { return !(std::fabs(AValue) <= DBL_MAX); }

// AOut[i] := A[i] op B[i]; whether some row leaves the finite range (or
// divides by zero), so that only then the rows are looked at one by one.
template <typename X, typename Y, typename TOperation>
[[gnu::always_inline]] inline bool ArithLoop(double* __restrict AOut, X A, Y B, int32_t ACount, TOperation AOperation) {
  int outside = 0;
  for (int32_t i = 0; i < ACount; ++i) {
    const double r = AOperation(A[i], B[i]);
    AOut[i] = r;
    outside |= NotFinite(r);
  }
  return outside != 0;
}

template <typename X, typename Y>
[[gnu::always_inline]] inline void ArithRows(TArith AWhich, double* AOut, uint8_t* AMarks, X A, Y B, int32_t ACount) {
  bool outside = false;
  switch (AWhich) {
    case arAdd: outside = ArithLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a + b; }); break;
    case arSub: outside = ArithLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a - b; }); break;
    case arMul: outside = ArithLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a * b; }); break;
    default: {
      outside = ArithLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a / b; });
      int zero = 0;
      for (int32_t i = 0; i < ACount; ++i) zero |= B[i] == 0;
      outside |= zero != 0;
      if (zero)
        for (int32_t i = 0; i < ACount; ++i) AMarks[i] |= static_cast<uint8_t>(B[i] == 0);
      break;
    }
  }
  if (outside)
    for (int32_t i = 0; i < ACount; ++i) AMarks[i] |= static_cast<uint8_t>(NotFinite(AOut[i]));
}

template <typename X, typename Y, typename TTest>
[[gnu::always_inline]] inline void CompareLoop(uint8_t* __restrict AOut, X A, Y B, int32_t ACount, TTest ATest) {
  for (int32_t i = 0; i < ACount; ++i) AOut[i] = ATest(A[i], B[i]);
}

// The relationship of each pair as VarCmp orders numbers, NaN unordered
// (so unequal): every set of relationships a comparison accepts is one test.
template <typename X, typename Y>
[[gnu::always_inline]] inline void CompareRows(TRelations ARelations, uint8_t* AOut, X A, Y B, int32_t ACount) {
  switch (ARelations) {
    case relEQ: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a == b; });
    case relLT: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a < b; });
    case relGT: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a > b; });
    case relLT | relEQ: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a <= b; });
    case relGT | relEQ: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return a >= b; });
    case relDIF: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return !(a == b); });
    case relNotLess: return CompareLoop(AOut, A, B, ACount, [](double a, double b) TARVEX_INLINE { return !(a < b); });
    default: {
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
  std::memset(AOut, 0, static_cast<std::size_t>(ACount));
  for (const double member : AList)
    for (int32_t i = 0; i < ACount; ++i) AOut[i] |= static_cast<uint8_t>(A[i] == member);
}

// AOut[i] := A[i] ? B[i] : C[i] over one type of cells.
template <typename T>
[[gnu::always_inline]] inline void SelectRows(T* __restrict AOut, const uint8_t* A, const T* B, const T* C, int32_t ACount) {
  for (int32_t i = 0; i < ACount; ++i) AOut[i] = A[i] ? B[i] : C[i];
}

}  // namespace

bool Compile(const TZExprNode& ARoot, const TColumns& AColumns, TBlockCode& ACode) {
  ACode = {};
  TCompiler compiler(AColumns, ACode);
  ACode.Result = compiler.Node(ARoot, 0);
  if (ACode.Result < 0) ACode = {};
  return ACode.Result >= 0;
}

TBlockRun::TBlockRun(const TBlockCode& ACode) : FCode(ACode), FMarks(BlockRows) {
  const std::size_t count = ACode.Registers.size();
  FDoubles.resize(count);
  FInts.resize(count);
  FBools.resize(count);
  FTexts.resize(count);
  FArenas.resize(count);
  FAt.resize(count);
  for (std::size_t r = 0; r < count; ++r) {
    const TRegister& reg = ACode.Registers[r];
    switch (reg.Type) {
      case tyDouble:
        FDoubles[r] = std::make_unique<double[]>(BlockRows);
        FAt[r] = FDoubles[r].get();
        if (reg.Constant) std::fill_n(FDoubles[r].get(), BlockRows, reg.Number);
        break;
      case tyInt:
        FInts[r] = std::make_unique<int32_t[]>(BlockRows);
        FAt[r] = FInts[r].get();
        if (reg.Constant) std::fill_n(FInts[r].get(), BlockRows, static_cast<int32_t>(reg.Number));
        break;
      case tyBool:
        FBools[r] = std::make_unique<uint8_t[]>(BlockRows);
        FAt[r] = FBools[r].get();
        if (reg.Constant) std::fill_n(FBools[r].get(), BlockRows, static_cast<uint8_t>(reg.Number != 0));
        break;
      case tyText:
        FTexts[r] = std::make_unique<std::string_view[]>(BlockRows);
        FAt[r] = FTexts[r].get();
        if (reg.Constant) std::fill_n(FTexts[r].get(), BlockRows, reg.Text);
        break;
    }
  }
}

void TBlockRun::Bind(const TColumns& AColumns, bool ANanIsNull) {
  FBound.resize(FCode.Columns.size());
  for (std::size_t c = 0; c < FBound.size(); ++c) FBound[c] = AColumns.Find(FCode.Columns[c]);
  FNanIsNull = ANanIsNull;
}

void TBlockRun::Run(int64_t AFrom, int32_t ACount, const uint8_t* ASelection) {
  if (ASelection) {  // left out: marked, so that a kernel that walks skips it
    const uint8_t* bits = ASelection + (AFrom >> 3);
    for (int32_t i = 0; i < ACount; ++i) FMarks[static_cast<std::size_t>(i)] = (~bits[i >> 3] >> (i & 7)) & 1;
  } else {
    std::memset(FMarks.data(), 0, static_cast<std::size_t>(ACount));
  }
  for (const TOp& op : FCode.Ops) Execute(op, AFrom, ACount);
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
  template <typename TKernel>
  [[gnu::always_inline]] void Numbers(int32_t A, int32_t B, TKernel&& AKernel) const {
    Numbers(A, [&](auto a) TARVEX_INLINE { Numbers(B, [&](auto b) TARVEX_INLINE { AKernel(a, b); }); });
  }
};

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
          uint8_t* to = FBools[out].get();
          for (int32_t i = 0; i < ACount; ++i) to[i] = cells[i] != 0;
          break;
        }
        default: {  // texts
          const int32_t* offsets = static_cast<const int32_t*>(column.Values) + AFrom;
          std::string_view* to = FTexts[out].get();
          for (int32_t i = 0; i < ACount; ++i)
            to[i] = std::string_view(column.Bytes + offsets[i], static_cast<std::size_t>(offsets[i + 1] - offsets[i]));
          break;
        }
      }
      break;
    }
    case bkArith:
      slots.Numbers(AOp.A, AOp.B, [&](auto a, auto b) TARVEX_INLINE {
        ArithRows(static_cast<TArith>(AOp.Which), FDoubles[out].get(), marks, a, b, ACount);
      });
      break;
    case bkIntArith: {
      const auto* a = static_cast<const int32_t*>(slots.At(AOp.A));
      const auto* b = static_cast<const int32_t*>(slots.At(AOp.B));
      int32_t* to = FInts[out].get();
      for (int32_t i = 0; i < ACount; ++i) {
        const int64_t x = a[i], y = b[i];
        const int64_t r = AOp.Which == arAdd ? x + y : AOp.Which == arSub ? x - y : x * y;
        to[i] = static_cast<int32_t>(r);
        marks[i] |= static_cast<uint8_t>(r != static_cast<int32_t>(r));  // the variant code widens to a Double
      }
      break;
    }
    case bkCompare:
      slots.Numbers(AOp.A, AOp.B, [&](auto a, auto b) TARVEX_INLINE { CompareRows(AOp.Relations, FBools[out].get(), a, b, ACount); });
      break;
    case bkCompareText: {
      const std::string_view* a = slots.Texts(AOp.A);
      const std::string_view* b = slots.Texts(AOp.B);
      uint8_t* to = FBools[out].get();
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
      uint8_t* to = FBools[out].get();
      switch (AOp.Which) {
        case lgAnd: for (int32_t i = 0; i < ACount; ++i) to[i] = a[i] & b[i]; break;
        case lgOr: for (int32_t i = 0; i < ACount; ++i) to[i] = a[i] | b[i]; break;
        default: for (int32_t i = 0; i < ACount; ++i) to[i] = a[i] ^ b[i]; break;
      }
      break;
    }
    case bkNot: {
      const uint8_t* a = slots.Bools(AOp.A);
      uint8_t* to = FBools[out].get();
      for (int32_t i = 0; i < ACount; ++i) to[i] = a[i] ^ 1;
      break;
    }
    case bkInConsts:
      slots.Numbers(AOp.A, [&](auto a) TARVEX_INLINE { InRows(AOp.List, FBools[out].get(), a, ACount); });
      break;
    case bkLikePrefix:
    case bkLikeHead: {
      const std::string_view* a = slots.Texts(AOp.A);
      const std::string_view mask = AOp.Text;
      uint8_t* to = FBools[out].get();
      // The walk over such a mask compares the bytes the value and the mask
      // both have; a plain mask also wants the value no longer than itself.
      const bool head = AOp.Code == bkLikeHead;
      if (AOp.Which == 0) {
        for (int32_t i = 0; i < ACount; ++i) {
          const std::size_t n = std::min(a[i].size(), mask.size());
          to[i] = (!head || a[i].size() <= mask.size()) && std::memcmp(a[i].data(), mask.data(), n) == 0;
        }
        break;
      }
      const bool upper = AOp.Which == 2;  // the case function folded in
      for (int32_t i = 0; i < ACount; ++i) {
        const std::size_t n = std::min(a[i].size(), mask.size());
        bool same = !head || a[i].size() <= mask.size();
        for (std::size_t k = 0; k < n; ++k) same &= ToCase(a[i][k], upper) == mask[k];  // masks are short
        to[i] = same;
      }
      break;
    }
    case bkLike: {
      const std::string_view* a = slots.Texts(AOp.A);
      const std::string_view* b = slots.Texts(AOp.B);
      uint8_t* to = FBools[out].get();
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
      std::string_view* to = FTexts[out].get();
      const bool left = AOp.Which != fuRTrim, right = AOp.Which != fuLTrim;
      for (int32_t i = 0; i < ACount; ++i) to[i] = TrimmedView(a[i], left, right);
      break;
    }
    case bkCase: {
      const std::string_view* a = slots.Texts(AOp.A);
      std::string_view* to = FTexts[out].get();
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
      break;
    }
    case bkLength: {
      const std::string_view* a = slots.Texts(AOp.A);
      int32_t* to = FInts[out].get();
      for (int32_t i = 0; i < ACount; ++i) to[i] = static_cast<int32_t>(a[i].size());
      break;
    }
    case bkSelect: {
      const uint8_t* condition = slots.Bools(AOp.A);
      switch (slots.Reg(AOp.B).Type) {
        case tyDouble:
          SelectRows(FDoubles[out].get(), condition, static_cast<const double*>(slots.At(AOp.B)),
                     static_cast<const double*>(slots.At(AOp.C)), ACount);
          break;
        case tyInt:
          SelectRows(FInts[out].get(), condition, static_cast<const int32_t*>(slots.At(AOp.B)),
                     static_cast<const int32_t*>(slots.At(AOp.C)), ACount);
          break;
        case tyBool:
          SelectRows(FBools[out].get(), condition, slots.Bools(AOp.B), slots.Bools(AOp.C), ACount);
          break;
        case tyText:
          SelectRows(FTexts[out].get(), condition, slots.Texts(AOp.B), slots.Texts(AOp.C), ACount);
          break;
      }
      break;
    }
    case bkAbs:
      if (slots.Reg(AOp.A).Type == tyInt) {
        // -2147483648 gives a Double: the variant way
        const auto* a = static_cast<const int32_t*>(slots.At(AOp.A));
        int32_t* to = FInts[out].get();
        for (int32_t i = 0; i < ACount; ++i) {
          const int64_t magnitude = a[i] < 0 ? -int64_t{a[i]} : a[i];
          to[i] = static_cast<int32_t>(magnitude);
          marks[i] |= static_cast<uint8_t>(magnitude != to[i]);
        }
      } else {
        const auto* a = static_cast<const double*>(slots.At(AOp.A));
        double* to = FDoubles[out].get();
        for (int32_t i = 0; i < ACount; ++i) to[i] = std::fabs(a[i]);
      }
      break;
    case bkMod:
      if (AOp.Which == 0) {
        // a zero divisor raises, the variant way
        const auto* a = static_cast<const int32_t*>(slots.At(AOp.A));
        const auto* b = static_cast<const int32_t*>(slots.At(AOp.B));
        int32_t* to = FInts[out].get();
        for (int32_t i = 0; i < ACount; ++i) {
          const int64_t divisor = b[i];
          marks[i] |= static_cast<uint8_t>(divisor == 0);
          to[i] = divisor == 0 ? 0 : static_cast<int32_t>(int64_t{a[i]} % divisor);
        }
        break;
      }
      slots.Numbers(AOp.A, AOp.B, [&](auto a, auto b) TARVEX_INLINE {
        double* to = FDoubles[out].get();
        for (int32_t i = 0; i < ACount; ++i) {
          to[i] = std::fmod(a[i], b[i]);
          marks[i] |= static_cast<uint8_t>(b[i] == 0 || NotFinite(to[i]));
        }
      });
      break;
    case bkPower:
      slots.Numbers(AOp.A, AOp.B, [&](auto a, auto b) TARVEX_INLINE {
        double* to = FDoubles[out].get();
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
