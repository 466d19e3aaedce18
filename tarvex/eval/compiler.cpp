// The compiler of the flat code: a tree into postfix ops.
//
// Each op names its node; the stack effect of every op is fixed, so the
// deepest stack is known once compiled. Operands that are constants or
// named variables are read by the op that uses them, and a constant-only
// IN list, BETWEEN range or LIKE mask is read in place: so the common
// shapes cost one dispatch per operator rather than one per node.
// Constants have no effect when read, which lets an op read them out of
// the walk's order; everything else keeps the walk's order exactly.
#include <algorithm>

#include "tarvex/core/evaluator.h"
#include "tarvex/eval/flatcode.h"
#include "tarvex/eval/like.h"
#include "tarvex/eval/operands.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev::Flat {

using namespace Operands;

namespace {

bool IsConstant(const TZExprNode& ANode) {
  const TExprType type = ANode.GetExprType();
  return type == etConstant || type == etWordConstant || type == etString;
}

// A variable the op can ask for itself: one whose name is text.
bool IsNamedVariable(const TZExprNode& ANode) {
  return ANode.GetExprType() == etVariable && ANode.GetValue().IsText();
}

TOperand NodeOperand(const TZExprNode& ANode) { return {.Node = &ANode}; }
TOperand ValueOperand(const TZExprNode& ANode) { return {.Value = &ANode.GetValue()}; }
struct TCompiler {
  // A pending step: a node to compile, an op to emit after its operands,
  // or the place where the jumps of a group land.
  struct TStep {
    const TZExprNode* Node;
    TOp Op;
    bool Emit;
    int32_t Group;  // the group of jumps to patch, or -1
    bool Land = false;
  };

  std::vector<TOp>& Code;
  std::deque<TVariable>& Variables;
  const TZEvaluator* Bindings;
  std::vector<TStep> Steps;
  std::vector<std::vector<int32_t>> InTests;  // per group (an IN, a COALESCE, an IIF branch), its jumps
  int32_t Depth = 0, MaxDepth = 0;
  int32_t Landing = -1;  // where a jump last landed

  TOperand NameOperand(const TZExprNode& ANode) {
    const std::string& name = ANode.GetValue().StrValue();
    Variables.push_back({&name, Bindings ? Bindings->FindBinding(name) : nullptr});
    return {.Var = &Variables.back()};
  }

  void Push(const TZExprNode& ANode) { Steps.push_back({&ANode, {}, false, -1}); }
  void Later(TCode ACode, TOperand ARight, int32_t AGroup = -1, TRelations ARel = 0, TOperand ALeft = {}) {
    Steps.push_back({nullptr, {ACode, ARel, 0, ARight, ALeft}, true, AGroup});
  }
  void Later(TCode ACode, const TZExprNode& ANode, int32_t AGroup = -1) { Later(ACode, NodeOperand(ANode), AGroup); }
  int32_t NewGroup() {
    InTests.emplace_back();
    return static_cast<int32_t>(InTests.size() - 1);
  }
  void LandLater(int32_t AGroup) { Steps.push_back({nullptr, {}, false, AGroup, true}); }

  // The jumps of AGroup go on at the next op.
  void Land(int32_t AGroup) {
    Landing = static_cast<int32_t>(Code.size());
    for (int32_t at : InTests[static_cast<std::size_t>(AGroup)]) Code[static_cast<std::size_t>(at)].Jump = Landing;
  }

  void Emit(const TOp& AOp, int32_t AGroup) {
    // A text conversion right after the variable it converts goes into the
    // fetch, unless a jump lands between the two (the last op is no
    // ocInFalse, whose jumps land after it).
    if ((AOp.Code == ocMakeText || AOp.Code == ocMapText) && !Code.empty() &&
        Code.back().Code == ocVar && Landing != static_cast<int32_t>(Code.size())) {
      Code.back().Code = AOp.Code == ocMakeText ? ocVarText : ocVarMap;
      Code.back().Relations = AOp.Relations;
      return;
    }
    if (AGroup >= 0 && AOp.Code != ocInFalse) InTests[static_cast<std::size_t>(AGroup)].push_back(static_cast<int32_t>(Code.size()));
    Code.push_back(AOp);
    const TEffect effect = EffectOf(AOp.Code);
    MaxDepth = std::max(MaxDepth, Depth + effect.Peak);
    Depth += effect.Net;
    MaxDepth = std::max(MaxDepth, Depth);
    if (AOp.Code == ocInFalse)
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
      Later(ocInEmpty, ANode);
    } else if (constants) {
      Later(ocInConsts, ANode);
    } else {
      const auto group = static_cast<int32_t>(InTests.size());
      InTests.emplace_back();
      Later(ocInFalse, ANode, group);
      for (int32_t i = args.Count() - 1; i >= 1; --i) {
        Later(ocInTest, ANode, group);
        Push(args[i]);
      }
    }
    Push(args[0]);
  }

  // The mask first, made text before the value is computed.
  void Like(const TZExprNode& ANode) {
    const TArgsObjectList& args = ANode.GetArgs();
    if (IsConstant(args[1]) && args[1].GetValue().IsText()) {
      Later(IsPrefixMask(args[1].GetValue().StrValue()) ? ocLikePrefix : ocLikeConst,
            ValueOperand(args[1]));
    } else {
      Later(ocLike, ANode);
      Push(args[0]);
      Later(ocMakeText, ANode);
      Push(args[1]);
      return;
    }
    Push(args[0]);
  }

  // High, low, value.
  void Between(const TZExprNode& ANode) {
    const TArgsObjectList& args = ANode.GetArgs();
    if (IsConstant(args[1]) && IsConstant(args[2])) {
      Later(ocBetweenConsts, ValueOperand(args[2]), -1, 0, ValueOperand(args[1]));
    } else {
      Later(ocBetween, ANode);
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
    if (code <= opUnknown || code >= OperatorCount) {
      Later(ocNull, ANode);
      return true;
    }
    if (count < OperatorInfo(code).Operands) return false;  // a short node raises where the walk does
    static_assert(OperatorCount == opBETWEEN + 1, "a new operator needs its rule below");
    switch (code) {
      case opAND: Binary(boAnd, ANode); break;
      case opOR: Binary(boOr, ANode); break;
      case opXOR: Binary(boXor, ANode); break;
      case opNOT: Later(ocNot, ANode); Push(ANode.GetArgs()[0]); break;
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
      case fuLength:
        if (args.Count() != 1) return false;  // AFunction raises the count error
        Later(ocMapText, {}, -1, static_cast<TRelations>(f));
        Push(args[0]);
        return true;
      case fuSubStr: case fuSubString: {
        const int32_t count = args.Count();
        if (count != 2 && count != 3) return false;
        int32_t start = 0, length = 0;
        if (ConstantInt(args[1], start) && (count == 2 || ConstantInt(args[2], length))) {
          Later(ocSubStrConst, {.Number = length}, -1, static_cast<TRelations>(count), {.Number = start});
        } else {
          Later(count == 2 ? ocSubStr2 : ocSubStr3, ANode);
          for (int32_t i = count - 1; i >= 1; --i) {
            Later(ocMakeInt, ANode);
            Push(args[i]);
          }
        }
        Later(ocMakeText, ANode);
        Push(args[0]);
        return true;
      }
      case fuAbs:
        if (args.Count() != 1) return false;
        Later(ocMapText, {}, -1, static_cast<TRelations>(f));
        Push(args[0]);
        return true;
      case fuMod: case fuPower:
        if (args.Count() != 2) return false;
        Later(ocTextPair, {}, -1, static_cast<TRelations>(f));
        Push(args[1]);
        Push(args[0]);
        return true;
      case fuCoalesce: {
        // each argument but the last: its value, or on to the next
        if (args.Count() == 0) return false;
        const int32_t done = NewGroup();
        LandLater(done);
        Push(args[args.Count() - 1]);
        for (int32_t i = args.Count() - 1; i-- > 0;) {
          Later(ocValueOrNext, TOperand{}, done);
          Push(args[i]);
        }
        return true;
      }
      case fuIIf: {
        // the condition, the branch taken, a jump past the other, the other
        if (args.Count() != 3) return false;
        const int32_t otherwise = NewGroup(), done = NewGroup();
        LandLater(done);
        Push(args[2]);
        LandLater(otherwise);
        Later(ocElse, TOperand{}, done);
        Push(args[1]);
        Later(ocUnless, TOperand{}, otherwise);
        Push(args[0]);
        return true;
      }
      case fuLocate:
        // with a start, the start is computed only when the pattern fits
        if (args.Count() != 2) return false;
        Later(ocTextPair, {}, -1, static_cast<TRelations>(f));
        Later(ocMakeText, ANode);
        Push(args[1]);
        Later(ocMakeText, ANode);
        Push(args[0]);
        return true;
      default:
        return false;
    }
  }

  void Node(const TZExprNode& ANode) {
    switch (ANode.GetExprType()) {
      case etConstant:
      case etWordConstant:
      case etString:
        Emit({ocConst, 0, 0, ValueOperand(ANode), {}}, -1);
        return;
      case etVariable:
        // a name that is no text comes only from a loaded tree: the walk asks
        if (IsNamedVariable(ANode)) Emit({ocVar, 0, 0, NameOperand(ANode), {}}, -1);
        else Emit({ocWalk, 0, 0, NodeOperand(ANode), {}}, -1);
        return;
      case etFunction:
        if (!Function(ANode)) Emit({ocCall, 0, 0, NodeOperand(ANode), {}}, -1);
        return;
      case etOperator:
        if (!Operator(ANode)) Emit({ocWalk, 0, 0, NodeOperand(ANode), {}}, -1);
        return;
      default:
        Emit({ocNull, 0, 0, {}, {}}, -1);
        return;
    }
  }

  void Run(const TZExprNode& ARoot) {
    Push(ARoot);
    while (!Steps.empty()) {
      const TStep step = Steps.back();
      Steps.pop_back();
      if (step.Land) Land(step.Group);
      else if (step.Emit) Emit(step.Op, step.Group);
      else Node(*step.Node);
    }
    Emit({ocEnd, 0, 0, {}, {}}, -1);
  }
};

// ---- The code over doubles ----

// A constant as the code over doubles holds it; false for the other kinds.
bool RealConstant(const Variant& AValue, double& AReal, bool& ABoolean) {
  ABoolean = AValue.Kind() == varBoolean;
  if (ABoolean) AReal = AValue.BoolValue() ? -1 : 0;
  else if (AValue.Kind() == varDouble) AReal = AValue.DoubleValue();
  else return false;
  return true;
}

// Whether the variant code gives this pair the kind the code over doubles
// assumes: arithmetic with a Double on one side at least gives a Double,
// comparing two Doubles and logic on two Booleans give a Boolean.
bool RealPair(TBinary AOperation, bool ALeftBoolean, bool ARightBoolean) {
  switch (AOperation) {
    case boAdd: case boSub: case boMul: case boDiv: return !(ALeftBoolean && ARightBoolean);
    case boCompare: return !ALeftBoolean && !ARightBoolean;
    default: return ALeftBoolean && ARightBoolean;
  }
}

// Where a bound double is, or nullptr.
const double* BoundDouble(const TVariable* AVar) {
  if (!AVar->Bound || AVar->Bound->Kind != TBinding::bkDouble) return nullptr;
  return static_cast<const double*>(AVar->Bound->Value);
}

// A value of the code over doubles in the making: its kind.
struct TPureItem {
  bool Boolean;
};

// The op over doubles of one variant op over the items its operands left,
// or false where the op falls outside that code.
bool PureOpOf(const TOp& AOp, std::vector<TPureItem>& AStack, TPureOp& APure, TPureItem& AItem) {
  const auto pop = [&AStack] {
    const TPureItem top = AStack.back();
    AStack.pop_back();
    return top;
  };
  const auto var = [](const TOperand& AOperand, const double*& AValue) {
    return (AValue = BoundDouble(AOperand.Var)) != nullptr;
  };
  APure = {PureCodeOf(AOp.Code, AOp.Relations), AOp.Relations, 0, nullptr, nullptr};
  AItem = {false};
  if (AOp.Code == ocConst) return RealConstant(*AOp.Right.Value, APure.Constant, AItem.Boolean);
  if (AOp.Code == ocVar) return var(AOp.Right, APure.Right);
  if (AOp.Code == ocNot) {
    const TPureItem operand = pop();
    AItem.Boolean = true;
    return operand.Boolean;
  }
  if (AOp.Code < ocBinary) return false;
  bool left = false, right = false, known = true;
  switch (FormOf(AOp.Code)) {
    case fmStack: {
      const TPureItem r = pop(), l = pop();
      left = l.Boolean;
      right = r.Boolean;
      break;
    }
    case fmConst:
      left = pop().Boolean;
      known = RealConstant(*AOp.Right.Value, APure.Constant, right);
      break;
    case fmVar:
      left = pop().Boolean;
      known = var(AOp.Right, APure.Right);
      break;
    case fmVarConst:
      known = var(AOp.Left, APure.Left) && RealConstant(*AOp.Right.Value, APure.Constant, right);
      break;
    case fmVarVar:
      known = var(AOp.Left, APure.Left) && var(AOp.Right, APure.Right);
      break;
    default:  // fmConstStack
      right = pop().Boolean;
      known = RealConstant(*AOp.Left.Value, APure.Constant, left);
      break;
  }
  const TBinary operation = OperationOf(AOp.Code);
  AItem.Boolean = operation >= boAnd;  // logic and comparisons
  return known && RealPair(operation, left, right);
}

// The code over doubles of ACode, where every op falls inside it and its
// run's stack holds the values it keeps at once. The ops are postfix: each
// takes its operands' items from the stack.
void CompilePure(TFlatCode& ACode) {
  std::vector<TPureOp>& pure = ACode.Pure;
  std::vector<TPureItem> stack;
  for (const TOp& op : ACode.Code) {
    if (op.Code == ocEnd) break;
    TPureOp code;
    TPureItem item;
    if (!PureOpOf(op, stack, code, item)) return pure.clear();
    pure.push_back(code);
    stack.push_back(item);
    if (stack.size() > std::size_t{PureStackSize}) return pure.clear();
  }
  if (stack.size() != 1) return pure.clear();
  pure.push_back({PureCodeOf(ocEnd, stack.back().Boolean), 0, 0, nullptr, nullptr});
}

}  // namespace

TFlatCode Compile(const TZExprNode& ARoot, const TZEvaluator* ABindings) {
  TFlatCode code;
  TCompiler compiler{code.Code, code.Variables, ABindings, {}, {}, 0, 0, -1};
  compiler.Run(ARoot);
  code.Depth = compiler.MaxDepth;
  code.Bound = std::any_of(code.Variables.begin(), code.Variables.end(),
                           [](const TVariable& AVar) { return AVar.Bound != nullptr; });
  CompilePure(code);
  return code;
}

}  // namespace Ev::Flat
