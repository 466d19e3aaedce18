// Records from a file through the expressions, on every core, in order.
#pragma once

#include "files.h"
#include "query.h"

namespace Tool::Records {

// The longest record, header included: int32 offsets, and bounded memory.
inline constexpr std::size_t MaxRecordBytes = std::size_t(256) << 20;

struct TStreamOptions {
  int Threads = 0;  // workers; 0: one a core
  bool Progress = false;
};

struct TStreamTotals {
  int64_t Written = 0;
  int64_t Skipped = 0;
  std::optional<std::string> Stop;  // "line N: MESSAGE", or a failure of reading
  bool Closed = false;              // the reader of the output went away
  TGroups Groups;                   // aggregating: every chunk's groups, merged in order
};

// Reads the records of AInput after the header (APending holds the bytes
// already read past it, AHeaderLines its line feeds) in chunks cut at
// record boundaries, runs each on a worker, and writes the results to
// AOutput in input order. Chunks in flight are bounded, so memory does not
// grow with the file.
TStreamTotals RunStream(const TQuery& AQuery, TInput& AInput, std::string APending, int64_t AHeaderBytes,
                        int64_t AHeaderLines, TOutput& AOutput, const TStreamOptions& AOptions);

// For tests: the system refuses every thread after the next AThreads
// that RunStream starts, as under a process limit; -1, the default, lifts
// that. A run that cannot start its reader and one worker raises TFileError.
void RefuseThreadsAfter(int AThreads);

}  // namespace Tool::Records
