// Runs the built command-line tool as other programs and people do.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
        TToolCase{"ParseError", {"(1 + 2"}, "", "", "error: Missing close bracket.\n", 1},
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

TEST(Tool, HelpSummarisesOptionsAndLanguage) {
  const TRun run = RunTool({"--help"});
  EXPECT_EQ(run.Status, 0);
  for (const char* text : {"Usage: tarvex", "--decimal-separator", "BETWEEN", "LIKE", "/*", "TRUNCATE(x, d)"})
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
    FPid = forkpty(&FMaster, nullptr, nullptr, nullptr);
    ASSERT_GE(FPid, 0);
    if (FPid == 0) {
      setenv("TERM", "dumb", 1);
      const std::string tool = ToolPath();
      execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void TearDown() override {
    close(FMaster);
    if (FPid > 0 && !Reap(FPid, nullptr)) {
      kill(FPid, SIGKILL);  // a failed test must not hang the run
      waitpid(FPid, nullptr, 0);
    }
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
  void Type(const std::string& ALine) {
    WaitUntilEditing();
    const std::string line = ALine + "\r";
    ASSERT_EQ(write(FMaster, line.data(), line.size()), static_cast<ssize_t>(line.size()));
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
  EXPECT_TRUE(WaitFor("error: Missing close bracket."));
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

}  // namespace
