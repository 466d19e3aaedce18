// EvaluateColumns: one tree over every row of a table.
//
// Rows are cut into chunks that worker threads take in turn; each worker
// keeps its own run state and writes the values of its rows in place, so
// the result is in row order whatever the number of threads. A plain
// evaluator runs a copy of its tree of its own on every worker, answered
// from the columns; a derived one walks its own tree through its virtual
// operations, with the thread's variables taken from the columns.
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "tarvex/columns/columns.h"
#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/eval/answers.h"
#include "tarvex/platform/classes.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {

constexpr int64_t ChunkRows = 4096;

// The columns each variable name reads, at the row being computed.
class TRowAnswers final : public TVariableSource {
public:
  explicit TRowAnswers(const TColumns& AColumns) : FColumns(AColumns) {}
  void Answer(const std::string& AName, Variant& AValue) const override {
    const TColumns::TColumn* column = FColumns.Find(AName);
    if (!column) Error(_sNoColumnForVar, {AName});
    column->Read(Row, AValue);
  }
  int64_t Row = 0;

private:
  const TColumns& FColumns;
};

// Sets the thread's variable source for as long as it lives.
struct TSourceScope {
  const TVariableSource* Before;
  explicit TSourceScope(const TVariableSource* ASource) : Before(ThreadVariableSource()) {
    ThreadVariableSource() = ASource;
  }
  ~TSourceScope() { ThreadVariableSource() = Before; }
};

struct TRun {
  TRun(const TColumns& AColumns, TBatchResult& AResult, bool AStop)
      : Columns(AColumns), Result(AResult), StopAtFirstError(AStop) {}
  const TColumns& Columns;
  TBatchResult& Result;
  const bool StopAtFirstError;
  std::atomic<int64_t> NextChunk{0};
  std::atomic<int64_t> FirstError{std::numeric_limits<int64_t>::max()};
  std::mutex Lock;  // over Errors and Failure
  std::vector<TRowError> Errors;
  std::exception_ptr Failure;

  // Computes rows [AFrom, ATo) with AValue(row, slot); false once a row failed
  // and the run stops at the first error.
  template <typename TValueOf>
  bool Rows(int64_t AFrom, int64_t ATo, TValueOf&& AValue) {
    Variant* values = Result.Values();
    for (int64_t row = AFrom; row < ATo; ++row) {
      try {
        AValue(row, values[row]);
      } catch (const Exception& e) {
        {
          std::lock_guard<std::mutex> guard(Lock);
          Errors.push_back({row, e.Message()});
        }
        if (StopAtFirstError) {
          int64_t seen = FirstError.load();
          while (row < seen && !FirstError.compare_exchange_weak(seen, row)) {}
          return false;
        }
      }
    }
    return true;
  }

  // Hands out chunks until none is left, or none before a known error.
  template <typename TValueOf>
  void Work(TValueOf&& AValue) {
    try {
      const int64_t rows = Columns.GetRows();
      for (;;) {
        const int64_t from = NextChunk.fetch_add(1) * ChunkRows;
        if (from >= rows || from > FirstError.load()) return;
        if (!Rows(from, std::min(rows, from + ChunkRows), AValue)) return;
      }
    } catch (...) {
      std::lock_guard<std::mutex> guard(Lock);
      if (!Failure) Failure = std::current_exception();
      FirstError.store(-1);  // stops the other workers
    }
  }
};

}  // namespace

void TZEvaluator::EvaluateColumns(const TColumns& AColumns, TBatchResult& AResult,
                                  const TBatchOptions& AOptions) const {
  if (!FExprTree) Error(_sMissingExprTree);
  for (const std::string& name : GetVariableNames())
    if (!AColumns.Find(name)) Error(_sNoColumnForVar, {name});

  const int64_t rows = AColumns.GetRows();
  AResult.Reset(rows);
  TRun run(AColumns, AResult, AOptions.StopAtFirstError);
  const bool plain = typeid(*this) == typeid(TZEvaluator);
  TMemoryStream saved;
  if (plain) SaveToStream(saved);

  auto work = [&] {
    TRowAnswers answers(AColumns);
    if (plain) {
      TZEvaluator copy;
      {
        TMemoryStream tree;
        tree.Write(saved.GetData().data(), static_cast<int32_t>(saved.GetData().size()));
        tree.SetPosition(0);
        copy.LoadFromStream(tree);
      }
      copy.SetOnGetParam([&answers](const std::string& AName, Variant& AValue) { answers.Answer(AName, AValue); });
      run.Work([&](int64_t ARow, Variant& ASlot) {
        answers.Row = ARow;
        copy.Evaluate();
        ASlot = copy.GetResult().GetValue();
      });
    } else {
      TSourceScope scope(&answers);
      TZEvaluator& self = const_cast<TZEvaluator&>(*this);  // its operations are not const
      run.Work([&](int64_t ARow, Variant& ASlot) {
        answers.Row = ARow;
        ASlot = self.Calculate(*FExprTree);
      });
    }
  };

  const int64_t chunks = (rows + ChunkRows - 1) / ChunkRows;
  int64_t threads = AOptions.Threads > 0 ? AOptions.Threads : std::max(1u, std::thread::hardware_concurrency());
  threads = std::clamp<int64_t>(threads, 1, std::max<int64_t>(chunks, 1));
  std::vector<std::thread> workers;
  for (int64_t i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();

  if (run.Failure) std::rethrow_exception(run.Failure);
  std::sort(run.Errors.begin(), run.Errors.end(),
            [](const TRowError& A, const TRowError& B) { return A.Row < B.Row; });
  if (AOptions.StopAtFirstError && run.Errors.size() > 1) run.Errors.resize(1);
  AResult.Errors() = std::move(run.Errors);
}

}  // namespace Ev
