// The message table. Texts are the system's own, typos included.
#pragma once

#include <initializer_list>
#include <string>

namespace Ev {

inline constexpr const char* _sInvalidVariantType = "Invalid Variant Type.";
inline constexpr const char* _sExpected = "Syntax error. %s expected but %s found.";
// Raised by Evaluate when no tree is held, which is also the state after a failed parse, since
// CreateExprTree frees the partial tree.
inline constexpr const char* _sMissingExprTree = "Missing expression or expression tree.";
inline constexpr const char* _sSymbolOrDigit = "Symbol or digit";
inline constexpr const char* _sMissingEndOfString = "Missing end of string.";
inline constexpr const char* _sMissingEndOfComment = "Missing end of comment.";
// The sign of the bracket level left after the parse picks the word: 1 gives "Missing close
// bracket.", -1 gives "Missing open bracket."
inline constexpr const char* _sMissingBracket = "Missing %s bracket.";
inline constexpr const char* _sOpen = "open";
inline constexpr const char* _sClose = "close";
inline constexpr const char* _sInvalidArgNumber = "Invalid argument number for function %s.";
// Raised when a variable is asked for, not when the text is set, so an expression of constants
// alone needs no handler.
inline constexpr const char* _sUnassignedGetParam =
    "When using variables OnGetParam should beimplemented to give the value for them.";
// Means the handler ran but left the value Empty; assigning Null counts as an answer.
inline constexpr const char* _sNoValueForVar = "No value for variable %s was given.";
inline constexpr const char* _sUndeclaredIdent = "Undeclared identifier: %s.";
inline constexpr const char* _sConstant = "Constant";
inline constexpr const char* _sFunction = "Function";
inline constexpr const char* _sOperator = "Operator";
inline constexpr const char* _sString = "String";
inline constexpr const char* _sVariable = "Variable";
inline constexpr const char* _sWordConstant = "Word Constant";
inline constexpr const char* _sValue = "%s Value: %s";
inline constexpr const char* _sInvalidFile = "Invalid file.";
// Tied to the stack that remains, not to a fixed depth, so the nesting that triggers it varies.
inline constexpr const char* _sTooDeeplyNested = "Expression too deeply nested.";
// Raised above the limit, not at it: with the default, 16777216 bytes still pass.
inline constexpr const char* _sTextTooLong = "Expression text too long.";
inline constexpr const char* _sMissingOperand = "Missing operand for %s.";
// Covers binding changes as well as new text, and EvaluateColumns runs on other threads.
inline constexpr const char* _sChangedWhileEvaluating =
    "The expression cannot be changed while it is being evaluated.";
inline constexpr const char* _sNoColumnForVar = "No column for variable %s.";
inline constexpr const char* _sColumnWithoutCells = "Column %s has no cells.";
inline constexpr const char* _sColumnTextOffsets = "Column %s has text offsets out of range: %s to %s.";

// Raises Ev::Exception with AMessage, its "%s" filled from AArgs left to
// right; with no arguments the message stands as it is, "%" included.
[[noreturn]] void Error(const std::string& AMessage, std::initializer_list<std::string> AArgs = {});

}  // namespace Ev
