// JSON lines through simdjson's On Demand parser: one object a line. Nested
// objects give dotted names ({"user":{"name":"a"}} is user.name) and array
// members NAME.1, NAME.2, ...; the leaves the plan names become cells of
// its columns. Every value is walked, so a malformed line is refused
// wherever it is wrong, but a nested value no column names is no error.
#include <simdjson.h>

#include <charconv>

#include "batch.h"
#include "tarvex/platform/system.h"

namespace Tool::Records {

namespace {

namespace od = simdjson::ondemand;

constexpr int MaxDepth = 512;

}  // namespace

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?: simdjson leaves a number
// no column reads unparsed, and its own parse refuses numbers past 64 bits
bool IsJsonNumber(std::string_view AText) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9') ++i;
    return i > from;
  };
  if (i < AText.size() && AText[i] == '-') ++i;
  if (i < AText.size() && AText[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < AText.size() && AText[i] == '.' && (++i, !digits())) return false;
  if (i < AText.size() && (AText[i] == 'e' || AText[i] == 'E')) {
    ++i;
    if (i < AText.size() && (AText[i] == '+' || AText[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == AText.size();
}

namespace {

std::string_view TrimBlanks(std::string_view AText) {
  while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t' || AText.back() == '\n' ||
                            AText.back() == '\r'))
    AText.remove_suffix(1);
  return AText;
}

struct TJsonProblem {
  std::string Message;
};

class TJsonReader {
public:
  TJsonReader(const TReadPlan& APlan, TRecordBatch& ABatch) : FPlan(APlan), FBatch(ABatch), FSet(APlan.Keys.size()) {}

  // false when the record is malformed, with the reason in AProblem
  bool Read(std::string_view ALine, std::string& AProblem) {
    // simdjson reads a little past the end: give it a padded copy
    FPadded.resize(ALine.size() + simdjson::SIMDJSON_PADDING);
    std::copy(ALine.begin(), ALine.end(), FPadded.begin());
    std::fill(FSet.begin(), FSet.end(), false);
    FRow = FBatch.GetRows();
    // a malformed record ends the batch: the cells it left are never read
    auto fail = [&](std::string AMessage) {
      AProblem = std::move(AMessage);
      return false;
    };
    od::document document;
    od::object members;
    if (const auto error = FParser.iterate(FPadded.data(), ALine.size(), FPadded.size()).get(document))
      return fail(Invalid(error));
    if (const auto error = document.get_object().get(members))
      return fail(error == simdjson::INCORRECT_TYPE ? "a record is not a JSON object" : Invalid(error));
    FName.clear();
    try {
      WalkObject(members, 0);
    } catch (const TJsonProblem& problem) {
      return fail(problem.Message);
    }
    const char* rest = nullptr;
    if (document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) return fail(Invalid(simdjson::TRAILING_CONTENT));
    for (std::size_t c = 0; c < FPlan.Keys.size(); ++c)
      if (!FSet[c]) FBatch.Columns[c].Add({}, clNull);
    return true;
  }

private:
  static std::string Invalid(simdjson::error_code AError) {
    return std::string("invalid JSON: ") + simdjson::error_message(AError);
  }
  template <typename T>
  static T Take(simdjson::simdjson_result<T>&& AResult) {
    T value;
    if (const auto error = std::move(AResult).get(value)) throw TJsonProblem{Invalid(error)};
    return value;
  }

  // The column the name in FName gives, or -1; the first of names written twice.
  int Wanted() {
    for (std::size_t c = 0; c < FPlan.Keys.size(); ++c)
      if (!FSet[c] && FPlan.Keys[c] == FName) {
        FSet[c] = true;
        return static_cast<int>(c);
      }
    return -1;
  }

  void WalkObject(od::object& AObject, int ADepth) {
    const std::size_t prefix = FName.size();
    for (auto member : AObject) {
      od::field field = Take(std::move(member));
      const std::string_view key = Take(field.unescaped_key());
      FName.resize(prefix);
      if (ADepth) FName += '.';
      FName += key;
      od::value value = field.value();
      WalkValue(value, ADepth);
    }
    FName.resize(prefix);
  }

  void WalkValue(od::value& AValue, int ADepth) {
    if (ADepth >= MaxDepth) throw TJsonProblem{"invalid JSON: nested deeper than " + std::to_string(MaxDepth)};
    const int column = Wanted();
    switch (Take(AValue.type())) {
      case od::json_type::object: {
        if (column >= 0) Refuse(column);
        od::object object = Take(AValue.get_object());
        WalkObject(object, ADepth + 1);
        return;
      }
      case od::json_type::array: {
        if (column >= 0) Refuse(column);
        od::array array = Take(AValue.get_array());
        const std::size_t prefix = FName.size();
        std::size_t index = 0;
        for (auto element : array) {
          od::value member = Take(std::move(element));
          FName.resize(prefix);
          FName += '.';
          FName += std::to_string(++index);
          WalkValue(member, ADepth + 1);
        }
        FName.resize(prefix);
        return;
      }
      case od::json_type::string: {
        const std::string_view text = Take(AValue.get_string());
        if (column >= 0) AddText(column, text, clText);
        return;
      }
      case od::json_type::number: {
        const std::string_view text = TrimBlanks(AValue.raw_json_token());
        if (!IsJsonNumber(text)) throw TJsonProblem{Invalid(simdjson::NUMBER_ERROR)};
        if (column >= 0) AddNumber(column, text);
        return;
      }
      case od::json_type::boolean: {
        const bool value = Take(AValue.get_bool());
        if (column < 0) return;
        if (FPlan.Types[column]) AddText(column, value ? "true" : "false", clBoolean);
        else FBatch.Columns[column].AddBoolean(value ? "true" : "false", value);
        return;
      }
      case od::json_type::null:
        if (!Take(AValue.is_null())) throw TJsonProblem{Invalid(simdjson::N_ATOM_ERROR)};
        if (column >= 0) FBatch.Columns[column].Add({}, clNull);
        return;
    }
  }

  void AddText(int AColumn, std::string_view AText, TCellKind AKind) {
    TFieldColumn& column = FBatch.Columns[static_cast<std::size_t>(AColumn)];
    const std::optional<TCellKind>& type = FPlan.Types[static_cast<std::size_t>(AColumn)];
    if (type) AddField(column, AText, type, FRow, FBatch.Refused);
    else column.Add(AText, AKind);
  }

  // A number keeps its text as written; its value is a Double, past 64 bits
  // too. One beyond the range of a Double (1e400) is refused as a value,
  // like a field --types cannot convert.
  void AddNumber(int AColumn, std::string_view AText) {
    TFieldColumn& column = FBatch.Columns[static_cast<std::size_t>(AColumn)];
    double value = 0;
    if (Ev::System::ReadDouble(AText.data(), AText.data() + AText.size(), value).ec != std::errc()) {
      column.Add(AText, clNull);
      FBatch.Refused.push_back({FRow, "the number " + std::string(AText) + " is beyond the range of a Double"});
      return;
    }
    if (!FPlan.Types[static_cast<std::size_t>(AColumn)]) return column.AddDouble(AText, value);
    // a --types override converts the digits of the value ("100000", never
    // "1e5", which int and cur refuse); an integer as written
    if (AText.find_first_of(".eE") == std::string_view::npos) return AddText(AColumn, AText, clDouble);
    char text[32];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (end.ec != std::errc()) end = std::to_chars(text, text + sizeof text, value);
    AddText(AColumn, std::string_view(text, static_cast<std::size_t>(end.ptr - text)), clDouble);
  }

  // A column that names an array or an object: Null, and the record's error.
  void Refuse(int AColumn) {
    FBatch.Columns[static_cast<std::size_t>(AColumn)].Add({}, clNull);
    FBatch.Refused.push_back({FRow, "an array or object in \"" + FName + "\""});
  }

  const TReadPlan& FPlan;
  TRecordBatch& FBatch;
  std::vector<bool> FSet;
  std::vector<char> FPadded;
  std::string FName;  // the dotted name of the value walked
  int64_t FRow = 0;
  od::parser FParser;
};

}  // namespace

void ReadJsonLines(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  TJsonReader reader(APlan, ABatch);
  std::string problem;
  int64_t line = 0;
  std::size_t from = 0;
  while (from < AChunk.size()) {
    const std::size_t end = std::min(AChunk.find('\n', from), AChunk.size());
    std::size_t last = end;
    if (last > from && AChunk[last - 1] == '\r') --last;
    const std::string_view text = AChunk.substr(from, last - from);
    const bool comment = APlan.Comment && !text.empty() && text[0] == *APlan.Comment;
    if (!comment && text.find_first_not_of(" \t\r") != std::string_view::npos) {
      if (!reader.Read(text, problem)) {
        ABatch.Malformed = TRecordProblem{line, problem};
        return;
      }
      ABatch.Lines.push_back(line);
      ABatch.Spans.emplace_back(static_cast<int32_t>(from), static_cast<int32_t>(last - from));
      ABatch.Plain.push_back(1);
    }
    ++line;
    from = end + 1;
  }
}

}  // namespace Tool::Records
