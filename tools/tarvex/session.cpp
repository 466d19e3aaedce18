#include "session.h"

#include <cstdio>
#include <iostream>

namespace Tool {

void ReportError(const std::string& AMessage) { std::cerr << "error: " << AMessage << '\n'; }

TSession::TSession(const TToolOptions& AOptions, TVariables AVariables)
    : FOptions(AOptions), FVariables(std::move(AVariables)) {}

void TSession::InstallHandler(Ev::TZEvaluator& AEvaluator) {
  if (FOptions.NoHandler) {
    AEvaluator.SetOnGetParam(nullptr);
    return;
  }
  AEvaluator.SetOnGetParam([this](const std::string& AName, Ev::Variant& AValue) {
    if (FOptions.Trace) std::cerr << "get " << AName << '\n' << std::flush;
    const auto it = FVariables.find(AName);
    if (it != FVariables.end() && it->second.Assigns) AValue = it->second.Value;
  });
}

std::string TSession::Evaluate(Ev::TZEvaluator& AEvaluator) {
  InstallHandler(AEvaluator);
  AEvaluator.Evaluate();
  const Ev::TResult& result = AEvaluator.GetResult();
  std::string text = result.AsString();
  if (FOptions.Kind) text = std::to_string(Ev::VarType(result.GetValue())) + " " + text;
  return text;
}

// Line by line: the indents of a deep tree add up to far more than the tree.
bool TSession::WriteTree(std::ostream& AOut, const Ev::TZEvaluator& AEvaluator) {
  Ev::TTreeView view;
  AEvaluator.ExprAsTreeView(view);
  const std::vector<Ev::TTreeNode*> items = view.GetItems().GetAll();
  std::string line;
  for (const Ev::TTreeNode* item : items) {
    line.assign(static_cast<std::size_t>(item->GetLevel()) * 2, ' ');
    line += item->GetText();
    line += '\n';
    AOut << line;
  }
  return !items.empty();
}

std::string TSession::Escape(const std::string& AText) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(AText.size());
  for (const char ch : AText) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 32 || c == 127) {
          out += "\\x";
          out += Hex[c >> 4];
          out += Hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// After a parse or a load: save, show the tree, or evaluate, as asked.
int TSession::Finish(Ev::TZEvaluator& AEvaluator) {
  if (!FOptions.SaveFile.empty()) AEvaluator.SaveToFile(FOptions.SaveFile);
  if (FOptions.Tree) {
    WriteTree(std::cout, AEvaluator);
    return 0;
  }
  if (FOptions.NoEval) return 0;
  std::cout << Evaluate(AEvaluator) << '\n';
  return 0;
}

int TSession::RunExpression(const std::string& AText) {
  return Run([&](Ev::TZEvaluator& AEvaluator) { AEvaluator.SetText(AText); });
}

int TSession::RunLoad(const std::string& AFileName) {
  return Run([&](Ev::TZEvaluator& AEvaluator) { AEvaluator.LoadFromFile(AFileName); });
}

int TSession::Run(const std::function<void(Ev::TZEvaluator&)>& AGetTree) {
  Ev::TZEvaluator evaluator;
  try {
    AGetTree(evaluator);
    return Finish(evaluator);
  } catch (const std::exception& e) {
    ReportError(e.what());
    return 1;
  }
}

int TSession::RunLines(std::istream& AInput) {
  int status = 0;
  std::string line;
  while (std::getline(AInput, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A fresh evaluator a line, so that a line parses the same every time.
    Ev::TZEvaluator evaluator;
    try {
      evaluator.SetText(line);
      std::cout << Evaluate(evaluator) << '\n';
    } catch (const std::exception& e) {
      std::cout << "error: " << e.what() << '\n';
      status = 1;
    }
    std::cout << std::flush;
  }
  // libc++ reads standard input through stdio, and a failed read shows only there
  if (AInput.bad() || (&AInput == &std::cin && std::ferror(stdin))) {
    ReportError("cannot read standard input");
    return 1;
  }
  return status;
}

int TSession::RunTokens(const std::string& AText) {
  Ev::TZParser parser;
  try {
    parser.SetText(AText);
    while (!parser.Eof()) {
      parser.NextToken();
      std::cout << Ev::TokenTypeIdent[parser.TokenType()] << '\t' << Escape(parser.Token()) << '\n';
    }
  } catch (const std::exception& e) {
    std::cout << std::flush;
    ReportError(e.what());
    return 1;
  }
  return 0;
}

}  // namespace Tool
