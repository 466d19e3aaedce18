#include "options.h"

#include <algorithm>
#include <charconv>

#include "../options.h"

namespace Tool::Records {

namespace {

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

std::optional<TFormat> FormatOf(std::string AName) {
  for (char& c : AName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, TFormat> Formats[] = {
      {"csv", rfCsv}, {"tsv", rfTsv}, {"tab", rfTsv}, {"jsonl", rfJsonl}, {"ndjson", rfJsonl}};
  for (const auto& [name, format] : Formats)
    if (AName == name) return format;
  return std::nullopt;
}

}  // namespace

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
    o.Selects.push_back(SplitAssignment(AName, AValue(), "NAME=EXPR"));
  } else if (AName == "--types") {
    const std::string list = AValue();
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
    if (ec != std::errc() || end != text.data() + text.size() || threads < 0 || threads > 1024)
      throw UsageError("--threads takes a number from 0 (one a core) to 1024");
    o.Threads = threads;
  } else if (AName == "--out") {
    o.Out = AValue();
    if (o.Out.empty()) throw UsageError("option '--out' needs a file name");
  } else if (AName == "--keep") flag(o.Keep);
  else if (AName == "--count") flag(o.Count);
  else if (AName == "--no-progress") flag(o.NoProgress);
  else return false;
  o.Given.push_back(AName);
  return true;
}

void CheckRecordOptions(TRecordOptions& o, const std::string& AOtherMode) {
  if (o.In.empty()) {
    if (!o.Given.empty()) throw UsageError(o.Given.front() + " goes with --in FILE");
    return;
  }
  if (!AOtherMode.empty()) throw UsageError("--in cannot be combined with " + AOtherMode);
  if (o.Keep && o.Selects.empty()) throw UsageError("--keep goes with --select");
  if (!o.Format) {
    const std::size_t dot = o.In.rfind('.');
    const std::size_t slash = o.In.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) o.Format = FormatOf(o.In.substr(dot + 1));
    if (!o.Format)
      throw UsageError("cannot tell the format of '" + o.In + "' from its name: give --format csv, tsv or jsonl");
  }
  if (*o.Format == rfTsv)
    for (const auto& [name, text] : o.Selects)
      if (BreaksTsv(name)) throw UsageError("--select: a TSV column name cannot hold a tab or a line break");
}

}  // namespace Tool::Records
