// The fixed code of a flat program: postfix ops over an explicit stack of
// variants, and the same code over doubles for the real tier. Compiled once
// from a tree and then only read, so that any number of runs, on any number
// of threads, share it; each run keeps its own state (TFlatRun).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvex/platform/variant.h"

namespace Ev {

class TZExprNode;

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
    case ocInTest: case ocLike: case ocSubStr2:
      return {-1, 0};
    case ocBetween: case ocSubStr3:
      return {-2, 0};
    default:
      return {0, 0};
  }
}

// What an op reads itself, as its code says.
union TOperand {
  const TZExprNode* Node;
  const Variant* Value;      // a constant
  const std::string* Name;   // a variable
  int32_t Number;            // a number argument converted once
};

struct TOp {
  TCode Code;
  uint8_t Relations;  // comparisons: the relationships that give TRUE
  int32_t Jump;       // IN and ocGoto: where to go on
  TOperand Right;
  TOperand Left;
};

// The same code run over doubles, for a program made of real arithmetic,
// comparisons and logic on real variables: each op's operands and result
// have one kind that can be known in advance, Double or Boolean. A value
// or result that breaks this hands over to the variant code at that op.
struct TRealOp {
  TCode Code;
  uint8_t Relations;
  bool Boolean;    // the kind of the op's result: Boolean (-1 / 0) or Double
  int32_t Result;  // the slot of the result, the left operand's; the right one's is next
  double Constant;
  const std::string* Right;
  const std::string* Left;
};

// The code of one tree. It points into the tree, which must outlive it.
struct TFlatCode {
  std::vector<TOp> Code;
  int32_t Depth = 0;           // the deepest the stack gets
  std::vector<TRealOp> Real;   // empty where the real tier does not apply
  bool RealBoolean = false;    // the kind of the real tier's result
};

// Compiles ARoot; never raises for a tree a parse or a load can give.
TFlatCode Compile(const TZExprNode& ARoot);

}  // namespace Flat
}  // namespace Ev
