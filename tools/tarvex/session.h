// What the tool does with one expression, or with one per line.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "options.h"

namespace Tool {

class TSession {
public:
  TSession(const TToolOptions& AOptions, TVariables AVariables);

  // The one-shot modes; each returns the exit status.
  int RunExpression(const std::string& AText);
  int RunLoad(const std::string& AFileName);
  int RunLines(std::istream& AInput);
  int RunTokens(const std::string& AText);

  // Parses and evaluates AText in AEvaluator; the text printed for the
  // result (with its kind when asked). Raises what the library raises.
  std::string Evaluate(Ev::TZEvaluator& AEvaluator);
  // One caption a line, two blanks of indent per level; false when there
  // is no tree.
  static bool WriteTree(std::ostream& AOut, const Ev::TZEvaluator& AEvaluator);
  // Control bytes as \t \n \r \xNN, a backslash as \\.
  static std::string Escape(const std::string& AText);

  TVariables& Variables() { return FVariables; }

private:
  void InstallHandler(Ev::TZEvaluator& AEvaluator);
  // Parses or loads through AGetTree, then saves, shows or evaluates.
  int Run(const std::function<void(Ev::TZEvaluator&)>& AGetTree);
  int Finish(Ev::TZEvaluator& AEvaluator);

  const TToolOptions& FOptions;
  TVariables FVariables;
};

// "error: <message>" on standard error.
void ReportError(const std::string& AMessage);

}  // namespace Tool
