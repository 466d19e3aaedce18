// JSON lines through simdjson's On Demand parser: one object a line, a
// chunk's objects parsed as one buffer of documents (iterate_many). Nested
// objects give dotted names ({"user":{"name":"a"}} is user.name) and array
// members NAME.1, NAME.2, ...; the leaves the plan names become cells of
// its columns. Every value is walked, so a malformed line is refused
// wherever it is wrong, but a nested value no column names is no error.
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "batch.h"
#include "tarvex/columns/bitmap.h"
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

// The parser and the padded copy of a chunk a thread reads with, kept from
// one chunk to the next.
struct TJsonBuffers {
  od::parser Parser;
  std::vector<char> Padded;

  // AText with simdjson's padding after it; comment lines left blank
  const char* Copy(std::string_view AText, const std::optional<char>& AComment) {
    if (Padded.size() < AText.size() + simdjson::SIMDJSON_PADDING) Padded.resize(AText.size() + simdjson::SIMDJSON_PADDING);
    std::copy(AText.begin(), AText.end(), Padded.begin());
    // zeros after it: what simdjson says of a malformed text hangs on the bytes it reads past the end
    std::fill(Padded.begin() + static_cast<std::ptrdiff_t>(AText.size()), Padded.end(), '\0');
    char* const text = Padded.data();
    for (std::size_t from = 0; AComment && from < AText.size();) {
      const void* feed = std::memchr(text + from, '\n', AText.size() - from);
      const std::size_t end = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text) : AText.size();
      if (text[from] == *AComment) std::fill(text + from, text + end, ' ');
      from = end + 1;
    }
    return text;
  }
};

class TJsonReader {
public:
  TJsonReader(const TReadPlan& APlan, TRecordBatch& ABatch, od::parser& AParser)
      : FPlan(APlan), FBatch(ABatch), FSet(APlan.Keys.size()), FParser(AParser) {}

  // One line on its own; false when the record is malformed, with the
  // reason in AProblem
  bool Read(std::string_view ALine, TJsonBuffers& ABuffers, std::string& AProblem) {
    const char* const text = ABuffers.Copy(ALine, std::nullopt);
    od::document document;
    if (const auto error = FParser.iterate(text, ALine.size(), ABuffers.Padded.size()).get(document)) {
      AProblem = Invalid(error);
      return false;
    }
    if (!Walk(document, AProblem)) return false;
    const char* rest = nullptr;
    if (document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) {
      AProblem = Invalid(simdjson::TRAILING_CONTENT);
      return false;
    }
    return true;
  }

  // The cells of one document, which must be an object; false as Read.
  template <typename TDocument>
  bool Walk(TDocument& ADocument, std::string& AProblem) {
    std::fill(FSet.begin(), FSet.end(), false);
    FRow = FBatch.GetRows();
    // a malformed record ends the batch: the cells it left are never read
    od::object members;
    if (const auto error = ADocument.get_object().get(members)) {
      AProblem = error == simdjson::INCORRECT_TYPE ? "a record is not a JSON object" : Invalid(error);
      return false;
    }
    FName.clear();
    try {
      WalkObject(members, 0);
    } catch (const TJsonProblem& problem) {
      AProblem = problem.Message;
      return false;
    }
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
    // no exponent and few digits: within a Double's range, so its value waits for a kept row to read it
    if (FPlan.IsLate(static_cast<std::size_t>(AColumn)) && AText.size() <= 300 &&
        AText.find_first_of("eE") == std::string_view::npos)
      return column.Add(AText, clDouble);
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
  std::string FName;  // the dotted name of the value walked
  int64_t FRow = 0;
  od::parser& FParser;
};

bool IsBlank(char AByte) { return AByte == ' ' || AByte == '\t' || AByte == '\r'; }

// The chunk's records through iterate_many, when each document stands on a
// line of its own, first on it and alone, and each line that is not blank
// (or a comment) holds one; false otherwise, with the batch to be read
// again line by line, which finds the same records and says what is wrong.
bool ReadMany(TJsonReader& AReader, TJsonBuffers& ABuffers, const TReadPlan& APlan, std::string_view AChunk,
              TRecordBatch& ABatch) {
  if (AChunk.empty()) return true;
  const char* const text = ABuffers.Copy(AChunk, APlan.Comment);
  const std::size_t size = AChunk.size();
#ifdef SIMDJSON_THREADS_ENABLED
  ABuffers.Parser.threaded = false;  // one batch: the chunk's thread does it all
#endif
  od::document_stream documents;
  if (ABuffers.Parser.iterate_many(text, size, std::max(size, od::DEFAULT_BATCH_SIZE)).get(documents)) return false;
  std::size_t from = 0, first = 0, end = 0;
  int64_t line = 0;
  // on to the next line that is not blank: its first byte that is not, and its end
  auto nextLine = [&] {
    for (; from < size; ++line, from = end + 1) {
      const void* feed = std::memchr(text + from, '\n', size - from);
      end = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text) : size;
      for (first = from; first < end && IsBlank(text[first]);) ++first;
      if (first < end) return true;
    }
    return false;
  };
  std::string problem;
  for (auto it = documents.begin(); it != documents.end(); ++it) {
    if (!nextLine() || it.current_index() != first) return false;
    od::document_reference document;
    if ((*it).get(document) || !AReader.Walk(document, problem)) return false;
    const char* next = nullptr;
    if (!document.current_location().get(next) && next < text + end) return false;  // more on its line
    const std::size_t last = end > from && text[end - 1] == '\r' ? end - 1 : end;
    ABatch.Lines.push_back(line);
    ABatch.Spans.emplace_back(static_cast<int32_t>(from), static_cast<int32_t>(last - from));
    ABatch.Plain.push_back(1);
    ++line;
    from = end + 1;
  }
  return documents.truncated_bytes() == 0 && !nextLine();
}

}  // namespace

void FillJsonNumbers(const TReadPlan& APlan, TRecordBatch& ABatch, const uint8_t* ARows) {
  for (std::size_t c = 0; c < APlan.Late.size(); ++c) {
    if (!APlan.Late[c]) continue;
    TFieldColumn& column = ABatch.Columns[c];
    for (int64_t row = 0; row < ABatch.GetRows(); ++row) {
      if (!Ev::BitAt(ARows, row) || column.Kind(row) != clDouble) continue;
      const std::string_view text = column.Text(row);
      double value = 0;
      Ev::System::ReadDouble(text.data(), text.data() + text.size(), value);
      column.SetDouble(row, value);
    }
  }
}

void ReadJsonLines(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  thread_local TJsonBuffers buffers;
  TJsonReader reader(APlan, ABatch, buffers.Parser);
  if (ReadMany(reader, buffers, APlan, AChunk, ABatch)) return;
  ABatch.Reset(APlan.Keys.size());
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
      if (!reader.Read(text, buffers, problem)) {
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
