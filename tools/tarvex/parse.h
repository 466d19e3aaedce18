// Parsing a text as the tool does it: unused text is refused unless the
// user asked for the component's rule, and an error knows where it is.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <tarvex/tarvex.h>

namespace Tool {

// A text that did not parse, with the 1-based position of the token the
// error refers to (0: none).
struct TParseError : std::exception {
  TParseError(std::string AMessage, int32_t APosition) : Message(std::move(AMessage)), Position(APosition) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
  int32_t Position;
};

// Parses AText afresh into AEvaluator and, unless ALenient, refuses text the
// grammar did not use. Raises TParseError.
void ParseText(Ev::TZEvaluator& AEvaluator, const std::string& AText, bool ALenient);
// The notes on a comparison, LIKE, IN or BETWEEN that is an operand of a
// "+" or "-": a sum where a filter was likely meant. In preorder.
std::vector<std::string> PrecedenceNotes(const Ev::TZExprNode* ATree);

}  // namespace Tool
