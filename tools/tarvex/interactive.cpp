#include "interactive.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "messages.h"
#include "terminal.h"

#if TARVEX_HAVE_EDITLINE
#include <editline/readline.h>
#endif

namespace Tool {

namespace {

constexpr const char* Prompt = "tarvex> ";
constexpr int HistoryLines = 1000;

constexpr const char* InteractiveHelp =
    "Type an expression to evaluate it, or a command (in any letter case):\n"
    "  :set NAME=VALUE   give @NAME a value (int:, double:, cur:, str:, bool:, null:, empty:)\n"
    "  :unset NAME       forget @NAME\n"
    "  :vars             list the variables\n"
    "  :check TEXT       parse and check TEXT without evaluating it\n"
    "  :tree             show the tree of the last expression\n"
    "  :help             this text\n"
    "  :quit             leave (so does end of input)\n"
    "Ctrl-C drops the line being typed.\n";

// The line editor reads the user's characters: only LC_CTYPE changes, so
// numbers keep their notation. Without a locale of the user's, UTF-8.
void UseCharacterLocale() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (!chosen || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The line editor's mark on the first line of every history file it writes.
constexpr std::string_view HistoryHeader = "_HiStOrY_V2_\n";

// $TARVEX_HISTORY, else ~/.tarvex_history; empty: no history file. Only a
// plain file, or a name not yet taken, holds a history: a device such as
// /dev/zero reads without end, and a FIFO waits for a writer for ever. A
// file with text that is no history (notes named by mistake) is refused
// with a warning rather than overwritten.
std::string HistoryFile() {
  std::string file;
  if (const char* given = std::getenv("TARVEX_HISTORY")) file = given;
  else if (const char* home = std::getenv("HOME"); home && *home) file = std::string(home) + "/.tarvex_history";
  std::error_code reason;
  const std::filesystem::file_type type = std::filesystem::status(file, reason).type();
  if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) return "";
  if (type == std::filesystem::file_type::regular) {
    std::ifstream in(file, std::ios::binary);
    std::string start(HistoryHeader.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    if (!start.empty() && start != HistoryHeader) {
      std::cerr << "warning: " << Escape(file) << " is no history file; no history is kept\n";
      return "";
    }
  }
  return file;
}

class TLineReader {
public:
  TLineReader() : FHistory(HistoryFile()) {
#if TARVEX_HAVE_EDITLINE
    rl_catch_signals = 0;  // Ctrl-C is ours: it drops the line, not the session
    using_history();
    stifle_history(HistoryLines);
    if (!FHistory.empty()) read_history(FHistory.c_str());
#endif
  }

  // The next line, or none at the end of input. Ctrl-C gives an empty line.
  std::optional<std::string> Next() {
    GInterrupted = 0;
#if TARVEX_HAVE_EDITLINE
    std::unique_ptr<char, decltype(&std::free)> line(readline(Prompt), &std::free);
    if (GInterrupted) return Dropped();
    if (!line) return std::nullopt;
    std::string text = line.get();
    if (text.find_first_not_of(" \t") != std::string::npos) Remember(text);
    return text;
#else
    std::cout << Prompt << std::flush;
    std::string text;
    if (!std::getline(std::cin, text)) {
      if (!GInterrupted) return std::nullopt;
      std::cin.clear();
    }
    if (GInterrupted) return Dropped();
    return text;
#endif
  }

private:
  std::optional<std::string> Dropped() {
    std::cout << '\n' << std::flush;
    return std::string();
  }

#if TARVEX_HAVE_EDITLINE
  // Written at once, so that a session that ends hard keeps its lines.
  // The file keeps its mode (the editor makes it private).
  void Remember(const std::string& ALine) {
    add_history(ALine.c_str());
    if (FHistory.empty()) return;
    std::error_code reason;
    const std::filesystem::perms mode = std::filesystem::status(FHistory, reason).permissions();
    write_history(FHistory.c_str());
    if (!reason) std::filesystem::permissions(FHistory, mode, reason);
  }
#endif

  std::string FHistory;
};

std::string TrimBlanks(const std::string& AText) {
  const std::size_t first = AText.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return AText.substr(first, AText.find_last_not_of(" \t") - first + 1);
}

// The command word of a line that starts with ":", in lower case, and
// the rest after the blanks that follow it.
std::pair<std::string, std::string> SplitCommand(const std::string& ALine) {
  const std::size_t end = std::min(ALine.find_first_of(" \t"), ALine.size());
  std::string word = ALine.substr(0, end);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::size_t rest = ALine.find_first_not_of(" \t", end);
  return {word, rest == std::string::npos ? "" : ALine.substr(rest)};
}

void ListVariables(const TVariables& AVariables) {
  if (AVariables.empty()) std::cout << "(no variables)\n";
  for (const auto& [name, given] : AVariables) std::cout << name << '=' << given.Source << '\n';
}

// One command typed at the prompt. ARaw is the line as typed: a value
// keeps its trailing blanks (str:"a " is meant). :set reports its own mistakes.
void RunCommand(TSession& ASession, const Ev::TZEvaluator& ALast, const std::string& ALine,
                const std::string& ARaw) {
  const auto [command, argument] = SplitCommand(ALine);
  if (command == ":help") {
    std::cout << InteractiveHelp;
  } else if (command == ":vars") {
    ListVariables(ASession.Variables());
  } else if (command == ":check") {
    if (argument.empty()) {
      ReportError(":check needs a TEXT");
      return;
    }
    Ev::TZEvaluator evaluator;
    try {
      ASession.Parse(evaluator, argument);
      evaluator.Check();
    } catch (const TParseError& e) {
      ReportParseError(e, argument);
      return;
    }
    std::cout << "ok\n";
  } else if (command == ":tree") {
    if (!TSession::WriteTree(std::cout, ALast)) std::cout << "(no tree)\n";
  } else if (command == ":set") {
    const std::size_t at = ARaw.find_first_not_of(" \t", ARaw.find_first_of(" \t", ARaw.find(':')));
    auto [name, given] = ParseAssignment(argument.empty() || at == std::string::npos ? "" : ARaw.substr(at));
    ASession.Variables()[name] = std::move(given);
  } else if (command == ":unset") {
    std::string name = argument;
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    if (name.empty()) ReportError(":unset needs a NAME");
    else if (ASession.Variables().erase(name) == 0) ReportError("no variable " + name);
  } else {
    ReportError("unknown command " + ALine + " (:help lists them)");
  }
}

}  // namespace

int RunInteractive(TSession& ASession) {
  UseCharacterLocale();
  CatchInterrupt();
  TLineReader reader;
  Ev::TZEvaluator last;  // the last expression, kept for :tree
  std::cout << "tarvex " TARVEX_VERSION " - :help for commands, :quit to leave" << std::endl;
  while (const std::optional<std::string> read = reader.Next()) {
    const std::string line = TrimBlanks(*read);
    if (line.empty()) continue;
    if (line[0] == ':') {
      const std::string command = SplitCommand(line).first;
      if (command == ":quit" || command == ":q" || command == ":exit") break;
    }
    try {
      if (line[0] == ':') {
        RunCommand(ASession, last, line, *read);
      } else {
        ASession.Parse(last, line);
        std::cout << ASession.Process(last) << '\n';
      }
    } catch (const TParseError& e) {
      ReportParseError(e, line);
    } catch (const std::exception& e) {
      ReportError(MessageOf(e));
    }
    std::cout << std::flush;
  }
  std::cout << '\n';
  return 0;
}

}  // namespace Tool
