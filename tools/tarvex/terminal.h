// The tool's standard streams, the one place that asks the system about them.
#pragma once

namespace Tool {

// Whether standard input is a terminal: a person types there.
bool StdinIsTerminal();

// Standard output and error pass bytes unchanged, so that output is the
// same on every system (Windows would write CR LF for a line feed), and so
// does standard input unless a person types there (Windows would stop
// reading a file at a Ctrl-Z byte; at a console Ctrl-Z ends the input).
void UseBinaryStreams();

}  // namespace Tool
