// The interactive mode: a prompt with line editing and history.
#pragma once

#include "session.h"

namespace Tool {

// Reads lines until end of input or ":quit"; returns the exit status.
int RunInteractive(TSession& ASession);

}  // namespace Tool
