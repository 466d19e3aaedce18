// The fixed code of a flat program: postfix ops over an explicit stack of
// variants, and, where every variable is a bound double, the same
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

// The codes are listed once, here, in their order: the enums below and the
// label table of the per-row run (program.cpp) are made from these lists.
// X(NAME) for each; a comment after a name says what it does.

// The two-operand operations.
#define TARVEX_FLAT_BINARIES(X, ARG)                                                     \
  X(boAdd, ARG) X(boSub, ARG) X(boMul, ARG) X(boDiv, ARG) X(boAnd, ARG) X(boOr, ARG) \
  X(boXor, ARG) X(boCompare, ARG)

// Where a two-operand op finds its operands.
#define TARVEX_FLAT_FORMS(X)                                   \
  X(fmStack)      /* both on the stack */                      \
  X(fmConst)      /* left on the stack, right a constant */    \
  X(fmVar)        /* left on the stack, right a variable */    \
  X(fmVarConst)   /* left a variable, right a constant */      \
  X(fmVarVar)     /* both variables */                         \
  X(fmConstStack) /* left a constant, right on the stack */

// The other codes; the two-operand ones follow them, form by form.
#define TARVEX_FLAT_CODES(X)                                                                      \
  X(ocEnd)                                                                                        \
  X(ocConst)          /* push the node's value */                                                 \
  X(ocVar)            /* push the handler's answer for the node's name */                         \
  X(ocCall)           /* push AFunction(node) */                                                  \
  X(ocWalk)           /* push Calculate(node): nodes the code does not cover */                   \
  X(ocNull)           /* push Null */                                                             \
  X(ocNot)                                                                                        \
  X(ocInTest)         /* pop a member; on a match the tested value becomes TRUE, jump */          \
  X(ocInFalse)        /* no member matched */                                                     \
  X(ocInEmpty)        /* no members: Null */                                                      \
  X(ocInConsts)       /* the tested value against the node's constant members */                  \
  X(ocMakeText)       /* the top made text: a LIKE mask, a text argument */                       \
  X(ocMakeInt)        /* the top made an Integer: a number argument */                            \
  X(ocLike)           /* mask, value into a Boolean */                                            \
  X(ocLikeConst)      /* value against a constant text mask */                                    \
  X(ocLikePrefix)     /* value against a text mask of plain bytes and a final "%" */              \
  X(ocBetween)        /* high, low, value into a Boolean */                                       \
  X(ocBetweenConsts)  /* value between the constants Left and Right */                            \
  X(ocMapText)        /* a function of its one argument (Relations: which): TRIM, LTRIM, RTRIM,   \
                         the case functions, LENGTH, ABS */                                       \
  X(ocSubStr2)        /* text, start */                                                           \
  X(ocSubStr3)        /* text, start, count */                                                    \
  X(ocTextPair)       /* a function of its two arguments (Relations: which): LOCATE of two        \
                         texts, MOD, POWER */                                                     \
  X(ocSubStrConst)    /* text; start and count (Relations: how many arguments) in the op */       \
  X(ocVarText)        /* ocVar and ocMakeText in one */                                           \
  X(ocVarMap)         /* ocVar and ocMapText in one */                                            \
  X(ocGoto)           /* go on at Jump */                                                         \
  X(ocValueOrNext)    /* COALESCE: a top that is not Null is the call's value, jump; else pop  \
                         it */                                                                    \
  X(ocUnless)         /* IIF: pop the condition; unless it holds, jump */                         \
  X(ocElse)           /* IIF: the taken branch is done, jump past the other (counted as popping   \
                         its value) */

#define TARVEX_FLAT_NAME(NAME) NAME,
#define TARVEX_FLAT_NAME_OF(NAME, ARG) NAME,
enum TBinary : uint8_t { TARVEX_FLAT_BINARIES(TARVEX_FLAT_NAME_OF, ) BinaryCount };
enum TForm : uint8_t { TARVEX_FLAT_FORMS(TARVEX_FLAT_NAME) FormCount };
enum TCode : uint8_t {
  TARVEX_FLAT_CODES(TARVEX_FLAT_NAME)
  ocBinary,  // + form * BinaryCount + operation
  CodeCount = ocBinary + int{FormCount} * int{BinaryCount}
};
#undef TARVEX_FLAT_NAME_OF
#undef TARVEX_FLAT_NAME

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

// The code again over doubles, for a program of real arithmetic,
// comparisons and logic whose every variable is bound to a double and whose
// every operand has a kind known in advance (Double, or Boolean as -1 / 0):
// the same postfix ops, which read the variables from the host's memory and
// keep the top of their stack in a register. Having no effect, it gives up
// where the variant code would leave the doubles (a result leaves the
// finite range, a comparison is unordered), and the variant code runs the
// program instead.
struct TPureOp {
  uint8_t Code;       // PureCodeOf the variant op
  uint8_t Relations;  // a comparison's, where its code does not say them
  double Constant;
  const double* Left;  // bound variables
  const double* Right;
};
// The code over doubles of a variant op (a constant, a variable, NOT or a
// two-operand op) with its relations; of ocEnd, with relations other than
// 0 where the value is a Boolean.
uint8_t PureCodeOf(TCode ACode, uint8_t ARelations);
// Stores the value of the code at ACode in AResult; false, with AResult
// untouched, where the variant code must run it.
bool RunPure(const TPureOp* ACode, Variant& AResult);
// The most values a run of the code over doubles holds at once, the top
// one included: a program that holds more is left to the variant code.
constexpr int32_t PureStackSize = 64;

// The code of one tree. It points into the tree, which must outlive it, and
// holds the bindings it was compiled for. Moved, never copied: the ops point
// at its variables.
struct TFlatCode {
  std::vector<TOp> Code;
  std::deque<TVariable> Variables;  // the variable operands, one an occurrence
  int32_t Depth = 0;            // the deepest the stack gets
  bool Bound = false;           // some variable is read from the host's memory
  std::vector<TPureOp> Pure;    // empty where the code over doubles does not apply
};

// Compiles ARoot, reading the variables that ABindings binds from their
// pointers; never raises for a tree a parse or a load can give.
TFlatCode Compile(const TZExprNode& ARoot, const TZEvaluator* ABindings = nullptr);

}  // namespace Flat
}  // namespace Ev
