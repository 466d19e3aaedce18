// The tool's standard streams, the one place that asks the system about them.
#pragma once

namespace Tool {

// Whether standard input is a terminal: a person types there.
bool StdinIsTerminal();

// Standard input, output and error pass bytes unchanged, so that output
// is the same on every system: Windows would write CR LF for a line feed
// and stop reading at a Ctrl-Z.
void UseBinaryStreams();

}  // namespace Tool
