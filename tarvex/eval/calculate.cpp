// Calculate: the value of one node, and through recursion of its subtree.
//
// Every operand is computed into a temporary of the running call and
// combined in place in the left operand's temporary, which is then moved
// out: numbers never touch the heap, a text is copied by its handle.
// Calculate answers a constant, the most common node, in place and hands
// every other node to a function of its own, kept out of line: so a
// constant costs no frame, and each level of a deep tree two small ones.
// The rare operators stay out of Operate too, to keep its frame small.
#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/eval/program.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/syntax/exprnode.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Ev {

namespace {

using TVarOp = void (*)(Variant&, const Variant&);

// Relationships that make a comparison true, one bit each.
using TRelations = uint8_t;
constexpr TRelations Rel(TVariantRelationship AR) { return static_cast<TRelations>(1u << AR); }
constexpr TRelations relEQ = Rel(vrEqual);
constexpr TRelations relLT = Rel(vrLessThan);
constexpr TRelations relGT = Rel(vrGreaterThan);
constexpr TRelations relDIF = relLT | relGT | Rel(vrNotEqual);  // unordered counts as unequal

[[noreturn]] void TooDeeplyNested() { Error(_sTooDeeplyNested); }

// Child AIndex; a short node raises the list's index error through GetItem.
inline const TZExprNode& Child(const TArgsObjectList& AArgs, int32_t AIndex) {
  return AIndex < AArgs.Count() ? AArgs[AIndex] : AArgs.GetItem(AIndex);
}

int32_t OperatorCode(const Variant& AValue) {
  return AValue.Kind() == varInteger ? AValue.IntValue() : VarToInt(AValue);
}

// A text is read in place; any other kind is converted into ABuffer.
const std::string& StrictText(const Variant& AValue, std::string& ABuffer) {
  if (AValue.IsText()) return AValue.StrValue();
  ABuffer = VarToLStr(AValue);
  return ABuffer;
}

[[noreturn, gnu::noinline]] void NoValueFor(const std::string& AName) {
  Error(_sNoValueForVar, {AName});
}

// A name that is no text: only a loaded tree gets here.
[[gnu::noinline]] void AskOtherName(const TOnGetParam& AHandler, const Variant& AName, Variant& AResult) {
  const std::string name = VarToStr(AName);
  AHandler(name, AResult);
  if (VarIsEmpty(AResult)) NoValueFor(name);
}

[[gnu::noinline]] Variant GetVariable(const TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TOnGetParam& handler = AEvaluator.GetOnGetParam();
  if (!handler) Error(_sUnassignedGetParam);
  const Variant& name = ANode.GetValue();
  Variant result;  // Empty until the handler fills it; built in the caller's slot
  if (!name.IsText()) {
    AskOtherName(handler, name, result);
  } else {
    handler(name.StrValue(), result);
    if (VarIsEmpty(result)) NoValueFor(name.StrValue());
  }
  return result;
}

template <TVarOp AOp>
Variant Combine(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TArgsObjectList& args = ANode.GetArgs();
  Variant left = AEvaluator.Calculate(Child(args, 0));
  const Variant right = AEvaluator.Calculate(Child(args, 1));
  AOp(left, right);
  return left;
}

Variant Compare(TZEvaluator& AEvaluator, const TZExprNode& ANode, TRelations ATrue) {
  const TArgsObjectList& args = ANode.GetArgs();
  const Variant left = AEvaluator.Calculate(Child(args, 0));
  const Variant right = AEvaluator.Calculate(Child(args, 1));
  return Variant::MakeBool((Rel(VarCmp(left, right)) & ATrue) != 0);
}

Variant Negate(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  Variant operand = AEvaluator.Calculate(Child(ANode.GetArgs(), 0));
  VarNot(operand);
  return operand;
}

// Null for an empty list; members after the first match are not computed.
[[gnu::noinline]] Variant IsIn(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TArgsObjectList& args = ANode.GetArgs();
  const Variant tested = AEvaluator.Calculate(Child(args, 0));
  const int32_t count = args.Count();
  if (count == 1) return Variant::MakeNull();
  bool found = false;
  for (int32_t i = 1; i < count && !found; ++i)
    found = VarCmp(tested, AEvaluator.Calculate(args[i])) == vrEqual;
  return Variant::MakeBool(found);
}

// The mask is computed and made text before the tested value is computed.
[[gnu::noinline]] Variant IsLike(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TArgsObjectList& args = ANode.GetArgs();
  std::string maskBuffer, valueBuffer;
  const Variant mask = AEvaluator.Calculate(Child(args, 1));
  const std::string& maskText = StrictText(mask, maskBuffer);
  const Variant value = AEvaluator.Calculate(Child(args, 0));
  const std::string& valueText = StrictText(value, valueBuffer);
  return Variant::MakeBool(AEvaluator.Like(valueText, maskText));
}

// Upper bound first, then lower, then the tested value.
[[gnu::noinline]] Variant IsBetween(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TArgsObjectList& args = ANode.GetArgs();
  const Variant high = AEvaluator.Calculate(Child(args, 2));
  const Variant low = AEvaluator.Calculate(Child(args, 1));
  const Variant value = AEvaluator.Calculate(Child(args, 0));
  return Variant::MakeBool(AEvaluator.Between(value, low, high));
}

// A function call, after the depth test: AFunction may be replaced.
[[gnu::noinline]] Variant CallFunction(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  if (StackNearlyExhausted()) TooDeeplyNested();
  return AEvaluator.AFunction(ANode);
}

[[gnu::noinline]] Variant Operate(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  if (StackNearlyExhausted()) TooDeeplyNested();
  switch (OperatorCode(ANode.GetValue())) {
    case opAND: return Combine<VarAnd>(AEvaluator, ANode);
    case opOR: return Combine<VarOr>(AEvaluator, ANode);
    case opXOR: return Combine<VarXor>(AEvaluator, ANode);
    case opNOT: return Negate(AEvaluator, ANode);
    case opEQ: return Compare(AEvaluator, ANode, relEQ);
    case opGT: return Compare(AEvaluator, ANode, relGT);
    case opLT: return Compare(AEvaluator, ANode, relLT);
    case opGTEQ:
    case opIGTEQ: return Compare(AEvaluator, ANode, relGT | relEQ);
    case opLTEQ:
    case opILTEQ: return Compare(AEvaluator, ANode, relLT | relEQ);
    case opDIF: return Compare(AEvaluator, ANode, relDIF);
    case opPLUS: return Combine<VarAdd>(AEvaluator, ANode);
    case opMINUS: return Combine<VarSub>(AEvaluator, ANode);
    case opDIV: return Combine<VarRDiv>(AEvaluator, ANode);
    case opMULT: return Combine<VarMul>(AEvaluator, ANode);
    case opIN: return IsIn(AEvaluator, ANode);
    case opLIKE: return IsLike(AEvaluator, ANode);
    case opBETWEEN: return IsBetween(AEvaluator, ANode);
    default: return Variant::MakeNull();  // opUnknown and codes of no operator
  }
}

}  // namespace

Variant TZEvaluator::Calculate(const TZExprNode& ANode) {
  switch (ANode.GetExprType()) {
    case etConstant:
    case etWordConstant:
    case etString:
      return ANode.GetValue();
    case etVariable:
      return GetVariable(*this, ANode);
    case etFunction:
      return CallFunction(*this, ANode);
    case etOperator:
      return Operate(*this, ANode);
    default:
      return Variant::MakeNull();  // etUnknown and kinds of no node
  }
}

// The flat program. Each op names its node; the stack effect of every op
// is fixed, so the deepest stack is known once compiled.
enum TFlatProgram::TCode : uint8_t {
  ocConst,     // push the node's value
  ocVar,       // push the handler's answer for the node's name
  ocCall,      // push AFunction(node)
  ocWalk,      // push Calculate(node): nodes the code does not cover
  ocNull,      // push Null
  ocAdd, ocSub, ocMul, ocDiv, ocAnd, ocOr, ocXor,  // two into one
  ocCompare,   // two into a Boolean
  ocNot,
  ocInTest,    // pop a member; on a match the tested value becomes TRUE, jump
  ocInFalse,   // no member matched
  ocInEmpty,   // no members: Null
  ocLikeMask,  // the mask, made text
  ocLike,      // mask, value into a Boolean
  ocBetween,   // high, low, value into a Boolean
  // The two-operand ops again, with the right operand a constant (K) or a
  // variable (V) read by the op itself: one dispatch fewer per operand.
  ocAddK, ocSubK, ocMulK, ocDivK, ocAndK, ocOrK, ocXorK, ocCompareK,
  ocAddV, ocSubV, ocMulV, ocDivV, ocAndV, ocOrV, ocXorV, ocCompareV,
};
constexpr int FusedConst = TFlatProgram::ocAddK - TFlatProgram::ocAdd;
constexpr int FusedVar = TFlatProgram::ocAddV - TFlatProgram::ocAdd;

namespace {

using TOp = TFlatProgram::TOp;

struct TCompiler {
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
  void Later(TFlatProgram::TCode ACode, const TZExprNode& ANode, int32_t AGroup = -1, TRelations ARel = 0) {
    Steps.push_back({nullptr, {ACode, ARel, 0, &ANode}, true, AGroup});
  }

  void Emit(const TOp& AOp, int32_t AGroup) {
    static constexpr int8_t Effect[] = {1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 0, 0, 0, -1, -2,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static_assert(sizeof Effect == TFlatProgram::ocCompareV + 1, "one stack effect per op code");
    if (AOp.Code == TFlatProgram::ocInTest) InTests[static_cast<std::size_t>(AGroup)].push_back(static_cast<int32_t>(Code.size()));
    Code.push_back(AOp);
    if (AOp.Code >= TFlatProgram::ocAddV) MaxDepth = std::max(MaxDepth, Depth + 1);  // the fetched operand
    Depth += Effect[AOp.Code];
    if (Depth > MaxDepth) MaxDepth = Depth;
    if (AOp.Code == TFlatProgram::ocInFalse)
      for (int32_t at : InTests[static_cast<std::size_t>(AGroup)]) Code[static_cast<std::size_t>(at)].Jump = static_cast<int32_t>(Code.size());
  }

  // Operands are pushed in reverse, so that they come off in the walk's order.
  // A right operand that is a constant or a named variable goes into the op.
  void Binary(TFlatProgram::TCode ACode, const TZExprNode& ANode, TRelations ARel = 0) {
    const TZExprNode& right = ANode.GetArgs()[1];
    const TExprType type = right.GetExprType();
    if (type == etConstant || type == etWordConstant || type == etString) {
      Later(static_cast<TFlatProgram::TCode>(ACode + FusedConst), right, -1, ARel);
    } else if (type == etVariable && right.GetValue().IsText()) {
      Later(static_cast<TFlatProgram::TCode>(ACode + FusedVar), right, -1, ARel);
    } else {
      Later(ACode, ANode, -1, ARel);
      Push(right);
    }
    Push(ANode.GetArgs()[0]);
  }

  void In(const TZExprNode& ANode) {
    const TArgsObjectList& args = ANode.GetArgs();
    if (args.Count() == 1) {
      Later(TFlatProgram::ocInEmpty, ANode);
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
    const TArgsObjectList& args = ANode.GetArgs();
    switch (code) {
      case opAND: Binary(TFlatProgram::ocAnd, ANode); break;
      case opOR: Binary(TFlatProgram::ocOr, ANode); break;
      case opXOR: Binary(TFlatProgram::ocXor, ANode); break;
      case opNOT: Later(TFlatProgram::ocNot, ANode); Push(args[0]); break;
      case opEQ: Binary(TFlatProgram::ocCompare, ANode, relEQ); break;
      case opGT: Binary(TFlatProgram::ocCompare, ANode, relGT); break;
      case opLT: Binary(TFlatProgram::ocCompare, ANode, relLT); break;
      case opGTEQ: case opIGTEQ: Binary(TFlatProgram::ocCompare, ANode, relGT | relEQ); break;
      case opLTEQ: case opILTEQ: Binary(TFlatProgram::ocCompare, ANode, relLT | relEQ); break;
      case opDIF: Binary(TFlatProgram::ocCompare, ANode, relDIF); break;
      case opPLUS: Binary(TFlatProgram::ocAdd, ANode); break;
      case opMINUS: Binary(TFlatProgram::ocSub, ANode); break;
      case opDIV: Binary(TFlatProgram::ocDiv, ANode); break;
      case opMULT: Binary(TFlatProgram::ocMul, ANode); break;
      case opIN: In(ANode); break;
      case opLIKE:  // the mask first, made text before the value is computed
        Later(TFlatProgram::ocLike, ANode);
        Push(args[0]);
        Later(TFlatProgram::ocLikeMask, ANode);
        Push(args[1]);
        break;
      default:  // BETWEEN: high, low, value
        Later(TFlatProgram::ocBetween, ANode);
        Push(args[0]);
        Push(args[1]);
        Push(args[2]);
        break;
    }
    return true;
  }

  void Node(const TZExprNode& ANode) {
    switch (ANode.GetExprType()) {
      case etConstant:
      case etWordConstant:
      case etString:
        Emit({TFlatProgram::ocConst, 0, 0, &ANode}, -1);
        return;
      case etVariable:
        // a name that is no text comes only from a loaded tree: the walk asks
        Emit({ANode.GetValue().IsText() ? TFlatProgram::ocVar : TFlatProgram::ocWalk, 0, 0, &ANode}, -1);
        return;
      case etFunction:
        Emit({TFlatProgram::ocCall, 0, 0, &ANode}, -1);
        return;
      case etOperator:
        if (!Operator(ANode)) Emit({TFlatProgram::ocWalk, 0, 0, &ANode}, -1);
        return;
      default:
        Emit({TFlatProgram::ocNull, 0, 0, &ANode}, -1);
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
  }
};

// The handler's answer for a variable whose name is text, into an Empty slot.
inline void Fetch(const TZEvaluator& AEvaluator, const TZExprNode& ANode, Variant& ASlot) {
  const TOnGetParam& handler = AEvaluator.GetOnGetParam();
  if (!handler) Error(_sUnassignedGetParam);
  const std::string& name = ANode.GetValue().StrValue();
  handler(name, ASlot);
  if (VarIsEmpty(ASlot)) NoValueFor(name);
}

inline bool Compared(const Variant& ALeft, const Variant& ARight, uint8_t ARelations) {
  return (Rel(VarCmp(ALeft, ARight)) & ARelations) != 0;
}

[[gnu::noinline]] void MakeMaskText(Variant& AMask) {
  if (!AMask.IsText()) AMask = VarFromLStr(VarToLStr(AMask));
}

[[gnu::noinline]] bool Likes(TZEvaluator& AEvaluator, const Variant& AValue, const Variant& AMask) {
  std::string valueBuffer;
  const std::string& valueText = StrictText(AValue, valueBuffer);
  return AEvaluator.TZEvaluator::Like(valueText, AMask.StrValue());
}

[[gnu::noinline]] Variant Walk(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  return AEvaluator.TZEvaluator::Calculate(ANode);
}

}  // namespace

TFlatProgram::TFlatProgram(const TZExprNode& ARoot) {
  TCompiler compiler{FCode, {}, {}, 0, 0};
  compiler.Run(ARoot);
  FDepth = compiler.MaxDepth;
  FStack.resize(static_cast<std::size_t>(FDepth));
}

Variant TFlatProgram::Run(TZEvaluator& AEvaluator) {
  if (FRunning) {  // a handler evaluating the same evaluator again
    std::vector<Variant> stack(static_cast<std::size_t>(FDepth));
    return Execute(AEvaluator, stack.data());
  }
  FRunning = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FRunning};
  return Execute(AEvaluator, FStack.data());
}

// Slots at and above sp are Empty; an error empties the ones below.
Variant TFlatProgram::Execute(TZEvaluator& AEvaluator, Variant* AStack) const {
  Variant* sp = AStack;
  const TOp* const code = FCode.data();
  const TOp* const end = code + FCode.size();
  try {
    for (const TOp* op = code; op != end; ++op) {
      switch (op->Code) {
        case ocConst:
          *sp++ = op->Node->GetValue();
          break;
        case ocVar:
          Fetch(AEvaluator, *op->Node, *sp++);
          break;
        case ocCall:
          if (StackNearlyExhausted()) TooDeeplyNested();
          *sp = AEvaluator.TZEvaluator::AFunction(*op->Node);
          ++sp;
          break;
        case ocWalk:
          *sp = Walk(AEvaluator, *op->Node);
          ++sp;
          break;
        case ocNull:
          *sp++ = Variant::MakeNull();
          break;
        case ocAdd: VarAdd(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocSub: VarSub(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocMul: VarMul(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocDiv: VarRDiv(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocAnd: VarAnd(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocOr: VarOr(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocXor: VarXor(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocCompare: {
          const bool result = Compared(sp[-2], sp[-1], op->Relations);
          VarClr(*--sp);
          sp[-1] = Variant::MakeBool(result);
          break;
        }
        case ocAddK: VarAdd(sp[-1], op->Node->GetValue()); break;
        case ocSubK: VarSub(sp[-1], op->Node->GetValue()); break;
        case ocMulK: VarMul(sp[-1], op->Node->GetValue()); break;
        case ocDivK: VarRDiv(sp[-1], op->Node->GetValue()); break;
        case ocAndK: VarAnd(sp[-1], op->Node->GetValue()); break;
        case ocOrK: VarOr(sp[-1], op->Node->GetValue()); break;
        case ocXorK: VarXor(sp[-1], op->Node->GetValue()); break;
        case ocCompareK:
          sp[-1] = Variant::MakeBool(Compared(sp[-1], op->Node->GetValue(), op->Relations));
          break;
        // The fetched operand sits in the slot above the top, as if pushed.
        case ocAddV: Fetch(AEvaluator, *op->Node, *sp++); VarAdd(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocSubV: Fetch(AEvaluator, *op->Node, *sp++); VarSub(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocMulV: Fetch(AEvaluator, *op->Node, *sp++); VarMul(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocDivV: Fetch(AEvaluator, *op->Node, *sp++); VarRDiv(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocAndV: Fetch(AEvaluator, *op->Node, *sp++); VarAnd(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocOrV: Fetch(AEvaluator, *op->Node, *sp++); VarOr(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocXorV: Fetch(AEvaluator, *op->Node, *sp++); VarXor(sp[-2], sp[-1]); VarClr(*--sp); break;
        case ocCompareV: {
          Fetch(AEvaluator, *op->Node, *sp++);
          const bool result = Compared(sp[-2], sp[-1], op->Relations);
          VarClr(*--sp);
          sp[-1] = Variant::MakeBool(result);
          break;
        }
        case ocNot:
          VarNot(sp[-1]);
          break;
        case ocInTest: {
          const bool found = VarCmp(sp[-2], sp[-1]) == vrEqual;
          VarClr(*--sp);
          if (found) {
            sp[-1] = Variant::MakeBool(true);
            op = code + op->Jump - 1;
          }
          break;
        }
        case ocInFalse:
          sp[-1] = Variant::MakeBool(false);
          break;
        case ocInEmpty:
          sp[-1] = Variant::MakeNull();
          break;
        case ocLikeMask:
          MakeMaskText(sp[-1]);
          break;
        case ocLike: {
          const bool result = Likes(AEvaluator, sp[-1], sp[-2]);
          VarClr(*--sp);
          sp[-1] = Variant::MakeBool(result);
          break;
        }
        case ocBetween: {
          const bool result = AEvaluator.TZEvaluator::Between(sp[-1], sp[-2], sp[-3]);
          VarClr(*--sp);
          VarClr(*--sp);
          sp[-1] = Variant::MakeBool(result);
          break;
        }
      }
    }
  } catch (...) {
    while (sp != AStack) VarClr(*--sp);
    throw;
  }
  Variant result = std::move(AStack[0]);
  return result;
}

}  // namespace Ev
