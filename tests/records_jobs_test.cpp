// Records mode on the files people have and the jobs they run on them:
// compressed input, CSV dialects, conversions between formats, nested
// JSON and aggregates. Every table row runs through a file and through a
// pipe, on 1 and on 8 threads, and must give the same bytes each way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef TARVEX_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef TARVEX_HAVE_ZSTD
#include <zstd.h>
#endif

#include "records/files.h"
#include "system_support.h"

namespace {

namespace fs = std::filesystem;

using TestSystem::TRun;
using TestSystem::ReadWhole;

// The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
// closed before a tool is started on it. Binary mode keeps CR and LF as given.
void Spit(const fs::path& APath, const std::string& AText) { std::ofstream(APath, std::ios::binary) << AText; }

#ifdef TARVEX_HAVE_ZLIB
// Packs the text as one complete gzip member. Results can be joined with + to make a file of
// several members, which some cases below rely on.
std::string Gzip(const std::string& AText) {
  z_stream stream{};
  // 15 is the largest window and the added 16 asks zlib for a gzip header and trailer in place of
  // its own.
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after the init, so it allows for the gzip wrapper. With that much room
  // a single deflate call with Z_FINISH completes the stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(AText.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AText.data()));
  stream.avail_in = static_cast<uInt>(AText.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // The buffer was sized for the worst case; total_out is what was really written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
#endif

#ifdef TARVEX_HAVE_ZSTD
// Packs the text as one zstd frame. The string starts at the worst-case size and is then cut to
// the length the compressor returns, so frames can be joined with + as well.
std::string Zstd(const std::string& AText) {
  std::string out(ZSTD_compressBound(AText.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), AText.data(), AText.size(), 3));
  return out;
}
#endif

// Gives each test a scratch folder of its own, in which the tool runs and the input files are
// written, so tests cannot see each other's files.
class RecordsJobs : public testing::Test {
protected:
  void SetUp() override { FDir = TestSystem::MakeScratchFolder("tarvex-jobs-"); }
  void TearDown() override { fs::remove_all(FDir); }

  // Runs the tool in the folder, standard input fed from AInput through a
  // pipe; AEnv ("NAME=VALUE") is set for it.
  TRun Run(const std::vector<std::string>& AArgs, const std::string& AInput = "", const std::string& AEnv = "") {
    int in[2];
    // Without a pipe nothing is started, and the caller gets an empty run.
    if (pipe(in) != 0) return {};
    const fs::path out = FDir / ".out", err = FDir / ".err";
    std::string env = AEnv;  // putenv keeps it: it must outlive the lambda
    // The lambda sets up the tool's side: standard input from the pipe, output and errors into
    // files. Files take any amount of output without a reader, so the tool cannot block on a full
    // pipe while this thread waits for it.
    const pid_t pid = TestSystem::StartProgram(TARVEX_TOOL_PATH, AArgs, FDir, [&] {
      dup2(in[0], 0);
      close(in[0]);
      // The tool must not keep the writing end: while any copy of it is open, reading standard
      // input never reaches the end.
      close(in[1]);
      FILE* o = std::fopen(out.c_str(), "wb");
      FILE* e = std::fopen(err.c_str(), "wb");
      dup2(fileno(o), 1);
      dup2(fileno(e), 2);
      if (!env.empty()) putenv(env.data());
    });
    // Only the tool may hold the reading end from here on. If it exits early, a write then fails
    // instead of waiting for a reader that will not come.
    close(in[0]);
    // A pipe holds only a limited amount, so a large input has to be written while the tool reads
    // it. A thread does this while the wait goes on.
    std::thread feeder = TestSystem::FeedInput(in[1], AInput);
    const int status = TestSystem::WaitForExit(pid);
    // Joined before the return, since destroying a thread that is still joinable ends the program.
    feeder.join();
    // The next run in this folder overwrites .out and .err, so their contents are copied into the
    // result now.
    return {ReadWhole(out), ReadWhole(err), status};
  }

  // Runs AArgs over AFile (written as AName) through the file and through
  // a pipe, on 1 and on 8 threads: every way must give the same run.
  TRun RunEveryWay(const std::string& AName, const std::string& AFile, const std::vector<std::string>& AArgs,
                   const std::string& AEnv = "") {
    Spit(FDir / AName, AFile);
    // a pipe has no name: its format is given, its compression found by its magic bytes
    std::string format = AName.substr(0, AName.find(".gz"));
    // For orders.csv.gz the line above leaves orders.csv, this one changes nothing and the next
    // takes csv. When a suffix is missing, find gives npos and substr keeps the whole name.
    format = format.substr(0, format.find(".zst"));
    format = format.substr(format.rfind('.') + 1);
    TRun first;
    bool have = false;
    // The first way, the file on one thread, becomes the reference; the other three are compared
    // with it. The caller checks only the returned reference against its expected texts.
    for (const bool piped : {false, true}) {
      for (const char* threads : {"1", "8"}) {
        std::vector<std::string> args = {"--in", piped ? "-" : AName, "--threads", threads, "--no-progress"};
        // A --format among the caller's own arguments wins. For a file none is added, so there the
        // tool has to work from the name and the contents.
        if (piped && std::find(AArgs.begin(), AArgs.end(), "--format") == AArgs.end()) {
          args.push_back("--format");
          args.push_back(format);
        }
        args.insert(args.end(), AArgs.begin(), AArgs.end());
        const TRun run = Run(args, piped ? AFile : "", AEnv);
        if (!have) {
          first = run;
          have = true;
          continue;
        }
        // A plain comparison inside EXPECT_TRUE, so a mismatch prints this run's output once and
        // not a diff of two outputs that may be large.
        EXPECT_TRUE(run.Out == first.Out) << (piped ? "pipe" : "file") << ", " << threads << " threads:\n" << run.Out;
        EXPECT_EQ(run.Err, first.Err) << (piped ? "pipe" : "file") << ", " << threads << " threads";
        EXPECT_EQ(run.Status, first.Status);
      }
    }
    return first;
  }

  fs::path FDir;
};

// One row of the tables below: the input, the arguments after those RunEveryWay adds, and the
// exact output, errors and exit status. Both the file run and the piped run must give Err, so it
// cannot be a message that names the input. Env comes last and may be left out, which leaves it
// empty and the environment untouched.
struct TJobCase {
  // Becomes part of the test's name through CaseName, so it may hold only letters, digits and
  // underscores and must be unique within its suite.
  const char* Name;
  std::string FileName;
  // A string with a length of its own, since compressed input holds zero bytes at which a C string
  // would end.
  std::string File;
  std::vector<std::string> Args;
  std::string Out;
  std::string Err;
  int Status;
  std::string Env;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TJobCase. A failure then shows the case's name and not its raw fields.
void PrintTo(const TJobCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// RecordsJobs is already a testing::Test, so the parameter comes in through the interface class
// alone and the plain TEST_F tests can share the same fixture.
class JobCases : public RecordsJobs, public testing::WithParamInterface<TJobCase> {};

std::string CaseName(const testing::TestParamInfo<TJobCase>& AInfo) { return std::string(AInfo.param.Name); }

// Two checks in one: RunEveryWay compares the four ways with each other, and the lines here
// compare the first with the table. A failure only in the latter means all ways agree on an
// unexpected result.
TEST_P(JobCases, GiveTheSameBytesEveryWay) {
  const TJobCase& c = GetParam();
  const TRun run = RunEveryWay(c.FileName, c.File, c.Args, c.Env);
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err, c.Err);
  EXPECT_EQ(run.Status, c.Status);
}

// Chosen for its edges: the zips have leading zeros that a number would lose, and the last is
// empty. Price times quantity sums to 3 + 2.25 + 12 = 17.25, which AggWithoutGroups expects.
const std::string Orders = "id,cat,price,qty,zip\n1,a,1.5,2,007\n2,b,2.25,1,010\n3,a,3,4,\n";
// The first line has a member whose own name holds a dot, "a.b", beside truly nested ones; the
// second has an integer with more digits than a Double can keep.
const std::string Nested =
    "{\"id\":1,\"user\":{\"name\":\"ann\",\"tags\":[\"x\",{\"k\":2}],\"prefs\":{}},\"a.b\":5}\n"
    "{\"id\":2,\"user\":{\"name\":\"bo\",\"tags\":[]},\"big\":12345678901234567890}\n";

INSTANTIATE_TEST_SUITE_P(
    Dialects, JobCases,
    testing::Values(
        TJobCase{"Semicolons", "in.csv", "id;name\n1;\"a;b\"\n2;c,d\n", {"--delimiter", ";", "--where", "@id > 0"},
                 "id;name\n1;\"a;b\"\n2;c,d\n", "", 0, ""},
        TJobCase{"SemicolonsComputed", "in.csv", "id;name\n1;\"a;b\"\n", {"--delimiter", ";", "--select", "n=@name + ';'"},
                 "n\n\"a;b;\"\n", "", 0, ""},
        TJobCase{"Pipes", "in.csv", "a|b\n1|2\n", {"--delimiter", "|", "--select", "s=@a + @b", "--keep"},
                 "a|b|s\n1|2|3\n", "", 0, ""},
        TJobCase{"NoHeader", "in.csv", "1,x\n2,y\n", {"--no-header", "--where", "@c1 > 1"}, "c1,c2\n2,y\n", "", 0, ""},
        TJobCase{"NoHeaderTsv", "in.tsv", "1\tx\n", {"--no-header", "--select", "c2"}, "c2\nx\n", "", 0, ""},
        TJobCase{"Comments", "in.csv", "# source: \"ours\n#\nid,a\n1,2\n# a \"quote\nnot,3\n",
                 {"--comment", "#", "--select", "a"}, "a\n2\n3\n", "", 0, ""},
        TJobCase{"CommentsInTsvAndJson", "in.jsonl", "// one\n{\"a\":1}\n//{\n", {"--comment", "/", "--count"}, "1\n", "",
                 0, ""},
        TJobCase{"BlankLinesBeforeTheHeader", "in.csv", "\n\r\n\nid,a\n1,2\n", {"--where", "@a = 2"}, "id,a\n1,2\n", "", 0,
                 ""},
        TJobCase{"LineOfAnErrorAfterLfs", "in.csv", "a\n1\n\n2,3\n", {"--count"}, "", "error: line 4: expected 1 fields, found 2\n",
                 1, ""},
        TJobCase{"LineOfAnErrorAfterCrlfs", "in.csv", "a\r\n1\r\n\r\n2,3\r\n", {"--count"}, "",
                 "error: line 4: expected 1 fields, found 2\n", 1, ""},
        TJobCase{"LineOfAnErrorAfterLoneCrs", "in.csv", "a\r1\r\r2,3\r", {"--count"}, "",
                 "error: line 4: expected 1 fields, found 2\n", 1, ""},
        TJobCase{"LineOfARowErrorAfterLoneCrs", "in.csv", "\r# c\ra,b\r1,2\r\"x\ry\",3\rz,0\r",
                 {"--comment", "#", "--select", "q=6 / @b"}, "q\n3\n2\n", "error: line 7: Division by zero\n", 1, ""}),
    CaseName);

// A field passed on by name keeps its bytes, while a computed one goes through a value: 007 stays
// 007, but @zip + 0 gives 7, and the 20-digit number comes back from @n * 1 with 15 digits. LEFT
// and SUBSTR count bytes, so LEFT(@s, 1) cuts the two-byte first letter in half; JSON output
// writes U+FFFD for such a half. With a decimal comma the result 2,25 must be quoted, as it holds
// the CSV delimiter.
INSTANTIATE_TEST_SUITE_P(
    Output, JobCases,
    testing::Values(
        TJobCase{"CsvToJsonLines", "in.csv", Orders, {"--out-format", "jsonl", "--where", "@qty > 1"},
                 "{\"id\":1,\"cat\":\"a\",\"price\":1.5,\"qty\":2,\"zip\":\"007\"}\n"
                 "{\"id\":3,\"cat\":\"a\",\"price\":3,\"qty\":4,\"zip\":null}\n", "", 0, ""},
        TJobCase{"CsvToTsvKeep", "in.csv", "a,b\n1,\"x y\"\n", {"--out-format", "tsv", "--select", "c=@a * 2", "--keep"},
                 "a\tb\tc\n1\tx y\t2\n", "", 0, ""},
        TJobCase{"JsonToCsv", "in.jsonl", "{\"id\":1,\"s\":\"a,b\",\"n\":null}\n",
                 {"--out-format", "csv", "--select", "id", "--select", "s", "--select", "n"}, "id,s,n\n1,\"a,b\",\n", "", 0,
                 ""},
        TJobCase{"SelectNameCopies", "in.csv", Orders, {"--select", "zip", "--select", "z=@zip", "--select", "n=@zip + 0"},
                 "zip,z,n\n007,007,7\n010,010,10\n,,\n", "", 0, ""},
        TJobCase{"LongJsonNumberKeepsItsDigits", "in.jsonl", "{\"n\":12345678901234567890}\n",
                 {"--select", "n", "--select", "m=@n * 1"}, "{\"n\":12345678901234567890,\"m\":1.23456789012346E19}\n",
                 "", 0, ""},
        TJobCase{"JsonTextIsValidUtf8", "in.jsonl", "{\"s\":\"\xC3\xA9t\xC3\xA9\"}\n",
                 {"--select", "a=LEFT(@s, 1)", "--select", "b=SUBSTR(@s, 2, 2)"},
                 "{\"a\":\"\xEF\xBF\xBD\",\"b\":\"\xEF\xBF\xBDt\"}\n", "", 0, ""},
        TJobCase{"PointWhateverTheLocale", "in.csv", "a\n4.5\n", {"--select", "b=@a / 2"}, "b\n2.25\n", "", 0,
                 "LC_ALL=de_DE.UTF-8"},
        TJobCase{"GivenSeparatorReadAndWritten", "in.csv", "a\n\"4,5\"\n", {"--decimal-separator", ",", "--select", "b=@a / 2"},
                 "b\n\"2,25\"\n", "", 0, ""}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    NestedJson, JobCases,
    testing::Values(
        TJobCase{"DottedNamesAndArrays", "in.jsonl", Nested,
                 {"--select", "id", "--select", "user.name", "--select", "t=@\"user.tags.2.k\"", "--select", "a.b"},
                 "{\"id\":1,\"user.name\":\"ann\",\"t\":2,\"a.b\":5}\n{\"id\":2,\"user.name\":\"bo\",\"t\":null,\"a.b\":null}\n",
                 "", 0, ""},
        TJobCase{"KeepKeepsTheLine", "in.jsonl", Nested, {"--select", "x=@id * 10", "--keep"},
                 "{\"id\":1,\"user\":{\"name\":\"ann\",\"tags\":[\"x\",{\"k\":2}],\"prefs\":{}},\"a.b\":5,\"x\":10}\n"
                 "{\"id\":2,\"user\":{\"name\":\"bo\",\"tags\":[]},\"big\":12345678901234567890,\"x\":20}\n", "", 0, ""},
        TJobCase{"WhereWritesTheLine", "in.jsonl", Nested, {"--where", "@big > 1"},
                 "{\"id\":2,\"user\":{\"name\":\"bo\",\"tags\":[]},\"big\":12345678901234567890}\n", "", 0, ""},
        TJobCase{"ReadingAnObjectFails", "in.jsonl", Nested, {"--select", "p=@\"user.prefs\""}, "",
                 "error: line 1: an array or object in \"user.prefs\"\n", 1, ""},
        TJobCase{"OutOfRangeNumber", "in.jsonl", "{\"n\":1}\n{\"n\":1e400}\n{\"n\":-1e400}\n", {"--select", "n"},
                 "{\"n\":1}\n", "error: line 2: the number 1e400 is beyond the range of a Double\n", 1, ""},
        TJobCase{"OutOfRangeNumberNull", "in.jsonl", "{\"n\":1e400}\n", {"--select", "n", "--on-error", "null"},
                 "{\"n\":null}\n", "", 0, ""},
        TJobCase{"OutOfRangeNumberUnread", "in.jsonl", "{\"n\":1e400,\"m\":1}\n", {"--select", "m"}, "{\"m\":1}\n", "",
                 0, ""}),
    CaseName);

// Groups come out in the order their keys first appear, and an empty key is a group of its own. In
// the first case the filter drops b,9, so b has 1 and 3: count 2, sum 4, mean 2. Empty cells do
// not count in count:@v, and a sum over none is null. Numbers rank below text, so 10, abc, 2, ab
// give 2 and abc. Two integers of 2000000000 sum to 4000000000, more than 32 signed bits hold.
INSTANTIATE_TEST_SUITE_P(
    Aggregates, JobCases,
    testing::Values(
        TJobCase{"GroupsInFirstSeenOrder", "in.csv", "k,v\nb,1\na,2\nb,3\n,4\nb,9\n",
                 {"--group-by", "k", "--agg", "n=count", "--agg", "s=sum:@v", "--agg", "lo=min:@v", "--agg", "hi=max:@v",
                  "--agg", "m=mean:@v", "--where", "@v < 5"},
                 "k,n,s,lo,hi,m\nb,2,4,1,3,2\na,1,2,2,2,2\n,1,4,4,4,4\n", "", 0, ""},
        TJobCase{"TwoKeysAndJsonOut", "in.csv", "k,j,v\na,1,2.5\na,1,0.5\na,2,\n",
                 {"--group-by", "k,j", "--agg", "s=sum:@v", "--agg", "c=count:@v", "--out-format", "jsonl"},
                 "{\"k\":\"a\",\"j\":1,\"s\":3,\"c\":2}\n{\"k\":\"a\",\"j\":2,\"s\":null,\"c\":0}\n", "", 0, ""},
        TJobCase{"AggWithoutGroups", "in.csv", Orders, {"--agg", "n=count", "--agg", "t=sum:@price * @qty"}, "n,t\n3,17.25\n",
                 "", 0, ""},
        TJobCase{"MinMaxOverMixedKinds", "in.csv", "v\n10\nabc\n2\nab\n", {"--agg", "lo=min:@v", "--agg", "hi=max:@v"},
                 "lo,hi\n2,abc\n", "", 0, ""},
        TJobCase{"AggOfNoRecords", "in.csv", "a\n", {"--agg", "n=count", "--agg", "s=sum:@a"}, "n,s\n0,\n", "", 0, ""},
        TJobCase{"IntegerSumOverflowsToDouble", "in.csv", "a\n2000000000\n2000000000\n",
                 {"--types", "a=int", "--agg", "s=sum:@a"}, "s\n4000000000\n", "", 0, ""},
        TJobCase{"SumOfTextStops", "in.csv", "k,v\na,1\na,x\n", {"--group-by", "k", "--agg", "s=sum:@v"}, "k,s\n",
                 "error: line 3: sum takes numbers, not a String (x)\n", 1, ""},
        TJobCase{"SumOfTextSkipped", "in.csv", "k,v\na,1\na,x\n", {"--group-by", "k", "--agg", "s=sum:@v", "--on-error", "skip"},
                 "k,s\na,1\n", "skipped 1 records\n", 0, ""},
        TJobCase{"KeyNamesNoColumn", "in.csv", "k,v\n", {"--group-by", "z", "--agg", "n=count"}, "",
                 "error: No column for variable z.\ncolumns: k, v\n", 1, ""}),
    CaseName);

// With a --where, the fields that only the selects or the output read are
// read for the records it keeps alone: quoted, doubled and multi-line
// cells in kept and dropped rows, pure references, conversions, comments,
// and the errors of dropped rows that still count (a malformed record, a
// typed cell) against those that do not (a select's, a TSV write's).
const std::string Quoted = "id,s,name\n1,\"a,b\",x\n2,\"two\nlines\",\"say \"\"hi\"\"\"\n3,plain,\"q\"\"\"\n4,\"c\r\nd\",\n";

// One trait a line: a plain integer, a trailing zero that copying must keep, too many digits for a
// Double, an exponent beside an array, and text where a number is expected.
const std::string JsonNumbers =
    "{\"a\":1,\"n\":7,\"s\":\"x\"}\n{\"a\":2,\"n\":5.50,\"s\":\"y\\\"z\"}\n"
    "{\"a\":3,\"n\":12345678901234567890,\"s\":null}\n{\"a\":4,\"n\":2.5e3,\"s\":[1]}\n{\"a\":5,\"n\":\"t\",\"s\":\"w\"}\n";

INSTANTIATE_TEST_SUITE_P(
    FilterThenRead, JobCases,
    testing::Values(
        TJobCase{"DroppedMultiLineRow", "in.csv", Quoted, {"--where", "@id <> 2", "--select", "t=@s + '|' + @name"},
                 "t\n\"a,b|x\"\n\"plain|q\"\"\"\n\"\"\n", "", 0, ""},
        TJobCase{"KeptMultiLineRow", "in.csv", Quoted, {"--where", "@id = 2", "--select", "t=@s + '|' + @name",
                 "--select", "name"}, "t,name\n\"two\nlines|say \"\"hi\"\"\",\"say \"\"hi\"\"\"\n", "", 0, ""},
        TJobCase{"KeepWritesTheRecord", "in.csv", Quoted, {"--where", "@id = 4", "--select", "s", "--keep"},
                 "id,s,name,s\n4,\"c\r\nd\",,\"c\r\nd\"\n", "", 0, ""},
        TJobCase{"ToJsonLines", "in.csv", Quoted, {"--where", "@id >= 3", "--out-format", "jsonl"},
                 "{\"id\":3,\"s\":\"plain\",\"name\":\"q\\\"\"}\n{\"id\":4,\"s\":\"c\\r\\nd\",\"name\":null}\n", "", 0, ""},
        TJobCase{"NoRowKept", "in.csv", Quoted, {"--where", "@id > 100", "--select", "c=@id * @s"}, "c\n", "", 0, ""},
        TJobCase{"Counted", "in.csv", Quoted, {"--where", "@id <> 2", "--select", "t=@s", "--count"}, "3\n", "", 0, ""},
        TJobCase{"MalformedDroppedRow", "in.csv", "id,s\n1,x\n2,\"a\"b\n3,y\n", {"--where", "@id = 1", "--select", "s"},
                 "s\nx\n", "error: line 3: text after a closing quote\n", 1, ""},
        TJobCase{"FieldCountOfADroppedRow", "in.csv", "id,s\n1,x\n2,a,b\n", {"--where", "@id = 1", "--select", "s"},
                 "s\nx\n", "error: line 3: expected 2 fields, found 3\n", 1, ""},
        TJobCase{"TypedCellOfADroppedRowRefused", "in.csv", "a,b\n1,x\n2,3\n",
                 {"--types", "b=int", "--where", "@a = 2", "--select", "c=@b"}, "c\n",
                 "error: line 2: not an integer: x\n", 1, ""},
        TJobCase{"SelectErrorOfADroppedRow", "in.csv", "a,b\n1,x\n2,3\n",
                 {"--where", "@a = 2", "--select", "c=@b * 2", "--on-error", "skip"}, "c\n6\n", "", 0, ""},
        TJobCase{"TabInADroppedRow", "in.csv", "a,b\n1,\"x\ty\"\n2,z\n", {"--out-format", "tsv", "--where", "@a = 2",
                 "--select", "b"}, "b\nz\n", "", 0, ""},
        TJobCase{"TabInAKeptRow", "in.csv", "a,b\n1,\"x\ty\"\n2,z\n", {"--out-format", "tsv", "--where", "@a = 1",
                 "--select", "b"}, "b\n", "error: line 2: the value of b holds a tab or a line break, which TSV cannot write\n",
                 1, ""},
        TJobCase{"NoRowKeptToTsv", "in.csv", "a,b\n1,\"x\ty\"\n2,z\n", {"--out-format", "tsv", "--where", "@a > 5",
                 "--select", "b", "--select", "c=@b + CHAR(9)"}, "b\tc\n", "", 0, ""},
        TJobCase{"TabInAKeptRecord", "in.csv", "a,b\n1,\"x\ty\"\n2,z\n", {"--out-format", "tsv", "--where", "@a = 1"},
                 "a\tb\n", "error: line 2: the field b holds a tab or a line break, which TSV cannot write\n", 1, ""},
        TJobCase{"LineOfAKeptRowAfterComments", "in.csv", "# c\na,b\n1,x\n# \"odd\n2,0\n3,\"u\nv\"\n",
                 {"--comment", "#", "--where", "@a >= 2", "--select", "q=6 / @b"}, "q\n",
                 "error: line 5: Division by zero\n", 1, ""},
        TJobCase{"CommentsBetween", "in.csv", "# c\na,b\n1,x\n# \"odd\n2,0\n3,\"u\nv\"\n",
                 {"--comment", "#", "--where", "@a <> 2", "--select", "q=@b + '!'"}, "q\nx!\n\"u\nv!\"\n", "", 0, ""},
        TJobCase{"TsvQuotesAreText", "in.tsv", "a\tb\n1\tx,y\n2\t\"q\"\n3\tz\n", {"--where", "@a <> 1",
                 "--select", "c=@b + '!'"}, "c\n\"q\"!\nz!\n", "", 0, ""},
        // JSON lines: the numbers of kept rows get their values, as written or with an exponent or many
        // digits; a member no column can read (an array) counts in a dropped row too
        TJobCase{"JsonNumbers", "in.jsonl", JsonNumbers, {"--where", "@a <> 4", "--select", "m=@n * 2", "--select", "n",
                 "--select", "s"}, "{\"m\":14,\"n\":7,\"s\":\"x\"}\n{\"m\":11,\"n\":5.50,\"s\":\"y\\\"z\"}\n"
                 "{\"m\":2.46913578024691E19,\"n\":12345678901234567890,\"s\":null}\n",
                 "error: line 4: an array or object in \"s\"\n", 1, ""},
        TJobCase{"JsonExponent", "in.jsonl", JsonNumbers, {"--where", "@a = 4", "--select", "m=@n * 2"},
                 "{\"m\":5000}\n", "", 0, ""},
        TJobCase{"JsonToCsv", "in.jsonl", JsonNumbers, {"--where", "@a = 3", "--select", "n", "--select", "m=@n + 1",
                 "--out-format", "csv"}, "n,m\n12345678901234567890,1.23456789012346E19\n", "", 0, ""},
        TJobCase{"JsonTextInAKeptRow", "in.jsonl", JsonNumbers, {"--where", "@a <> 1", "--select", "m=@n * 2"},
                 "{\"m\":11}\n{\"m\":2.46913578024691E19}\n{\"m\":5000}\n",
                 "error: line 5: Could not convert variant of type (String) into type (Double)\n", 1, ""},
        TJobCase{"JsonOutOfRangeInADroppedRow", "in.jsonl", "{\"a\":1,\"n\":1e400}\n{\"a\":2,\"n\":5}\n",
                 {"--where", "@a = 2", "--select", "m=@n * 2"}, "",
                 "error: line 1: the number 1e400 is beyond the range of a Double\n", 1, ""}),
    CaseName);

// Generated rows of a key of 100 values, a price in cents and a quantity,
// some quoted over two lines: a file large enough for many chunks.
std::string GeneratedOrders(int ARows) {
  std::string text = "id,key,price,qty,note\n";
  // The 64-bit id matters: at 300000 rows id * 7919 reaches 2375700000, beyond a 32-bit int.
  for (int64_t id = 1; id <= ARows; ++id) {
    // Everything follows from the id, so each call gives the same rows: the first is
    // 1,k37,79.19,14,plain, from 7919 cents and 31 % 17 = 14. GroupSumsMatchAReference repeats
    // these formulas for its own sums, so a change here has to be made there as well.
    const int cents = static_cast<int>(id * 7919 % 100000), qty = static_cast<int>(id * 31 % 17);
    char line[128];
    std::snprintf(line, sizeof line, "%lld,k%d,%d.%02d,%d,%s\n", static_cast<long long>(id), static_cast<int>(id * 37 % 100), cents / 100, cents % 100, qty,
                  id % 89 ? "plain" : "\"two\nlines, \"\"quoted\"\"\"");
    text += line;
  }
  return text;
}

#if defined(TARVEX_HAVE_ZLIB) && defined(TARVEX_HAVE_ZSTD)
// This suite and the three tests after it need both libraries; with either one absent they are all
// left out. Joined gzip members or zstd frames must read as one text, so the header in the first
// serves the rows of the second. In ByMagicBytes the name says only csv and the contents alone
// reveal the gzip.
INSTANTIATE_TEST_SUITE_P(
    Compressed, JobCases,
    testing::Values(
        TJobCase{"Gzip", "orders.csv.gz", Gzip(Orders), {"--where", "@qty > 1"}, "id,cat,price,qty,zip\n1,a,1.5,2,007\n3,a,3,4,\n",
                 "", 0, ""},
        TJobCase{"GzipMembers", "orders.csv.gz", Gzip("a\n1\n") + Gzip("2\n"), {"--count"}, "2\n", "", 0, ""},
        TJobCase{"Zstd", "orders.jsonl.zst", Zstd("{\"a\":1}\n{\"a\":2}\n"), {"--where", "@a = 2"}, "{\"a\":2}\n", "", 0, ""},
        TJobCase{"ZstdFrames", "orders.tsv.zst", Zstd("a\n1\n") + Zstd("2\n"), {"--count"}, "2\n", "", 0, ""},
        TJobCase{"ByMagicBytes", "orders.csv", Gzip(Orders), {"--count"}, "3\n", "", 0, ""}),
    CaseName);

// Uses Run and not RunEveryWay, because these messages name the input and so differ between a file
// and a pipe.
TEST_F(RecordsJobs, CompressedDataCutShortIsAnError) {
  // Thirty bytes are past the magic number, so the format is still recognised, but short of the
  // end of the data.
  Spit(FDir / "orders.csv.gz", Gzip(Orders).substr(0, 30));
  Spit(FDir / "orders.csv.zst", Zstd(Orders).substr(0, 30));
  EXPECT_EQ(Run({"--in", "orders.csv.gz", "--count"}).Err, "error: cannot read orders.csv.gz: the gzip data ends early\n");
  EXPECT_EQ(Run({"--in", "orders.csv.zst", "--count"}).Err, "error: cannot read orders.csv.zst: the zstd data ends early\n");
  // Twelve bytes are the 10-byte gzip header and the first two of the data; the x's then take the
  // place of the rest.
  const TRun garbled = Run({"--in", "-", "--format", "csv", "--count"}, Gzip(Orders).substr(0, 12) + std::string(40, 'x'));
  // rfind with position 0 matches only at the very start, so this tests a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(garbled.Err.rfind("error: cannot read standard input: invalid gzip data", 0), 0u) << garbled.Err;
  EXPECT_EQ(garbled.Status, 1);
}

// The compressed bytes may come in pieces cut anywhere: each cut gives
// the text back whole, read a few bytes at a time.
TEST(Decoders, CutAnywhereGiveTheText) {
  const std::string text = "id,s\n1,\"two\nlines\"\n2,x\n";
  // Two members or frames each, so some cuts fall exactly between them and others inside a header
  // or trailer.
  for (const std::string& packed : {Gzip(text) + Gzip("3,y\n"), Zstd(text) + Zstd("3,y\n")}) {
    // Both ends are included: a cut at 0 makes the first piece empty, a cut at the full size the
    // second. In the latter case both pieces are marked as last, so the decoder is called again
    // after its end and must simply give nothing.
    for (std::size_t cut = 0; cut <= packed.size(); ++cut) {
      // Chosen from the uncut bytes and made anew for each cut, as a decoder carries state from
      // piece to piece.
      std::unique_ptr<Tool::Records::TDecoder> decoder = Tool::Records::DecoderFor(packed, "in");
      ASSERT_TRUE(decoder);
      std::string out;
      // Far smaller than the 27 bytes of the whole text, so the output takes at least four calls
      // and the decoder has to hold back what does not fit.
      char buffer[7];
      for (const auto& [from, to] : {std::pair{std::size_t(0), cut}, std::pair{cut, packed.size()}}) {
        std::string_view in(packed.data() + from, to - from);
        const bool last = to == packed.size();
        // Decode takes the used bytes off the front of in. Returning 0 is not the end while input
        // remains, as when only a header was read; and with the input used up, output may still be
        // waiting. The loop therefore stops only when both have run out.
        for (std::size_t n; (n = decoder->Decode(in, buffer, sizeof buffer, last)) > 0 || !in.empty();)
          out.append(buffer, n);
      }
      EXPECT_EQ(out, text + "3,y\n") << "cut at " << cut;
    }
  }
  // Bytes without a known magic number get no decoder, which is how plain text is told apart.
  EXPECT_FALSE(Tool::Records::DecoderFor("id,a\n", "in"));
}

TEST_F(RecordsJobs, CompressedFilesGiveWhatThePlainOneGives) {
  const std::string plain = GeneratedOrders(300000);
  const std::vector<std::string> args = {"--where", "@qty > 8", "--select", "id", "--select", "t=@price * @qty"};
  Spit(FDir / "plain.csv", plain);
  // The lambda is called on the spot to put the input name before the shared arguments; the
  // compressed runs get the same ones, so only the input differs.
  const TRun wanted = Run([&] {
    std::vector<std::string> all = {"--in", "plain.csv"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }());
  ASSERT_EQ(wanted.Status, 0) << wanted.Err;
  // RunEveryWay shows that the four ways agree; comparing with the plain run shows that what they
  // agree on is right.
  EXPECT_TRUE(RunEveryWay("orders.csv.gz", Gzip(plain), args).Out == wanted.Out);
  EXPECT_TRUE(RunEveryWay("orders.csv.zst", Zstd(plain), args).Out == wanted.Out);
}
#endif

// Over many chunks, a --where keeping all, some or none of the records: the
// fields it does not read give what they give once it reads them too.
TEST_F(RecordsJobs, FieldsReadAfterTheFilterGiveWhatTheyGiveBefore) {
  Spit(FDir / "in.csv", GeneratedOrders(60000));
  const std::vector<std::string> selects = {"--select", "n=@note + @key", "--select", "qty", "--select", "price"};
  // These keep one row in seven, all rows, none, and the 99 rows from 30001 to 30099, which leaves
  // most of the file without a match.
  for (const std::string where : {"MOD(@id, 7) = 0", "@id > 0", "@id < 0", "(@id > 30000) AND (@id < 30100)"}) {
    for (const char* threads : {"1", "8"}) {
      std::vector<std::string> late = {"--in", "in.csv", "--threads", threads, "--where", where};
      // Copied before the selects are added, so that the condition is still the last argument and
      // back() can replace it.
      std::vector<std::string> early = late;
      // The added part is always true, since the joined text starts with the note and is never
      // '~'. It makes the condition itself read note, key, qty and price, so the same rows are
      // kept but no field is left to read afterwards. The brackets keep the given condition one
      // operand, even when it holds an AND of its own.
      early.back() = "(" + where + ") AND ((((@note + @key) + STR(@qty)) + STR(@price)) <> '~')";
      late.insert(late.end(), selects.begin(), selects.end());
      early.insert(early.end(), selects.begin(), selects.end());
      const TRun wanted = Run(early), run = Run(late);
      ASSERT_EQ(wanted.Status, 0) << wanted.Err;
      EXPECT_TRUE(run.Out == wanted.Out) << where << ", " << threads << " threads";
      EXPECT_EQ(run.Err, wanted.Err);
    }
  }
}

// Every field a select only passes on comes back as it was, through JSON
// lines and back to CSV: texts with quotes, separators and line breaks,
// numbers with leading zeros or many digits, empty fields, UTF-8.
TEST_F(RecordsJobs, CsvThroughJsonLinesGivesItsBytesBack) {
  // Written as they stand inside a CSV cell: quotes are already doubled, and only the outer pair
  // is added below.
  const char* const cells[] = {"1", "007", "-2.50", "12345678901234567890", "", "a,b", "say \"\"hi\"\"", "x\ny",
                               "\xC3\xA9t\xC3\xA9", "+3", "1.", "true", "NULL", "0", "-0", " 5"};
  const std::size_t count = std::size(cells);
  std::string csv = "a,b,c\n";
  for (std::size_t row = 0; row < 3000; ++row) {
    for (std::size_t c = 0; c < 3; ++c) {
      // The columns step through the 16 texts by 3, 4 and 5, so neighbours keep changing: row 1
      // takes numbers 3, 5 and 7, the long number, a,b and the text with a line break. Columns a
      // and c meet all 16; b, stepping by 4 from 1, meets four of them.
      const std::string cell = cells[(row * (c + 3) + c) % count];
      // Quotes go only where CSV needs them. The result is compared byte for byte, so a cell
      // quoted without need here would come back different.
      const bool quote = cell.find_first_of(",\"\n") != std::string::npos;
      csv += (c ? "," : "") + (quote ? "\"" + cell + "\"" : cell);
    }
    csv += '\n';
  }
  Spit(FDir / "in.csv", csv);
  const TRun json = Run({"--in", "in.csv", "--out", "mid.jsonl"});
  ASSERT_EQ(json.Status, 0) << json.Err;
  for (const char* threads : {"1", "8"}) {
    // The selects fix the names and the order of the CSV columns, and pass each field on without
    // computing it.
    const TRun back = Run({"--in", "mid.jsonl", "--threads", threads, "--out-format", "csv", "--select", "a",
                           "--select", "b", "--select", "c"});
    EXPECT_EQ(back.Err, "");
    EXPECT_TRUE(back.Out == csv) << back.Out.substr(0, 400);
  }
}

// Sums by key against sums computed here: Integer sums exact, Double sums
// within the rounding of their order.
TEST_F(RecordsJobs, GroupSumsMatchAReference) {
  const int rows = 200000;
  const std::string text = GeneratedOrders(rows);
  Spit(FDir / "in.csv", text);
  // Prices are summed as whole cents times quantity, so the reference has no rounding at all: row
  // 1 adds 7919 * 14 = 110866 to k37.
  std::map<std::string, long long> cents, quantities, counts;
  std::vector<std::string> order;
  for (int64_t id = 1; id <= rows; ++id) {
    const std::string key = "k" + std::to_string(id * 37 % 100);
    // Tested before the count goes up, so each key is recorded once, at its first row. The tool's
    // groups are expected in this order.
    if (!counts.count(key)) order.push_back(key);
    const long long qty = id * 31 % 17;
    cents[key] += id * 7919 % 100000 * qty;
    quantities[key] += qty;
    ++counts[key];
  }
  for (const char* threads : {"1", "8"}) {
    // Typing qty as int is what lets q be compared as exact text; t is computed from prices with
    // decimals and needs the tolerance below.
    const TRun run = Run({"--in", "in.csv", "--threads", threads, "--types", "qty=int", "--group-by", "key", "--agg",
                          "n=count", "--agg", "q=sum:@qty", "--agg", "t=sum:@price * @qty"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::istringstream lines(run.Out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "key,n,q,t");
    for (const std::string& key : order) {
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream fields(line);
      std::string name, n, q, t;
      // Splitting at commas is enough, since neither the keys nor the numbers here are ever
      // quoted.
      std::getline(fields, name, ',');
      std::getline(fields, n, ',');
      std::getline(fields, q, ',');
      std::getline(fields, t, ',');
      EXPECT_EQ(name, key);
      EXPECT_EQ(n, std::to_string(counts[key]));
      EXPECT_EQ(q, std::to_string(quantities[key]));
      const double wanted = static_cast<double>(cents[key]) / 100;
      // The tolerance is relative: adding Doubles in another order, as several threads may,
      // changes the last digits in proportion to the sum.
      EXPECT_NEAR(std::stod(t), wanted, std::abs(wanted) * 1e-12) << key;
    }
    // No line may follow the last known key, so an extra or split group is caught too.
    EXPECT_FALSE(std::getline(lines, line));
  }
}

}  // namespace
