// The operators, one line each, in ordinal order (saved trees hold the
// ordinals: only ever append). Each line gives the enumerator, the word,
// the level in the two-level grammar (prLow: + and -, prHigh: the rest),
// the level in the standard grammar (TStandardLevel), the operands that
// evaluating it reads, and its class (TOperatorClass). The enumeration, the
// keyword and identifier tables, the operand counts and the grammar's
// classes are all made from this list; each engine's rules assert the count.
#pragma once

#define TARVEX_OPERATORS(X)                                      \
  X(opUnknown, "UKN", prHigh, slNone, 0, okNone)                 \
  X(opAND, "AND", prHigh, slAnd, 2, okLogic)                     \
  X(opOR, "OR", prHigh, slOr, 2, okLogic)                        \
  X(opNOT, "NOT", prHigh, slNot, 1, okLogic)                     \
  X(opXOR, "XOR", prHigh, slXor, 2, okLogic)                     \
  X(opEQ, "=", prHigh, slCompare, 2, okComparison)               \
  X(opGT, ">", prHigh, slCompare, 2, okComparison)               \
  X(opLT, "<", prHigh, slCompare, 2, okComparison)               \
  X(opGTEQ, ">=", prHigh, slCompare, 2, okComparison)            \
  X(opLTEQ, "<=", prHigh, slCompare, 2, okComparison)            \
  X(opIGTEQ, "=>", prHigh, slCompare, 2, okComparison)           \
  X(opILTEQ, "=<", prHigh, slCompare, 2, okComparison)           \
  X(opDIF, "<>", prHigh, slCompare, 2, okComparison)             \
  X(opPLUS, "+", prLow, slSum, 2, okArithmetic)                  \
  X(opMINUS, "-", prLow, slSum, 2, okArithmetic)                 \
  X(opDIV, "/", prHigh, slProduct, 2, okArithmetic)              \
  X(opMULT, "*", prHigh, slProduct, 2, okArithmetic)             \
  X(opIN, "IN", prHigh, slCompare, 1, okMembership)              \
  X(opLIKE, "LIKE", prHigh, slCompare, 2, okComparison)          \
  X(opBETWEEN, "BETWEEN", prHigh, slCompare, 3, okMembership)
