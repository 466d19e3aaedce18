// Records mode of the tool, run as a user runs it: real files, pipes, a
// terminal for the progress bar.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "readings.h"
#include "system_support.h"

namespace {

namespace fs = std::filesystem;

using TestSystem::TRun;
using TestSystem::ReadWhole;

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before a tool started next can open it. Existing content is replaced.
void Spit(const fs::path& APath, const std::string& AText) {
  std::ofstream(APath, std::ios::binary) << AText;
}

// A folder of its own for each test, removed after it.
class RecordsTool : public testing::Test {
protected:
  void SetUp() override {
    FDir = TestSystem::MakeScratchFolder("tarvex-records-");
  }
  // gtest calls this after a failed assertion too, so large generated inputs do not pile up on
  // disk.
  void TearDown() override { fs::remove_all(FDir); }

  // Runs the tool in the folder; standard input from AStdin (a file of the
  // folder) or empty, output and errors through files; AInChild runs in
  // the child just before the tool starts.
  TRun Run(const std::vector<std::string>& AArgs, const std::string& AStdin = "",
           const std::function<void()>& AInChild = {}) {
    const fs::path out = FDir / ".out", err = FDir / ".err";
    const pid_t pid = Start(AArgs, [&] {
      const int in = open(AStdin.empty() ? "/dev/null" : AStdin.c_str(), O_RDONLY);
      dup2(in, 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      if (AInChild) AInChild();
    });
    const int status = TestSystem::WaitForExit(pid);
    TRun run{ReadWhole(out), ReadWhole(err), status};
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  // Runs the tool with AInput written into its standard input through a
  // pipe, as a shell pipeline does; standard output through a pipe that
  // is read until AKeep bytes came (then closed, as head does) or to the end;
  // AOnOutput runs once AOnOutputAt bytes have come.
  TRun RunPiped(const std::vector<std::string>& AArgs, const std::string& AInput,
                std::size_t AKeep = std::string::npos, const std::function<void()>& AOnOutput = {},
                std::size_t AOnOutputAt = 0) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    const fs::path err = FDir / ".err";
    const pid_t pid = Start(AArgs, [&] {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    });
    close(in[0]);
    close(out[1]);
    std::thread feeder = TestSystem::FeedInput(in[1], AInput);
    TRun run;
    char buffer[65536];
    for (ssize_t n; run.Out.size() < AKeep && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
      const bool before = run.Out.size() < AOnOutputAt || run.Out.empty();
      run.Out.append(buffer, static_cast<std::size_t>(n));
      if (before && run.Out.size() >= AOnOutputAt && AOnOutput) AOnOutput();
    }
    close(out[0]);
    run.Status = TestSystem::WaitForExit(pid);
    feeder.join();
    run.Err = ReadWhole(err);
    return run;
  }

  // Runs the tool with standard error on a terminal and standard output
  // through a pipe that is left unread for AHoldMs first (so that the run
  // lasts at least that long whatever the build's speed); what the terminal
  // showed, and the output.
  std::pair<std::string, std::string> RunOnTerminal(const std::vector<std::string>& AArgs, int AHoldMs = 0) {
    int out[2];
    if (pipe(out) != 0) return {};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(FDir.c_str()) != 0) _exit(127);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      TestSystem::ExecProgram(TARVEX_TOOL_PATH, AArgs);
    }
    close(out[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(AHoldMs));
    std::string shown, output;
    TestSystem::DrainTwo(master, shown, out[0], output);
    waitpid(pid, nullptr, 0);
    return {shown, output};
  }

  // Starts the tool in the folder, standard input from AIn and the other
  // streams to /dev/null; its process.
  pid_t Spawn(const std::vector<std::string>& AArgs, int AIn) {
    return Start(AArgs, [AIn] {
      dup2(AIn, 0);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
    });
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FDir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Made anew for each test by SetUp; every launcher changes into it, so the tests can pass bare
  // file names in their arguments.
  fs::path FDir;

private:
  // The tool started in the folder; AInChild sets its streams.
  pid_t Start(const std::vector<std::string>& AArgs, const std::function<void()>& AInChild) const {
    return TestSystem::StartProgram(TARVEX_TOOL_PATH, AArgs, FDir, AInChild);
  }
};

// One run of the tool and everything it must produce. Out and Err are compared whole, so a case
// also proves that nothing further was written.
struct TCase {
  const char* Name;
  std::string File;   // written as in.csv, in.tsv or in.jsonl as Args name it
  std::vector<std::string> Args;
  std::string Out;
  std::string Err;
  int Status;
};

// A case prints as its name (its raw bytes would show padding).
void PrintTo(const TCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// Each row brings its own difficulty: an apostrophe that needs no quoting, a comma that does, an
// empty price, and doubled quotes that stand for say "hi".
const std::string Prices = "id,price,name\n1,6,O'Brien\n2,4,\"a,b\"\n3,,x\n4,7.5,\"say \"\"hi\"\"\"\n";
// The second record has no name member at all, while the third has a price that is null.
// JsonSelectKinds expects the absent member to read as null.
const std::string PricesJson =
    "{\"id\":1,\"price\":6,\"name\":\"O'Brien\"}\n{\"id\":2,\"price\":4}\n{\"id\":3,\"price\":null,\"name\":\"x\"}\n";

class RecordsCases : public RecordsTool, public testing::WithParamInterface<TCase> {};

// The case's text is written twice, under the name that follows --in and as the file used for
// standard input, so one body serves both kinds of case. A case reading a named file therefore has
// the same records waiting on standard input.
TEST_P(RecordsCases, WritesAndExits) {
  const TCase& c = GetParam();
  std::string name;
  // The bound i + 1 < size keeps the look at the following argument inside the list, even if --in
  // came last.
  for (std::size_t i = 0; i + 1 < c.Args.size(); ++i)
    if (c.Args[i] == "--in") name = c.Args[i + 1];
  if (!name.empty() && name != "-") Spit(FDir / name, c.File);
  Spit(FDir / "stdin", c.File);
  const TRun run = Run(c.Args, "stdin");
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err, c.Err);
  EXPECT_EQ(run.Status, c.Status);
}

// gtest accepts only letters, digits and underscores in these names and wants them unique within
// the suite, which limits what Name may hold.
std::string CaseName(const testing::TestParamInfo<TCase>& AInfo) { return AInfo.param.Name; }

const std::string NoColumn = "error: No column for variable cost.\ncolumns: id, price, name\n";

INSTANTIATE_TEST_SUITE_P(
    Options, RecordsCases,
    testing::Values(
        TCase{"Where", Prices, {"--in", "in.csv", "--where", "@price * 2 > 10"},
              "id,price,name\n1,6,O'Brien\n4,7.5,\"say \"\"hi\"\"\"\n", "", 0},
        TCase{"Select", Prices, {"--in", "in.csv", "--select", "twice=@price * 2", "--select", "n=UPPER(@name)"},
              "twice,n\n12,O'BRIEN\n8,\"A,B\"\n,X\n15,\"SAY \"\"HI\"\"\"\n", "", 0},
        TCase{"SelectKeep", Prices, {"--in", "in.csv", "--select", "big=@price > 5", "--keep"},
              "id,price,name,big\n1,6,O'Brien,TRUE\n2,4,\"a,b\",FALSE\n3,,x,FALSE\n4,7.5,\"say \"\"hi\"\"\",TRUE\n", "", 0},
        TCase{"WhereAndSelect", Prices, {"--in", "in.csv", "--where", "@id > 2", "--select", "name=@name"},
              "name\nx\n\"say \"\"hi\"\"\"\n", "", 0},
        TCase{"CountMatches", Prices, {"--in", "in.csv", "--where", "@price > 5", "--count"}, "2\n", "", 0},
        TCase{"CountRecords", Prices, {"--in", "in.csv", "--count"}, "4\n", "", 0},
        TCase{"CountComputesNoColumn", "a\nx\n", {"--in", "in.csv", "--select", "b=@a * 2", "--count"}, "1\n", "", 0},
        TCase{"CountWritesNoSelectToTsv", "a\nx\ny\n", {"--in", "in.tsv", "--where", "@a = 'x'", "--select",
              "c=@a + CHAR(9)", "--count"}, "1\n", "", 0},
        // a record of one empty field is "", not a blank line, which reads back as no record
        TCase{"LoneEmptyFieldQuoted", "a\n\"\"\n1\n", {"--in", "in.csv"}, "a\n\"\"\n1\n", "", 0},
        TCase{"LoneNullSelectQuoted", "a\n1\n", {"--in", "in.csv", "--select", "x=NULL"}, "x\n\"\"\n", "", 0},
        TCase{"LoneEmptyHeaderQuoted", "\"\"\n1\n", {"--in", "in.csv"}, "\"\"\n1\n", "", 0},
        TCase{"NameTwiceReadsFirstField", "a,a\n1,2\n", {"--in", "in.csv", "--select", "x=@a"}, "x\n1\n", "", 0},
        TCase{"LoneCarriageReturnsEndTheHeader", "a,b\r1,2\r3,4", {"--in", "in.csv", "--select", "c=@a + @b"},
              "c\n3\n7\n", "", 0},
        TCase{"NoQueryCopies", "a,b\r\n\"x\",\"y z\"\r\n", {"--in", "in.csv"}, "a,b\nx,y z\n", "", 0},
        TCase{"ByteOrderMark", "\xEF\xBB\xBFid,v\n1,2\n", {"--in", "in.csv", "--select", "s=@id + @v"}, "s\n3\n", "", 0},
        TCase{"StandardInput", Prices, {"--in", "-", "--format", "csv", "--where", "@id = 3"}, "id,price,name\n3,,x\n",
              "", 0},
        TCase{"Tsv", "a\tb\n1\tx,y\n2\t\"q\"\n", {"--in", "in.tsv", "--where", "@a > 0"},
              "a\tb\n1\tx,y\n2\t\"q\"\n", "", 0},
        // TSV has no quoting: a computed tab or line break is a row error
        TCase{"TsvRefusesATabInAValue", "a\tb\nx\ty\n1\t2\n", {"--in", "in.tsv", "--select", "c=@a + CHAR(9) + @b"},
              "c\n", "error: line 2: the value of c holds a tab or a line break, which TSV cannot write\n", 1},
        TCase{"TsvLineBreakSkipped", "a\nx\nyy\n", {"--in", "in.tsv", "--select",
              "c=@a + REPLICATE(CHAR(10), LENGTH(@a) - 1)", "--on-error", "skip"}, "c\nx\n", "skipped 1 records\n", 0},
        TCase{"TsvCarriageReturnNull", "a\tb\nx\t1\n", {"--in", "in.tsv", "--keep", "--select", "c=@a + CHAR(13)",
              "--on-error", "null"}, "a\tb\tc\nx\t1\t\n", "", 0},
        TCase{"TsvRowNotWrittenIsNotRefused", "a\nxx\ny\n", {"--in", "in.tsv", "--where", "@a = 'y'",
              "--select", "c=@a + REPLICATE(CHAR(9), LENGTH(@a) - 1)"}, "c\ny\n", "", 0},
        TCase{"TabExtension", "a\tb\n1\t2\n", {"--in", "in.tab", "--select", "c=@a+@b"}, "c\n3\n", "", 0},
        TCase{"JsonWhereWritesLineAsRead", PricesJson, {"--in", "in.jsonl", "--where", "@price > 5"},
              "{\"id\":1,\"price\":6,\"name\":\"O'Brien\"}\n", "", 0},
        TCase{"JsonSelectKinds", PricesJson,
              {"--in", "in.jsonl", "--select", "id=@id", "--select", "big=@price > 5", "--select", "n=@name"},
              "{\"id\":1,\"big\":true,\"n\":\"O'Brien\"}\n{\"id\":2,\"big\":false,\"n\":null}\n"
              "{\"id\":3,\"big\":false,\"n\":\"x\"}\n", "", 0},
        TCase{"JsonKeep", "{\"a\":1} \n{ }\n", {"--in", "in.ndjson", "--select", "b=@a", "--keep"},
              "{\"a\":1,\"b\":1}\n{ \"b\":null}\n", "", 0},
        // a CR is blank in JSON: the computed members go inside the braces still
        TCase{"JsonKeepCarriageReturns", "{\"a\":1}\r\r\n \r\n{\r}\n", {"--in", "in.jsonl", "--select", "b=@a", "--keep"},
              "{\"a\":1,\"b\":1}\n{\r\"b\":null}\n", "", 0},
        TCase{"JsonTypesTakeIntegralDoubles", "{\"a\":100000.0}\n{\"a\":1e20}\n", {"--in", "in.jsonl", "--types", "a=str",
              "--select", "a=@a"}, "{\"a\":\"100000\"}\n{\"a\":\"100000000000000000000\"}\n", "", 0},
        TCase{"JsonTypesIntFromExponent", "{\"a\":1e5}\n", {"--in", "in.jsonl", "--types", "a=int", "--select", "a=@a"},
              "{\"a\":100000}\n", "", 0},
        TCase{"JsonNumbersWithAnySeparator", "{\"a\":1.5}\n",
              {"--in", "in.jsonl", "--decimal-separator", ",", "--select", "a=@a", "--select", "t=STR(@a,3,1)"},
              "{\"a\":1.5,\"t\":\"1,5\"}\n", "", 0},
        TCase{"TypesOverride", "a,b\n007,1.50\n", {"--in", "in.csv", "--types", "a=str,b=cur", "--select", "a=@a + 'x'",
              "--select", "b=@b * 3"}, "a,b\n007x,4.5\n", "", 0},
        TCase{"TypesInt", "a\n7\n", {"--in", "in.csv", "--types", "a=int", "--select", "k=@a / 2"}, "k\n3.5\n", "", 0},
        TCase{"TypesBool", "a\ntrue\nFalse\n", {"--in", "in.csv", "--types", "a=bool", "--where", "@a"}, "a\ntrue\n", "", 0},
        TCase{"NoColumn", Prices, {"--in", "in.csv", "--where", "@cost > 1"}, "", NoColumn, 1},
        TCase{"NoColumnInSelect", Prices, {"--in", "in.csv", "--select", "x=@id", "--select", "y=@cost"}, "", NoColumn, 1},
        TCase{"TypesNoColumn", Prices, {"--in", "in.csv", "--types", "cost=int"}, "",
              "error: --types: no column cost\ncolumns: id, price, name\n", 1},
        TCase{"ColumnListEscapesControlBytes", "id,\"a\x1b[2Jb\",\"c\rd\"\n1,2,3\n", {"--in", "in.csv", "--where", "@x"},
              "", "error: No column for variable x.\ncolumns: id, a\\x1B[2Jb, c\\rd\n", 1},
        TCase{"ColumnNamesMatchExactly", Prices, {"--in", "in.csv", "--where", "@ID = 1"}, "",
              "error: No column for variable ID.\ncolumns: id, price, name\n", 1},
        TCase{"ParseError", Prices, {"--in", "in.csv", "--where", "(@id"}, "", "error: Missing close bracket.\n(@id\n ^\n", 1},
        TCase{"UnusedTextInWhere", Prices, {"--in", "in.csv", "--where", "@price > 5 6"}, "",
              "error: Unexpected text at position 12: 6\n@price > 5 6\n           ^\n", 1},
        TCase{"UnusedTextInSelect", Prices, {"--in", "in.csv", "--select", "x=@id", "--select", "y=@id 'z'"}, "",
              "error: Unexpected text at position 5: 'z'\n@id 'z'\n    ^\n", 1},
        TCase{"LenientTakesTheComponentsRule", Prices, {"--in", "in.csv", "--lenient", "--where", "@id = 3 4"},
              "id,price,name\n3,,x\n", "", 0},
        TCase{"RowErrorStops", "a,b\n1,2\n3,x\n5,6\n", {"--in", "in.csv", "--select", "c=@a * @b"}, "c\n2\n",
              "error: line 3: Could not convert variant of type (String) into type (Double)\n", 1},
        TCase{"RowErrorSkip", "a,b\n1,2\n3,x\n5,6\n", {"--in", "in.csv", "--select", "c=@a * @b", "--on-error", "skip"},
              "c\n2\n30\n", "skipped 1 records\n", 0},
        TCase{"RowErrorNull", "a,b\n1,2\n3,x\n5,6\n", {"--in", "in.csv", "--select", "c=@a * @b", "--on-error", "null"},
              "c\n2\n\"\"\n30\n", "", 0},
        TCase{"SelectErrorOnUnmatchedRowIgnored", "a,b\n1,0\n3,x\n", {"--in", "in.csv", "--where", "@a = 1",
              "--select", "c=@a * @b"}, "c\n0\n", "", 0},
        TCase{"WhereErrorStopsAtItsLine", "a\n1\n\"two\nlines\"\nx\n", {"--in", "in.csv", "--where", "@a * 1 > 0"},
              "a\n1\n", "error: line 3: Could not convert variant of type (String) into type (Double)\n", 1},
        TCase{"TypesRefusalStops", "a\n1\nz\n", {"--in", "in.csv", "--types", "a=int", "--select", "b=@a"}, "b\n1\n",
              "error: line 3: not an integer: z\n", 1},
        TCase{"TypesRefusalNull", "a\n1\nz\n", {"--in", "in.csv", "--types", "a=int", "--select", "b=@a",
              "--on-error", "null"}, "b\n1\n\"\"\n", "", 0},
        TCase{"TypesRefusalSkipCounts", "a\nz\n2\n", {"--in", "in.csv", "--types", "a=int", "--count",
              "--on-error", "skip"}, "1\n", "skipped 1 records\n", 0},
        TCase{"JsonTypesRefusalUnreadSkipCounts", "{\"a\":\"z\"}\n{\"a\":2}\n{\"b\":1}\n", {"--in", "in.jsonl",
              "--types", "a=int", "--on-error", "skip"}, "{\"a\":2}\n{\"b\":1}\n", "skipped 1 records\n", 0},
        // a filter is TRUE, FALSE or NULL: any other value is its row's error
        TCase{"WhereNotBooleanStops", Prices, {"--in", "in.csv", "--where", "@price * 2"}, "id,price,name\n",
              "error: line 2: the filter gives a Double (12), not TRUE or FALSE\n", 1},
        TCase{"WhereNotBooleanCounted", Prices, {"--in", "in.csv", "--where", "@name", "--count"}, "",
              "error: line 2: the filter gives a String (O'Brien), not TRUE or FALSE\n", 1},
        TCase{"WhereNullDrops", "a,b\n1,true\n2,\n3,false\n", {"--in", "in.csv", "--types", "b=bool", "--where", "@b"},
              "a,b\n1,true\n", "", 0},
        TCase{"WhereNotBooleanSkip", "a,b\n1,x\n2,\n3,true\n", {"--in", "in.csv", "--where", "@b", "--on-error", "skip"},
              "a,b\n", "skipped 2 records\n", 0},
        TCase{"WhereNotBooleanNull", "a,b\n1,x\n2,\n3,y\n", {"--in", "in.csv", "--where", "@b", "--on-error", "null",
              "--count"}, "0\n", "", 0},
        TCase{"WhereNullThenNotBoolean", "a\n\n7\n", {"--in", "in.csv", "--where", "@a"},
              "a\n", "error: line 3: the filter gives a Double (7), not TRUE or FALSE\n", 1},
        TCase{"JsonWhereNotBoolean", "{\"a\":true}\n{\"a\":null}\n{\"a\":2}\n", {"--in", "in.jsonl", "--where", "@a"},
              "{\"a\":true}\n", "error: line 3: the filter gives a Double (2), not TRUE or FALSE\n", 1},
        // empty fields
        TCase{"EmptyIsNull", "a,b\n,1\n", {"--in", "in.csv", "--select", "n=@a IS NULL"}, "n\nTRUE\n", "", 0},
        TCase{"TypesStrGivesEmptyText", "a,b\n,1\nxy,2\n", {"--in", "in.csv", "--types", "a=str",
              "--select", "n=LENGTH(@a)", "--select", "t=@a + '!'"}, "n,t\n0,!\n2,xy!\n", "", 0},
        TCase{"JsonTypesStrGivesEmptyText", "{\"a\":\"\"}\n{\"a\":null}\n", {"--in", "in.jsonl", "--types", "a=str",
              "--select", "e=@a = ''", "--select", "n=@a IS NULL"},
              "{\"e\":true,\"n\":false}\n{\"e\":false,\"n\":true}\n", "", 0},
        TCase{"EmptyText", "a,b\n,\nx,2\n", {"--in", "in.csv", "--empty", "text", "--types", "b=int",
              "--select", "t=@a + '!'", "--select", "n=@b IS NULL"}, "t,n\n!,TRUE\nx!,FALSE\n", "", 0},
        TCase{"EmptyTextUnreadWrittenAsRead", "a,b\n,\n", {"--in", "in.csv", "--empty", "text", "--where", "@a = ''"},
              "a,b\n,\n", "", 0},
        TCase{"EmptyNull", "a\n\"\"\n", {"--in", "in.csv", "--empty=null", "--select", "n=@a IS NULL"}, "n\nTRUE\n", "", 0},
        // strict mode: before the header is written, before any row
        TCase{"WhereReadsOtherwise", Prices, {"--in", "in.csv", "--where", "@price > 5 AND @id < 3"}, "",
              "error: \"@price > 5 AND @id < 3\" reads as ((@price > 5) AND @id) < 3\n"
              "note: for (@price > 5) AND (@id < 3) write those brackets, or pass --precedence standard\n", 1},
        TCase{"SelectReadsOtherwise", Prices, {"--in", "in.csv", "--select", "x=@id", "--select", "y=@price + 1 > 5"}, "",
              "error: \"@price + 1 > 5\" reads as @price + (1 > 5)\n"
              "note: for (@price + 1) > 5 write those brackets, or pass --precedence standard\n", 1},
        TCase{"WhereStandard", Prices, {"--in", "in.csv", "--precedence", "standard", "--where", "@price > 5 AND @id < 3"},
              "id,price,name\n1,6,O'Brien\n", "", 0},
        TCase{"WhereLenient", Prices, {"--in", "in.csv", "--lenient", "--where", "@price > 5 AND @id < 3", "--count"},
              "3\n", "note: \"@price > 5 AND @id < 3\" reads as ((@price > 5) AND @id) < 3\n", 0},
        TCase{"WhereCheckedBeforeAnyRow", Prices, {"--in", "in.csv", "--where", "LEFT(@name) = 'x'"}, "",
              "error: Invalid argument number for function LEFT.\n", 1},
        TCase{"WhereHint", Prices, {"--in", "in.csv", "--where", "@id > 1 && @id < 3"}, "",
              "error: Unexpected text at position 9: && @id < 3\nnote: write AND\n@id > 1 && @id < 3\n        ^\n", 1},
        TCase{"BracketsReadNoFile", "", {"--in", "none.csv", "--brackets", "--where", "(@a > 1) AND (@b < 2)",
              "--select", "t=@a * 2 + 1", "--select", "u=@\"a b\""}, "--where (@a > 1) AND (@b < 2)\n--select t=(@a * 2) + 1\n"
              "--select u=@\"a b\"\n", "", 0},
        TCase{"QuotedColumnName", "Computer Science,^GSPC\n3,4\n", {"--in", "in.csv", "--select", "s=@\"Computer Science\" + @'^GSPC'"},
              "s\n7\n", "", 0},
        TCase{"MalformedFieldCount", "a,b\n1,2\n3\n", {"--in", "in.csv"}, "a,b\n1,2\n",
              "error: line 3: expected 2 fields, found 1\n", 1},
        TCase{"MalformedUnclosedQuote", "a\n1\n\"open\n2\n", {"--in", "in.csv"}, "a\n1\n", "error: line 3: unclosed quote\n", 1},
        TCase{"MalformedHeader", "a,\"b\n", {"--in", "in.csv"}, "", "error: line 1: unclosed quote\n", 1},
        TCase{"ReadingAnArrayFails", "{\"a\":1}\n{\"a\":[2]}\n", {"--in", "in.jsonl", "--where", "@a = 1"}, "{\"a\":1}\n",
              "error: line 2: an array or object in \"a\"\n", 1},
        TCase{"EmptyFile", "", {"--in", "in.csv", "--count"}, "0\n", "", 0},
        TCase{"MissingFile", "", {"--in", "-", "--format", "csv", "--out", "no/such/dir/out.csv"}, "",
              "error: cannot create a temporary file beside no/such/dir/out.csv: No such file or directory\n", 1}),
    CaseName);

// Message is the middle part alone; the test adds the program's prefix and the closing hint, which
// are the same for each case.
struct TUsageCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Message;
};

void PrintTo(const TUsageCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class UsageCases : public RecordsTool, public testing::WithParamInterface<TUsageCase> {};

// Status 2 sets a refused command line apart from the 1 that failures over the data give in the
// table above.
TEST_P(UsageCases, ExitTwoWithTheReason) {
  // None of the files named in these cases is created, so a tool that opened its input before
  // checking its options would report something else. Standard input is empty here.
  const TRun run = Run(GetParam().Args);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "tarvex: " + GetParam().Message + "\nTry 'tarvex --help' for more information.\n");
  EXPECT_EQ(run.Status, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Usage, UsageCases,
    testing::Values(
        TUsageCase{"UnknownExtension", {"--in", "data.txt"},
                   "cannot tell the format of 'data.txt' from its name: give --format csv, tsv or jsonl"},
        TUsageCase{"StandardInputNeedsFormat", {"--in", "-", "--count"},
                   "cannot tell the format of '-' from its name: give --format csv, tsv or jsonl"},
        TUsageCase{"BadFormat", {"--in", "a.csv", "--format", "xml"}, "--format takes csv, tsv or jsonl"},
        TUsageCase{"WhereWithoutIn", {"--where", "@a"}, "--where goes with --in FILE"},
        TUsageCase{"KeepWithoutSelect", {"--in", "a.csv", "--keep"}, "--keep goes with --select"},
        TUsageCase{"WithExpression", {"--in", "a.csv", "1 + 2"}, "--in cannot be combined with an EXPRESSION"},
        TUsageCase{"WithVar", {"--in", "a.csv", "-v", "a=1"}, "--in cannot be combined with --var"},
        TUsageCase{"WithCheck", {"--in", "a.csv", "--check"},
                   "--in cannot be combined with --tree, --tokens, --kind, --trace, --no-handler or --check"},
        TUsageCase{"SelectNeedsName", {"--in", "a.csv", "--select", "@a + 1"},
                   "--select: expected NAME=EXPR or NAME, got '@a + 1'"},
        TUsageCase{"TsvNameWithATab", {"--in", "a.tsv", "--select", "a\tb=1"},
                   "--select: a TSV column name cannot hold a tab or a line break"},
        TUsageCase{"TypesUnknownKind", {"--in", "a.csv", "--types", "a=int,b=float"},
                   "--types: unknown kind 'float' (int, double, cur, str or bool)"},
        TUsageCase{"OnError", {"--in", "a.csv", "--on-error", "ignore"}, "--on-error takes stop, skip or null"},
        TUsageCase{"Threads", {"--in", "a.csv", "--threads", "-1"}, "--threads takes a number from 0 (one a core) to 1024"},
        TUsageCase{"Empty", {"--in", "a.csv", "--empty", "blank"}, "--empty takes null or text"},
        TUsageCase{"EmptyWithoutIn", {"--empty", "text"}, "--empty goes with --in FILE"},
        TUsageCase{"Precedence", {"--in", "a.csv", "--precedence", "sql"}, "--precedence takes two-level or standard"},
        TUsageCase{"WhereTwice", {"--in", "a.csv", "--where", "@a", "--where", "@b"},
                   "--where given twice (join the conditions with AND)"},
        TUsageCase{"DelimiterOneByte", {"--in", "a.csv", "--delimiter", ";;"},
                   "--delimiter takes one byte other than a quote or a line break"},
        TUsageCase{"DelimiterNotAQuote", {"--in", "a.csv", "--delimiter", "\""},
                   "--delimiter takes one byte other than a quote or a line break"},
        TUsageCase{"DelimiterGoesWithCsv", {"--in", "a.jsonl", "--delimiter", ";"}, "--delimiter goes with CSV"},
        TUsageCase{"CommentIsTheDelimiter", {"--in", "a.csv", "--delimiter", ";", "--comment", ";"},
                   "--comment and --delimiter cannot be the same byte"},
        TUsageCase{"NoHeaderInJson", {"--in", "a.jsonl", "--no-header"}, "--no-header goes with CSV or TSV"},
        TUsageCase{"OutFormat", {"--in", "a.csv", "--out-format", "xml"}, "--out-format takes csv, tsv or jsonl"},
        TUsageCase{"CompressedOut", {"--in", "a.csv", "--out", "b.csv.gz"},
                   "--out: tarvex writes no compressed files; name a plain one or give --out-format"},
        TUsageCase{"JsonToCsvNeedsSelect", {"--in", "a.jsonl", "--out", "b.csv"},
                   "JSON lines have no fixed columns: writing them as CSV or TSV needs --select (without --keep)"},
        TUsageCase{"FormatBeforeGz", {"--in", "a.gz"},
                   "cannot tell the format of 'a.gz' from its name: give --format csv, tsv or jsonl"},
        TUsageCase{"AggFunction", {"--in", "a.csv", "--agg", "x=median:@a"},
                   "--agg: unknown function 'median' (count, sum, min, max or mean)"},
        TUsageCase{"AggNeedsExpression", {"--in", "a.csv", "--agg", "x=sum"},
                   "--agg: sum needs an expression: x=sum:EXPR"},
        TUsageCase{"GroupByWithSelect", {"--in", "a.csv", "--group-by", "k", "--select", "a"},
                   "--group-by cannot be combined with --select"}),
    [](const testing::TestParamInfo<TUsageCase>& AInfo) { return AInfo.param.Name; });

// Strict mode in --where over every text of the table that reads otherwise,
// and no refusal of one that does not (a --select, whatever its values).
TEST_F(RecordsTool, RefusesEveryTextThatReadsOtherwise) {
  Spit(FDir / "in.csv", "a,b,c,s,qty,price\n1,2,3,x,20,3\n");
  for (const TestReadings::TReading& r : TestReadings::Readings()) {
    SCOPED_TRACE(r.Text);
    const TRun run = r.Differ() ? Run({"--in", "in.csv", "--where", r.Text})
                                : Run({"--in", "in.csv", "--select", "x=" + r.Text, "--on-error", "null"});
    EXPECT_EQ(run.Err, r.Differ() ? r.Refusal() : "");
    EXPECT_EQ(run.Status, r.Differ() ? 1 : 0);
    if (r.Differ()) {
      EXPECT_EQ(run.Out, "");
    }
  }
}

// Rows of id, a, b, s: every 97th s is quoted over two lines, so that
// chunks are cut near quoted line feeds. AWanted gets the expected output
// of --where '(@a * 2 + @b) > 10', computed here in integers.
std::string Generated(int64_t ARows, std::string& AWanted, int64_t& AMatches) {
  std::string text = "id,a,b,s\n";
  // The header goes into the expected text as well, because the tool writes it before any match.
  AWanted = text;
  AMatches = 0;
  for (int64_t id = 1; id <= ARows; ++id) {
    // Whole hundredths, a from -500 to 1499 and b from -1000 to 999. For id 1, 7919 % 2000 - 500 =
    // 1419 and 104729 % 2000 - 1000 = -271, which gives the row 1,14.19,-2.71,plain.
    const int64_t a = (id * 7919) % 2000 - 500, b = (id * 104729) % 2000 - 1000;  // hundredths
    char line[96];
    const char* s = id % 97 == 0 ? "\"two\nlines, \"\"quoted\"\"\"" : "plain";
    // The sign is written apart from the digits because integer division loses it for small
    // values: -50 / 100 is 0, and the text has to be -0.50.
    std::snprintf(line, sizeof line, "%lld,%s%lld.%02lld,%s%lld.%02lld,%s\n", static_cast<long long>(id),
                  a < 0 ? "-" : "", static_cast<long long>(std::abs(a) / 100), static_cast<long long>(std::abs(a) % 100),
                  b < 0 ? "-" : "", static_cast<long long>(std::abs(b) / 100), static_cast<long long>(std::abs(b) % 100), s);
    text += line;
    // The tool's condition scaled by 100, free of rounding. Id 1 gives 1419 * 2 - 271 = 2567 and
    // matches; a sum of exactly 1000 does not, as the comparison is strict.
    if (a * 2 + b > 1000) {
      AWanted += line;
      ++AMatches;
    }
  }
  return text;
}

TEST_F(RecordsTool, MillionPipedRowsComeOutInInputOrder) {
  std::string wanted;
  int64_t matches = 0;
  const std::string input = Generated(1000000, wanted, matches);
  const TRun run = RunPiped({"--in", "-", "--format", "csv", "--threads", "8", "--where", "(@a * 2 + @b) > 10"}, input);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  // The sizes are compared first because they make a short failure message. The texts go through
  // EXPECT_TRUE, as EXPECT_EQ would print many megabytes when they differ.
  EXPECT_EQ(run.Out.size(), wanted.size());
  EXPECT_TRUE(run.Out == wanted);  // every match, in input order
  // The count comes from a run of its own over the same input, so it is checked against the
  // generator's number rather than against the rows just read.
  const TRun count = RunPiped({"--in", "-", "--format", "csv", "--threads", "8", "--where", "(@a * 2 + @b) > 10",
                               "--count"}, input);
  EXPECT_EQ(count.Out, std::to_string(matches) + "\n");
}

// A file is cut in place rather than read in copies: the same records in
// the same order, a record longer than many chunks among them.
TEST_F(RecordsTool, FileComesOutAsThePipeDoes) {
  std::string wanted;
  int64_t matches = 0;
  std::string input = Generated(200000, wanted, matches);
  // The line feed before the id ties the search to the start of a row, so the digits cannot be
  // found inside another field; adding 1 steps past it to the insertion point.
  const std::size_t at = input.find("\n100000,") + 1;
  // About 3 MiB in one quoted field that also holds a line feed and doubled quotes. Its a and b
  // are 0, and 0 * 2 + 0 is not above 10, so the expected text stays valid.
  const std::string longRecord = "0,0,0,\"" + std::string(3 << 20, 'x') + "\n\"\"y\"\"\"\n";  // no match
  input.insert(at, longRecord);
  Spit(FDir / "in.csv", input);
  const std::vector<std::string> where = {"--threads", "8", "--where", "(@a * 2 + @b) > 10"};
  std::vector<std::string> file = {"--in", "in.csv"}, piped = {"--in", "-", "--format", "csv"};
  file.insert(file.end(), where.begin(), where.end());
  piped.insert(piped.end(), where.begin(), where.end());
  const TRun fromFile = Run(file);
  EXPECT_EQ(fromFile.Err, "");
  EXPECT_TRUE(fromFile.Out == wanted);
  EXPECT_TRUE(RunPiped(piped, input).Out == wanted);
  // every record written back, the long one as it was
  const TRun all = Run({"--in", "in.csv", "--where", "@id >= 0"});
  EXPECT_TRUE(all.Out == input);
}

TEST_F(RecordsTool, ErrorDeepInTheFileNamesItsLine) {
  std::string wanted;
  int64_t matches = 0;
  std::string input = Generated(300000, wanted, matches);
  // a record of three fields on the line after the 250,000th record
  const std::string marker = "\n250000,";
  // Finds the end of row 250000 by its first line feed. That works because 250000 is no multiple
  // of 97; a row with a quoted field would have its first line feed inside the quotes.
  const std::size_t at = input.find('\n', input.find(marker) + 1) + 1;
  input.insert(at, "1,2,3\n");
  const int64_t line = std::count(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
  Spit(FDir / "in.csv", input);
  const TRun run = Run({"--in", "in.csv", "--count"});
  EXPECT_EQ(run.Err, "error: line " + std::to_string(line) + ": expected 4 fields, found 3\n");
  EXPECT_EQ(run.Status, 1);
}

// A first line that never ends is refused at the longest record, where
// it was read to the end of the input, however long.
TEST_F(RecordsTool, HeaderLongerThanARecordIsAnError) {
  // Two bytes more than 256 MiB, without a line feed anywhere. The tool may give up before taking
  // it all, in which case the feeder stops on a failed write.
  const TRun run = RunPiped({"--in", "-", "--format", "csv", "--count"}, std::string((256 << 20) + 2, 'a'));
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "error: line 1: header longer than 256 MiB\n");
  EXPECT_EQ(run.Status, 1);
}

TEST_F(RecordsTool, ClosedPipeEndsQuietly) {
  std::string wanted;
  int64_t matches = 0;
  Spit(FDir / "in.csv", Generated(1000000, wanted, matches));
  // Reading ends once 1000 bytes have come and the pipe is closed, with most of the million rows
  // still unwritten. The tool has to take this as a normal end: a death by SIGPIPE would show as
  // status -1.
  const TRun run = RunPiped({"--in", "in.csv", "--threads", "4"}, "", 1000);
  EXPECT_GE(run.Out.size(), 1000u);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Status, 0);
}

// Another process cuts the mapped file short during the run: an error
// that names the file, where reading past its new end used to kill the
// tool with SIGBUS; what came out before it is whole records, where it
// used to stop inside one.
TEST_F(RecordsTool, FileCutShortWhileReadIsAnError) {
  std::string wanted;
  int64_t matches = 0;
  const std::string input = Generated(2000000, wanted, matches);
  // late with one worker; at the first record out (past the header), while workers read ahead
  // and the first write is under way
  for (const auto& [threads, at] : {std::pair{"1", std::size_t{4} << 20}, std::pair{"8", std::size_t{10}}}) {
    Spit(FDir / "in.csv", input);
    const fs::path file = FDir / "in.csv";
    const TRun run = RunPiped({"--in", "in.csv", "--threads", threads, "--where", "@a >= 0"}, "", std::string::npos,
                              [file] { fs::resize_file(file, 100); }, at);
    EXPECT_EQ(run.Err, "error: cannot read in.csv: it was cut short while it was read\n") << threads;
    EXPECT_EQ(run.Status, 1);
    EXPECT_LT(run.Out.size(), input.size());
    // whole records only: the header, or a record's end ("plain" or a closing quote; a line within one ends in "two")
    EXPECT_TRUE(run.Out.ends_with("plain\n") || run.Out.ends_with("\"\n") || run.Out == "id,a,b,s\n")
        << threads << ": " << run.Out.substr(run.Out.size() - std::min<std::size_t>(run.Out.size(), 40));
  }
}

// Under a real process limit, as a plain user (the limit does not hold
// for root): the run goes on with the threads the system gives, where a
// refused thread used to abort it and leave its temporary file behind.
// The user is one of no account, so that no other process counts.
TEST_F(RecordsTool, ProcessLimitLeavesFewerThreadsAndTheSameRecords) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the tool as another user under a process limit";
  const uid_t user = 200000 + static_cast<uid_t>(std::random_device()() % 100000);
  fs::permissions(FDir, fs::perms::all);
  std::string wanted;
  int64_t matches = 0;
  Spit(FDir / "in.csv", Generated(200000, wanted, matches));
  const TRun run = Run({"--in", "in.csv", "--threads", "8", "--where", "(@a * 2 + @b) > 10", "--out", "out.csv"}, "",
                       [user] {
                         // this process and three threads: the reader, a worker, and one
                         // more (or the thread of a sanitizer's runtime)
                         const rlimit limit{4, 4};
                         if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0 ||
                             setrlimit(RLIMIT_NPROC, &limit) != 0)
                           _exit(126);
                       });
  if (run.Status == 126 || run.Status == 127) GTEST_SKIP() << "the tool cannot run as another user here";
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(ReadWhole(FDir / "out.csv") == wanted);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FDir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.csv", "out.csv"}));
}

// Under a memory limit many threads fit: a thread's share of address space
// is bounded, and a thread refused goes without. 64 threads on a 20 MB file
// in 1 GiB aborted the run.
TEST_F(RecordsTool, MemoryLimitHoldsManyThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#else
  std::string wanted;
  int64_t matches = 0;
  Spit(FDir / "in.csv", Generated(800000, wanted, matches));
  const TRun run = Run({"--in", "in.csv", "--threads", "64", "--where", "(@a * 2 + @b) > 10", "--out", "out.csv"}, "",
                       [] {
                         const rlimit limit{1 << 30, 1 << 30};
                         if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
                       });
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(ReadWhole(FDir / "out.csv") == wanted);
#endif
}

TEST_F(RecordsTool, OutReplacesFileOnlyWhenComplete) {
  const fs::path out = FDir / "out.csv";
  Spit(out, "old\n");
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Spit(FDir / "in.csv", "a\n1\n2\n\"open\n");
  TRun run = Run({"--in", "in.csv", "--out", "out.csv"});
  EXPECT_EQ(run.Err, "error: line 4: unclosed quote\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(ReadWhole(out), "old\n");
  Spit(FDir / "in.csv", "a\n1\n2\n");
  run = Run({"--in", "in.csv", "--where", "@a > 1", "--out", "out.csv"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(ReadWhole(out), "a\n2\n");
  EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // nothing left beside it
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FDir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.csv", "out.csv"}));
}

// --out through a link writes the file it leads to and keeps the link,
// where it used to put a plain file in the link's place; a link to a
// descriptor writes into that descriptor's file (here standard output).
TEST_F(RecordsTool, OutThroughALinkWritesWhereItLeads) {
  Spit(FDir / "in.csv", "a\n1\n2\n");
  Spit(FDir / "target.csv", "old\n");
  fs::create_symlink("target.csv", FDir / "link.csv");
  fs::create_symlink("/proc/self/fd/1", FDir / "fdlink");
  TRun run = Run({"--in", "in.csv", "--where", "@a > 1", "--out", "link.csv"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(ReadWhole(FDir / "target.csv"), "a\n2\n");
  EXPECT_TRUE(fs::is_symlink(FDir / "link.csv"));
  // (not /dev/stdout: a fault here would replace the system's link)
  for (const std::string name : {"fdlink", "/dev/fd/1"}) {
    run = Run({"--in", "in.csv", "--out", name});
    EXPECT_EQ(run.Err, "") << name;
    EXPECT_EQ(run.Status, 0) << name;
    EXPECT_EQ(run.Out, "a\n1\n2\n") << name;
  }
  EXPECT_TRUE(fs::is_symlink(FDir / "fdlink"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"fdlink", "in.csv", "link.csv", "target.csv"}));
}

// A run killed while it writes leaves no file behind: its output has no
// name until it is complete.
TEST_F(RecordsTool, KilledRunLeavesNothingBehind) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const pid_t pid = Spawn({"--in", "-", "--format", "csv", "--threads", "2", "--out", "out.csv"}, in[0]);
  close(in[0]);
  std::string records = "a,b\n";
  for (int i = 0; i < 100000; ++i) records += std::to_string(i) + ",x\n";
  ASSERT_EQ(write(in[1], records.data(), records.size()), static_cast<ssize_t>(records.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pipe stays open: the run goes on
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(in[1]);
  EXPECT_EQ(Names(), (std::vector<std::string>{}));
}

// A FIFO is written into, not replaced by a file, which left its reader
// waiting for ever. The test holds both ends, so that the tool's output
// waits in the FIFO and nothing blocks whatever the tool does.
TEST_F(RecordsTool, OutIntoAFifoWritesIt) {
  const fs::path fifo = FDir / "out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The order matters: a non-blocking open for reading succeeds without a writer, and the open for
  // writing then finds a reader. The other way round, the first open would wait for ever.
  const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK), out = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  Spit(FDir / "in.csv", "a\n1\n2\n");
  const TRun run = Run({"--in", "in.csv", "--where", "@a > 1", "--out", "out.fifo"});
  // With the test's own writer closed and the tool gone, the loop below gets the buffered bytes
  // and then the end of file.
  close(out);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  close(in);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(got, "a\n2\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(RecordsTool, ProgressBarOnTerminalForRegularFiles) {
  std::string wanted;
  int64_t matches = 0;
  Spit(FDir / "in.csv", Generated(1000000, wanted, matches));
  const std::vector<std::string> where = {"--in", "in.csv", "--threads", "2", "--where", "(@a * 2 + @b) > 10"};
  // Holding the output back for a second keeps the run going long enough for a bar to appear, even
  // on a fast machine.
  const auto [shown, output] = RunOnTerminal(where, 1000);
  // Only fixed fragments of the bar are looked for, since the figures in it depend on timing.
  EXPECT_NE(shown.find("% ["), std::string::npos) << shown;
  EXPECT_NE(shown.find(" MiB"), std::string::npos);
  ASSERT_GE(shown.size(), 4u);
  // Carriage return, then the terminal sequence that erases to the end of the line: four bytes in
  // all, and they must be the last thing shown.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << "the bar is erased at the end";
  EXPECT_TRUE(output == wanted);
  std::vector<std::string> quiet = where;
  quiet.push_back("--no-progress");
  EXPECT_EQ(RunOnTerminal(quiet, 1000).first, "");
  // a short run shows no bar at all
  Spit(FDir / "small.csv", "a\n1\n");
  EXPECT_EQ(RunOnTerminal({"--in", "small.csv", "--count"}), (std::pair<std::string, std::string>{"", "1\n"}));
}

}  // namespace
