/*
 * Turns the argument list into a TToolOptions and, as a separate step, the kept NAME=VALUE texts
 * into variables. ParseOptions walks the arguments once through TArgReader, stores each option as
 * it meets it, then lets CheckCombination look at the finished set, so the order of the options
 * does not change which combinations are refused. The assignments stay text until ParseVariables
 * runs, because the decimal separator has to be set before their values are read. Mistakes found
 * here surface as UsageError.
 */
#include "options.h"

namespace Tool {

namespace {

// The value of an option given as "--opt VALUE" or "--opt=VALUE".
class TArgReader {
public:
  // Keeps a reference, so the argument vector must outlive the reader.
  explicit TArgReader(const std::vector<std::string>& AArgs) : FArgs(AArgs) {}
  bool Done() const { return FIndex >= FArgs.size(); }
  // Has no bounds check of its own: ask Done() first, as Value and the loop in ParseOptions do.
  const std::string& Next() { return FArgs[FIndex++]; }
  // An inline value wins even when it is empty. Otherwise the next argument is consumed whatever
  // it looks like, so "--save --tree" takes "--tree" as the file name.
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

// The first option given of the modes that evaluate one expression.
std::string OtherMode(const TToolOptions& o) {
  if (o.Expression) return "an EXPRESSION";
  if (!o.Assignments.empty()) return "--var";
  if (!o.LoadFile.empty() || !o.SaveFile.empty()) return "--save or --load";
  if (o.Tree || o.Tokens || o.Kind || o.Trace || o.NoHandler || o.Check)
    return "--tree, --tokens, --kind, --trace, --no-handler or --check";
  return {};
}

void CheckCombination(TToolOptions& o) {
  Records::CheckRecordOptions(o.Records, OtherMode(o));
  if (!o.LoadFile.empty() && o.Expression) throw UsageError("--load and an EXPRESSION cannot be combined");
  if (o.NoEval && o.SaveFile.empty()) throw UsageError("--no-eval goes with --save");
  if (o.Tree && o.Tokens) throw UsageError("--tree and --tokens cannot be combined");
  if (o.Check && (o.Tree || o.Tokens || !o.SaveFile.empty()))
    throw UsageError("--check cannot be combined with --tree, --tokens or --save");
  if (o.Brackets && (o.Tree || o.Tokens || o.Check || !o.SaveFile.empty()))
    throw UsageError("--brackets cannot be combined with --tree, --tokens, --check or --save");
  if (o.Tokens && (!o.LoadFile.empty() || !o.SaveFile.empty()))
    throw UsageError("--tokens cannot be combined with --save or --load");
  // Without an EXPRESSION the tool reads lines, from a pipe or a terminal, as with "-".
  if ((o.Tree || o.Tokens || !o.SaveFile.empty()) && o.LoadFile.empty()) {
    // Has to come before the next test, which dereferences the optional.
    if (!o.Expression) throw UsageError("--tree, --tokens and --save need an EXPRESSION");
    if (*o.Expression == "-") throw UsageError("'-' cannot be combined with --tree, --tokens or --save");
  }
}

// No option begins with "-" and a digit, a blank, a bracket...: such an
// argument is an expression ("-1", "- 5", "-(2 * 3)", "-@x").
bool IsOption(const std::string& AArg) {
  // A lone "-" is no option: it goes on as the EXPRESSION that stands for standard input.
  if (AArg.size() < 2 || AArg[0] != '-') return false;
  const auto c = static_cast<unsigned char>(AArg[1]);
  // A letter after the dash makes an option, so the expression "-x" is taken for one unless "--"
  // comes before it.
  return c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

TToolOptions ParseOptions(const std::vector<std::string>& AArgs) {
  TToolOptions o;
  TArgReader args(AArgs);
  bool onlyExpression = false;
  while (!args.Done()) {
    const std::string arg = args.Next();
    if (onlyExpression || !IsOption(arg)) {
      SetExpression(o, arg);
      continue;
    }
    // From here on each argument is an expression, even another "--"; a second expression still
    // fails in SetExpression.
    if (arg == "--") { onlyExpression = true; continue; }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Long options alone are split, and at the first "=": "--var=x=1" gives the name "--var" and
    // the value "x=1". A short "-v=x" stays whole and does not match "-v".
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    // Refuses "--tree=1" rather than dropping the value without a word.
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
    else if (name == "--lenient") flag(o.Rules.Lenient);
    else if (name == "--check") flag(o.Check);
    else if (name == "--brackets") flag(o.Brackets);
    else if (name == "--precedence") {
      const std::string precedence = args.Value(name, inlineValue);
      if (precedence == "two-level") o.Rules.Precedence = Ev::pcTwoLevel;
      else if (precedence == "standard") o.Rules.Precedence = Ev::pcStandard;
      else throw UsageError("--precedence takes two-level or standard");
    }
    else if (name == "--help" || name == "-h") flag(o.Help);
    else if (name == "--version") flag(o.Version);
    else if (Records::ParseRecordOption(o.Records, name, inlineValue, [&] { return args.Value(name, inlineValue); })) {}
    else if (name == "--save") o.SaveFile = args.Value(name, inlineValue);
    else if (name == "--load") o.LoadFile = args.Value(name, inlineValue);
    else if (name == "--decimal-separator") {
      const std::string c = args.Value(name, inlineValue);
      // Counts bytes, so a separator that takes several bytes in UTF-8 is refused here, and c[0]
      // below exists.
      if (c.size() != 1) throw UsageError("--decimal-separator takes one character");
      if (!Ev::IsUsableDecimalSeparator(c[0]))
        throw UsageError("--decimal-separator takes a printable ASCII character other than a digit, a sign, E or a blank");
      o.DecimalSeparator = c[0];
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
    // Elsewhere an empty file name means that the option was not given, so "--save=" has to fail
    // here.
    if ((name == "--save" || name == "--load") && (name == "--save" ? o.SaveFile : o.LoadFile).empty())
      throw UsageError("option '" + name + "' needs a file name");
  }
  // With --help or --version a conflicting set is let through; unknown options and bad values have
  // already raised an error in the loop.
  if (!o.Help && !o.Version) CheckCombination(o);
  return o;
}

TVariables ParseVariables(const std::vector<std::string>& AAssignments) {
  TVariables variables;
  for (const std::string& text : AAssignments) {
    try {
      auto [name, given] = ParseAssignment(text);
      // A later assignment to the same name replaces the earlier one.
      variables[name] = std::move(given);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--var: ") + e.what());
    }
  }
  return variables;
}

}  // namespace Tool
