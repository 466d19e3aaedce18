/*
 * Turns the command-line options of records mode into a TRecordOptions, in two phases that must
 * run in this order. ParseRecordOption takes one option at a time and judges only its own value,
 * so options may come in any sequence. CheckRecordOptions then runs once, judges the combination
 * and fills in Format and OutFormat, which RunRecords dereferences without a test. A bad value or
 * combination leaves as a UsageError, and the names collected in Given let the second phase tell
 * an option that was given from a default.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "../options.h"

namespace Tool::Records {

namespace {

// Cuts at the first '=', so the right side may hold more of them: "a=b=c" gives "a" and "b=c". An
// empty left side is refused, but "a=" passes with an empty right side, which is left to the
// caller.
std::pair<std::string, std::string> SplitAssignment(const std::string& AOption, const std::string& AText,
                                                    const char* AWhat) {
  const std::size_t eq = AText.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError(AOption + ": expected " + AWhat + ", got '" + AText + "'");
  return {AText.substr(0, eq), AText.substr(eq + 1)};
}

TCellKind KindOf(const std::string& AKind) {
  static const std::pair<const char*, TCellKind> Kinds[] = {
      {"int", clInteger}, {"double", clDouble}, {"cur", clCurrency}, {"str", clText}, {"bool", clBoolean}};
  for (const auto& [name, kind] : Kinds)
    if (AKind == name) return kind;
  throw UsageError("--types: unknown kind '" + AKind + "' (int, double, cur, str or bool)");
}

// Takes its own copy to lower the case, so "CSV" and "csv" match alike. No match is a nullopt
// rather than an error, because each caller has its own message or fallback.
std::optional<TFormat> FormatOf(std::string AName) {
  for (char& c : AName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, TFormat> Formats[] = {
      {"csv", rfCsv}, {"tsv", rfTsv}, {"tab", rfTsv}, {"jsonl", rfJsonl}, {"ndjson", rfJsonl}};
  for (const auto& [name, format] : Formats)
    if (AName == name) return format;
  return std::nullopt;
}

// A separator or a comment mark: one byte that cannot be part of CSV's own syntax.
char OneByte(const std::string& AOption, const std::string& AText) {
  // The size counts bytes, not characters: a non-ASCII letter in UTF-8 is refused, and so is a
  // backslash followed by 't'.
  if (AText.size() != 1 || AText[0] == '"' || AText[0] == '\n' || AText[0] == '\r')
    throw UsageError(AOption + " takes one byte other than a quote or a line break");
  return AText[0];
}

TAggOption AggOf(const std::string& AText) {
  const auto [name, call] = SplitAssignment("--agg", AText, "NAME=FN[:EXPR]");
  const std::size_t colon = call.find(':');
  TAggOption agg;
  agg.Name = name;
  // Without a colon, npos makes this the whole of the call, as in "n=count". Only the first colon
  // splits, so the expression may hold others.
  const std::string function = call.substr(0, colon);
  const auto* known = std::find(std::begin(AggFunctionNames), std::end(AggFunctionNames), function);
  if (known == std::end(AggFunctionNames))
    throw UsageError("--agg: unknown function '" + function + "' (count, sum, min, max or mean)");
  // The position in AggFunctionNames is the enum value, so the table and TAggFunction must keep
  // the same order; WriteBrackets indexes the table the other way round.
  agg.Function = static_cast<TAggFunction>(known - std::begin(AggFunctionNames));
  if (colon != std::string::npos) agg.Expression = call.substr(colon + 1);
  if (agg.Function != afCount && !agg.Expression)
    throw UsageError("--agg: " + function + " needs an expression: " + name + "=" + function + ":EXPR");
  return agg;
}

// The format a file name tells, a .gz or .zst ending aside.
std::optional<TFormat> FormatOfName(std::string AName, bool& ACompressed) {
  // Drops the directories first, so that a dot in one of them is not taken for the file's ending:
  // "data.csv/part" tells no format.
  const std::size_t slash = AName.rfind('/');
  if (slash != std::string::npos) AName.erase(0, slash + 1);
  ACompressed = false;
  for (const char* ending : {".gz", ".zst"}) {
    const std::size_t size = std::strlen(ending);
    // Compares the case as it stands and strips one ending at most: "a.csv.gz" becomes "a.csv" and
    // gives CSV. A name that is nothing but ".gz" is left whole.
    if (AName.size() > size && AName.compare(AName.size() - size, size, ending) == 0) {
      AName.resize(AName.size() - size);
      ACompressed = true;
      break;
    }
  }
  const std::size_t dot = AName.rfind('.');
  return dot == std::string::npos ? std::nullopt : FormatOf(AName.substr(dot + 1));
}

}  // namespace

// AValue is called only in the branches that take a value, so a flag or an unknown name leaves it
// unread. An unknown name also leaves the options unchanged. Repeated --select, --agg, --group-by
// and --types add to their lists; other repeated values replace the earlier one, except --where,
// which is refused.
bool ParseRecordOption(TRecordOptions& o, const std::string& AName, const std::optional<std::string>& AInline,
                       const std::function<std::string()>& AValue) {
  auto flag = [&](bool& AFlag) {
    if (AInline) throw UsageError("option '" + AName + "' takes no value");
    AFlag = true;
  };
  if (AName == "--in") {
    o.In = AValue();
    if (o.In.empty()) throw UsageError("option '--in' needs a file name");
  } else if (AName == "--format") {
    const std::string name = AValue();
    const std::optional<TFormat> format = FormatOf(name);
    if (!format || name == "tab" || name == "ndjson") throw UsageError("--format takes csv, tsv or jsonl");
    o.Format = format;
  } else if (AName == "--where") {
    if (o.Where) throw UsageError("--where given twice (join the conditions with AND)");
    o.Where = AValue();
  } else if (AName == "--select") {
    const std::string text = AValue();
    // a lone name copies that column; a lone expression is a slip
    if (text.find('=') == std::string::npos && !text.empty() && text[0] != '@') o.Selects.emplace_back(text, std::nullopt);
    else o.Selects.push_back(SplitAssignment(AName, text, "NAME=EXPR or NAME"));
  } else if (AName == "--out-format") {
    const std::string name = AValue();
    const std::optional<TFormat> format = FormatOf(name);
    if (!format || name == "tab" || name == "ndjson") throw UsageError("--out-format takes csv, tsv or jsonl");
    o.OutFormat = format;
  } else if (AName == "--delimiter") {
    o.Delimiter = OneByte(AName, AValue());
  } else if (AName == "--comment") {
    o.Comment = OneByte(AName, AValue());
  } else if (AName == "--group-by") {
    const std::string list = AValue();
    // The test is <= so that a trailing comma is still seen: for "a," the second pass starts at 2,
    // the size, finds an empty name and raises. After the last name of "a,b", from is 4, past the
    // size of 3, and the loop ends. An empty list fails on the first pass.
    for (std::size_t from = 0; from <= list.size();) {
      const std::size_t comma = std::min(list.find(',', from), list.size());
      if (comma == from) throw UsageError("--group-by: expected NAME,..., got '" + list + "'");
      o.GroupBy.push_back(list.substr(from, comma - from));
      from = comma + 1;
    }
  } else if (AName == "--agg") {
    o.Aggs.push_back(AggOf(AValue()));
  } else if (AName == "--types") {
    const std::string list = AValue();
    // Walks the list as --group-by does; here SplitAssignment refuses an empty piece, since it has
    // no '='.
    for (std::size_t from = 0; from <= list.size();) {
      const std::size_t comma = std::min(list.find(',', from), list.size());
      const auto [name, kind] = SplitAssignment(AName, list.substr(from, comma - from), "NAME=KIND");
      o.Types.emplace_back(name, KindOf(kind));
      from = comma + 1;
    }
  } else if (AName == "--on-error") {
    const std::string mode = AValue();
    if (mode == "stop") o.OnError = oeStop;
    else if (mode == "skip") o.OnError = oeSkip;
    else if (mode == "null") o.OnError = oeNull;
    else throw UsageError("--on-error takes stop, skip or null");
  } else if (AName == "--empty") {
    const std::string mode = AValue();
    if (mode == "null") o.EmptyText = false;
    else if (mode == "text") o.EmptyText = true;
    else throw UsageError("--empty takes null or text");
  } else if (AName == "--threads") {
    const std::string text = AValue();
    int threads = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), threads);
    // All of the text must be used, so "4x" fails on the end pointer, while empty text and a
    // number too large for int fail on ec.
    if (ec != std::errc() || end != text.data() + text.size() || threads < 0 || threads > 1024)
      throw UsageError("--threads takes a number from 0 (one a core) to 1024");
    o.Threads = threads;
  } else if (AName == "--out") {
    o.Out = AValue();
    if (o.Out.empty()) throw UsageError("option '--out' needs a file name");
  } else if (AName == "--keep") flag(o.Keep);
  else if (AName == "--count") flag(o.Count);
  else if (AName == "--no-progress") flag(o.NoProgress);
  else if (AName == "--no-header") flag(o.NoHeader);
  else return false;
  // Reached only when the option was recognised and its value accepted.
  o.Given.push_back(AName);
  return true;
}

void CheckRecordOptions(TRecordOptions& o, const std::string& AOtherMode) {
  if (o.In.empty()) {
    // Given cannot hold "--in" here, because ParseRecordOption refuses an empty file name.
    if (!o.Given.empty()) throw UsageError(o.Given.front() + " goes with --in FILE");
    return;
  }
  if (!AOtherMode.empty()) throw UsageError("--in cannot be combined with " + AOtherMode);
  if (o.Keep && o.Selects.empty()) throw UsageError("--keep goes with --select");
  bool compressed = false;
  if (!o.Format) {
    // Standard input, "-", has no ending to go by, so it needs --format.
    o.Format = FormatOfName(o.In, compressed);
    if (!o.Format)
      throw UsageError("cannot tell the format of '" + o.In + "' from its name: give --format csv, tsv or jsonl");
  }
  // With --out-format the name of the output file is not looked at. Otherwise an ending that tells
  // nothing, such as "report.txt", leaves OutFormat unset, and the input's format is used below.
  if (!o.OutFormat && !o.Out.empty()) {
    o.OutFormat = FormatOfName(o.Out, compressed);
    if (compressed) throw UsageError("--out: tarvex writes no compressed files; name a plain one or give --out-format");
  }
  if (!o.OutFormat) o.OutFormat = o.Format;
  const bool aggregates = !o.GroupBy.empty() || !o.Aggs.empty();
  if (aggregates && (!o.Selects.empty() || o.Count))
    throw UsageError(std::string(o.GroupBy.empty() ? "--agg" : "--group-by") + " cannot be combined with " +
                     (o.Count ? "--count" : "--select"));
  if (*o.Format == rfJsonl && *o.OutFormat != rfJsonl && !aggregates && (o.Selects.empty() || o.Keep))
    throw UsageError("JSON lines have no fixed columns: writing them as CSV or TSV needs --select (without --keep)");
  // Delimiter has a default, so its value cannot show whether the option was given; Given can.
  auto given = [&](const char* AOption) { return std::find(o.Given.begin(), o.Given.end(), AOption) != o.Given.end(); };
  if (given("--delimiter") && *o.Format != rfCsv && *o.OutFormat != rfCsv)
    throw UsageError("--delimiter goes with CSV");
  if (o.NoHeader && *o.Format == rfJsonl) throw UsageError("--no-header goes with CSV or TSV");
  // Compares with the default too: "--comment ," on CSV input is refused even without --delimiter.
  if (o.Comment && *o.Format == rfCsv && *o.Comment == o.Delimiter)
    throw UsageError("--comment and --delimiter cannot be the same byte");
  if (*o.OutFormat == rfTsv)
    for (const auto& [name, text] : o.Selects)
      if (BreaksTsv(name)) throw UsageError("--select: a TSV column name cannot hold a tab or a line break");
}

}  // namespace Tool::Records
