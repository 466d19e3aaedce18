// What the tool does with one expression, or with one per line.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "messages.h"
#include "options.h"
#include "parse.h"

namespace Tool {

class TSession {
public:
  TSession(const TToolOptions& AOptions, TVariables AVariables);

  // The one-shot modes; each returns the exit status.
  int RunExpression(const std::string& AText);
  int RunLoad(const std::string& AFileName);
  int RunLines(std::istream& AInput);
  int RunTokens(const std::string& AText);

  // Parses AText into AEvaluator as the options say (strict unless
  // --lenient, under --precedence). Raises TParseError.
  void Parse(Ev::TZEvaluator& AEvaluator, const std::string& AText) const;
  // Evaluates the tree, or with --check checks it; the line to print: the
  // result (with its kind when asked), "ok", or with --brackets the tree
  // as bracketed text. Raises what the library raises.
  std::string Process(Ev::TZEvaluator& AEvaluator);
  // One caption a line, two blanks of indent per level; false when there
  // is no tree.
  static bool WriteTree(std::ostream& AOut, const Ev::TZEvaluator& AEvaluator);

  TVariables& Variables() { return FVariables; }

private:
  void InstallHandler(Ev::TZEvaluator& AEvaluator);
  std::string Evaluate(Ev::TZEvaluator& AEvaluator);
  // Parses or loads through AGetTree, then saves, shows or evaluates;
  // AText, when there is one, is shown under a parse error.
  int Run(const std::function<void(Ev::TZEvaluator&)>& AGetTree, const std::string* AText);
  int Finish(Ev::TZEvaluator& AEvaluator);

  const TToolOptions& FOptions;
  TVariables FVariables;
};

}  // namespace Tool
