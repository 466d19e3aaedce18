#include "options.h"

namespace Tool {

namespace {

// The value of an option given as "--opt VALUE" or "--opt=VALUE".
class TArgReader {
public:
  explicit TArgReader(const std::vector<std::string>& AArgs) : FArgs(AArgs) {}
  bool Done() const { return FIndex >= FArgs.size(); }
  const std::string& Next() { return FArgs[FIndex++]; }
  std::string Value(const std::string& AOption, const std::optional<std::string>& AInline) {
    if (AInline) return *AInline;
    if (Done()) throw UsageError("option '" + AOption + "' needs a value");
    return Next();
  }

private:
  const std::vector<std::string>& FArgs;
  std::size_t FIndex = 0;
};

void SetExpression(TToolOptions& AOptions, const std::string& AText) {
  if (AOptions.Expression) throw UsageError("more than one EXPRESSION given (quote the expression)");
  AOptions.Expression = AText;
}

void Check(const TToolOptions& o) {
  const bool lines = o.Expression && *o.Expression == "-";
  if (!o.LoadFile.empty() && o.Expression) throw UsageError("--load and an EXPRESSION cannot be combined");
  if (o.NoEval && o.SaveFile.empty()) throw UsageError("--no-eval goes with --save");
  if (o.Tree && o.Tokens) throw UsageError("--tree and --tokens cannot be combined");
  if (o.Tokens && (!o.LoadFile.empty() || !o.SaveFile.empty()))
    throw UsageError("--tokens cannot be combined with --save or --load");
  if (lines && (o.Tree || o.Tokens || !o.SaveFile.empty()))
    throw UsageError("'-' cannot be combined with --tree, --tokens or --save");
}

}  // namespace

TToolOptions ParseOptions(const std::vector<std::string>& AArgs) {
  TToolOptions o;
  TArgReader args(AArgs);
  bool onlyExpression = false;
  while (!args.Done()) {
    const std::string arg = args.Next();
    if (onlyExpression || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      SetExpression(o, arg);
      continue;
    }
    if (arg == "--") { onlyExpression = true; continue; }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    auto flag = [&](bool& AFlag) {
      if (inlineValue) throw UsageError("option '" + name + "' takes no value");
      AFlag = true;
    };
    if (name == "-v" || name == "--var") {
      o.Assignments.push_back(args.Value(name, inlineValue));
    } else if (name == "--no-handler") flag(o.NoHandler);
    else if (name == "--kind") flag(o.Kind);
    else if (name == "--trace") flag(o.Trace);
    else if (name == "--tree") flag(o.Tree);
    else if (name == "--tokens") flag(o.Tokens);
    else if (name == "--no-eval") flag(o.NoEval);
    else if (name == "--help" || name == "-h") flag(o.Help);
    else if (name == "--version") flag(o.Version);
    else if (name == "--save") o.SaveFile = args.Value(name, inlineValue);
    else if (name == "--load") o.LoadFile = args.Value(name, inlineValue);
    else if (name == "--decimal-separator") {
      const std::string c = args.Value(name, inlineValue);
      if (c.size() != 1) throw UsageError("--decimal-separator takes one character");
      o.DecimalSeparator = c[0];
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
    if ((name == "--save" || name == "--load") && (name == "--save" ? o.SaveFile : o.LoadFile).empty())
      throw UsageError("option '" + name + "' needs a file name");
  }
  if (!o.Help && !o.Version) Check(o);
  return o;
}

TVariables ParseVariables(const std::vector<std::string>& AAssignments) {
  TVariables variables;
  for (const std::string& text : AAssignments) {
    try {
      auto [name, given] = ParseAssignment(text);
      variables[name] = std::move(given);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--var: ") + e.what());
    }
  }
  return variables;
}

}  // namespace Tool
