// The expressions the differential tests run: the string literals of the
// other test programs, and the fuzz corpora and dictionary.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace Ev::Corpora {

inline std::string ReadFile(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The string literals of a C++ source, unescaped: most are expressions.
inline std::vector<std::string> Literals(const std::string& ASource) {
  std::vector<std::string> literals;
  for (std::size_t i = 0; i < ASource.size(); ++i) {
    if (ASource[i] == '\'' && i + 2 < ASource.size()) {  // skip a character literal
      i += ASource[i + 1] == '\\' ? 3 : 2;
      continue;
    }
    if (ASource[i] != '"') continue;
    std::string text;
    for (++i; i < ASource.size() && ASource[i] != '"'; ++i) {
      if (ASource[i] == '\\' && i + 1 < ASource.size()) {
        const char c = ASource[++i];
        text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
      } else {
        text += ASource[i];
      }
    }
    literals.push_back(text);
  }
  return literals;
}

// The literals of the test programs that hold expressions; empty where a
// source cannot be read.
inline std::vector<std::string> TestTexts() {
  std::vector<std::string> texts;
  for (const char* name : {"eval_test.cpp", "functions_test.cpp", "grammar_test.cpp", "like_test.cpp",
                           "evaluator_test.cpp", "persistence_test.cpp"}) {
    const std::string source = ReadFile(std::filesystem::path(TARVEX_SOURCE_DIR) / "tests" / name);
    if (source.empty()) return {};
    for (std::string& text : Literals(source)) texts.push_back(std::move(text));
  }
  return texts;
}

// Calls AText for each entry of the fuzz dictionary and each corpus file,
// and ATree for each corpus file again, as saved-tree bytes. False without
// the fuzz folder.
inline bool ForEachFuzzInput(const std::function<void(const std::string&)>& AText,
                             const std::function<void(const std::string&)>& ATree) {
  const std::filesystem::path root = std::filesystem::path(TARVEX_SOURCE_DIR) / "fuzz";
  if (!std::filesystem::exists(root)) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (entry.path().string().find("corpus") != std::string::npos) {
      const std::string content = ReadFile(entry.path());
      AText(content);
      ATree(content);
    } else if (entry.path().extension() == ".dict") {
      for (const std::string& text : Literals(ReadFile(entry.path()))) AText(text);
    }
  }
  return true;
}

}  // namespace Ev::Corpora
