// Parsing a text as the tool does it: strict unless the user asked for
// the component's rule, and an error knows where it is.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <tarvex/tarvex.h>

namespace Tool {

// How every mode parses its texts: --lenient and --precedence.
struct TParseRules {
  bool Lenient = false;
  Ev::TPrecedence Precedence = Ev::pcTwoLevel;
};

// A text that did not parse, with the 1-based position of the token the
// error refers to (0: none), and what to write instead (or "").
struct TParseError : std::exception {
  TParseError(std::string AMessage, int32_t APosition, std::string ANote = "")
      : Message(std::move(AMessage)), Position(APosition), Note(std::move(ANote)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
  int32_t Position;
  std::string Note;
};

// Parses AText afresh into AEvaluator under ARules' precedence. Strict, it
// refuses text the grammar did not use, runs Check() and refuses a text
// that reads otherwise under the standard precedence; lenient, it writes
// that reading as a note on standard error and goes on. Raises TParseError.
void ParseText(Ev::TZEvaluator& AEvaluator, const std::string& AText, const TParseRules& ARules);
// "note: " and ANote escaped, on a line of its own.
std::string NoteLine(const std::string& ANote);
// The error, its note and AText with a caret under where it is, on
// standard error.
void ReportParseError(const TParseError& AError, const std::string& AText);

}  // namespace Tool
