// How EvaluateColumns runs: declared apart from the columns themselves, so
// that the evaluator's header can take it by value in a default argument.
#pragma once

namespace Ev {

struct TBatchOptions {
  int Threads = 1;                // 0: all cores
  bool StopAtFirstError = false;  // the lowest failing row is then the one error
};

}  // namespace Ev
