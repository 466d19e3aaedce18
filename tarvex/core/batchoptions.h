// How EvaluateColumns runs: declared apart from the columns themselves, so
// that the evaluator's header can take it by value in a default argument.
#pragma once

#include <cstdint>

namespace Ev {

struct TBatchOptions {
  int Threads = 1;                // 0: all cores
  bool StopAtFirstError = false;  // the lowest failing row is then the one error
  const uint8_t* Rows = nullptr;  // optional bitmap: only rows whose bit is set are computed
  bool NanIsNull = false;         // a NaN cell of a Double column is Null (NumPy, pandas)
};

}  // namespace Ev
