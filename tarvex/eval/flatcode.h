// The fixed code of a flat program: postfix ops over an explicit stack of
// variants, and, where every variable is a bound double, a tree of the same
// operations over doubles. Compiled once from a tree and then only read, so
// that any number of runs, on any number of threads, share it; each run
// keeps its own state (TFlatRun).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tarvex/platform/variant.h"

namespace Ev {

class TZExprNode;
class TZEvaluator;
struct TBinding;

namespace Flat {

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

enum TCode : uint8_t {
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
  ocMapText,        // a function of its one argument (Relations: which): TRIM, LTRIM, RTRIM, the case functions, LENGTH, ABS
  ocSubStr2,        // text, start
  ocSubStr3,        // text, start, count
  ocTextPair,       // a function of its two arguments (Relations: which): LOCATE of two texts, MOD, POWER
  ocSubStrConst,    // text; start and count (Relations: how many arguments) in the op
  ocVarText,        // ocVar and ocMakeText in one
  ocVarMap,         // ocVar and ocMapText in one
  ocGoto,           // go on at Jump
  ocValueOrNext,    // COALESCE: a top that is not Null is the call's value, jump; else pop it
  ocUnless,         // IIF: pop the condition; unless it holds, jump
  ocElse,           // IIF: the taken branch is done, jump past the other (counted as popping its value)
  ocBinary,         // + form * BinaryCount + operation
  CodeCount = ocBinary + int{FormCount} * int{BinaryCount}
};

constexpr TCode Bin(TForm AForm, TBinary AOperation) {
  return static_cast<TCode>(ocBinary + int{AForm} * int{BinaryCount} + int{AOperation});
}
constexpr TForm FormOf(int ACode) { return static_cast<TForm>((ACode - ocBinary) / BinaryCount); }
constexpr TBinary OperationOf(int ACode) {
  return static_cast<TBinary>((ACode - ocBinary) % BinaryCount);
}

// Stack effect of each code, and the most it holds above that while it runs.
struct TEffect {
  int8_t Net, Peak;
};
constexpr TEffect EffectOf(TCode ACode) {
  if (ACode >= ocBinary) {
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
    case ocConst: case ocVar: case ocCall:
    case ocWalk: case ocNull: case ocVarText:
    case ocVarMap:
      return {1, 1};
    case ocInTest: case ocLike: case ocSubStr2: case ocTextPair:
    case ocValueOrNext: case ocUnless: case ocElse:
      return {-1, 0};
    case ocBetween: case ocSubStr3:
      return {-2, 0};
    default:
      return {0, 0};
  }
}

// A variable an op reads: from the host's memory where it is bound, else
// from the handler.
struct TVariable {
  const std::string* Name;
  const TBinding* Bound;  // nullptr: the handler answers
};

// What an op reads itself, as its code says.
union TOperand {
  const TZExprNode* Node;
  const Variant* Value;      // a constant
  const TVariable* Var;      // a variable
  int32_t Number;            // a number argument converted once
};

struct TOp {
  TCode Code;
  uint8_t Relations;  // comparisons: the relationships that give TRUE
  int32_t Jump;       // IN, COALESCE, IIF and ocGoto: where to go on
  TOperand Right;
  TOperand Left;
};

// The code again as a tree over doubles, for a program of real arithmetic,
// comparisons and logic whose every variable is bound to a double and whose
// every operand has a kind known in advance (Double, or Boolean as -1 / 0):
// a node reads the variables from the host's memory, and its value comes
// back in a register. Having no effect, it gives up where the variant code
// would leave the doubles (a result leaves the finite range, a comparison is
// unordered): its value is then NaN, and the variant code runs the program
// instead.
struct TPureNode {
  double (*Eval)(const TPureNode& ANode);
  uint8_t Relations;
  double Constant;
  const double* Left;  // bound variables
  const double* Right;
  const TPureNode* LeftNode;
  const TPureNode* RightNode;
};
using TPureEval = double (*)(const TPureNode& ANode);
// The node function of a code (a constant, a variable, NOT or a two-operand
// op), and of its relations.
TPureEval PureEvalOf(TCode ACode, uint8_t ARelations);

// The code of one tree. It points into the tree, which must outlive it, and
// holds the bindings it was compiled for. Moved, never copied: the ops point
// at its variables.
struct TFlatCode {
  std::vector<TOp> Code;
  std::deque<TVariable> Variables;  // the variable operands, one an occurrence
  int32_t Depth = 0;            // the deepest the stack gets
  std::vector<TPureNode> Pure;  // empty where the tree over doubles does not apply
  const TPureNode* PureRoot = nullptr;
  bool PureBoolean = false;     // the kind of its result
};

// Compiles ARoot, reading the variables that ABindings binds from their
// pointers; never raises for a tree a parse or a load can give.
TFlatCode Compile(const TZExprNode& ARoot, const TZEvaluator* ABindings = nullptr);

}  // namespace Flat
}  // namespace Ev
