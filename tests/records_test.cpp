// The record readers: CSV (RFC 4180), TSV and JSON lines into column
// buffers, the value rules of fields, and the cut at record boundaries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "records/batch.h"
#include "records/stream.h"
#include "system_support.h"
#ifdef TARVEX_HAVE_CSV_ORACLE
#include "csv_oracle.h"
#endif

namespace {

using namespace Tool::Records;

// A batch as text: a line per record, its start line and its cells joined
// by "|"; Null as "~", a Double as "#" and its text, a Boolean as "?".
// A malformed record ends it as "! LINE MESSAGE".
std::string Describe(const TRecordBatch& ABatch) {
  std::string out;
  for (int64_t row = 0; row < ABatch.GetRows(); ++row) {
    out += std::to_string(ABatch.Lines[row]) + " ";
    for (std::size_t c = 0; c < ABatch.Columns.size(); ++c) {
      const TFieldColumn& column = ABatch.Columns[c];
      if (c) out += '|';
      switch (column.Kind(row)) {
        case clNull: out += '~'; break;
        case clDouble: out += '#'; break;
        case clBoolean: out += '?'; break;
        default: break;
      }
      // A Null cell prints as "~" alone, so an empty string stays distinct from it: the JSON
      // record with "12" and "" reads "0 12|", with nothing after the bar.
      if (column.Kind(row) != clNull) out += column.Text(row);
    }
    out += '\n';
  }
  // The malformed record follows the good rows and has no line feed after it, so an expected text
  // shows both which records were kept and where reading ended.
  if (ABatch.Malformed) out += "! " + std::to_string(ABatch.Malformed->Line) + " " + ABatch.Malformed->Message;
  return out;
}

// Goes through the reader and Describe in one call, so a case compares two strings and a failure
// prints both.
std::string Read(const TReadPlan& APlan, const std::string& AText) {
  TRecordBatch batch;
  ReadBatch(APlan, AText, batch);
  return Describe(batch);
}

// Two fields a record; for JSON lines the keys "a" and "b".
TReadPlan PlanFor(TFormat AFormat) {
  TReadPlan plan = DelimitedPlan(AFormat, 2);
  // One entry of 1 for each of the two fields, so both are read and show up in Describe.
  plan.Read.assign(2, 1);
  // The order of the keys sets the order of the columns, whatever order a record writes them in:
  // {"b":true,"a":null} gives "~|?true".
  if (AFormat == rfJsonl) plan.Keys = {"a", "b"};
  return plan;
}

// Records is the wanted text in the notation of Describe, with line numbers counted from 0.
struct TReadCase {
  const char* Name;
  TFormat Format;
  std::string Input;
  std::string Records;
};

// A case prints as its name (its raw bytes would show padding).
void PrintTo(const TReadCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ReadCases : public testing::TestWithParam<TReadCase> {};

// CSV runs through both readers: our scanner and libcsv agree.
TEST_P(ReadCases, ReadsRecords) {
  const TReadPlan plan = PlanFor(GetParam().Format);
  EXPECT_EQ(Read(plan, GetParam().Input), GetParam().Records);
#ifdef TARVEX_HAVE_CSV_ORACLE
  // The second reader takes only CSV, so the TSV and JSON cases end here with the first
  // comparison.
  if (plan.Format != rfCsv) return;
  TRecordBatch batch;
  ReadCsvWithLibcsv(plan, GetParam().Input, batch);
  EXPECT_EQ(Describe(batch), GetParam().Records) << "libcsv";
#endif
}

// Names need to be unique only within one instantiation, whose prefix goes before them; "Plain"
// can therefore stand under both Rfc4180 and Tsv.
std::string CaseName(const testing::TestParamInfo<TReadCase>& AInfo) { return AInfo.param.Name; }

INSTANTIATE_TEST_SUITE_P(
    Rfc4180, ReadCases,
    testing::Values(
        TReadCase{"Plain", rfCsv, "a,b\n1,x\n", "0 a|b\n1 #1|x\n"},
        TReadCase{"Quoted", rfCsv, "\"a\",\"b c\"\n", "0 a|b c\n"},
        TReadCase{"QuotedComma", rfCsv, "\"a,b\",c\n", "0 a,b|c\n"},
        TReadCase{"DoubledQuotes", rfCsv, "\"say \"\"hi\"\"\",2\n", "0 say \"hi\"|#2\n"},
        TReadCase{"LineFeedInQuotes", rfCsv, "\"l1\nl2\",x\ny,z\n", "0 l1\nl2|x\n2 y|z\n"},
        TReadCase{"Crlf", rfCsv, "a,b\r\nc,d\r\n", "0 a|b\n1 c|d\n"},
        TReadCase{"CrlfInQuotesKept", rfCsv, "\"a\r\nb\",c\r\nd,e\r\n", "0 a\r\nb|c\n2 d|e\n"},
        TReadCase{"EmptyLastLine", rfCsv, "a,b\n\n", "0 a|b\n"},
        TReadCase{"BlankLinesCounted", rfCsv, "a,b\n\r\n\nc,d\n", "0 a|b\n3 c|d\n"},
        TReadCase{"NoFinalLineFeed", rfCsv, "a,b\nc,d", "0 a|b\n1 c|d\n"},
        TReadCase{"QuotedWithoutFinalLineFeed", rfCsv, "a,\"b\"", "0 a|b\n"},
        TReadCase{"EmptyLastField", rfCsv, "a,\nc,", "0 a|~\n1 c|~\n"},
        TReadCase{"LoneCarriageReturns", rfCsv, "a,b\rc,d\r\r\ne,f", "0 a|b\n1 c|d\n3 e|f\n"},
        TReadCase{"EmptyFieldsNull", rfCsv, ",\n\"\",x\n", "0 ~|~\n1 ~|x\n"},
        TReadCase{"BlanksBelongToFields", rfCsv, " a , b \n", "0  a | b \n"},
        TReadCase{"Numbers", rfCsv, "-1.5,+3\n007,10.25\n", "0 #-1.5|#+3\n1 #007|#10.25\n"},
        TReadCase{"NotNumbers", rfCsv, "1.,.5\n1e5,0x1\n- 1,1.2.3\n", "0 1.|.5\n1 1e5|0x1\n2 - 1|1.2.3\n"},
        TReadCase{"QuotedNumberIsNumber", rfCsv, "\"12\",x\n", "0 #12|x\n"},
        TReadCase{"UnclosedQuote", rfCsv, "a,b\n\"c,d\ne,f\n", "0 a|b\n! 1 unclosed quote"},
        TReadCase{"TooFewFields", rfCsv, "a,b\nc\n", "0 a|b\n! 1 expected 2 fields, found 1"},
        TReadCase{"TooManyFields", rfCsv, "a,b,c\n", "! 0 expected 2 fields, found 3"},
        TReadCase{"QuoteInUnquotedField", rfCsv, "ok,1\na\"b,c\n", "0 ok|#1\n! 1 quote inside an unquoted field"},
        TReadCase{"TextAfterClosingQuote", rfCsv, "\"a\"b,c\n", "! 0 text after a closing quote"},
        TReadCase{"MalformedAfterQuotedLines", rfCsv, "\"x\ny\",1\nz\n", "0 x\ny|#1\n! 2 expected 2 fields, found 1"}),
    CaseName);

// A quote has no meaning here, so "b,c with its opening quote is a whole field and not an unclosed
// one. Empty fields are Null and blank lines are counted, as in CSV.
INSTANTIATE_TEST_SUITE_P(
    Tsv, ReadCases,
    testing::Values(TReadCase{"Plain", rfTsv, "a\tb\n1\t\n", "0 a|b\n1 #1|~\n"},
                    TReadCase{"QuotesAreText", rfTsv, "\"a\"\t\"b,c\n", "0 \"a\"|\"b,c\n"},
                    TReadCase{"CrlfAndBlankLines", rfTsv, "a\tb\r\n\r\nc\td", "0 a|b\n2 c|d\n"},
                    TReadCase{"FieldCount", rfTsv, "a\tb\nc\td\te\n", "0 a|b\n! 1 expected 2 fields, found 3"}),
    CaseName);

// The kind comes from the JSON value and not from its text: 1 is a Double, while "12" stays a
// string. A missing key and a null both give Null. The malformed cases compare the parser's
// message in full, so a change in its wording fails them.
INSTANTIATE_TEST_SUITE_P(
    JsonLines, ReadCases,
    testing::Values(
        TReadCase{"Kinds", rfJsonl, "{\"a\":1,\"b\":\"x\"}\n{\"b\":true,\"a\":null}\n", "0 #1|x\n1 ~|?true\n"},
        TReadCase{"MissingKeyIsNull", rfJsonl, "{\"c\":1}\n", "0 ~|~\n"},
        TReadCase{"StringsStayStrings", rfJsonl, "{\"a\":\"12\",\"b\":\"\"}\n", "0 12|\n"},
        TReadCase{"Escapes", rfJsonl, "{\"a\":\"q\\\"\\n\\u00e9\"}\n", "0 q\"\n\xC3\xA9|~\n"},
        TReadCase{"FirstOfTwiceWrittenKey", rfJsonl, "{\"a\":\"one\",\"a\":\"two\"}\n", "0 one|~\n"},
        TReadCase{"BlankLinesAndCrlf", rfJsonl, "\n{\"a\":\"x\"}\r\n  \n{\"b\":\"y\"}", "1 x|~\n3 ~|y\n"},
        TReadCase{"UnreadNestingIsNoError", rfJsonl, "{\"a\":\"x\",\"c\":[1,{\"d\":[]}],\"e\":{}}\n", "0 x|~\n"},
        TReadCase{"BigNumbersAreDoubles", rfJsonl, "{\"a\":18446744073709551616,\"b\":-1.5e300}\n",
                  "0 #18446744073709551616|#-1.5e300\n"},
        TReadCase{"NotAnObject", rfJsonl, "[1,2]\n", "! 0 a record is not a JSON object"},
        // one object a line: two on a line, or one over two lines, is malformed there
        TReadCase{"TwoOnALine", rfJsonl, "{\"a\":\"x\"}\n{\"a\":1}{\"b\":2}\n",
                  "0 x|~\n! 1 invalid JSON: Unexpected trailing content in the JSON input."},
        TReadCase{"OneOverTwoLines", rfJsonl, "{\"a\":\"x\"}\n\n{\"a\":\n1}\n", "0 x|~\n! 2 "
                  "invalid JSON: JSON document ended early in the middle of an object or array."},
        TReadCase{"StringOverTwoLines", rfJsonl, "{\"a\":\"x\n\"}\n", "! 0 invalid JSON: "
                  "A string is opened, but never closed."}),
    CaseName);

TEST(JsonLines, InvalidJsonSaysSo) {
  const TReadPlan plan = PlanFor(rfJsonl);
  for (const std::string text : {"{\"a\":}\n", "{\"a\":1} x\n", "{\"a\":1\n", "{'a':1}\n"}) {
    TRecordBatch batch;
    ReadBatch(plan, text, batch);
    ASSERT_TRUE(batch.Malformed) << text;
    // rfind with position 0 can match only at the start, which makes this a test of the prefix;
    // the rest of the message is left open.
    EXPECT_EQ(batch.Malformed->Message.rfind("invalid JSON: ", 0), 0u) << batch.Malformed->Message;
    // The second text holds a whole object before the stray x, and still no row of it may stay in
    // the batch.
    EXPECT_EQ(batch.GetRows(), 0) << text;
  }
}

// Whatever came before it in the chunk, a malformed line gets the message
// it gets alone.
TEST(JsonLines, MessageOfAMalformedLineIsItsOwn) {
  const TReadPlan plan = PlanFor(rfJsonl);
  const std::string bad = "{{\"b\":{\"c\":[1,2]}}\n";
  TRecordBatch alone, after;
  ReadBatch(plan, bad, alone);
  // The good line holds the same object without the extra brace, so anything the reader carried
  // over from it could show as a different message for the bad line.
  ReadBatch(plan, "  {\"b\":{\"c\":[1,2]}}\n" + bad, after);
  // Both are dereferenced below, so the test has to stop here if either is missing.
  ASSERT_TRUE(alone.Malformed && after.Malformed);
  EXPECT_EQ(after.Malformed->Line, 1);
  EXPECT_EQ(after.Malformed->Message, alone.Malformed->Message);
  EXPECT_EQ(after.GetRows(), 1);
}

TEST(Types, OverridesConvertOrRefuse) {
  // Kind is the type asked for and Gives the kind the cell ends up with. An empty Refusal means
  // that no error may be recorded.
  struct TCase {
    TCellKind Kind;
    const char* Text;
    TCellKind Gives;
    const char* Refusal;
  };
  // 99999999999 is above 2,147,483,647 and is refused with the same words as 1.5. The currency
  // 1.23456 is refused for its five decimals. Empty text under clInteger becomes Null without an
  // error, so a missing value is not a bad one.
  const TCase cases[] = {
      {clInteger, "12", clInteger, ""},      {clInteger, "1.5", clNull, "not an integer: 1.5"},
      {clInteger, "99999999999", clNull, "not an integer: 99999999999"},
      {clDouble, "2.5", clDouble, ""},       {clDouble, "abc", clNull, "not a number: abc"},
      {clCurrency, "1.25", clCurrency, ""},  {clCurrency, "1.23456", clNull, "not a currency value: 1.23456"},
      {clBoolean, "TRUE", clBoolean, ""},    {clBoolean, "yes", clNull, "not a Boolean: yes"},
      {clText, "12", clText, ""},            {clInteger, "", clNull, ""},
  };
  for (const TCase& c : cases) {
    TFieldColumn column;
    std::vector<Ev::TRowError> refused;
    // The 7 is the row number to be reported. It differs from the cell's index, 0, so that mixing
    // up the two would fail the check on Row.
    AddField(column, c.Text, c.Kind, 7, refused);
    EXPECT_EQ(column.Kind(0), c.Gives) << c.Text;
    // The text survives a refusal: "abc" under clDouble gives a Null cell that still returns
    // "abc".
    EXPECT_EQ(column.Text(0), c.Text);
    if (*c.Refusal) {
      ASSERT_EQ(refused.size(), 1u) << c.Text;
      EXPECT_EQ(refused[0].Row, 7);
      EXPECT_EQ(refused[0].Message, c.Refusal);
    } else {
      EXPECT_TRUE(refused.empty()) << c.Text;
    }
  }
}

// Columns of one kind go over as that kind, mixed ones as variants; either
// way each row reads what its cell holds.
TEST(Columns, EachCellReadsAsItWasRead) {
  TReadPlan plan = PlanFor(rfCsv);
  // A third field takes more than the count: it also needs its entries in Kept, Types and Read.
  // Its type is what makes 5 and 7 integers below, where the untyped 3 in the second column is a
  // Double.
  plan.Fields = 3;
  plan.Kept.push_back(2);
  plan.Types.push_back(clInteger);
  plan.Read.push_back(1);
  TRecordBatch batch;
  ReadBatch(plan, "1,x,5\n,y,\n2.5,3,7\n", batch);
  ASSERT_EQ(batch.GetRows(), 3);
  Ev::TColumns columns(batch.GetRows());
  // Shared by the three AddTo calls and declared outside the loop, so that what they put in it
  // lasts until the evaluations are done.
  TColumnHold hold;
  const char* names[] = {"n", "m", "i"};
  for (std::size_t c = 0; c < 3; ++c) batch.Columns[c].AddTo(columns, names[c], hold);
  const struct {
    const char* Text;
    // The middle column mixes strings and a number, and each row keeps its own code: 256 for x and
    // y, 5 for the 3. An empty field reads as "1 NULL" in the Double and the Integer column alike.
    std::vector<std::string> Values;  // kind code and AsString of each row
  } cases[] = {
      {"@n", {"5 1", "1 NULL", "5 2.5"}},
      {"@m", {"256 x", "256 y", "5 3"}},
      {"@i", {"3 5", "1 NULL", "3 7"}},
  };
  for (const auto& c : cases) {
    Ev::TZEvaluator evaluator;
    evaluator.SetText(c.Text);
    Ev::TBatchResult result;
    evaluator.EvaluateColumns(columns, result);
    ASSERT_TRUE(result.GetErrors().empty());
    for (int64_t row = 0; row < 3; ++row) {
      Ev::TResult value;
      value.SetValue(result.GetValue(row));
      EXPECT_EQ(std::to_string(Ev::VarType(value.GetValue())) + " " + value.AsString(), c.Values[row])
          << c.Text << " row " << row;
    }
  }
}

TEST(Cut, CompleteRecordsEndOutsideQuotes) {
  const struct {
    TFormat Format;
    std::string Text;
    // The number of bytes up to the end of the last complete record, 0 if there is none. In the
    // sixth case the doubled quote keeps the field open, so the line feed after it is text and the
    // cut stays at 2. A CR at the very end does not count yet, since an LF may follow: "a\r\nb\r"
    // is cut at 3.
    std::size_t Cut;
  } cases[] = {
      {rfCsv, "a,b\nc,d", 4},          {rfCsv, "a,b\nc,d\n", 8},          {rfCsv, "no line feed", 0},
      {rfCsv, "\"a\nb\"\nc", 6},       {rfCsv, "x\n\"a\nb", 2},           {rfCsv, "x\n\"a\"\"\nb", 2},
      {rfCsv, "\"\"\"\",1\n\"\n", 7},  {rfTsv, "\"a\nb\"\nc", 6},         {rfJsonl, "{}\n{\"a\":\n", 9},
      // a lone CR ends a CSV record, and nothing else's
      {rfCsv, "a\rb\rc", 4},          {rfCsv, "a\r\nb\r", 3},          {rfCsv, "a\n\"b\rc", 2},
      {rfTsv, "a\rb\r", 0},
      // a malformed record goes whole to its reader, which says what is wrong
      {rfCsv, "a,b\nc\"d\ne", 9},
  };
  // The plan has 0 fields because the cut depends on quotes and line ends, not on how many fields
  // a record has.
  for (const auto& c : cases) EXPECT_EQ(CompleteRecords(DelimitedPlan(c.Format, 0), c.Text), c.Cut) << c.Text;
}

TEST(Header, NamesAndSize) {
  const std::optional<THeader> csv = ReadHeader(DelimitedPlan(rfCsv, 0), "id,\"a,b\",\"c\nd\"\n1,2,3\n", false);
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->Names, (std::vector<std::string>{"id", "a,b", "c\nd"}));
  // The size includes the line end: 3 bytes for id and its comma, 6 for the second name and its
  // comma, 5 for the third and 1 for the line feed.
  EXPECT_EQ(csv->Size, 15u);
  const std::optional<THeader> tsv = ReadHeader(DelimitedPlan(rfTsv, 0), "a\tb\r\n", false);
  ASSERT_TRUE(tsv);
  EXPECT_EQ(tsv->Names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(ReadHeader(DelimitedPlan(rfCsv, 0), "id,\"a\n", false));  // more text needed
  const std::optional<THeader> whole = ReadHeader(DelimitedPlan(rfCsv, 0), "id,a", true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Names, (std::vector<std::string>{"id", "a"}));
  // The last argument says that no more text will come. The open quote that gave an empty result
  // above is then an error, while the missing line end of "id,a" is accepted.
  EXPECT_THROW(ReadHeader(DelimitedPlan(rfCsv, 0), "id,\"a", true), TMalformedHeader);
  EXPECT_THROW(ReadHeader(DelimitedPlan(rfCsv, 0), "id,a\"b\n", false), TMalformedHeader);  // no need to wait
  // a CR ends the header as it ends a record; at the end of the text an LF may follow
  const struct {
    std::string Text;
    bool Done;
    // In the second text the LF belongs to the line end, giving 5 and not 4. In the last one the
    // CR inside the quotes is part of the name, and only the CR at byte 6 ends the header.
    std::size_t Size;
  } ends[] = {{"a,b\rc,d\r", false, 4}, {"a,b\r\nc,d", false, 5}, {"a,b\r", true, 4}, {"\"a\rb\"\r", true, 6}};
  for (const auto& e : ends) {
    const std::optional<THeader> header = ReadHeader(DelimitedPlan(rfCsv, 0), e.Text, e.Done);
    ASSERT_TRUE(header) << e.Text;
    EXPECT_EQ(header->Size, e.Size) << e.Text;
    // The comparison counts as 1 for the text that starts with a quote, which has one name instead
    // of two.
    EXPECT_EQ(header->Names.size(), 2u - e.Text.starts_with("\"")) << e.Text;
  }
  // The size could be 4 or 5 here, depending on whether the next byte is an LF, so the reader has
  // to wait.
  EXPECT_FALSE(ReadHeader(DelimitedPlan(rfCsv, 0), "a,b\r", false));
}

// The system refuses threads, as under a process or memory limit: the run
// goes on with the reader and the workers it got, and writes every record;
// without a worker it raises, and no file is left behind.
TEST(Stream, GoesOnWithTheThreadsTheSystemGives) {
  namespace fs = std::filesystem;
  const fs::path dir = TestSystem::MakeScratchFolder("tarvex-stream-");
  std::string records;
  // Each record carries its own number, so a lost, repeated or misplaced one shows when the output
  // is compared with the input.
  for (int i = 0; i < 200000; ++i) records += "{\"a\":" + std::to_string(i) + "}\n";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a run opens it.
  std::ofstream(dir / "in.jsonl", std::ios::binary) << records;
  TQuery query;
  query.Format = query.Plan.Format = rfJsonl;
  TStreamOptions options;
  options.Threads = 8;
  // Two threads are the least that works, the reader and one worker. With 1 there is no worker,
  // and with 0 not even a reader. Each count is below the 8 asked for, so every round meets a
  // refusal.
  for (const int allowed : {2, 3, 1, 0}) {
    const std::string out = (dir / ("out" + std::to_string(allowed))).string();
    RefuseThreadsAfter(allowed);
    std::string failure;
    try {
      TInput input((dir / "in.jsonl").string());
      TOutput output(out);
      const TStreamTotals totals = RunStream(query, input, "", 0, 0, output, options);
      EXPECT_FALSE(totals.Stop);
      // Reached only if RunStream did not throw. A failed run leaves the block uncommitted, which
      // is why out1 and out0 must be missing from the folder below.
      output.Commit();
    } catch (const TFileError& e) {
      failure = e.what();
    }
    // Stands after the catch so that it runs whether the round succeeded or failed, before the
    // checks and the next round.
    RefuseThreadsAfter(-1);
    if (allowed >= 2) {
      EXPECT_EQ(failure, "") << allowed;
      std::ostringstream written;
      written << std::ifstream(out, std::ios::binary).rdbuf();
      // Compared inside EXPECT_TRUE so that a failure does not print both texts, which are over
      // two million bytes each.
      EXPECT_TRUE(written.str() == records) << allowed;
    } else {
      EXPECT_EQ(failure.rfind("cannot start a thread: ", 0), 0u) << failure;
    }
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.jsonl", "out2", "out3"}));
  fs::remove_all(dir);
}

}  // namespace
