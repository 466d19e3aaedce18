// Runs the built command-line tool as other programs and people do.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ToolPath() { return TARVEX_TOOL_PATH; }

struct TRun {
  std::string Out;
  std::string Err;
  int Status = -1;
};

// Runs the tool with AArgs, feeding AInput on standard input.
TRun RunTool(const std::vector<std::string>& AArgs, const std::string& AInput = "") {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv;
    std::string tool = ToolPath();
    argv.push_back(tool.data());
    std::vector<std::string> args = AArgs;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!AInput.empty() && write(in[1], AInput.data(), AInput.size()) < 0) {}
  close(in[1]);
  TRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  while (open > 0 && poll(fds, 2, 10000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.Out : run.Err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct TToolCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Input;
  std::string Out;
  std::string Err;
  int Status;
};

void PrintTo(const TToolCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ToolCases : public testing::TestWithParam<TToolCase> {};

TEST_P(ToolCases, PrintsAndExits) {
  const TToolCase& c = GetParam();
  const TRun run = RunTool(c.Args, c.Input);
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err, c.Err);
  EXPECT_EQ(run.Status, c.Status);
}

const std::string NoHandler =
    "error: When using variables OnGetParam should beimplemented to give the value for them.\n";

INSTANTIATE_TEST_SUITE_P(
    Tool, ToolCases,
    testing::Values(
        TToolCase{"QuickStart", {"-v", "price=6", "@price * 2 > 10"}, "", "TRUE\n", "", 0},
        TToolCase{"Sum", {"1 + 2"}, "", "3\n", "", 0},
        TToolCase{"KindDouble", {"--kind", "1+2"}, "", "5 3\n", "", 0},
        TToolCase{"KindBoolean", {"--kind", "TRUE"}, "", "11 TRUE\n", "", 0},
        TToolCase{"KindNull", {"--kind", "NULL"}, "", "1 NULL\n", "", 0},
        TToolCase{"VarInt", {"--kind", "-v", "n=int:5", "@n"}, "", "3 5\n", "", 0},
        TToolCase{"VarDouble", {"--kind", "--var", "n=double:2.5", "@n"}, "", "5 2.5\n", "", 0},
        TToolCase{"VarCurrency", {"--kind", "-v", "n=cur:1.5", "@n"}, "", "6 1.5\n", "", 0},
        TToolCase{"VarString", {"--kind", "-v", "n=str:abc", "@n"}, "", "256 abc\n", "", 0},
        TToolCase{"VarBool", {"--kind", "-v", "n=bool:false", "@n"}, "", "11 FALSE\n", "", 0},
        TToolCase{"VarNull", {"--kind", "-v", "n=null:", "@n"}, "", "1 NULL\n", "", 0},
        TToolCase{"VarPlainNull", {"--kind", "-v", "n=Null", "@n"}, "", "1 NULL\n", "", 0},
        TToolCase{"VarPlainTrue", {"--kind", "-v", "n=TRUE", "@n"}, "", "11 TRUE\n", "", 0},
        TToolCase{"VarPlainNumber", {"--kind", "-v", "n=-0.25", "@n"}, "", "5 -0.25\n", "", 0},
        TToolCase{"VarPlainText", {"--kind", "-v", "n=12abc", "@n"}, "", "256 12abc\n", "", 0},
        TToolCase{"VarTextWithEquals", {"-v", "n=str:a=b", "@n"}, "", "a=b\n", "", 0},
        TToolCase{"VarBlanksAroundName", {"-v", " @ n = str:a ", "@n + '|'"}, "", "a |\n", "", 0},
        TToolCase{"VarEmpty", {"-v", "n=empty:", "@n"}, "", "", "error: No value for variable n was given.\n", 1},
        TToolCase{"VarMissing", {"@Price"}, "", "", "error: No value for variable Price was given.\n", 1},
        TToolCase{"NoHandler", {"--no-handler", "-v", "x=1", "@x"}, "", "", NoHandler, 1},
        TToolCase{"NoHandlerNoVariables", {"--no-handler", "2 * 3"}, "", "6\n", "", 0},
        TToolCase{"Trace", {"--trace", "-v", "a=1", "-v", "b=2", "@a + @b + @a"}, "", "4\n",
                  "get a\nget b\nget a\n", 0},
        TToolCase{"TraceLikeOrder", {"--trace", "-v", "v=abc", "-v", "p=a%", "@v LIKE @p"}, "",
                  "TRUE\n", "get p\nget v\n", 0},
        TToolCase{"ParseError", {"(1 + 2"}, "", "", "error: Missing close bracket.\n(1 + 2\n     ^\n", 1},
        TToolCase{"ParseErrorUnderToken", {"1 + foo"}, "", "", "error: Undeclared identifier: foo.\n1 + foo\n    ^\n", 1},
        TToolCase{"ParseErrorInString", {"1 + 'abc"}, "", "", "error: Missing end of string.\n1 + 'abc\n    ^\n", 1},
        // text the grammar did not use is refused
        TToolCase{"UnusedNumber", {"1 + 2 3"}, "", "", "error: Unexpected text at position 7: 3\n1 + 2 3\n      ^\n", 1},
        TToolCase{"UnusedExponent", {"-v", "x=5", "@x > 1E3"}, "", "",
                  "error: Unexpected text at position 7: E3\n@x > 1E3\n      ^\n", 1},
        TToolCase{"UnusedAfterQuote", {"'O'Brien' LIKE 'O%'"}, "", "",
                  "error: Unexpected text at position 4: Brien' LIKE 'O%'\n'O'Brien' LIKE 'O%'\n   ^\n", 1},
        TToolCase{"UnusedCutTo20", {"1 abcdefghijklmnopqrstuvwxyz"}, "", "",
                  "error: Unexpected text at position 3: abcdefghijklmnopqrst\n1 abcdefghijklmnopqrstuvwxyz\n  ^\n", 1},
        TToolCase{"UnusedEscaped", {"'\t' 'a\nb'"}, "", "",
                  "error: Unexpected text at position 5: 'a\\nb'\n'\\t' 'a\\nb'\n     ^\n", 1},
        TToolCase{"CaretPastUtf8", {"'\xc3\xa9' 2"}, "", "",
                  "error: Unexpected text at position 6: 2\n'\xc3\xa9' 2\n    ^\n", 1},
        TToolCase{"UnusedTrailingOperator", {"1 +"}, "", "", "error: Unexpected text at position 3: +\n1 +\n  ^\n", 1},
        TToolCase{"UnusedBeforeComment", {"1 /* one */ + 2"}, "", "",
                  "error: Unexpected text at position 3: /* one */ + 2\n1 /* one */ + 2\n  ^\n", 1},
        TToolCase{"TrailingCommentIsUsed", {"1 + 2 // three"}, "", "3\n", "", 0},
        TToolCase{"Lenient", {"--lenient", "1 + 2 3"}, "", "3\n", "", 0},
        TToolCase{"LenientLines", {"--lenient", "-"}, "1 2\n", "1\n", "", 0},
        // signs before operands, and after strings
        TToolCase{"SignBeforeVariable", {"-v", "a=2", "-@a"}, "", "-2\n", "", 0},
        TToolCase{"SignBeforeBracket", {"-(2*3)"}, "", "-6\n", "", 0},
        TToolCase{"MinusMinus", {"-v", "a=2", "-v", "b=3", "@a - -@b"}, "", "5\n", "", 0},
        TToolCase{"MinusAfterString", {"'5' - 1"}, "", "4\n", "", 0},
        // checks before evaluation: no variable asked
        TToolCase{"CheckOk", {"--check", "--trace", "@a + LENGTH(@b)"}, "", "ok\n", "", 0},
        TToolCase{"CheckNote", {"--check", "@a * 2 + @b > 10"}, "", "ok\n",
                  "note: \">\" is applied before the \"+\" around it; put brackets around the sum if it should be compared\n", 0},
        TToolCase{"CheckNotes", {"--check", "@a LIKE 'x' - (@b IN (1) + 1)"}, "", "ok\n",
                  "note: \"LIKE\" is applied before the \"-\" around it; put brackets around the sum if it should be compared\n"
                  "note: \"IN\" is applied before the \"+\" around it; put brackets around the sum if it should be compared\n", 0},
        TToolCase{"CheckBracketedSum", {"--check", "(@a * 2 + @b) > 10"}, "", "ok\n", "", 0},
        TToolCase{"CheckArguments", {"--check", "LEFT(@s)"}, "", "", "error: Invalid argument number for function LEFT.\n", 1},
        TToolCase{"CheckOperand", {"--check", "(1 *)"}, "", "", "error: Missing operand for *.\n", 1},
        TToolCase{"CheckUpperBound", {"--check", "@a BETWEEN 1 AND"}, "", "", "error: Missing operand for BETWEEN.\n", 1},
        TToolCase{"CheckUnused", {"--check", "1 2"}, "", "", "error: Unexpected text at position 3: 2\n1 2\n  ^\n", 1},
        TToolCase{"CheckLenient", {"--check", "--lenient", "1 2"}, "", "ok\n", "", 0},
        TToolCase{"CheckLines", {"--check", "-"}, "1\nLEFT(1)\n1 2\n",
                  "ok\nerror: Invalid argument number for function LEFT.\nerror: Unexpected text at position 3: 2\n", "", 1},
        // one line out for every line in, one message a line
        TToolCase{"LinesEscapeResults", {"-"}, "CHAR(10)\n'a' + CHAR(9) + '\\'\n", "\\n\na\\t\\\\\n", "", 0},
        TToolCase{"LinesUnused", {"-"}, "1 2\n", "error: Unexpected text at position 3: 2\n", "", 1},
        TToolCase{"LinesEscapeMessages", {"-"}, "HEXTOINT(CHAR(0) + 'x')\n",
                  "error: '\\x00x' is not a valid integer value\n", "", 1},
        TToolCase{"MessageWhole", {"HEXTOINT(CHAR(0) + 'x')"}, "", "", "error: '\\x00x' is not a valid integer value\n", 1},
        TToolCase{"Tree", {"--tree", "'a' + @b"}, "",
                  "Operator Value: opPLUS\n  String Value: a\n  Variable Value: b\n", "", 0},
        TToolCase{"TreeNeedsNoVariables", {"--tree", "TRIM(@s)"}, "",
                  "Function Value: fuTrim\n  Variable Value: s\n", "", 0},
        TToolCase{"Tokens", {"--tokens", "1+2"}, "", "tkNumber\t1\ntkOperator\t+\ntkNumber\t2\n", "", 0},
        TToolCase{"TokensEscaped", {"--tokens", "'a\tb\\c\x01'"}, "", "tkString\ta\\tb\\\\c\\x01\n", "", 0},
        TToolCase{"TokensBlank", {"--tokens", "  "}, "", "tkUnknown\t \n", "", 0},
        TToolCase{"TokensError", {"--tokens", "1 'abc"}, "", "tkNumber\t1\n", "error: Missing end of string.\n", 1},
        TToolCase{"DecimalSeparator", {"--decimal-separator", ",", "STR(1.5, 4, 1)"}, "", "1,5\n", "", 0},
        TToolCase{"DecimalSeparatorFirst", {"-v", "x=2.5", "--decimal-separator", ",", "@x * 2"}, "", "5\n", "", 0},
        TToolCase{"Lines", {"-"}, "1+2\r\n(1\n2*3\n", "3\nerror: Missing close bracket.\n6\n", "", 1},
        TToolCase{"LinesAllGood", {"--kind", "-"}, "TRUE\n'x'\n", "11 TRUE\n256 x\n", "", 0},
        TToolCase{"LinesSameEveryTime", {"-"}, "@x\n@x\n", "error: No value for variable x was given.\n"
                  "error: No value for variable x was given.\n", "", 1},
        TToolCase{"PipeWithoutExpression", {}, "2*21\n", "42\n", "", 0},
        // No option starts with "-" and a digit or a blank.
        TToolCase{"NegativeNumber", {"-1"}, "", "-1\n", "", 0},
        TToolCase{"SignAndBlank", {"--kind", "- 5"}, "", "5 -5\n", "", 0},
        TToolCase{"DashDash", {"--", "-1"}, "", "-1\n", "", 0},
        TToolCase{"Version", {"--version"}, "", "tarvex 0.1.0\n", "", 0}),
    [](const testing::TestParamInfo<TToolCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST(Tool, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--var"}, {"-v", "x"}, {"-v", "=1"}, {"-v", "x=int:1.5"},
      {"--decimal-separator", "ab"}, {"1", "2"}, {"--no-eval", "1"}, {"--load", "f", "1"},
      {"--tree", "--tokens", "1"}, {"--kind=yes", "1"}, {"--save"},
      {"--check", "--tree", "1"}, {"--check", "--save", "f", "1"}, {"--lenient=1", "1"},
      // reading lines: nothing could be shown or saved
      {"--tree"}, {"--tokens"}, {"--save", "never.tvx"},
      // a separator that reads as part of a number
      {"--decimal-separator", "1", "1.5"}, {"--decimal-separator", "e", "1.5"},
      {"--decimal-separator", " ", "1.5"},
      // names that no "@" in an expression could reach
      {"-v", "x y=1", "1"}, {"-v", "1x=1", "1"}};
  for (const auto& args : cases) {
    const TRun run = RunTool(args);
    EXPECT_EQ(run.Status, 2) << args[0];
    EXPECT_EQ(run.Out, "") << args[0];
    EXPECT_NE(run.Err.find("tarvex: "), std::string::npos) << args[0];
  }
}

// Runs the tool through the shell, with AArgs and redirections after it.
int RunShell(const std::string& ABefore, const std::string& AArgs) {
  std::string command = ABefore;
  command += '\'';
  command += ToolPath();
  command += "' ";
  command += AArgs;
  return std::system(command.c_str());
}

TEST(Tool, InputThatCannotBeReadIsAFailure) {
  const int status = RunShell("", "- < / > /dev/null 2> /dev/null");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(Tool, OutputThatCannotBeWrittenIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const std::string args : {"1+2", "--help", "-"}) {
    const int status = RunShell("echo 1 | ", args + " > /dev/full 2> /dev/null");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << args;
  }
}

// The indents of a 10,000-deep tree come to 100 MB of blanks: they must go out
// line by line, not be gathered first.
TEST(Tool, DeepTreeIsWrittenLineByLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#else
  std::string sum = "1";
  for (int i = 1; i < 10000; ++i) sum += "+1";
  const int status = RunShell("ulimit -v 150000; ", "--tree " + sum + " > /dev/null");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

// Results go out through a buffer, not a write call each: the kernel's
// count of the tool's write calls, read while it is a zombie, says so.
TEST(Tool, LinesAreWrittenThroughABuffer) {
  std::string input;
  for (int i = 0; i < 500; ++i) input += std::to_string(i) + "+1\n";
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(fileno(out), 1);
    close(in[0]);
    close(in[1]);
    const std::string tool = ToolPath();
    execl(tool.c_str(), tool.c_str(), "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long writes = -1;
  while (io >> key)
    if (key == "syscw:") io >> writes;
  waitpid(pid, nullptr, 0);
  std::fclose(out);
  if (writes < 0) GTEST_SKIP() << "no write count in /proc";
  // one write a result would be 500; a sanitizer's runtime makes a few of its own
  EXPECT_LT(writes, 50);
}

TEST(Tool, HelpSummarisesOptionsAndLanguage) {
  const TRun run = RunTool({"--help"});
  EXPECT_EQ(run.Status, 0);
  for (const char* text : {"Usage: tarvex", "--decimal-separator", "--check", "--lenient", "BETWEEN", "LIKE", "/*",
                           "TRUNCATE(x, d)", "(@a * 2 + @b) > 10"})
    EXPECT_NE(run.Out.find(text), std::string::npos) << text;
}

class ToolFiles : public testing::Test {
protected:
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() /
           ("tarvex_tool_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::string File(const char* AName) const { return (FDir / AName).string(); }
  std::filesystem::path FDir;
};

TEST_F(ToolFiles, SaveThenLoad) {
  const TRun saved = RunTool({"--save", File("sum.tvx"), "1+2"});
  EXPECT_EQ(saved.Out, "3\n");
  EXPECT_EQ(std::filesystem::file_size(File("sum.tvx")), 84u);
  const TRun loaded = RunTool({"--kind", "--load", File("sum.tvx")});
  EXPECT_EQ(loaded.Out, "5 3\n");
  EXPECT_EQ(loaded.Status, 0);
  EXPECT_EQ(RunTool({"--check", "--load", File("sum.tvx")}).Out, "ok\n");
  const TRun tree = RunTool({"--tree", "--load", File("sum.tvx")});
  EXPECT_EQ(tree.Out, "Operator Value: opPLUS\n  Constant Value: 1\n  Constant Value: 2\n");
}

TEST_F(ToolFiles, SaveWithoutEvaluating) {
  const TRun run = RunTool({"--save", File("v.tvx"), "--no-eval", "@missing"});
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Status, 0);
  const TRun loaded = RunTool({"-v", "missing=str:here", "--load", File("v.tvx")});
  EXPECT_EQ(loaded.Out, "here\n");
}

TEST_F(ToolFiles, LoadFailures) {
  std::ofstream(File("bad.tvx")) << "\x01garbage";
  EXPECT_EQ(RunTool({"--load", File("bad.tvx")}).Err, "error: Invalid file.\n");
  const TRun missing = RunTool({"--load", File("none.tvx")});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err.rfind("error: ", 0), 0u);
}

// A person at a terminal: a pty, a prompt, line by line.
class ToolTerminal : public testing::Test {
protected:
  void SetUp() override {
    FHistory = (std::filesystem::temp_directory_path() /
                ("tarvex_history_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name())).string();
    std::filesystem::remove(FHistory);
    Start();
  }
  void TearDown() override {
    Stop();
    std::filesystem::remove(FHistory);
  }
  // The tool at a terminal whose user reads UTF-8, with a history file of its own.
  void Start() {
    FSeen.clear();
    FPid = forkpty(&FMaster, nullptr, nullptr, nullptr);
    ASSERT_GE(FPid, 0);
    if (FPid == 0) {
      setenv("TERM", "dumb", 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      setenv("TARVEX_HISTORY", FHistory.c_str(), 1);
      const std::string tool = ToolPath();
      execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void Stop() {
    if (FMaster >= 0) close(FMaster);
    FMaster = -1;
    if (FPid > 0 && !Reap(FPid, nullptr)) {
      kill(FPid, SIGKILL);  // a failed test must not hang the run
      waitpid(FPid, nullptr, 0);
    }
    FPid = -1;
  }
  // Waits up to 10 s for the tool to exit.
  static bool Reap(pid_t APid, int* AStatus) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (waitpid(APid, AStatus, WNOHANG) == APid) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Reads until AText has appeared in the output (or a timeout).
  bool WaitFor(const std::string& AText) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FSeen.find(AText) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd = {FMaster, POLLIN, 0};
      if (poll(&fd, 1, 200) <= 0) continue;
      char buffer[1024];
      const ssize_t n = read(FMaster, buffer, sizeof buffer);
      if (n <= 0) return false;
      FSeen.append(buffer, static_cast<std::size_t>(n));
    }
    FSeen.erase(0, FSeen.find(AText) + AText.size());
    return true;
  }
  void Type(const std::string& ALine) { Press(ALine + "\r"); }
  // Keys without the Enter.
  void Press(const std::string& AKeys) {
    WaitUntilEditing();
    ASSERT_EQ(write(FMaster, AKeys.data(), AKeys.size()), static_cast<ssize_t>(AKeys.size()));
  }
  void ExpectExitWithZero() {
    int status = 0;
    ASSERT_TRUE(Reap(FPid, &status));
    FPid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Keys typed in the instant between the prompt and the line editor taking
  // the terminal over meet the terminal's own line mode and go astray, which
  // a person never types fast enough to see: wait until the editor reads key
  // by key. Without line editing the terminal stays in line mode; after a
  // while go on.
  void WaitUntilEditing() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    termios mode{};
    while (tcgetattr(FMaster, &mode) == 0 && (mode.c_lflag & ICANON) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void ExpectExitOnCtrlD() {
    WaitUntilEditing();
    ASSERT_EQ(write(FMaster, "\x04", 1), 1);
    ExpectExitWithZero();
  }
  int FMaster = -1;
  pid_t FPid = -1;
  std::string FSeen;
  std::string FHistory;
};

TEST_F(ToolTerminal, KeepsVariablesAndShowsTrees) {
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":set x=int:4");
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("@x * 2");
  EXPECT_TRUE(WaitFor("8\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":vars");
  EXPECT_TRUE(WaitFor("x=int:4"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":tree");
  EXPECT_TRUE(WaitFor("Operator Value: opMULT"));
  EXPECT_TRUE(WaitFor("  Variable Value: x"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("(1");
  EXPECT_TRUE(WaitFor("error: Missing close bracket.\r\n(1\r\n ^\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("1 2");
  EXPECT_TRUE(WaitFor("error: Unexpected text at position 3: 2\r\n1 2\r\n  ^\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":quit");
  ExpectExitWithZero();
}

TEST_F(ToolTerminal, CommandsSayWhatIsMissing) {
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":tree");
  EXPECT_TRUE(WaitFor("(no tree)\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":unset");
  EXPECT_TRUE(WaitFor("error: :unset needs a NAME\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":set x = 5");
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("@x + 1");
  EXPECT_TRUE(WaitFor("6\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":quit");
  ExpectExitWithZero();
}

// Up recalls the last line typed, never a blank one; Ctrl-D leaves.
TEST_F(ToolTerminal, HistorySkipsBlankLines) {
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("6*7");
  EXPECT_TRUE(WaitFor("42\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("   ");
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("\x1b[A");
  EXPECT_TRUE(WaitFor("42\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  ExpectExitOnCtrlD();
}

// Text typed as UTF-8 arrives whole; Ctrl-C drops the line being typed and
// keeps the session; the lines typed outlast it.
TEST_F(ToolTerminal, KeepsUtf8DropsALineOnCtrlCAndKeepsHistory) {
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":SET x=int:4");
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("LENGTH('caf\xc3\xa9') + LENGTH('\xe2\x82\xac')");
  EXPECT_TRUE(WaitFor("8\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Press("TRIM('dropped' 1 2");
  EXPECT_TRUE(WaitFor("dropped' 1 2"));
  Press("\x03");
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("@x * 2");
  EXPECT_TRUE(WaitFor("8\r\n"));
  EXPECT_EQ(FSeen.find("error"), std::string::npos) << FSeen;
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":Quit");
  ExpectExitWithZero();

  std::ifstream file(FHistory);
  const std::string history((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(history.find("LENGTH('caf\xc3\xa9')"), std::string::npos) << history;
  EXPECT_EQ(history.find("dropped"), std::string::npos) << history;

  Stop();
  Start();
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":set x=int:5");
  ASSERT_TRUE(WaitFor("tarvex> "));
  Press("\x1b[A\x1b[A\x1b[A");  // up past :set and :Quit to the last line of the session before
  Type("");
  EXPECT_TRUE(WaitFor("10\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  ExpectExitOnCtrlD();
}

}  // namespace
