// Variable values given on the command line or with :set.
#pragma once

#include <map>
#include <string>

#include <tarvex/tarvex.h>

namespace Tool {

struct TVarSpec {
  bool Assigns = true;  // false for "empty:": the handler leaves the value Empty
  Ev::Variant Value;
  std::string Source;   // as the user wrote it, for :vars
};

using TVariables = std::map<std::string, TVarSpec>;

// Reads NAME=VALUE; raises std::invalid_argument with a message for the user.
std::pair<std::string, TVarSpec> ParseAssignment(const std::string& AText);
// Reads VALUE: int:N, double:X, cur:X, str:TEXT, bool:true|false, null:,
// empty:, or without prefix null/true/false, a decimal number or a text.
TVarSpec ParseValue(const std::string& AText);

}  // namespace Tool
