#include "interactive.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#if TARVEX_HAVE_EDITLINE
#include <editline/readline.h>
#endif

namespace Tool {

namespace {

constexpr const char* Prompt = "tarvex> ";

constexpr const char* InteractiveHelp =
    "Type an expression to evaluate it, or a command:\n"
    "  :set NAME=VALUE   give @NAME a value (int:, double:, cur:, str:, bool:, null:, empty:)\n"
    "  :unset NAME       forget @NAME\n"
    "  :vars             list the variables\n"
    "  :tree             show the tree of the last expression\n"
    "  :help             this text\n"
    "  :quit             leave (so does end of input)\n";

std::optional<std::string> ReadLine() {
#if TARVEX_HAVE_EDITLINE
  std::unique_ptr<char, decltype(&std::free)> line(readline(Prompt), &std::free);
  if (!line) return std::nullopt;
  std::string text = line.get();
  if (text.find_first_not_of(" \t") != std::string::npos) add_history(line.get());
  return text;
#else
  std::cout << Prompt << std::flush;
  std::string text;
  if (!std::getline(std::cin, text)) return std::nullopt;
  return text;
#endif
}

std::string TrimBlanks(const std::string& AText) {
  const std::size_t first = AText.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return AText.substr(first, AText.find_last_not_of(" \t") - first + 1);
}

void ListVariables(const TVariables& AVariables) {
  if (AVariables.empty()) std::cout << "(no variables)\n";
  for (const auto& [name, given] : AVariables) std::cout << name << '=' << given.Source << '\n';
}

// One line typed at the prompt: a command or an expression. Raises what
// the library raises; :set reports its own mistakes.
void RunLine(TSession& ASession, Ev::TZEvaluator& ALast, const std::string& ALine,
             const std::string& ARaw) {
  if (ALine == ":help") {
    std::cout << InteractiveHelp;
  } else if (ALine == ":vars") {
    ListVariables(ASession.Variables());
  } else if (ALine == ":tree") {
    if (!TSession::WriteTree(std::cout, ALast)) std::cout << "(no tree)\n";
  } else if (ALine.rfind(":set", 0) == 0 && (ALine.size() == 4 || ALine[4] == ' ')) {
    // A value keeps its trailing blanks: str:"a " is meant.
    const std::string rest = ARaw.substr(ARaw.find(":set") + 4);
    const std::size_t start = rest.find_first_not_of(" \t");
    auto [name, given] = ParseAssignment(start == std::string::npos ? "" : rest.substr(start));
    ASession.Variables()[name] = std::move(given);
  } else if (ALine == ":unset") {
    ReportError(":unset needs a NAME");
  } else if (ALine.rfind(":unset ", 0) == 0) {
    std::string name = TrimBlanks(ALine.substr(7));
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    if (ASession.Variables().erase(name) == 0) ReportError("no variable " + name);
  } else if (ALine[0] == ':') {
    ReportError("unknown command " + ALine + " (:help lists them)");
  } else {
    // Parse afresh: the same line gives the same answer every time.
    ALast.SetText("");
    ALast.SetText(ALine);
    std::cout << ASession.Evaluate(ALast) << '\n';
  }
}

}  // namespace

int RunInteractive(TSession& ASession) {
  Ev::TZEvaluator last;  // the last expression, kept for :tree
  std::cout << "tarvex " TARVEX_VERSION " - :help for commands, :quit to leave" << std::endl;
  while (const std::optional<std::string> read = ReadLine()) {
    const std::string line = TrimBlanks(*read);
    if (line.empty()) continue;
    if (line == ":quit" || line == ":q" || line == ":exit") break;
    try {
      RunLine(ASession, last, line, *read);
    } catch (const std::exception& e) {
      ReportError(e.what());
    }
    std::cout << std::flush;
  }
  std::cout << '\n';
  return 0;
}

}  // namespace Tool
