// Records mode of the tool, run as a user runs it: real files, pipes, a
// terminal for the progress bar.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TRun {
  std::string Out;
  std::string Err;
  int Status = -1;
};

std::string Slurp(const fs::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Spit(const fs::path& APath, const std::string& AText) {
  std::ofstream(APath, std::ios::binary) << AText;
}

// A folder of its own for each test, removed after it.
class RecordsTool : public testing::Test {
protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("tarvex-records-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  // Runs the tool in the folder; standard input from AStdin (a file of the
  // folder) or empty, output and errors through files.
  TRun Run(const std::vector<std::string>& AArgs, const std::string& AStdin = "") {
    const fs::path out = FDir / ".out", err = FDir / ".err";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(FDir.c_str()) != 0) _exit(127);
      const int in = open(AStdin.empty() ? "/dev/null" : AStdin.c_str(), O_RDONLY);
      dup2(in, 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      std::vector<std::string> args = AArgs;
      std::string tool = TARVEX_TOOL_PATH;
      std::vector<char*> argv{tool.data()};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    TRun run{Slurp(out), Slurp(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  fs::path FDir;
};

struct TCase {
  const char* Name;
  std::string File;   // written as in.csv, in.tsv or in.jsonl as Args name it
  std::vector<std::string> Args;
  std::string Out;
  std::string Err;
  int Status;
};

const std::string Prices = "id,price,name\n1,6,O'Brien\n2,4,\"a,b\"\n3,,x\n4,7.5,\"say \"\"hi\"\"\"\n";
const std::string PricesJson =
    "{\"id\":1,\"price\":6,\"name\":\"O'Brien\"}\n{\"id\":2,\"price\":4}\n{\"id\":3,\"price\":null,\"name\":\"x\"}\n";

class RecordsCases : public RecordsTool, public testing::WithParamInterface<TCase> {};

TEST_P(RecordsCases, WritesAndExits) {
  const TCase& c = GetParam();
  std::string name;
  for (std::size_t i = 0; i + 1 < c.Args.size(); ++i)
    if (c.Args[i] == "--in") name = c.Args[i + 1];
  if (!name.empty() && name != "-") Spit(FDir / name, c.File);
  Spit(FDir / "stdin", c.File);
  const TRun run = Run(c.Args, "stdin");
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err, c.Err);
  EXPECT_EQ(run.Status, c.Status);
}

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
        TCase{"NoQueryCopies", "a,b\r\n\"x\",\"y z\"\r\n", {"--in", "in.csv"}, "a,b\nx,y z\n", "", 0},
        TCase{"ByteOrderMark", "\xEF\xBB\xBFid,v\n1,2\n", {"--in", "in.csv", "--select", "s=@id + @v"}, "s\n3\n", "", 0},
        TCase{"StandardInput", Prices, {"--in", "-", "--format", "csv", "--where", "@id = 3"}, "id,price,name\n3,,x\n",
              "", 0},
        TCase{"Tsv", "a\tb\n1\tx,y\n2\t\"q\"\n", {"--in", "in.tsv", "--where", "@a > 0"},
              "a\tb\n1\tx,y\n2\t\"q\"\n", "", 0},
        TCase{"TabExtension", "a\tb\n1\t2\n", {"--in", "in.tab", "--select", "c=@a+@b"}, "c\n3\n", "", 0},
        TCase{"JsonWhereWritesLineAsRead", PricesJson, {"--in", "in.jsonl", "--where", "@price > 5"},
              "{\"id\":1,\"price\":6,\"name\":\"O'Brien\"}\n", "", 0},
        TCase{"JsonSelectKinds", PricesJson,
              {"--in", "in.jsonl", "--select", "id=@id", "--select", "big=@price > 5", "--select", "n=@name"},
              "{\"id\":1,\"big\":true,\"n\":\"O'Brien\"}\n{\"id\":2,\"big\":false,\"n\":null}\n"
              "{\"id\":3,\"big\":false,\"n\":\"x\"}\n", "", 0},
        TCase{"JsonKeep", "{\"a\":1} \n{ }\n", {"--in", "in.ndjson", "--select", "b=@a", "--keep"},
              "{\"a\":1,\"b\":1}\n{ \"b\":null}\n", "", 0},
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
        TCase{"ColumnNamesMatchExactly", Prices, {"--in", "in.csv", "--where", "@ID = 1"}, "",
              "error: No column for variable ID.\ncolumns: id, price, name\n", 1},
        TCase{"ParseError", Prices, {"--in", "in.csv", "--where", "(@id"}, "", "error: Missing close bracket.\n", 1},
        TCase{"RowErrorStops", "a,b\n1,2\n3,x\n5,6\n", {"--in", "in.csv", "--select", "c=@a * @b"}, "c\n2\n",
              "error: line 3: Could not convert variant of type (String) into type (Double)\n", 1},
        TCase{"RowErrorSkip", "a,b\n1,2\n3,x\n5,6\n", {"--in", "in.csv", "--select", "c=@a * @b", "--on-error", "skip"},
              "c\n2\n30\n", "skipped 1 records\n", 0},
        TCase{"RowErrorNull", "a,b\n1,2\n3,x\n5,6\n", {"--in", "in.csv", "--select", "c=@a * @b", "--on-error", "null"},
              "c\n2\n\n30\n", "", 0},
        TCase{"SelectErrorOnUnmatchedRowIgnored", "a,b\n1,0\n3,x\n", {"--in", "in.csv", "--where", "@a = 1",
              "--select", "c=@a * @b"}, "c\n0\n", "", 0},
        TCase{"WhereErrorStopsAtItsLine", "a\n1\n\"two\nlines\"\nx\n", {"--in", "in.csv", "--where", "@a * 1 > 0"},
              "a\n1\n", "error: line 3: Could not convert variant of type (String) into type (Double)\n", 1},
        TCase{"TypesRefusalStops", "a\n1\nz\n", {"--in", "in.csv", "--types", "a=int", "--select", "b=@a"}, "b\n1\n",
              "error: line 3: not an integer: z\n", 1},
        TCase{"TypesRefusalNull", "a\n1\nz\n", {"--in", "in.csv", "--types", "a=int", "--select", "b=@a",
              "--on-error", "null"}, "b\n1\n\n", "", 0},
        TCase{"TypesRefusalSkipCounts", "a\nz\n2\n", {"--in", "in.csv", "--types", "a=int", "--count",
              "--on-error", "skip"}, "1\n", "skipped 1 records\n", 0},
        TCase{"MalformedFieldCount", "a,b\n1,2\n3\n", {"--in", "in.csv"}, "a,b\n1,2\n",
              "error: line 3: expected 2 fields, found 1\n", 1},
        TCase{"MalformedUnclosedQuote", "a\n1\n\"open\n2\n", {"--in", "in.csv"}, "a\n1\n", "error: line 3: unclosed quote\n", 1},
        TCase{"MalformedHeader", "a,\"b\n", {"--in", "in.csv"}, "", "error: line 1: unclosed quote\n", 1},
        TCase{"MalformedJson", "{\"a\":1}\n{\"a\":[2]}\n", {"--in", "in.jsonl"}, "{\"a\":1}\n",
              "error: line 2: an array or object in \"a\"\n", 1},
        TCase{"EmptyFile", "", {"--in", "in.csv", "--count"}, "0\n", "", 0},
        TCase{"MissingFile", "", {"--in", "-", "--format", "csv", "--out", "no/such/dir/out.csv"}, "",
              "error: cannot create a temporary file beside no/such/dir/out.csv: No such file or directory\n", 1}),
    CaseName);

struct TUsageCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Message;
};

class UsageCases : public RecordsTool, public testing::WithParamInterface<TUsageCase> {};

TEST_P(UsageCases, ExitTwoWithTheReason) {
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
        TUsageCase{"SelectNeedsName", {"--in", "a.csv", "--select", "@a + 1"},
                   "--select: expected NAME=EXPR, got '@a + 1'"},
        TUsageCase{"TypesUnknownKind", {"--in", "a.csv", "--types", "a=int,b=float"},
                   "--types: unknown kind 'float' (int, double, cur, str or bool)"},
        TUsageCase{"OnError", {"--in", "a.csv", "--on-error", "ignore"}, "--on-error takes stop, skip or null"},
        TUsageCase{"Threads", {"--in", "a.csv", "--threads", "-1"}, "--threads takes a number from 0 (one a core) to 1024"},
        TUsageCase{"WhereTwice", {"--in", "a.csv", "--where", "@a", "--where", "@b"},
                   "--where given twice (join the conditions with AND)"}),
    [](const testing::TestParamInfo<TUsageCase>& AInfo) { return AInfo.param.Name; });

}  // namespace
