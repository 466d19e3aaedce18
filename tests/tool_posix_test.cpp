// Runs the built command-line tool at a terminal (a pty) and through a
// POSIX shell's redirections.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string ToolPath() { return TARVEX_TOOL_PATH; }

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
