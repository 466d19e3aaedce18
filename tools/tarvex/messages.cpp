#include "messages.h"

#include <iostream>

#include <tarvex/tarvex.h>

#include "parse.h"

namespace Tool {

std::string Escape(std::string_view AText) { return Ev::EscapeControls(AText); }

std::string MessageOf(const std::exception& AError) {
  if (const auto* error = dynamic_cast<const Ev::Exception*>(&AError)) return error->Message();
  if (const auto* error = dynamic_cast<const TParseError*>(&AError)) return error->Message;
  return AError.what();
}

// The caret's column counts what a terminal shows: an escape takes its
// letters, a byte that continues a UTF-8 character none.
std::string CaretLines(std::string_view AText, int32_t APosition) {
  if (APosition < 1) return "";
  std::string line, caret;
  std::size_t column = 0;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const auto c = static_cast<unsigned char>(AText[i]);
    const std::size_t width = Ev::AppendEscaped(line, c);
    if (i + 1 < static_cast<std::size_t>(APosition) && (c & 0xC0) != 0x80) column += width;
  }
  caret.assign(column, ' ');
  return line + '\n' + caret + "^\n";
}

void ReportError(const std::string& AMessage, const std::string& ADetail) {
  std::cout << std::flush;  // what came before stays before
  std::cerr << ("error: " + Escape(AMessage) + '\n' + ADetail) << std::flush;
}

}  // namespace Tool
