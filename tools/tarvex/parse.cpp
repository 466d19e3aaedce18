#include "parse.h"

#include <iostream>
#include <string_view>
#include <utility>

#include "messages.h"

namespace Tool {

namespace {

// What a user of C or Python wrote where the language has a word.
std::string OperatorHint(std::string_view ARest) {
  if (ARest.starts_with("&&")) return "write AND";
  if (ARest.starts_with("||")) return "write OR";
  if (ARest.starts_with('!') && !ARest.starts_with("!=")) return "write NOT";
  return "";
}

}  // namespace

void ParseText(Ev::TZEvaluator& AEvaluator, const std::string& AText, const TParseRules& ARules) {
  try {
    // the same text again would not parse again
    if (AEvaluator.GetText() == AText) AEvaluator.SetText(AText.empty() ? " " : "");
    AEvaluator.SetPrecedence(ARules.Precedence);
    AEvaluator.SetText(AText);
  } catch (const std::exception& e) {
    // a text refused before the tokenizer saw it has no position
    const bool read = AEvaluator.GetText() == AText;
    throw TParseError(MessageOf(e), read ? AEvaluator.GetParser().TokenStart() : 0);
  }
  if (ARules.Lenient) {
    if (std::string reading = Ev::ReadsOtherwiseMessage(AEvaluator); !reading.empty()) {
      std::cout << std::flush;  // what came before stays before
      std::cerr << NoteLine(reading) << std::flush;
    }
    return;
  }
  if (const int32_t at = AEvaluator.GetUnusedPosition())
    throw TParseError(Ev::UnusedTextMessage(AEvaluator), at,
                      OperatorHint(std::string_view(AText).substr(static_cast<std::size_t>(at) - 1)));
  // a missing operand fails now, not on every row
  if (AEvaluator.GetExprTree()) {
    try {
      AEvaluator.Check();
    } catch (const std::exception& e) {
      throw TParseError(MessageOf(e), 0);
    }
  }
  if (std::string reading = Ev::ReadsOtherwiseMessage(AEvaluator); !reading.empty())
    throw TParseError(std::move(reading), 0, Ev::ReadsOtherwiseHint(AEvaluator) + ", or pass --precedence standard");
}

std::string NoteLine(const std::string& ANote) { return "note: " + Escape(ANote) + '\n'; }

void ReportParseError(const TParseError& AError, const std::string& AText) {
  ReportError(AError.Message, (AError.Note.empty() ? "" : NoteLine(AError.Note)) + CaretLines(AText, AError.Position));
}

}  // namespace Tool
