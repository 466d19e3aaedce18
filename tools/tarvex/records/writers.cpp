#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "query.h"

namespace Tool::Records {

std::string ValueText(const Ev::Variant& AValue) {
  const Ev::TVarType kind = Ev::VarType(AValue);
  if (kind == Ev::varNull || kind == Ev::varEmpty) return {};
  Ev::TResult result;
  result.SetValue(AValue);
  return result.AsString();
}

void AppendField(std::string& AOut, TFormat AFormat, std::string_view AText) {
  if (AFormat != rfCsv || std::none_of(AText.begin(), AText.end(), IsCsvSpecial)) {
    AOut += AText;
    return;
  }
  AOut += '"';
  for (const char c : AText) {
    if (c == '"') AOut += '"';
    AOut += c;
  }
  AOut += '"';
}

void AppendJsonString(std::string& AOut, std::string_view AText) {
  static const char Hex[] = "0123456789abcdef";
  AOut += '"';
  for (const char ch : AText) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': AOut += "\\\""; break;
      case '\\': AOut += "\\\\"; break;
      case '\n': AOut += "\\n"; break;
      case '\r': AOut += "\\r"; break;
      case '\t': AOut += "\\t"; break;
      default:
        if (c < 0x20) {
          AOut += "\\u00";
          AOut += Hex[c >> 4];
          AOut += Hex[c & 15];
        } else {
          AOut += ch;
        }
    }
  }
  AOut += '"';
}

void AppendJsonValue(std::string& AOut, const Ev::Variant& AValue) {
  switch (Ev::VarType(AValue)) {
    case Ev::varEmpty:
    case Ev::varNull: AOut += "null"; return;
    case Ev::varBoolean: AOut += AValue.BoolValue() ? "true" : "false"; return;
    case Ev::varDouble:
      // a number, whatever the decimal separator; NaN and infinities have no JSON number
      if (!std::isfinite(AValue.DoubleValue())) break;
      [[fallthrough]];
    case Ev::varSmallint:
    case Ev::varInteger:
    case Ev::varSingle:
    case Ev::varByte: {
      std::string text = ValueText(AValue);
      for (char& c : text)
        if (c == Ev::GetDecimalSeparator()) c = '.';
      AOut += text;
      return;
    }
    default: break;
  }
  AppendJsonString(AOut, ValueText(AValue));
}

namespace {

// The text of a row of a text result, or nullopt for another kind or no value.
std::optional<std::string_view> ResultText(const Ev::TBatchResult& AResult, int64_t ARow) {
  if (AResult.GetKind() != Ev::ckText || !AResult.HasValue(ARow)) return std::nullopt;
  const int64_t* offsets = AResult.GetTextOffsets();
  return std::string_view(AResult.GetTextBytes() + offsets[ARow], static_cast<std::size_t>(offsets[ARow + 1] - offsets[ARow]));
}

}  // namespace

void AppendResultField(std::string& AOut, TFormat AFormat, const Ev::TBatchResult& AResult, int64_t ARow) {
  const std::optional<std::string_view> view = ResultText(AResult, ARow);
  const std::string text = view ? std::string() : ValueText(AResult.GetValue(ARow));
  const std::string_view field = view ? *view : std::string_view(text);
  if (AFormat != rfTsv || !BreaksTsv(field)) AppendField(AOut, AFormat, field);
}

void AppendJsonResult(std::string& AOut, const Ev::TBatchResult& AResult, int64_t ARow) {
  if (const std::optional<std::string_view> view = ResultText(AResult, ARow)) AppendJsonString(AOut, *view);
  else AppendJsonValue(AOut, AResult.GetValue(ARow));
}

std::string TQuery::HeaderLine() const {
  if (Format == rfJsonl || Count) return {};
  std::string line;
  std::size_t fields = 0;
  auto add = [&](const std::string& AName) {
    if (fields++) line += Format == rfCsv ? ',' : '\t';
    AppendField(line, Format, AName);
  };
  if (WritesInput())
    for (const std::string& name : InputNames) add(name);
  for (const TSelect& select : Selects) add(select.Name);
  if (Format == rfCsv && fields && line.empty()) line = "\"\"";  // as a record's lone empty field
  return fields ? line + '\n' : std::string();
}

}  // namespace Tool::Records
