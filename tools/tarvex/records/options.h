// The options of records mode: tarvex --in FILE ...
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../parse.h"
#include "query.h"

namespace Tool::Records {

// --agg NAME=FN[:EXPR]
struct TAggOption {
  std::string Name;
  TAggFunction Function = afCount;
  std::optional<std::string> Expression;  // count without one counts the records
};

struct TRecordOptions {
  std::string In;  // "-" is standard input; empty: not records mode
  std::optional<TFormat> Format;
  std::optional<TFormat> OutFormat;  // --out-format, or the --out file's ending
  std::optional<std::string> Where;
  // NAME, EXPR; --select NAME (no EXPR) copies column NAME
  std::vector<std::pair<std::string, std::optional<std::string>>> Selects;
  char Delimiter = ',';
  bool NoHeader = false;
  std::optional<char> Comment;
  std::vector<std::string> GroupBy;
  std::vector<TAggOption> Aggs;
  std::vector<std::pair<std::string, TCellKind>> Types;
  bool Keep = false;
  bool Count = false;
  bool NoProgress = false;
  bool EmptyText = false;  // --empty text: an empty field is the empty String
  TOnError OnError = oeStop;
  int Threads = 0;  // 0: one a core
  std::string Out;
  std::vector<std::string> Given;  // the records options given, for the checks
};

// Takes AName with its value (AValue reads it; AInline is what followed
// "="), when it is an option of records mode; false otherwise. Raises
// UsageError for a bad value.
bool ParseRecordOption(TRecordOptions& AOptions, const std::string& AName, const std::optional<std::string>& AInline,
                       const std::function<std::string()>& AValue);
// The checks once every option is read: the format is known, the options
// go together. AOtherMode names an option of another mode that was given.
void CheckRecordOptions(TRecordOptions& AOptions, const std::string& AOtherMode);

// Runs records mode; the exit status. --where and --select parse by
// ARules; ABrackets prints them as bracketed text instead of reading FILE.
int RunRecords(const TRecordOptions& AOptions, const TParseRules& ARules, bool ABrackets);

}  // namespace Tool::Records
