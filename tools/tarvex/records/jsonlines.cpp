// JSON lines through simdjson: one object a line, its members' values as
// cells of the columns named by the plan's keys.
#include <simdjson.h>

#include <charconv>

#include "batch.h"

namespace Tool::Records {

namespace {

// A number's text, for a --types override to convert.
std::string NumberText(const simdjson::dom::element& AValue) {
  // A 64-bit integer takes at most 20 characters, sign included, so only the double below can run
  // out of room.
  char text[32];
  std::to_chars_result end;
  if (AValue.is_int64()) end = std::to_chars(text, text + sizeof text, int64_t(AValue.get_int64()));
  else if (AValue.is_uint64()) end = std::to_chars(text, text + sizeof text, uint64_t(AValue.get_uint64()));
  else {
    // digits as written where they fit ("100000", never "1e+05", which int and cur refuse)
    const double value = AValue.get_double();
    end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    // In fixed notation 1e300 would need 301 digits; to_chars then reports an error, and the
    // shorter form, "1e+300", is written instead.
    if (end.ec != std::errc()) end = std::to_chars(text, text + sizeof text, value);
  }
  return std::string(text, end.ptr);
}

// Serves one chunk: the parser, the padded buffer and the flags are kept from line to line, so
// their memory is reused.
class TJsonReader {
public:
  TJsonReader(const TReadPlan& APlan, TRecordBatch& ABatch) : FPlan(APlan), FBatch(ABatch), FSet(APlan.Keys.size()) {}

  // false when the record is malformed, with the reason in AProblem
  bool Read(std::string_view ALine, std::string& AProblem) {
    // simdjson reads a little past the end: give it a padded copy
    FPadded.resize(ALine.size() + simdjson::SIMDJSON_PADDING);
    std::copy(ALine.begin(), ALine.end(), FPadded.begin());
    simdjson::dom::element record;
    // The false tells simdjson that the padding is already there, so it does not copy the text
    // again.
    if (const auto error = FParser.parse(FPadded.data(), ALine.size(), false).get(record)) {
      AProblem = std::string("invalid JSON: ") + simdjson::error_message(error);
      return false;
    }
    simdjson::dom::object members;
    // A nonzero error code means valid JSON of another kind, such as 42 or [1,2].
    if (record.get(members)) {
      AProblem = "a record is not a JSON object";
      return false;
    }
    const int64_t row = FBatch.GetRows();
    std::fill(FSet.begin(), FSet.end(), false);
    for (const auto member : members) {
      const auto type = member.value.type();
      // Checked before the keys are looked up, so a nested value refuses the record even in a
      // member that no column reads.
      if (type == simdjson::dom::element_type::ARRAY || type == simdjson::dom::element_type::OBJECT) {
        AProblem = "an array or object in \"" + std::string(member.key) + "\"";
        return false;
      }
      for (std::size_t c = 0; c < FPlan.Keys.size(); ++c) {
        if (FSet[c] || member.key != FPlan.Keys[c]) continue;
        // With {"a":1,"a":2} the column a gets 1: the flag makes the second a pass by.
        FSet[c] = true;  // the first of keys written twice
        Add(c, member.value, type, row);
      }
    }
    // A key the record lacks still gets a cell, so that each column has one per record and the
    // rows stay in line.
    for (std::size_t c = 0; c < FPlan.Keys.size(); ++c)
      if (!FSet[c]) FBatch.Columns[c].Add({}, clNull);
    return true;
  }

private:
  // With a --types kind the value goes through AddField as text, under the kind's rules; without
  // one it keeps its JSON type, except that integers become doubles too.
  void Add(std::size_t AColumn, const simdjson::dom::element& AValue, simdjson::dom::element_type AType,
           int64_t ARow) {
    using simdjson::dom::element_type;
    TFieldColumn& column = FBatch.Columns[AColumn];
    const std::optional<TCellKind>& kind = FPlan.Types[AColumn];
    switch (AType) {
      case element_type::STRING:
        if (kind) AddField(column, AValue.get_string().value_unsafe(), kind, ARow, FBatch.Refused);
        else column.Add(AValue.get_string().value_unsafe(), clText);
        break;
      case element_type::INT64:
      case element_type::UINT64:
      case element_type::DOUBLE:
        if (kind) AddField(column, NumberText(AValue), kind, ARow, FBatch.Refused);
        else column.AddDouble({}, AValue.get_double().value_unsafe());
        break;
      case element_type::BOOL: {
        const bool value = AValue.get_bool().value_unsafe();
        if (kind) AddField(column, value ? "true" : "false", kind, ARow, FBatch.Refused);
        else column.AddBoolean({}, value);
        break;
      }
      // Arrays and objects were refused in Read, so this is JSON's null; it stays Null whatever
      // kind --types gives.
      default: column.Add({}, clNull); break;
    }
  }

  const TReadPlan& FPlan;
  TRecordBatch& FBatch;
  std::vector<bool> FSet;
  std::vector<char> FPadded;
  simdjson::dom::parser FParser;
};

}  // namespace

// Reading ends at the first malformed line; the records before it stay in the batch and can still
// be written.
void ReadJsonLines(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  TJsonReader reader(APlan, ABatch);
  std::string problem;
  int64_t line = 0;
  std::size_t from = 0;
  while (from < AChunk.size()) {
    // Without a line feed find gives npos, and min turns that into the chunk's end, so an
    // unfinished last line is read too.
    const std::size_t end = std::min(AChunk.find('\n', from), AChunk.size());
    std::size_t last = end;
    if (last > from && AChunk[last - 1] == '\r') --last;
    const std::string_view text = AChunk.substr(from, last - from);
    if (text.find_first_not_of(" \t\r") != std::string_view::npos) {
      if (!reader.Read(text, problem)) {
        ABatch.Malformed = TRecordProblem{line, problem};
        return;
      }
      ABatch.Lines.push_back(line);
      // Offsets are held in 32 bits, which needs chunks below 2 GiB. The span leaves out the line
      // break, CR included.
      ABatch.Spans.emplace_back(static_cast<int32_t>(from), static_cast<int32_t>(last - from));
      ABatch.Plain.push_back(1);
    }
    ++line;
    from = end + 1;
  }
}

}  // namespace Tool::Records
