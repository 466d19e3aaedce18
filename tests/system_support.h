// What the tests need of the system: scratch folders, threads with a stack
// of a given size, the main thread's stack, other programs run with their
// standard streams. One branch per system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace TestSystem {

// The whole of a file as bytes; "" when it cannot be read.
inline std::string ReadWhole(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A new empty folder in the temporary folder, its name starting APrefix;
// unique across processes, so that test programs may run side by side.
inline std::filesystem::path MakeScratchFolder(const std::string& APrefix) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  for (;;) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (APrefix + std::to_string(random() % 1000000000000));
    if (std::filesystem::create_directory(folder)) return folder;
  }
}

// Runs ABody on a thread whose whole stack is AStackSize bytes; false when
// no such thread could be started.
inline bool RunOnStack(std::size_t AStackSize, const std::function<void()>& ABody) {
#ifdef _WIN32
  auto start = [](void* ABodyPtr) -> DWORD {
    (*static_cast<const std::function<void()>*>(ABodyPtr))();
    return 0;
  };
  // the size reserved, not only the part committed at the start
  const HANDLE thread = CreateThread(nullptr, AStackSize, start, const_cast<std::function<void()>*>(&ABody),
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
#else
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = false;
  if (pthread_attr_setstacksize(&attr, AStackSize) == 0) {
    auto start = [](void* ABodyPtr) -> void* {
      (*static_cast<const std::function<void()>*>(ABodyPtr))();
      return nullptr;
    };
    pthread_t thread;
    started = pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&ABody)) == 0;
    if (started) pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attr);
  return started;
#endif
}

// The size the main thread's stack may grow to; 0 when it has no limit.
// Called on the main thread.
inline std::size_t MainStackSize() {
#ifdef _WIN32
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
#endif
}

struct TRun {
  std::string Out;
  std::string Err;
  int Status = -1;  // the exit status; -1 when the program did not exit
};

#ifdef _WIN32
namespace Detail {

inline std::wstring Widen(const std::string& AText) {
  if (AText.empty()) return {};
  const int size = static_cast<int>(AText.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, AText.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, AText.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// One argument as the C runtime's parser splits the command line again.
inline void AppendQuoted(std::wstring& ALine, const std::wstring& AArg) {
  if (!AArg.empty() && AArg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    ALine += AArg;
    return;
  }
  ALine += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : AArg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // backslashes before a quote are doubled, and the quote escaped
    ALine.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    ALine += c;
  }
  ALine.append(2 * backslashes, L'\\');
  ALine += L'"';
}

inline void Drain(HANDLE AHandle, std::string& AInto) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(AHandle, buffer, sizeof buffer, &got, nullptr) && got > 0) AInto.append(buffer, got);
  CloseHandle(AHandle);
}

}  // namespace Detail
#endif

#ifndef _WIN32
// Replaces the process by the program at APath with AArgs; exits 127 when
// it cannot. For a child just forked.
[[noreturn]] inline void ExecProgram(const std::string& APath, std::vector<std::string> AArgs) {
  std::string path = APath;
  std::vector<char*> argv{path.data()};
  for (std::string& arg : AArgs) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  _exit(127);
}

// Starts the program at APath with AArgs in the folder ADir (as it is when
// empty); AInChild runs in the child just before, to set its streams and
// environment. The child's process id.
inline pid_t StartProgram(const std::string& APath, const std::vector<std::string>& AArgs,
                          const std::filesystem::path& ADir, const std::function<void()>& AInChild) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!ADir.empty() && chdir(ADir.c_str()) != 0) _exit(127);
  if (AInChild) AInChild();
  ExecProgram(APath, AArgs);
}

// Writes AInput into AFd from a thread of its own and closes AFd, so that
// the program's output can be read meanwhile; a program that stops reading
// ends the writing, not the test.
inline std::thread FeedInput(int AFd, const std::string& AInput) {
  return std::thread([AFd, &AInput] {
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < AInput.size();) {
      const ssize_t n = write(AFd, AInput.data() + done, AInput.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(AFd);
  });
}

// Waits for the child APid; its exit status, -1 when it did not exit.
inline int WaitForExit(pid_t APid) {
  int status = 0;
  if (waitpid(APid, &status, 0) != APid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads AFirst into AIntoFirst and ASecond into AIntoSecond as bytes come,
// until both end (or nothing comes for ten seconds); closes both.
inline void DrainTwo(int AFirst, std::string& AIntoFirst, int ASecond, std::string& AIntoSecond) {
  pollfd fds[2] = {{AFirst, POLLIN, 0}, {ASecond, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0 && poll(fds, 2, 10000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? AIntoFirst : AIntoSecond).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
}
#endif

// Runs the program at APath with AArgs, feeding AInput on its standard
// input and gathering its standard output and error.
inline TRun RunProgram(const std::string& APath, const std::vector<std::string>& AArgs,
                       const std::string& AInput) {
  TRun run;
#ifdef _WIN32
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in[2], out[2], err[2];  // read end, write end
  if (!CreatePipe(&in[0], &in[1], &inherit, 0) || !CreatePipe(&out[0], &out[1], &inherit, 0) ||
      !CreatePipe(&err[0], &err[1], &inherit, 0))
    return run;
  for (HANDLE own : {in[1], out[0], err[0]}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  std::wstring line;
  Detail::AppendQuoted(line, Detail::Widen(APath));
  for (const std::string& arg : AArgs) {
    line += L' ';
    Detail::AppendQuoted(line, Detail::Widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in[0];
  startup.hStdOutput = out[1];
  startup.hStdError = err[1];
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  for (HANDLE theirs : {in[0], out[1], err[1]}) CloseHandle(theirs);
  std::thread feeder([&] {
    DWORD put = 0;
    if (started && !AInput.empty()) WriteFile(in[1], AInput.data(), static_cast<DWORD>(AInput.size()), &put, nullptr);
    CloseHandle(in[1]);
  });
  std::thread errors([&] { Detail::Drain(err[0], run.Err); });
  Detail::Drain(out[0], run.Out);
  errors.join();
  feeder.join();
  if (!started) return run;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) run.Status = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
#else
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  const pid_t pid = StartProgram(APath, AArgs, {}, [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
  });
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::thread feeder = FeedInput(in[1], AInput);
  DrainTwo(out[0], run.Out, err[0], run.Err);
  feeder.join();
  run.Status = WaitForExit(pid);
#endif
  return run;
}

}  // namespace TestSystem
