/*
 * Handles arguments, standard streams and Ctrl-C through one set of functions for Windows and
 * another for POSIX. Both share the signal handler and its flag; the handler takes effect once
 * CatchInterrupt has installed it.
 */
#include "terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <initializer_list>
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace Tool {

volatile std::sig_atomic_t GInterrupted = 0;

extern "C" void OnInterrupt(int) {
  // A signal can arrive in the middle of any code, so the handler leaves the reaction to whoever
  // polls the flag.
  GInterrupted = 1;
#ifdef _WIN32
  std::signal(SIGINT, OnInterrupt);  // the runtime resets it to the default at each signal
#endif
}

#ifdef _WIN32

std::vector<std::string> Arguments(int AArgc, char** AArgv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the wide command line cannot be split, the arguments go out in argv's own encoding.
  if (!wide) return std::vector<std::string>(AArgv + 1, AArgv + AArgc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    // With length -1 the count includes the closing zero: "ab" gives 3, hence a string of 2.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(bytes > 0 ? static_cast<std::size_t>(bytes - 1) : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
}

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

bool StdinHasInput() { return false; }

void CatchInterrupt() { std::signal(SIGINT, OnInterrupt); }

void UseBinaryStreams() {
  if (!StdinIsTerminal()) _setmode(_fileno(stdin), _O_BINARY);
  for (std::FILE* stream : {stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
}

#else

std::vector<std::string> Arguments(int AArgc, char** AArgv) {
  return std::vector<std::string>(AArgv + 1, AArgv + AArgc);
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

bool StdinHasInput() {
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  // The zero timeout makes this a query that does not wait; a hang-up counts as input too.
  return poll(&ready, 1, 0) > 0;
}

void UseBinaryStreams() {}

// No SA_RESTART: a read waiting for a key returns, so that the prompt comes back.
void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

#endif

}  // namespace Tool
