// Runs the built command-line tool at a terminal (a pty) and through a
// POSIX shell's redirections.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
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

// A save over a file keeps its permissions: a private file stays private.
TEST(Tool, SaveKeepsTheModeOfTheFileItReplaces) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("tarvex_mode_" + std::to_string(getpid()) + ".tvx");
  std::ofstream(file) << "old";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_EQ(RunShell("", "--no-eval --save '" + file.string() + "' 1+2"), 0);
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::file_size(file), 84u);
  std::filesystem::remove(file);
}

// A save through a link replaces the file it leads to, not the link.
TEST(Tool, SaveThroughALinkKeepsTheLink) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tarvex_link_" + std::to_string(getpid()));
  std::filesystem::create_directory(dir);
  std::ofstream(dir / "tree.tvx") << "old";
  std::filesystem::create_symlink("tree.tvx", dir / "current.tvx");
  ASSERT_EQ(RunShell("", "--no-eval --save '" + (dir / "current.tvx").string() + "' 1+2"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "current.tvx"));
  EXPECT_EQ(std::filesystem::file_size(dir / "tree.tvx"), 84u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
  std::filesystem::remove_all(dir);
}

// A save through a link to a descriptor writes into that descriptor's file
// where it stands, between what the shell wrote before and after; it used
// to replace the file with the saved bytes alone.
TEST(Tool, SaveThroughADescriptorLinkWritesIntoIt) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tarvex_fdlink_" + std::to_string(getpid()));
  std::filesystem::create_directory(dir);
  std::filesystem::create_symlink("/proc/self/fd/1", dir / "fdlink");
  const std::string at = "cd '" + dir.string() + "' && ";
  ASSERT_EQ(RunShell(at, "--no-eval --save plain.tvx 1+2"), 0);
  ASSERT_EQ(RunShell(at + "{ echo header; ", "--no-eval --save fdlink 1+2; echo trailer; } > f.out"), 0);
  std::ifstream plain(dir / "plain.tvx", std::ios::binary), saved(dir / "f.out", std::ios::binary);
  const std::string tree((std::istreambuf_iterator<char>(plain)), std::istreambuf_iterator<char>());
  const std::string out((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(tree.size(), 84u);
  EXPECT_TRUE(out == "header\n" + tree + "trailer\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "fdlink"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
  std::filesystem::remove_all(dir);
}

// An endless line of - is read within the text limit, and its error is its
// own line; the whole line used to be kept first, and under a memory limit
// ended the run with "cannot read standard input".
TEST(Tool, EndlessLineStaysWithinTheTextLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#else
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("tarvex_long_" + std::to_string(getpid()));
  const int status = RunShell("ulimit -v 300000; head -c 200000000 /dev/zero | tr '\\0' a | { cat; echo; echo 1+2; } | ",
                              "- > '" + out.string() + "'");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::ifstream file(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
            "error: Expression text too long.\n3\n");
  std::filesystem::remove(out);
#endif
}

// A tree loads from a pipe and from a FIFO, which tell no size; they used
// to give "Invalid file.".
TEST(Tool, LoadFromAPipeOrAFifo) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tarvex_pipe_" + std::to_string(getpid()));
  std::filesystem::create_directory(dir);
  ASSERT_EQ(mkfifo((dir / "tree.fifo").c_str(), 0600), 0);
  const std::string at = "cd '" + dir.string() + "' && ";
  ASSERT_EQ(RunShell(at, "--no-eval --save tree.tvx '6*7'"), 0);
  EXPECT_EQ(RunShell(at + "cat tree.tvx | ", "--load /dev/stdin > piped.out"), 0);
  EXPECT_EQ(RunShell(at + "{ cat tree.tvx > tree.fifo & } && ", "--load tree.fifo > fifo.out"), 0);
  for (const char* name : {"piped.out", "fifo.out"}) {
    std::ifstream out(dir / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()), "42\n") << name;
  }
  std::filesystem::remove_all(dir);
}

// Lines that never end stop being read once no result can be written.
TEST(Tool, LinesStopWhenOutputFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const int status = RunShell("yes 1+1 | timeout 20 ", "- > /dev/full 2> /dev/null");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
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

// A FIFO (or a device: /dev/stdout, /dev/full) is saved into, not replaced by
// a file. The test holds both ends, so that the tree waits in the FIFO.
TEST(Tool, SaveIntoAFifoWritesIt) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tarvex_fifo_" + std::to_string(getpid()));
  std::filesystem::create_directory(dir);
  const std::string fifo = (dir / "tree.fifo").string(), file = (dir / "tree.tvx").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK), out = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  const int status = RunShell("", "--no-eval --save '" + fifo + "' 1+2");
  close(out);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  close(in);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  ASSERT_EQ(RunShell("", "--no-eval --save '" + file + "' 1+2"), 0);
  std::ifstream saved(file, std::ios::binary);
  EXPECT_EQ(got, std::string(std::istreambuf_iterator<char>(saved), {}));
  std::filesystem::remove_all(dir);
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

// A program that writes a line and waits for its result before the next
// gets it, though results go out through a buffer.
TEST(Tool, LinesAnswerEachLineBeforeWaitingForTheNext) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (const int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    const std::string tool = ToolPath();
    execl(tool.c_str(), tool.c_str(), "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  auto answer = [&](const std::string& ALine) {
    EXPECT_EQ(write(in[1], ALine.data(), ALine.size()), static_cast<ssize_t>(ALine.size()));
    std::string got;
    while (got.find('\n') == std::string::npos) {
      pollfd ready = {out[0], POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      char buffer[64];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  };
  EXPECT_EQ(answer("1+2\n"), "3\n");
  EXPECT_EQ(answer("2*(3\n"), "error: Missing close bracket.\n");
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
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
  // Ctrl-C, once the tool waits for a key. The terminal turns it into a
  // signal, not a key: one that lands in the instant after the echo, before
  // the editor reads again, sets the flag while no read is there to break,
  // and the editor goes on waiting. A person is never that fast.
  void Interrupt() {
    WaitUntilEditing();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!Sleeping() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(write(FMaster, "\x03", 1), 1);
  }
  // The tool's state in /proc: S while it waits in a read.
  bool Sleeping() const {
    std::ifstream stat("/proc/" + std::to_string(FPid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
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

// Strict mode at the prompt, and :check, which evaluates nothing: @a has no value.
TEST_F(ToolTerminal, RefusesAReadingOtherwiseAndChecks) {
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("@a > 1 AND @a < 5");
  EXPECT_TRUE(WaitFor("error: \"@a > 1 AND @a < 5\" reads as ((@a > 1) AND @a) < 5\r\n"
                      "note: for (@a > 1) AND (@a < 5) write those brackets, or pass --precedence standard\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":check (@a > 1) AND (@a < 5)");
  EXPECT_TRUE(WaitFor("ok\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":CHECK @a OR @b AND @c");
  EXPECT_TRUE(WaitFor("error: \"@a OR @b AND @c\" reads as (@a OR @b) AND @c\r\n"
                      "note: for @a OR (@b AND @c) write those brackets, or pass --precedence standard\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":check LEFT(@s)");
  EXPECT_TRUE(WaitFor("error: Invalid argument number for function LEFT.\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":check 1 ||");
  EXPECT_TRUE(WaitFor("error: Unexpected text at position 3: ||\r\nnote: write OR\r\n1 ||\r\n  ^\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":check");
  EXPECT_TRUE(WaitFor("error: :check needs a TEXT\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type(":help");
  EXPECT_TRUE(WaitFor(":check TEXT"));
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

// A history that is no plain file (a FIFO, /dev/zero) is neither read nor
// written: reading it would wait, or fill the memory, for ever.
TEST_F(ToolTerminal, HistoryThatIsNoFileIsLeftAlone) {
  Stop();
  ASSERT_EQ(mkfifo(FHistory.c_str(), 0600), 0);
  Start();
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("6*7");
  EXPECT_TRUE(WaitFor("42\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  ExpectExitOnCtrlD();
  EXPECT_TRUE(std::filesystem::is_fifo(FHistory));
}

// A file of text that is no history is left as it was, with a warning,
// where it used to be overwritten with the session's lines; a history file
// keeps its mode.
TEST_F(ToolTerminal, HistoryThatIsNoHistoryIsLeftAlone) {
  Stop();
  std::string notes;
  for (int i = 0; i < 5000; ++i) notes += "note " + std::to_string(i) + "\n";
  std::ofstream(FHistory, std::ios::binary) << notes;
  Start();
  EXPECT_TRUE(WaitFor("is no history file; no history is kept"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("6*7");
  EXPECT_TRUE(WaitFor("42\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  ExpectExitOnCtrlD();
  std::ifstream kept(FHistory, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()) == notes);

  Stop();
  std::ofstream(FHistory, std::ios::binary) << "_HiStOrY_V2_\n1+1\n";
  const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::group_read | std::filesystem::perms::others_read;
  std::filesystem::permissions(FHistory, mode);
  Start();
  ASSERT_TRUE(WaitFor("tarvex> "));
  Type("6*8");
  EXPECT_TRUE(WaitFor("48\r\n"));
  ASSERT_TRUE(WaitFor("tarvex> "));
  ExpectExitOnCtrlD();
  std::ifstream history(FHistory, std::ios::binary);
  const std::string lines((std::istreambuf_iterator<char>(history)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("1+1"), std::string::npos) << lines;
  EXPECT_NE(lines.find("6*8"), std::string::npos) << lines;
  EXPECT_EQ(std::filesystem::status(FHistory).permissions(), mode);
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
  Interrupt();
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
