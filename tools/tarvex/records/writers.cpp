/*
 * Turns evaluated values, input cells and aggregated groups into output text: CSV fields, JSON
 * values, or bare fields joined by tabs. The Append functions add to the end of the caller's
 * string and keep no state, so a record is built by calling them in field order. Text bound for a
 * JSON string passes through AppendJsonString, which alone does the escaping and UTF-8 repair. The
 * TQuery methods at the end put these pieces together into the header line and the lines of the
 * groups.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "query.h"

namespace Tool::Records {

// Null and empty values both become empty text, so a caller that must tell null from an empty
// string has to test the kind first, as AppendJsonValue does.
std::string ValueText(const Ev::Variant& AValue) {
  const Ev::TVarType kind = Ev::VarType(AValue);
  if (kind == Ev::varNull || kind == Ev::varEmpty) return {};
  Ev::TResult result;
  result.SetValue(AValue);
  return result.AsString();
}

// Only CSV quotes, and only a field holding a special byte: with a comma as delimiter, a,"b"
// becomes "a,""b""". In the other formats the bytes go out as they are, tabs and line feeds
// included.
void AppendField(std::string& AOut, TFormat AFormat, std::string_view AText, char ADelimiter) {
  if (AFormat != rfCsv ||
      std::none_of(AText.begin(), AText.end(), [ADelimiter](char AByte) { return IsCsvSpecial(AByte, ADelimiter); })) {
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

namespace {

// The length of the UTF-8 sequence at AText[AAt], 0 when it is none
// (overlong forms, surrogates and code points past U+10FFFF are none).
std::size_t Utf8Length(std::string_view AText, std::size_t AAt) {
  // Past the end this yields 0, which is no continuation byte, so a sequence cut off by the end of
  // the text fails the checks below without a bounds test of its own.
  const auto byte = [&](std::size_t AIndex) {
    return AAt + AIndex < AText.size() ? static_cast<unsigned char>(AText[AAt + AIndex]) : 0u;
  };
  const unsigned c = byte(0);
  auto continues = [&](std::size_t AFrom, std::size_t ATo) {
    for (std::size_t i = AFrom; i < ATo; ++i)
      if ((byte(i) & 0xC0) != 0x80) return false;
    return true;
  };
  if (c >= 0xC2 && c <= 0xDF) return continues(1, 2) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned second = byte(1);
    // The second byte decides here: E0 80 80 would be an overlong form, and ED A0 80 the surrogate
    // D800.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F)) return 0;
    return continues(1, 3) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned second = byte(1);
    // F0 80 is the start of an overlong form, and F4 90 would begin at 110000, one past the last
    // code point.
    if ((c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F)) return 0;
    return continues(1, 4) ? 4 : 0;
  }
  return 0;
}

}  // namespace

void AppendJsonString(std::string& AOut, std::string_view AText) {
  static const char Hex[] = "0123456789abcdef";
  AOut += '"';
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char ch = AText[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(AText, i);
      if (length) AOut.append(AText.substr(i, length));
      else AOut += "\xEF\xBF\xBD";  // U+FFFD
      // The loop adds the last step itself. A bad byte is replaced alone and the next one judged
      // afresh: E2 82 41 gives two replacement characters, then A.
      i += length ? length - 1 : 0;
      continue;
    }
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
    // A break from this switch leads to the quoted string at the end, so a value that is not
    // finite is written as its text in quotes.
    case Ev::varDouble:
      // a number, whatever the decimal separator; NaN and infinities have no JSON number
      if (!std::isfinite(AValue.DoubleValue())) break;
      [[fallthrough]];
    case Ev::varSmallint:
    case Ev::varInteger:
    case Ev::varSingle:
    case Ev::varByte: {
      // The text carries the evaluator's decimal separator; with a comma, 1,5 has to become 1.5 or
      // JSON would read two values.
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
  // Row r spans offsets r to r + 1, so offsets 0, 3, 3, 7 give row 1 no bytes and row 2 four. The
  // view points into AResult and must not outlive its bytes.
  return std::string_view(AResult.GetTextBytes() + offsets[ARow], static_cast<std::size_t>(offsets[ARow + 1] - offsets[ARow]));
}

}  // namespace

// The view returned points into AResult or into AScratch, so use it before either changes; a
// second call with the same scratch may overwrite the first text.
std::string_view ResultText(const Ev::TBatchResult& AResult, int64_t ARow, std::string& AScratch) {
  if (const std::optional<std::string_view> view = ResultText(AResult, ARow)) return *view;
  AScratch = ValueText(AResult.GetValue(ARow));
  return AScratch;
}

void AppendJsonResult(std::string& AOut, const Ev::TBatchResult& AResult, int64_t ARow) {
  if (const std::optional<std::string_view> view = ResultText(AResult, ARow)) AppendJsonString(AOut, *view);
  else AppendJsonValue(AOut, AResult.GetValue(ARow));
}

// A JSONL cell comes with a kind to go by; any other input has only its text, so the number is
// recognised by its form and an empty cell becomes null.
void AppendJsonCell(std::string& AOut, TFormat AFrom, std::string_view AText, TCellKind AKind) {
  if (AFrom == rfJsonl) {
    // a number or Boolean as written; a string --types read as one written again
    if (AKind == clNull) AOut += "null";
    else if (AKind == clText) AppendJsonString(AOut, AText);
    else if (AKind == clBoolean ? AText == "true" || AText == "false" : IsJsonNumber(AText)) AOut += AText;
    else AppendJsonString(AOut, AText);
    return;
  }
  if (AText.empty()) {
    AOut += "null";
    return;
  }
  // digits, "." and digits, with a minus: the numbers that CSV and JSON write alike
  std::size_t i = AText[0] == '-';
  const std::size_t digits = i;
  while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9') ++i;
  // JSON allows no leading zeros: 007 stays a string, as an identifier should, while 0 and -0.5
  // pass as numbers.
  const bool whole = i > digits && (AText[digits] != '0' || i == digits + 1);
  // A point needs a byte after it, so "1." stops short of the end and is quoted, as is 1e5.
  if (whole && i < AText.size() && AText[i] == '.' && i + 1 < AText.size()) {
    ++i;
    while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9') ++i;
  }
  if (whole && i == AText.size()) AOut += AText;
  else AppendJsonString(AOut, AText);
}

// The names must come in the order in which the records write their fields; for groups that is the
// keys, then the aggregates, as in GroupLines.
std::string TQuery::HeaderLine() const {
  if (OutFormat == rfJsonl || Count) return {};
  std::string line;
  std::size_t fields = 0;
  auto add = [&](const std::string& AName) {
    // Counting fields, rather than testing for an empty line, keeps the separator after a first
    // name that is empty.
    if (fields++) line += OutFormat == rfCsv ? Delimiter : '\t';
    AppendField(line, OutFormat, AName, Delimiter);
  };
  if (WritesInput())
    for (const std::string& name : InputNames) add(name);
  for (const TSelect& select : Selects) add(select.Name);
  for (const std::string& key : GroupBy) add(key);
  for (const TAggregate& aggregate : Aggregates) add(aggregate.Name);
  if (OutFormat == rfCsv && fields && line.empty()) line = "\"\"";  // as a record's lone empty field
  return fields ? line + '\n' : std::string();
}

std::string TQuery::GroupLines(const TGroups& AGroups) const {
  std::string out;
  const char separator = OutFormat == rfCsv ? Delimiter : '\t';
  // --agg alone: one record, even for no records at all
  TGroup none;
  none.Aggregates.resize(Aggregates.size());
  // With GroupBy keys, no groups means no lines at all.
  const bool alone = GroupBy.empty() && AGroups.Empty();
  for (const TGroup& group : alone ? std::vector<TGroup>{none} : AGroups.Get()) {
    std::size_t fields = 0;
    // Earlier groups are already in out, so whether this record is still empty shows only against
    // its own start.
    const std::size_t start = out.size();
    if (OutFormat == rfJsonl) out += '{';
    // Opens a field and must run before each value: in JSONL it writes the comma, name and colon,
    // otherwise just the separator.
    auto next = [&](const std::string& AName) {
      if (OutFormat == rfJsonl) {
        if (fields) out += ',';
        AppendJsonString(out, AName);
        out += ':';
      } else if (fields) {
        out += separator;
      }
      ++fields;
    };
    for (std::size_t k = 0; k < GroupBy.size(); ++k) {
      next(GroupBy[k]);
      if (OutFormat == rfJsonl) AppendJsonCell(out, Format, group.Keys[k], static_cast<TCellKind>(group.KeyKinds[k]));
      else AppendField(out, OutFormat, group.Keys[k], Delimiter);
    }
    for (std::size_t a = 0; a < Aggregates.size(); ++a) {
      next(Aggregates[a].Name);
      // Aggregates, Functions and the group's own Aggregates run in parallel, one index for all
      // three.
      const Ev::Variant value = group.Aggregates[a].Result(Functions[a]);
      if (OutFormat == rfJsonl) AppendJsonValue(out, value);
      else AppendField(out, OutFormat, ValueText(value), Delimiter);
    }
    if (OutFormat == rfJsonl) out += '}';
    else if (OutFormat == rfCsv && out.size() == start) out += "\"\"";
    out += '\n';
  }
  return out;
}

}  // namespace Tool::Records
