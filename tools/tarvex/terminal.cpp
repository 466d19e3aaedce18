#include "terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>
#else
#include <unistd.h>
#endif

namespace Tool {

#ifdef _WIN32

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

void UseBinaryStreams() {
  if (!StdinIsTerminal()) _setmode(_fileno(stdin), _O_BINARY);
  for (std::FILE* stream : {stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
}

#else

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

void UseBinaryStreams() {}

#endif

}  // namespace Tool
