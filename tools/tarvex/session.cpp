#include "session.h"

#include "terminal.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace Tool {

TSession::TSession(const TToolOptions& AOptions, TVariables AVariables)
    : FOptions(AOptions), FVariables(std::move(AVariables)) {}

void TSession::InstallHandler(Ev::TZEvaluator& AEvaluator) {
  if (FOptions.NoHandler) {
    AEvaluator.SetOnGetParam(nullptr);
    return;
  }
  AEvaluator.SetOnGetParam([this](const std::string& AName, Ev::Variant& AValue) {
    if (FOptions.Trace) std::cerr << ("get " + Escape(AName) + '\n') << std::flush;
    const auto it = FVariables.find(AName);
    if (it != FVariables.end() && it->second.Assigns) AValue = it->second.Value;
  });
}

void TSession::Parse(Ev::TZEvaluator& AEvaluator, const std::string& AText) const {
  ParseText(AEvaluator, AText, FOptions.Rules);
}

std::string TSession::Process(Ev::TZEvaluator& AEvaluator) {
  if (FOptions.Brackets) {
    if (!AEvaluator.GetExprTree()) Ev::Error(Ev::_sMissingExprTree);
    return AEvaluator.GetBracketedText();
  }
  if (!FOptions.Check) return Evaluate(AEvaluator);
  AEvaluator.Check();
  return "ok";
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
// A caption is escaped as a result is, so that a line break in a string
// does not read as a caption of its own.
bool TSession::WriteTree(std::ostream& AOut, const Ev::TZEvaluator& AEvaluator) {
  Ev::TTreeView view;
  AEvaluator.ExprAsTreeView(view);
  const std::vector<Ev::TTreeNode*> items = view.GetItems().GetAll();
  std::string line;
  for (const Ev::TTreeNode* item : items) {
    line.assign(static_cast<std::size_t>(item->GetLevel()) * 2, ' ');
    line += Escape(item->GetText());
    line += '\n';
    AOut << line;
  }
  return !items.empty();
}

// After a parse or a load: save, show the tree, or evaluate, as asked.
int TSession::Finish(Ev::TZEvaluator& AEvaluator) {
  if (!FOptions.SaveFile.empty()) AEvaluator.SaveToFile(FOptions.SaveFile);
  if (FOptions.Tree) {
    WriteTree(std::cout, AEvaluator);
    return 0;
  }
  if (FOptions.NoEval) return 0;
  std::cout << Process(AEvaluator) << '\n';
  return 0;
}

int TSession::RunExpression(const std::string& AText) {
  return Run([&](Ev::TZEvaluator& AEvaluator) { Parse(AEvaluator, AText); }, &AText);
}

int TSession::RunLoad(const std::string& AFileName) {
  return Run([&](Ev::TZEvaluator& AEvaluator) { AEvaluator.LoadFromFile(AFileName); }, nullptr);
}

int TSession::Run(const std::function<void(Ev::TZEvaluator&)>& AGetTree, const std::string* AText) {
  Ev::TZEvaluator evaluator;
  try {
    AGetTree(evaluator);
    return Finish(evaluator);
  } catch (const TParseError& e) {
    ReportParseError(e, AText ? *AText : "");
    return 1;
  } catch (const std::exception& e) {
    ReportError(MessageOf(e));
    return 1;
  }
}

namespace {

// The next line of AInput into ALine without its line feed; false at the
// end. Bytes past the first AKeep are read and dropped, so that an endless
// line costs no more memory than the longest text there is.
bool ReadLine(std::istream& AInput, std::string& ALine, std::size_t AKeep) {
  ALine.clear();
  char chunk[1 << 16];
  bool any = false;
  for (;;) {
    AInput.getline(chunk, sizeof chunk);
    const auto got = static_cast<std::size_t>(AInput.gcount());
    const bool full = AInput.fail() && !AInput.bad() && !AInput.eof() && got == sizeof chunk - 1;
    if (AInput.fail() && !full) return any;  // the end, or a failure of reading
    any = true;
    // the line feed, when one ended the line, is counted but not stored
    const std::size_t bytes = full || AInput.eof() ? got : got - 1;
    ALine.append(chunk, std::min(bytes, AKeep - std::min(AKeep, ALine.size())));
    if (!full) return true;
    AInput.clear(AInput.rdstate() & ~std::ios::failbit);
  }
}

}  // namespace

int TSession::RunLines(std::istream& AInput) {
  int status = 0;
  std::string line;
  // one byte past the limit keeps the evaluator's own message for the line
  const std::size_t keep = Ev::TZEvaluator::DefaultTextLengthLimit + 1;
  AInput.tie(nullptr);  // a read flushes no output: results go out by the buffer
  for (;;) {
    // Lines at hand go out together through the buffer; before a read that
    // waits, the results so far go out, for whoever waits for them to write
    // the next line (a person at a terminal, a program at two pipes).
    // (libc++ reads std::cin through stdio and never counts bytes at hand,
    // so the descriptor is asked as well)
    if (AInput.rdbuf()->in_avail() <= 0 && !(&AInput == &std::cin && StdinHasInput())) std::cout.flush();
    // once output fails (a full disk, a closed pipe whose signal is ignored)
    // nothing more can arrive: stop reading, which may never end
    if (!std::cout || !ReadLine(AInput, line, keep)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A fresh evaluator a line, so that a line parses the same every time.
    // Output is buffered; escapes keep a result or message on its line.
    Ev::TZEvaluator evaluator;
    try {
      Parse(evaluator, line);
      std::cout << Escape(Process(evaluator)) << '\n';
    } catch (const TParseError& e) {
      // a line out for each line in: what to write instead goes to standard error
      std::cout << "error: " << Escape(e.Message) << '\n';
      if (!e.Note.empty()) std::cerr << NoteLine(e.Note) << std::flush;
      status = 1;
    } catch (const std::exception& e) {
      std::cout << "error: " << Escape(MessageOf(e)) << '\n';
      status = 1;
    }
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
    ReportError(MessageOf(e));
    return 1;
  }
  return 0;
}

}  // namespace Tool
