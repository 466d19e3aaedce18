// Command-line options of the tarvex tool.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "parse.h"
#include "records/options.h"
#include "values.h"

namespace Tool {

// A mistake in the command line: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TToolOptions {
  std::vector<std::string> Assignments;  // NAME=VALUE, read once the separator is set
  bool NoHandler = false;
  bool Kind = false;
  bool Trace = false;
  bool Tree = false;
  bool Tokens = false;
  bool NoEval = false;
  TParseRules Rules;     // --lenient, --precedence
  bool Check = false;    // check the tree and print "ok" instead of evaluating
  bool Brackets = false; // print the tree as bracketed text instead of evaluating
  bool Help = false;
  bool Version = false;
  std::string SaveFile;
  std::string LoadFile;
  std::optional<char> DecimalSeparator;
  std::optional<std::string> Expression;  // "-" reads standard input
  Records::TRecordOptions Records;        // --in FILE and its options
};

// Raises UsageError for unknown options, missing arguments and bad values.
TToolOptions ParseOptions(const std::vector<std::string>& AArgs);
// Reads the -v assignments; raises UsageError for a bad one.
TVariables ParseVariables(const std::vector<std::string>& AAssignments);

}  // namespace Tool
