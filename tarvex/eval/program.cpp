// The flat program: postfix code over an explicit stack of variants.
//
// Each op names its node; the stack effect of every op is fixed, so the
// deepest stack is known once compiled. Operands that are constants or
// named variables are read by the op that uses them, and a constant-only
// IN list, BETWEEN range or LIKE mask is read in place: so the common
// shapes cost one dispatch per operator rather than one per node.
// Constants have no effect when read, which lets an op read them out of
// the walk's order; everything else keeps the walk's order exactly.
// A program of real arithmetic, comparisons and logic runs over doubles
// instead (RunReal) and hands over to the variant code where it must.
#include "tarvex/eval/program.h"

#include <algorithm>
#include <utility>

#include "tarvex/core/evaluator.h"
#include "tarvex/eval/operands.h"
#include "tarvex/functions/textprims.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

using namespace Operands;

namespace {

// The two-operand operations, and where an op finds their operands.
enum TBinary : uint8_t { boAdd, boSub, boMul, boDiv, boAnd, boOr, boXor, boCompare, BinaryCount };
enum TForm : uint8_t {
  fmStack,       // both on the stack
  fmConst,       // left on the stack, right a constant
  fmVar,         // left on the stack, right a variable
  fmVarConst,    // left a variable, right a constant
  fmVarVar,      // both variables
  fmConstStack,  // left a constant, right on the stack
  FormCount
};

}  // namespace

enum TFlatProgram::TCode : uint8_t {
  ocEnd,
  ocConst,          // push the node's value
  ocVar,            // push the handler's answer for the node's name
  ocCall,           // push AFunction(node)
  ocWalk,           // push Calculate(node): nodes the code does not cover
  ocNull,           // push Null
  ocNot,
  ocInTest,         // pop a member; on a match the tested value becomes TRUE, jump
  ocInFalse,        // no member matched
  ocInEmpty,        // no members: Null
  ocInConsts,       // the tested value against the node's constant members
  ocMakeText,       // the top made text: a LIKE mask, a text argument
  ocMakeInt,        // the top made an Integer: a number argument
  ocLike,           // mask, value into a Boolean
  ocLikeConst,      // value against a constant text mask
  ocLikePrefix,     // value against a text mask of plain bytes and a final "%"
  ocBetween,        // high, low, value into a Boolean
  ocBetweenConsts,  // value between the constants Left and Right
  ocMapText,        // TRIM, LTRIM, RTRIM, the case functions (Relations: which)
  ocSubStr2,        // text, start
  ocSubStr3,        // text, start, count
  ocSubStrConst,    // text; start and count (Relations: how many arguments) in the op
  ocVarText,        // ocVar and ocMakeText in one
  ocVarMap,         // ocVar and ocMapText in one
  ocGoto,           // go on at Jump
  ocBinary,         // + form * BinaryCount + operation
  CodeCount = ocBinary + int{FormCount} * int{BinaryCount}
};

namespace {

using TOp = TFlatProgram::TOp;
using TCode = TFlatProgram::TCode;

constexpr TCode Bin(TForm AForm, TBinary AOperation) {
  return static_cast<TCode>(TFlatProgram::ocBinary + int{AForm} * int{BinaryCount} + int{AOperation});
}
constexpr TForm FormOf(int ACode) { return static_cast<TForm>((ACode - TFlatProgram::ocBinary) / BinaryCount); }
constexpr TBinary OperationOf(int ACode) {
  return static_cast<TBinary>((ACode - TFlatProgram::ocBinary) % BinaryCount);
}

// Stack effect of each code, and the most it holds above that while it runs.
struct TEffect {
  int8_t Net, Peak;
};
constexpr TEffect EffectOf(TCode ACode) {
  if (ACode >= TFlatProgram::ocBinary) {
    switch (FormOf(ACode)) {
      case fmStack: return {-1, 0};
      case fmConst: return {0, 0};
      case fmVar: return {0, 1};
      case fmVarConst: return {1, 1};
      case fmVarVar: return {1, 2};
      default: return {0, 0};  // fmConstStack
    }
  }
  switch (ACode) {
    case TFlatProgram::ocConst: case TFlatProgram::ocVar: case TFlatProgram::ocCall:
    case TFlatProgram::ocWalk: case TFlatProgram::ocNull: case TFlatProgram::ocVarText:
    case TFlatProgram::ocVarMap:
      return {1, 1};
    case TFlatProgram::ocInTest: case TFlatProgram::ocLike: case TFlatProgram::ocSubStr2:
      return {-1, 0};
    case TFlatProgram::ocBetween: case TFlatProgram::ocSubStr3:
      return {-2, 0};
    default:
      return {0, 0};
  }
}

// A mask of bytes that stand for themselves, then one "%" at the end.
bool IsPrefixMask(const std::string& AMask) {
  if (AMask.empty() || AMask.back() != '%') return false;
  return AMask.find_first_of("%[_") == AMask.size() - 1;
}

bool IsConstant(const TZExprNode& ANode) {
  const TExprType type = ANode.GetExprType();
  return type == etConstant || type == etWordConstant || type == etString;
}

// A variable the op can ask for itself: one whose name is text.
bool IsNamedVariable(const TZExprNode& ANode) {
  return ANode.GetExprType() == etVariable && ANode.GetValue().IsText();
}

TFlatProgram::TOperand NodeOperand(const TZExprNode& ANode) { return {.Node = &ANode}; }
TFlatProgram::TOperand ValueOperand(const TZExprNode& ANode) { return {.Value = &ANode.GetValue()}; }
TFlatProgram::TOperand NameOperand(const TZExprNode& ANode) { return {.Name = &ANode.GetValue().StrValue()}; }

struct TCompiler {
  using TOperand = TFlatProgram::TOperand;
  // A pending step: a node to compile, or an op to emit after its operands.
  struct TStep {
    const TZExprNode* Node;
    TOp Op;
    bool Emit;
    int32_t Group;  // IN: the list of tests to patch, or -1
  };

  std::vector<TOp>& Code;
  std::vector<TStep> Steps;
  std::vector<std::vector<int32_t>> InTests;  // per IN, its ocInTest positions
  int32_t Depth = 0, MaxDepth = 0;

  void Push(const TZExprNode& ANode) { Steps.push_back({&ANode, {}, false, -1}); }
  void Later(TCode ACode, TOperand ARight, int32_t AGroup = -1, TRelations ARel = 0, TOperand ALeft = {}) {
    Steps.push_back({nullptr, {ACode, ARel, 0, ARight, ALeft}, true, AGroup});
  }
  void Later(TCode ACode, const TZExprNode& ANode, int32_t AGroup = -1) { Later(ACode, NodeOperand(ANode), AGroup); }

  void Emit(const TOp& AOp, int32_t AGroup) {
    // A text conversion right after the variable it converts goes into the
    // fetch; no jump lands between the two, as the last op is no ocInFalse.
    if ((AOp.Code == TFlatProgram::ocMakeText || AOp.Code == TFlatProgram::ocMapText) && !Code.empty() &&
        Code.back().Code == TFlatProgram::ocVar) {
      Code.back().Code = AOp.Code == TFlatProgram::ocMakeText ? TFlatProgram::ocVarText : TFlatProgram::ocVarMap;
      Code.back().Relations = AOp.Relations;
      return;
    }
    if (AOp.Code == TFlatProgram::ocInTest) InTests[static_cast<std::size_t>(AGroup)].push_back(static_cast<int32_t>(Code.size()));
    Code.push_back(AOp);
    const TEffect effect = EffectOf(AOp.Code);
    MaxDepth = std::max(MaxDepth, Depth + effect.Peak);
    Depth += effect.Net;
    MaxDepth = std::max(MaxDepth, Depth);
    if (AOp.Code == TFlatProgram::ocInFalse)
      for (int32_t at : InTests[static_cast<std::size_t>(AGroup)]) Code[static_cast<std::size_t>(at)].Jump = static_cast<int32_t>(Code.size());
  }

  // Operands are pushed in reverse, so that they come off in the walk's order.
  // A constant or named variable operand is read by the op.
  void Binary(TBinary AOperation, const TZExprNode& ANode, TRelations ARel = 0) {
    const TZExprNode& left = ANode.GetArgs()[0];
    const TZExprNode& right = ANode.GetArgs()[1];
    const bool leftVar = IsNamedVariable(left);
    if (IsConstant(right)) {
      if (leftVar) return Later(Bin(fmVarConst, AOperation), ValueOperand(right), -1, ARel, NameOperand(left));
      Later(Bin(fmConst, AOperation), ValueOperand(right), -1, ARel);
    } else if (IsNamedVariable(right)) {
      if (leftVar) return Later(Bin(fmVarVar, AOperation), NameOperand(right), -1, ARel, NameOperand(left));
      Later(Bin(fmVar, AOperation), NameOperand(right), -1, ARel);
    } else if (IsConstant(left)) {
      Later(Bin(fmConstStack, AOperation), {}, -1, ARel, ValueOperand(left));
      return Push(right);
    } else {
      Later(Bin(fmStack, AOperation), {}, -1, ARel);
      Push(right);
    }
    Push(left);
  }

  void In(const TZExprNode& ANode) {
    const TArgsObjectList& args = ANode.GetArgs();
    bool constants = true;
    for (int32_t i = 1; i < args.Count() && constants; ++i) constants = IsConstant(args[i]);
    if (args.Count() == 1) {
      Later(TFlatProgram::ocInEmpty, ANode);
    } else if (constants) {
      Later(TFlatProgram::ocInConsts, ANode);
    } else {
      const auto group = static_cast<int32_t>(InTests.size());
      InTests.emplace_back();
      Later(TFlatProgram::ocInFalse, ANode, group);
      for (int32_t i = args.Count() - 1; i >= 1; --i) {
        Later(TFlatProgram::ocInTest, ANode, group);
        Push(args[i]);
      }
    }
    Push(args[0]);
  }

  // The mask first, made text before the value is computed.
  void Like(const TZExprNode& ANode) {
    const TArgsObjectList& args = ANode.GetArgs();
    if (IsConstant(args[1]) && args[1].GetValue().IsText()) {
      Later(IsPrefixMask(args[1].GetValue().StrValue()) ? TFlatProgram::ocLikePrefix : TFlatProgram::ocLikeConst,
            ValueOperand(args[1]));
    } else {
      Later(TFlatProgram::ocLike, ANode);
      Push(args[0]);
      Later(TFlatProgram::ocMakeText, ANode);
      Push(args[1]);
      return;
    }
    Push(args[0]);
  }

  // High, low, value.
  void Between(const TZExprNode& ANode) {
    const TArgsObjectList& args = ANode.GetArgs();
    if (IsConstant(args[1]) && IsConstant(args[2])) {
      Later(TFlatProgram::ocBetweenConsts, ValueOperand(args[2]), -1, 0, ValueOperand(args[1]));
    } else {
      Later(TFlatProgram::ocBetween, ANode);
      Push(args[0]);
      Push(args[1]);
      Push(args[2]);
      return;
    }
    Push(args[0]);
  }

  // The code of an operator node, or false where the walk must run it.
  bool Operator(const TZExprNode& ANode) {
    int32_t code = 0;
    try {
      code = OperatorCode(ANode.GetValue());
    } catch (...) {
      return false;  // raised by the walk, in its turn
    }
    const int32_t count = ANode.GetArgs().Count();
    const int32_t needed = code == opNOT || code == opIN ? 1 : code == opBETWEEN ? 3 : 2;
    switch (code) {
      case opAND: case opOR: case opXOR: case opNOT: case opEQ: case opGT: case opLT: case opGTEQ:
      case opIGTEQ: case opLTEQ: case opILTEQ: case opDIF: case opPLUS: case opMINUS: case opDIV:
      case opMULT: case opIN: case opLIKE: case opBETWEEN:
        if (count < needed) return false;  // a short node raises where the walk does
        break;
      default:
        Later(TFlatProgram::ocNull, ANode);
        return true;
    }
    switch (code) {
      case opAND: Binary(boAnd, ANode); break;
      case opOR: Binary(boOr, ANode); break;
      case opXOR: Binary(boXor, ANode); break;
      case opNOT: Later(TFlatProgram::ocNot, ANode); Push(ANode.GetArgs()[0]); break;
      case opEQ: Binary(boCompare, ANode, relEQ); break;
      case opGT: Binary(boCompare, ANode, relGT); break;
      case opLT: Binary(boCompare, ANode, relLT); break;
      case opGTEQ: case opIGTEQ: Binary(boCompare, ANode, relGT | relEQ); break;
      case opLTEQ: case opILTEQ: Binary(boCompare, ANode, relLT | relEQ); break;
      case opDIF: Binary(boCompare, ANode, relDIF); break;
      case opPLUS: Binary(boAdd, ANode); break;
      case opMINUS: Binary(boSub, ANode); break;
      case opDIV: Binary(boDiv, ANode); break;
      case opMULT: Binary(boMul, ANode); break;
      case opIN: In(ANode); break;
      case opLIKE: Like(ANode); break;
      default: Between(ANode); break;
    }
    return true;
  }

  // A number constant read as an Integer argument: converted once, as the
  // conversion has no effect and cannot depend on the decimal separator.
  // A number constant read as an Integer argument: converted once, as the
  // conversion has no effect and cannot depend on the decimal separator.
  static bool ConstantInt(const TZExprNode& ANode, int32_t& AValue) {
    if (!IsConstant(ANode) || ANode.GetValue().IsText()) return false;
    try {
      AValue = VarToInt(ANode.GetValue());
    } catch (...) {
      return false;  // raised at run time, in its turn
    }
    return true;
  }

  // The text functions the code runs itself, each argument converted as
  // the function body does, before the next one is computed; false where
  // AFunction must run the call.
  bool Function(const TZExprNode& ANode) {
    const Variant& value = ANode.GetValue();
    if (value.Kind() != varInteger) return false;
    const TArgsObjectList& args = ANode.GetArgs();
    switch (const int32_t f = value.IntValue()) {
      case fuTrim: case fuLTrim: case fuRTrim: case fuLCase: case fuLower: case fuUCase: case fuUpper:
        if (args.Count() != 1) return false;  // AFunction raises the count error
        Later(TFlatProgram::ocMapText, {}, -1, static_cast<TRelations>(f));
        Push(args[0]);
        return true;
      case fuSubStr: case fuSubString: {
        const int32_t count = args.Count();
        if (count != 2 && count != 3) return false;
        int32_t start = 0, length = 0;
        if (ConstantInt(args[1], start) && (count == 2 || ConstantInt(args[2], length))) {
          Later(TFlatProgram::ocSubStrConst, {.Number = length}, -1, static_cast<TRelations>(count), {.Number = start});
        } else {
          Later(count == 2 ? TFlatProgram::ocSubStr2 : TFlatProgram::ocSubStr3, ANode);
          for (int32_t i = count - 1; i >= 1; --i) {
            Later(TFlatProgram::ocMakeInt, ANode);
            Push(args[i]);
          }
        }
        Later(TFlatProgram::ocMakeText, ANode);
        Push(args[0]);
        return true;
      }
      default:
        return false;
    }
  }

  void Node(const TZExprNode& ANode) {
    switch (ANode.GetExprType()) {
      case etConstant:
      case etWordConstant:
      case etString:
        Emit({TFlatProgram::ocConst, 0, 0, ValueOperand(ANode), {}}, -1);
        return;
      case etVariable:
        // a name that is no text comes only from a loaded tree: the walk asks
        if (IsNamedVariable(ANode)) Emit({TFlatProgram::ocVar, 0, 0, NameOperand(ANode), {}}, -1);
        else Emit({TFlatProgram::ocWalk, 0, 0, NodeOperand(ANode), {}}, -1);
        return;
      case etFunction:
        if (!Function(ANode)) Emit({TFlatProgram::ocCall, 0, 0, NodeOperand(ANode), {}}, -1);
        return;
      case etOperator:
        if (!Operator(ANode)) Emit({TFlatProgram::ocWalk, 0, 0, NodeOperand(ANode), {}}, -1);
        return;
      default:
        Emit({TFlatProgram::ocNull, 0, 0, {}, {}}, -1);
        return;
    }
  }

  void Run(const TZExprNode& ARoot) {
    Push(ARoot);
    while (!Steps.empty()) {
      const TStep step = Steps.back();
      Steps.pop_back();
      if (step.Emit) Emit(step.Op, step.Group);
      else Node(*step.Node);
    }
    Emit({TFlatProgram::ocEnd, 0, 0, {}, {}}, -1);
  }
};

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

[[gnu::always_inline]] inline void Fetch(const TZEvaluator& AEvaluator, const std::string* AName, Variant& ASlot) {
  Operands::Fetch(AEvaluator, *AName, ASlot);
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

// Like over a prefix mask L%: the walk takes the bytes of L while the value
// lasts, then the rest of the value. So a value at least as long as L must
// begin with L, and a shorter one must be where L begins.
[[gnu::noinline]] bool LikesPrefix(const Variant& AValue, const Variant& AMask) {
  std::string valueBuffer;
  const std::string_view value = StrictText(AValue, valueBuffer);
  const std::string_view prefix = std::string_view(AMask.StrValue()).substr(0, AMask.StrValue().size() - 1);
  return value.size() >= prefix.size() ? value.starts_with(prefix) : prefix.starts_with(value);
}

[[gnu::noinline]] bool IsInConstants(const Variant& ATested, const TArgsObjectList& AArgs) {
  for (int32_t i = 1; i < AArgs.Count(); ++i)
    if (VarCmp(ATested, AArgs[i].GetValue()) == vrEqual) return true;
  return false;
}

// The value of a text function of one argument, in the argument's slot: a
// text the function leaves as it is keeps its buffer, and one held by this
// slot alone changes in place. TRIM and its kin read Null as "", the case
// functions refuse it.
[[gnu::noinline]] void MapText(Variant& ASlot, int32_t AFunction) {
  const bool trims = AFunction == fuTrim || AFunction == fuLTrim || AFunction == fuRTrim;
  if (ASlot.Kind() != varString) ASlot = VarFromLStr(trims ? VarToStr(ASlot) : VarToLStr(ASlot));
  const std::string& text = ASlot.StrValue();
  if (trims) {
    const std::string_view kept = TrimmedView(text, AFunction != fuRTrim, AFunction != fuLTrim);
    if (kept.size() != text.size()) ASlot = Variant::MakeTextOf(varString, kept);
    return;
  }
  const bool upper = AFunction == fuUCase || AFunction == fuUpper;
  const std::size_t from = FirstToCase(text, upper);
  if (from != std::string_view::npos) ToCaseFrom(ASlot.MutableStr(), from, upper);
}

[[gnu::noinline]] Variant SubStr(const Variant* AArgs, bool AHasCount) {
  const std::string& text = AArgs[0].StrValue();
  return Variant::MakeTextOf(varString, AHasCount ? SubStrOf(text, AArgs[1].IntValue(), AArgs[2].IntValue())
                                                 : SubStrOf(text, AArgs[1].IntValue()));
}

[[gnu::noinline]] Variant SubStrOfConstants(const Variant& AText, const TOp& AOp) {
  const std::string& text = AText.StrValue();
  return Variant::MakeTextOf(varString, AOp.Relations == 3 ? SubStrOf(text, AOp.Left.Number, AOp.Right.Number)
                                                           : SubStrOf(text, AOp.Left.Number));
}

[[gnu::noinline]] Variant Walk(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  return AEvaluator.TZEvaluator::Calculate(ANode);
}

[[gnu::noinline]] Variant Call(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  if (StackNearlyExhausted()) TooDeeplyNested();
  return AEvaluator.TZEvaluator::AFunction(ANode);
}

}  // namespace

TFlatProgram::TFlatProgram(const TZExprNode& ARoot) {
  TCompiler compiler{FCode, {}, {}, 0, 0};
  compiler.Run(ARoot);
  FDepth = compiler.MaxDepth;
  FStack.resize(static_cast<std::size_t>(FDepth));
  CompileReal();
}

void TFlatProgram::RunNested(TZEvaluator& AEvaluator, Variant& AResult) {
  std::vector<Variant> stack(static_cast<std::size_t>(FDepth));
  Execute(AEvaluator, stack.data(), stack.data(), FCode.data(), AResult);
}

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
    Fetch(AEvaluator, op->Right.Name, *sp++);                                           \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    break;                                                                        \
  case Bin(fmVarConst, OPERATION):                                                \
    Fetch(AEvaluator, op->Left.Name, *sp++);                                           \
    Apply<OPERATION>(sp[-1], *op->Right.Value, op->Relations);                \
    break;                                                                        \
  case Bin(fmVarVar, OPERATION):                                                  \
    Fetch(AEvaluator, op->Left.Name, *sp++);                                           \
    Fetch(AEvaluator, op->Right.Name, *sp++);                                           \
    Apply<OPERATION>(sp[-2], sp[-1], op->Relations);                              \
    VarClr(*--sp);                                                                \
    break;                                                                        \
  case Bin(fmConstStack, OPERATION):                                              \
    ApplyFromLeft<OPERATION>(*op->Left.Value, sp[-1], op->Relations);        \
    break;

// Slots at and above sp are Empty; an error empties the ones below.
void TFlatProgram::Execute(TZEvaluator& AEvaluator, Variant* AStack, Variant* ASp, const TOp* AStart,
                           Variant& AResult) const {
  Variant* sp = ASp;
  const TOp* const code = FCode.data();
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
          Fetch(AEvaluator, op->Right.Name, *sp++);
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
          MapText(sp[-1], op->Relations);
          break;
        case ocSubStrConst:
          sp[-1] = SubStrOfConstants(sp[-1], *op);
          break;
        case ocVarText:
          Fetch(AEvaluator, op->Right.Name, *sp++);
          if (!sp[-1].IsText()) MakeText(sp[-1]);
          break;
        case ocVarMap:
          Fetch(AEvaluator, op->Right.Name, *sp++);
          MapText(sp[-1], op->Relations);
          break;
        case ocSubStr2: {
          Variant result = SubStr(sp - 2, false);
          VarClr(*--sp);
          sp[-1] = std::move(result);
          break;
        }
        case ocSubStr3: {
          Variant result = SubStr(sp - 3, true);
          VarClr(*--sp);
          VarClr(*--sp);
          sp[-1] = std::move(result);
          break;
        }
        case ocGoto:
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

// ---- The real tier ----


// A constant as the real tier holds it; false for the other kinds.
bool RealConstant(const Variant& AValue, double& AReal, bool& ABoolean) {
  ABoolean = AValue.Kind() == varBoolean;
  if (ABoolean) AReal = AValue.BoolValue() ? -1 : 0;
  else if (AValue.Kind() == varDouble) AReal = AValue.DoubleValue();
  else return false;
  return true;
}

// Whether the variant code gives this pair the kind the tier assumes:
// arithmetic with a Double on one side at least gives a Double, comparing
// two Doubles and logic on two Booleans give a Boolean.
bool RealPair(TBinary AOperation, bool ALeftBoolean, bool ARightBoolean) {
  switch (AOperation) {
    case boAdd: case boSub: case boMul: case boDiv: return !(ALeftBoolean && ARightBoolean);
    case boCompare: return !ALeftBoolean && !ARightBoolean;
    default: return ALeftBoolean && ARightBoolean;
  }
}

// A := A op B as the variant code computes it for these kinds, a Boolean
// as -1 / 0; false, with A untouched, where that code would not give a
// finite Double or an ordered comparison: it decides those itself.
template <TBinary AOperation>
[[gnu::always_inline]] inline bool RealApply(double& A, double B, TRelations ARelations) {
  if constexpr (AOperation == boAnd) {
    A = A != 0 && B != 0 ? -1 : 0;
  } else if constexpr (AOperation == boOr) {
    A = A != 0 || B != 0 ? -1 : 0;
  } else if constexpr (AOperation == boXor) {
    A = (A != 0) != (B != 0) ? -1 : 0;
  } else if constexpr (AOperation == boCompare) {
    TVariantRelationship relation = vrEqual;
    if (A < B) relation = vrLessThan;
    else if (A > B) relation = vrGreaterThan;
    else if (!(A == B)) return false;
    A = Rel(relation) & ARelations ? -1 : 0;
  } else {
    double r = 0;
    if constexpr (AOperation == boAdd) r = A + B;
    else if constexpr (AOperation == boSub) r = A - B;
    else if constexpr (AOperation == boMul) r = A * B;
    else if (B == 0) return false;
    else r = A / B;
    if (!std::isfinite(r)) return false;
    A = r;
  }
  return true;
}

// The handler's answer as a real; false, with the answer left in AValue,
// for any other kind.
[[gnu::always_inline]] inline bool FetchReal(const TZEvaluator& AEvaluator, const std::string* AName,
                                             Variant& AValue, double& AReal) {
  Operands::Fetch(AEvaluator, *AName, AValue);
  if (!AValue.IsPlain(varDouble)) return false;
  AReal = AValue.DoubleValue();
  VarClr(AValue);
  return true;
}

}  // namespace

void TFlatProgram::CompileReal() {
  std::vector<bool> kinds;  // the stack: Boolean or Double
  const auto pop = [&kinds] {
    const bool top = kinds.back();
    kinds.pop_back();
    return top;
  };
  FReal.clear();
  for (const TOp& op : FCode) {
    TRealOp real{op.Code, op.Relations, false, 0, 0, nullptr, nullptr};
    const int code = op.Code;
    const auto depth = static_cast<int32_t>(kinds.size());
    // where the result goes: the first operand's slot, or the next free one
    real.Result = code == ocConst || code == ocVar ? depth : depth - 1;
    if (code >= ocBinary) {
      const TForm form = FormOf(code);
      real.Result = form == fmStack ? depth - 2 : form == fmVarConst || form == fmVarVar ? depth : depth - 1;
    }
    if (code == ocConst) {
      if (!RealConstant(*op.Right.Value, real.Constant, real.Boolean)) return FReal.clear();
      kinds.push_back(real.Boolean);
    } else if (code == ocVar) {
      real.Right = op.Right.Name;
      kinds.push_back(false);
    } else if (code == ocNot) {
      if (!kinds.back()) return FReal.clear();
      real.Boolean = true;
    } else if (code >= ocBinary) {
      const TBinary operation = OperationOf(code);
      bool left = false, right = false;
      switch (FormOf(code)) {
        case fmStack:
          right = pop();
          left = pop();
          break;
        case fmConst:
          if (!RealConstant(*op.Right.Value, real.Constant, right)) return FReal.clear();
          left = pop();
          break;
        case fmVar:
          real.Right = op.Right.Name;
          left = pop();
          break;
        case fmVarConst:
          real.Left = op.Left.Name;
          if (!RealConstant(*op.Right.Value, real.Constant, right)) return FReal.clear();
          break;
        case fmVarVar:
          real.Left = op.Left.Name;
          real.Right = op.Right.Name;
          break;
        default:  // fmConstStack
          if (!RealConstant(*op.Left.Value, real.Constant, left)) return FReal.clear();
          right = pop();
          break;
      }
      if (!RealPair(operation, left, right)) return FReal.clear();
      real.Boolean = operation >= boAnd;  // logic and comparisons
      kinds.push_back(real.Boolean);
    } else if (code != ocEnd) {
      return FReal.clear();
    }
    FReal.push_back(real);
  }
  FRealBoolean = FReal.size() >= 2 && FReal[FReal.size() - 2].Boolean;
  FReals.resize(static_cast<std::size_t>(FDepth) + 1);
  FKinds.resize(static_cast<std::size_t>(FDepth) + 1);
  FRealOn = true;
}

// The forms of one operation on the real stack; each hand-over passes what
// the op fetched, and the form of what is left of it to do.
#define TARVEX_REAL_CASES(OPERATION)                                              \
  case Bin(fmStack, OPERATION):                                                   \
    if (!RealApply<OPERATION>(r[op->Result], r[op->Result + 1], op->Relations))   \
      return HandOver(AEvaluator, at(op), nullptr, 0, WholeOp, AResult);          \
    break;                                                                        \
  case Bin(fmConst, OPERATION):                                                   \
    if (!RealApply<OPERATION>(r[op->Result], op->Constant, op->Relations))        \
      return HandOver(AEvaluator, at(op), nullptr, 0, WholeOp, AResult);          \
    break;                                                                        \
  case Bin(fmVar, OPERATION): {                                                   \
    double right = 0;                                                             \
    if (!FetchReal(AEvaluator, op->Right, fetched[0], right))                     \
      return HandOver(AEvaluator, at(op), fetched, 1, fmStack, AResult);          \
    if (!RealApply<OPERATION>(r[op->Result], right, op->Relations)) {             \
      fetched[0].SetDouble(right);                                                \
      return HandOver(AEvaluator, at(op), fetched, 1, fmStack, AResult);          \
    }                                                                             \
    break;                                                                        \
  }                                                                               \
  case Bin(fmVarConst, OPERATION): {                                              \
    double& left = r[op->Result];                                                 \
    if (!FetchReal(AEvaluator, op->Left, fetched[0], left))                       \
      return HandOver(AEvaluator, at(op), fetched, 1, fmConst, AResult);          \
    if (!RealApply<OPERATION>(left, op->Constant, op->Relations)) {               \
      fetched[0].SetDouble(left);                                                 \
      return HandOver(AEvaluator, at(op), fetched, 1, fmConst, AResult);          \
    }                                                                             \
    break;                                                                        \
  }                                                                               \
  case Bin(fmVarVar, OPERATION): {                                                \
    double& left = r[op->Result];                                                 \
    if (!FetchReal(AEvaluator, op->Left, fetched[0], left))                       \
      return HandOver(AEvaluator, at(op), fetched, 1, fmVar, AResult);            \
    double right = 0;                                                             \
    const bool real = FetchReal(AEvaluator, op->Right, fetched[1], right);        \
    if (!real || !RealApply<OPERATION>(left, right, op->Relations)) {             \
      fetched[0].SetDouble(left);                                                 \
      if (real) fetched[1].SetDouble(right);                                      \
      return HandOver(AEvaluator, at(op), fetched, 2, fmStack, AResult);          \
    }                                                                             \
    break;                                                                        \
  }                                                                               \
  case Bin(fmConstStack, OPERATION): {                                            \
    double left = op->Constant;                                                   \
    if (!RealApply<OPERATION>(left, r[op->Result], op->Relations))                \
      return HandOver(AEvaluator, at(op), nullptr, 0, WholeOp, AResult);          \
    r[op->Result] = left;                                                         \
    break;                                                                        \
  }

// FFetched is Empty but while an answer waits for a hand-over, which takes
// it; an exception empties it.
void TFlatProgram::RunReal(TZEvaluator& AEvaluator, Variant& AResult) {
  double* const r = FReals.data();
  Variant* const fetched = FFetched;
  const TRealOp* const code = FReal.data();
  const auto at = [code](const TRealOp* AOp) { return static_cast<std::size_t>(AOp - code); };
  try {
    for (const TRealOp* op = code;; ++op) {
      switch (int{op->Code}) {
        case ocEnd:
          ++FRealRuns;
          if (FRealBoolean) AResult.SetBool(r[0] != 0);
          else AResult.SetDouble(r[0]);
          return;
        case ocConst:
          r[op->Result] = op->Constant;
          break;
        case ocVar:
          if (!FetchReal(AEvaluator, op->Right, fetched[0], r[op->Result]))
            return HandOver(AEvaluator, at(op), fetched, 1, AfterOp, AResult);
          break;
        case ocNot:
          r[op->Result] = r[op->Result] != 0 ? 0 : -1;
          break;
        TARVEX_REAL_CASES(boAdd)
        TARVEX_REAL_CASES(boSub)
        TARVEX_REAL_CASES(boMul)
        TARVEX_REAL_CASES(boDiv)
        TARVEX_REAL_CASES(boAnd)
        TARVEX_REAL_CASES(boOr)
        TARVEX_REAL_CASES(boXor)
        TARVEX_REAL_CASES(boCompare)
        default:
          __builtin_unreachable();
      }
    }
  } catch (...) {
    VarClr(fetched[0]);
    VarClr(fetched[1]);
    throw;
  }
}

#undef TARVEX_REAL_CASES

void TFlatProgram::HandOver(TZEvaluator& AEvaluator, std::size_t AAt, Variant* APending, int ACount,
                            int AFinish, Variant& AResult) {
  // A host whose values are seldom Doubles is better served by the variant code alone.
  if (++FHandOvers > 16 && FHandOvers > FRealRuns / 4) FRealOn = false;
  // The kinds of the slots, as the ops before this one left them.
  std::size_t depth = 0;
  for (std::size_t i = 0; i < AAt; ++i) {
    depth = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(depth) + EffectOf(FReal[i].Code).Net);
    FKinds[depth - 1] = FReal[i].Boolean;
  }
  const std::size_t count = depth;
  Variant* const stack = FStack.data();
  for (std::size_t i = 0; i < count; ++i)
    stack[i] = FKinds[i] ? Variant::MakeBool(FReals[i] != 0) : Variant::MakeDouble(FReals[i]);
  for (int i = 0; i < ACount; ++i) stack[count + static_cast<std::size_t>(i)] = std::move(APending[i]);
  const TOp* start = &FCode[AAt];
  TOp rest[2];
  if (AFinish == AfterOp) {
    ++start;
  } else if (AFinish != WholeOp) {
    rest[0] = FCode[AAt];
    rest[0].Code = Bin(static_cast<TForm>(AFinish), OperationOf(rest[0].Code));
    rest[1] = {ocGoto, 0, static_cast<int32_t>(AAt + 1), {}, {}};
    start = rest;
  }
  Execute(AEvaluator, stack, stack + count + ACount, start, AResult);
}

}  // namespace Ev
