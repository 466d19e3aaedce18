// How the tool writes what it has to say: texts with their control bytes
// made visible, so that one message or result stays on one line.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace Tool {

// Control bytes as \t \n \r \xNN (upper-case hex), a backslash as \\:
// the library's EscapeControls.
std::string Escape(std::string_view AText);
// The message of any exception, whole: a message of the library may hold any byte.
std::string MessageOf(const std::exception& AError);
// AText escaped on one line, and on the next a caret under the byte at
// 1-based APosition; empty when APosition is 0.
std::string CaretLines(std::string_view AText, int32_t APosition);
// "error: <message>" escaped, then ADetail as it stands, on standard
// error in one write.
void ReportError(const std::string& AMessage, const std::string& ADetail = "");

}  // namespace Tool
