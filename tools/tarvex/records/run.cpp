// Records mode of the tool: the file, the header, the columns the
// expressions read, then the stream.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <unordered_set>

#include "../messages.h"
#include "../parse.h"
#include "options.h"
#include "stream.h"

namespace Tool::Records {

namespace {

// Parses AText as every mode of the tool does; a parse error is reported
// with a caret under where it is, and gives nullptr.
std::unique_ptr<Ev::TZEvaluator> Parse(const std::string& AText, const TParseRules& ARules) {
  auto evaluator = std::make_unique<Ev::TZEvaluator>();
  try {
    ParseText(*evaluator, AText, ARules);
  } catch (const TParseError& e) {
    ReportParseError(e, AText);
    return nullptr;
  }
  return evaluator;
}

// --brackets: each expression as the option that gave it.
void WriteBrackets(const TQuery& AQuery) {
  std::string lines;
  if (AQuery.Where) lines += "--where " + Escape(AQuery.Where->GetBracketedText()) + '\n';
  for (const TSelect& select : AQuery.Selects)
    lines += "--select " + Escape(select.Name) +
             (select.Evaluator ? '=' + Escape(select.Evaluator->GetBracketedText()) : std::string()) + '\n';
  for (const TAggregate& aggregate : AQuery.Aggregates)
    lines += "--agg " + Escape(aggregate.Name) + '=' + AggFunctionNames[aggregate.Function] +
             (aggregate.Evaluator ? ':' + Escape(aggregate.Evaluator->GetBracketedText()) : std::string()) + '\n';
  std::cout << lines;
}

// The distinct variables of every expression, the columns that selects
// copy and the keys, in the order they appear.
std::vector<std::string> Variables(const TQuery& AQuery) {
  std::vector<std::string> names;
  auto add = [&](const std::string& AName) {
    if (std::find(names.begin(), names.end(), AName) == names.end()) names.push_back(AName);
  };
  auto addAll = [&](const std::unique_ptr<Ev::TZEvaluator>& AEvaluator) {
    if (AEvaluator)
      for (const std::string& name : AEvaluator->GetVariableNames()) add(name);
  };
  addAll(AQuery.Where);
  for (const TSelect& select : AQuery.Selects) {
    addAll(select.Evaluator);
    if (!select.Source.empty()) add(select.Source);
  }
  for (const std::string& key : AQuery.GroupBy) add(key);
  for (const TAggregate& aggregate : AQuery.Aggregates) addAll(aggregate.Evaluator);
  return names;
}

// The column a select only passes on: --select NAME, or an expression
// that is one variable alone; "" for one it computes.
std::string PureReference(const Ev::TZEvaluator& AEvaluator) {
  const Ev::TZExprNode* root = AEvaluator.GetExprTree();
  if (!root || root->GetExprType() != Ev::etVariable) return {};
  return AEvaluator.GetVariableNames().front();
}

std::string ColumnList(const std::vector<std::string>& ANames) {
  std::string list = "columns:";
  for (std::size_t i = 0; i < ANames.size(); ++i) list += (i ? ", " : " ") + Escape(ANames[i]);
  return list;
}

std::optional<TCellKind> TypeOf(const TRecordOptions& AOptions, const std::string& AName) {
  std::optional<TCellKind> kind;
  for (const auto& [name, given] : AOptions.Types)
    if (name == AName) kind = given;  // the last one given
  return kind;
}

// With a --where, the fields that only the selects read or the output
// writes are read for the records it keeps alone; those the --where, the
// keys and the aggregates read, and typed ones, for every record.
void MarkLate(TQuery& AQuery) {
  if (!AQuery.Where) return;
  std::vector<std::string> early = AQuery.Where->GetVariableNames();
  early.insert(early.end(), AQuery.GroupBy.begin(), AQuery.GroupBy.end());
  for (const TAggregate& aggregate : AQuery.Aggregates)
    if (aggregate.Evaluator)
      for (const std::string& name : aggregate.Evaluator->GetVariableNames()) early.push_back(name);
  TReadPlan& plan = AQuery.Plan;
  plan.Late.assign(AQuery.ColumnNames.size(), 0);
  for (std::size_t c = 0; c < AQuery.ColumnNames.size(); ++c) {
    const std::string& name = AQuery.ColumnNames[c];
    plan.Late[c] = !plan.Types[c] && (name.empty() || std::find(early.begin(), early.end(), name) == early.end());
  }
}

// Fills the plan of what to keep of each record; false (reported) when an
// expression or --types names no column.
bool Plan(const TRecordOptions& AOptions, const std::vector<std::string>& AVariables, TQuery& AQuery) {
  TReadPlan& plan = AQuery.Plan;
  plan.Format = AQuery.Format;
  if (AQuery.Format == rfJsonl) {
    plan.Keys = AVariables;  // every name is a column
    AQuery.ColumnNames = AVariables;
    plan.Read.assign(AVariables.size(), 1);
    // a typed key is converted even unread, as a typed field of CSV: its refusal counts
    for (const auto& [name, kind] : AOptions.Types) {
      if (std::find(plan.Keys.begin(), plan.Keys.end(), name) != plan.Keys.end()) continue;
      plan.Keys.push_back(name);
      AQuery.ColumnNames.emplace_back();
      plan.Read.push_back(0);
    }
    for (const std::string& name : plan.Keys) plan.Types.push_back(TypeOf(AOptions, name));
    MarkLate(AQuery);
    return true;
  }
  const std::vector<std::string>& names = AQuery.InputNames;
  auto missing = [&](const std::string& AMessage) {
    ReportError(AMessage, ColumnList(names) + '\n');
    return false;
  };
  for (const std::string& name : AVariables)
    if (std::find(names.begin(), names.end(), name) == names.end())
      return missing(Ev::Format(Ev::_sNoColumnForVar, {name}));
  for (const auto& [name, kind] : AOptions.Types)
    if (std::find(names.begin(), names.end(), name) == names.end()) return missing("--types: no column " + name);
  plan.Fields = names.size();
  plan.EmptyText = AOptions.EmptyText;
  // the fields a record is written with are read again from its bytes, and
  // only where quotes make that needed; written as another format, each
  // field is kept
  AQuery.WritePlan = DelimitedPlan(AQuery.Format, names.size(), plan.Delimiter);
  const bool keepAll = AQuery.WritesInput() && AQuery.OutFormat != AQuery.Format;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    // a name the header gives twice reads its first field, as a key written twice in JSON
    const bool read = seen.insert(name).second &&
                      std::find(AVariables.begin(), AVariables.end(), name) != AVariables.end();
    const std::optional<TCellKind> type = TypeOf(AOptions, name);
    if (keepAll) AQuery.InputColumns.push_back(static_cast<int>(AQuery.ColumnNames.size()));
    if (!read && !type && !keepAll) {  // a typed field is converted even unread: its refusal counts
      plan.Kept.push_back(-1);
      continue;
    }
    plan.Kept.push_back(static_cast<int>(AQuery.ColumnNames.size()));
    AQuery.ColumnNames.push_back(read ? name : "");
    plan.Types.push_back(type);
    plan.Read.push_back(read);
  }
  MarkLate(AQuery);
  return true;
}

// The batch column of each select that copies a column, and of each key.
void FindColumns(TQuery& AQuery) {
  auto column = [&](const std::string& AName) {
    const auto it = std::find(AQuery.ColumnNames.begin(), AQuery.ColumnNames.end(), AName);
    return static_cast<int>(it - AQuery.ColumnNames.begin());
  };
  for (TSelect& select : AQuery.Selects)
    if (!select.Source.empty()) select.Column = column(select.Source);
  for (const std::string& key : AQuery.GroupBy) AQuery.GroupColumns.push_back(column(key));
}

bool DropByteOrderMark(std::string& AText) {
  if (AText.compare(0, 3, "\xEF\xBB\xBF") != 0) return false;
  AText.erase(0, 3);
  return true;
}

}  // namespace

int RunRecords(const TRecordOptions& AOptions, const TParseRules& ARules, bool ABrackets) {
  TQuery query;
  query.Format = *AOptions.Format;
  query.OutFormat = *AOptions.OutFormat;
  query.Delimiter = AOptions.Delimiter;
  query.Plan.Delimiter = AOptions.Delimiter;
  query.Plan.Comment = AOptions.Comment;
  query.Keep = AOptions.Keep;
  query.Count = AOptions.Count;
  query.OnError = AOptions.OnError;
  query.GroupBy = AOptions.GroupBy;
  if (AOptions.Where && !(query.Where = Parse(*AOptions.Where, ARules))) return 1;
  for (const auto& [name, text] : AOptions.Selects) {
    TSelect& select = query.Selects.emplace_back();
    select.Name = name;
    if (!text) {
      select.Source = name;
      continue;
    }
    if (!(select.Evaluator = Parse(*text, ARules))) return 1;
    // a select that only passes a field on writes it as read, and computes nothing
    select.Source = PureReference(*select.Evaluator);
  }
  for (const TAggOption& option : AOptions.Aggs) {
    TAggregate& aggregate = query.Aggregates.emplace_back();
    aggregate.Name = option.Name;
    aggregate.Function = option.Function;
    query.Functions.push_back(option.Function);
    if (option.Expression && !(aggregate.Evaluator = Parse(*option.Expression, ARules))) return 1;
  }
  if (ABrackets) {
    WriteBrackets(query);
    return 0;
  }
  try {
    TInput input(AOptions.In);
    std::string pending;
    int64_t headerBytes = 0, headerLines = 0;
    bool more = true;
    while (more && pending.size() < 3) more = input.Append(pending, 1 << 16);
    if (DropByteOrderMark(pending)) headerBytes = 3;
    if (query.Format != rfJsonl) {
      std::optional<THeader> header;
      const TMalformedHeader tooLong("header longer than 256 MiB");
      TReadPlan headerPlan = DelimitedPlan(query.Format, 0, AOptions.Delimiter);
      headerPlan.Comment = AOptions.Comment;
      while (!(header = ReadHeader(headerPlan, pending, !more))) {
        if (pending.size() > MaxRecordBytes) throw tooLong;
        // twice the text each time, so that reading the header again and again costs its
        // length, and never far past the longest header
        const std::size_t wanted =
            std::min(std::max(2 * pending.size(), pending.size() + (1 << 16)), MaxRecordBytes + 1);
        while (more && pending.size() < wanted) more = input.Append(pending, wanted - pending.size());
      }
      if (header->Size > MaxRecordBytes) throw tooLong;
      query.InputNames = header->Names;
      // without a header the first line is a record, of the columns c1, c2, ...
      if (AOptions.NoHeader)
        for (std::size_t c = 0; c < query.InputNames.size(); ++c) query.InputNames[c] = "c" + std::to_string(c + 1);
      const std::size_t taken = AOptions.NoHeader ? header->Skipped : header->Size;
      headerBytes += static_cast<int64_t>(taken);
      headerLines = AOptions.NoHeader ? header->SkippedLines : header->Lines;
      pending.erase(0, taken);
    }
    if (!Plan(AOptions, Variables(query), query)) return 1;
    FindColumns(query);

    TOutput output(AOptions.Out);
    TStreamOptions options;
    options.Threads = AOptions.Threads;
    options.Progress = !AOptions.NoProgress && input.IsRegular() && isatty(2);
    if (!output.Write(query.HeaderLine())) return 0;
    const TStreamTotals totals =
        RunStream(query, input, std::move(pending), headerBytes, headerLines, output, options);
    if (totals.Closed) return 0;
    if (totals.Stop) {
      ReportError(*totals.Stop);
      return 1;
    }
    if (query.Count && !output.Write(std::to_string(totals.Written) + '\n')) return 0;
    if (query.Aggregating() && !output.Write(query.GroupLines(totals.Groups))) return 0;
    output.Commit();
    if (totals.Skipped) std::cerr << "skipped " << totals.Skipped << " records\n";
    return 0;
  } catch (const TMalformedHeader& e) {
    ReportError(std::string("line 1: ") + e.what());
  } catch (const std::exception& e) {
    ReportError(MessageOf(e));
  }
  return 1;
}

}  // namespace Tool::Records
