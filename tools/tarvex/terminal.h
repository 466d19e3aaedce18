// The tool's standard streams, the one place that asks the system about them.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace Tool {

// The arguments after the program's name, as UTF-8 on every system
// (Windows hands argv over in the ANSI code page).
std::vector<std::string> Arguments(int AArgc, char** AArgv);

// Whether standard input is a terminal: a person types there.
bool StdinIsTerminal();

// Whether a read of standard input's descriptor would return at once (bytes
// or the end are there); false where that cannot be told.
bool StdinHasInput();

// Standard output and error pass bytes unchanged, so that output is the
// same on every system (Windows would write CR LF for a line feed), and so
// does standard input unless a person types there (Windows would stop
// reading a file at a Ctrl-Z byte; at a console Ctrl-Z ends the input).
void UseBinaryStreams();

// Set by Ctrl-C once CatchInterrupt has run; whoever reads it clears it.
extern volatile std::sig_atomic_t GInterrupted;

// Ctrl-C sets GInterrupted instead of ending the tool, and a read waiting
// for a key gives up, so that the line being typed can be dropped.
void CatchInterrupt();

}  // namespace Tool
