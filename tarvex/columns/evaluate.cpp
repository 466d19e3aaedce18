// EvaluateColumns: one tree over every row of a table.
//
// Rows are cut into chunks that worker threads take in turn; each worker
// keeps its own run state and writes the values of its rows in place, so
// the result is in row order whatever the number of threads. A plain
// evaluator runs the block engine (block.h) over the chunk, then computes
// the rows it marked with the flat code, shared by every worker, as
// Evaluate would with a handler answering from the columns. A derived
// evaluator walks its own tree through its virtual operations, with the
// thread's variables taken from the columns.
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "tarvex/columns/block.h"
#include "tarvex/columns/columns.h"
#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/eval/answers.h"
#include "tarvex/eval/program.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {

// Whole blocks a chunk: enough for four a thread, at most 64 blocks.
int64_t ChunkRows(int64_t ARows, int64_t AThreads) {
  const int64_t blocks = ARows / (AThreads * 4 * Block::BlockRows);
  return std::clamp<int64_t>(blocks, 1, 64) * Block::BlockRows;
}
// The columns each variable name reads, at the row being computed.
class TRowAnswers final : public TVariableSource {
public:
  TRowAnswers(const TZEvaluator& AEvaluator, const TColumns& AColumns)
      : TVariableSource(AEvaluator), FColumns(AColumns) {}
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

// Counts a column run on the evaluator for as long as it lives.
struct TColumnRunScope {
  std::atomic<int32_t>& Runs;
  explicit TColumnRunScope(std::atomic<int32_t>& ARuns) : Runs(ARuns) { Runs.fetch_add(1); }
  ~TColumnRunScope() { Runs.fetch_sub(1); }
};

struct TRun {
  TRun(const TColumns& AColumns, TBatchResult& AResult, bool AStop, int64_t AChunkRows)
      : Columns(AColumns), Result(AResult), StopAtFirstError(AStop), Chunk(AChunkRows) {}
  const TColumns& Columns;
  TBatchResult& Result;
  const bool StopAtFirstError;
  const int64_t Chunk;
  std::atomic<int64_t> NextChunk{0};
  std::atomic<int64_t> FirstError{std::numeric_limits<int64_t>::max()};
  std::mutex Lock;  // over Errors and Failure
  std::vector<TRowError> Errors;
  std::exception_ptr Failure;

  // Computes row ARow with AValue(row, slot); false once it failed and the
  // run stops at the first error. A failed row is Empty.
  template <typename TValueOf>
  bool Row(int64_t ARow, TValueOf&& AValue) {
    Variant& slot = Result.Values()[ARow];
    try {
      AValue(ARow, slot);
      return true;
    } catch (const Exception& e) {
      VarClr(slot);
      {
        std::lock_guard<std::mutex> guard(Lock);
        Errors.push_back({ARow, e.Message()});
      }
      if (!StopAtFirstError) return true;
      int64_t seen = FirstError.load();
      while (ARow < seen && !FirstError.compare_exchange_weak(seen, ARow)) {}
      return false;
    }
  }

  // Hands out chunks until none is left, or none before a known error;
  // AChunk(from, to) computes one and says whether to go on.
  template <typename TChunkOf>
  void Work(TChunkOf&& AChunk) {
    const int64_t rows = Columns.GetRows();
    for (;;) {
      const int64_t from = NextChunk.fetch_add(1) * Chunk;
      if (from >= rows || from > FirstError.load()) return;
      if (!AChunk(from, std::min(rows, from + Chunk))) return;
    }
  }

  // Runs one worker, whose failure other than a row's (a worker's state
  // that cannot be allocated, say) stops the run and is raised once every
  // worker is joined: out of a thread it would end the process.
  template <typename TWorker>
  void Guard(TWorker&& AWorker) {
    try {
      AWorker();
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
  const TColumnRunScope running(FColumnRuns);
  std::vector<const TColumns::TColumn*> used;
  for (const std::string& name : GetVariableNames()) {
    used.push_back(AColumns.Find(name));
    if (!used.back()) Error(_sNoColumnForVar, {name});
  }
  for (const TColumns::TColumn* column : used) column->Check(AColumns.GetRows());

  const int64_t rows = AColumns.GetRows();
  AResult.Reset(rows);
  int64_t threads = AOptions.Threads > 0 ? AOptions.Threads : std::max(1u, std::thread::hardware_concurrency());
  const int64_t chunk = ChunkRows(rows, threads);
  threads = std::clamp<int64_t>(threads, 1, std::max<int64_t>((rows + chunk - 1) / chunk, 1));
  TRun run(AColumns, AResult, AOptions.StopAtFirstError, chunk);
  const bool plain = typeid(*this) == typeid(TZEvaluator);
  // Shared by the workers, read only.
  std::optional<Flat::TFlatCode> flat;
  Block::TBlockCode block;
  bool typed = false;
  if (plain) {
    flat.emplace(Flat::Compile(*FExprTree));
    typed = Block::Compile(*FExprTree, AColumns, block);
  }

  auto compute = [&] {
    TRowAnswers answers(*this, AColumns);
    if (plain) {
      // The variant way: the shared code, a run state and a host of this worker.
      TZEvaluator host;
      host.SetOnGetParam([&answers](const std::string& AName, Variant& AValue) { answers.Answer(AName, AValue); });
      TFlatRun flatRun(*flat);
      const auto variantWay = [&](int64_t ARow, Variant& ASlot) {
        answers.Row = ARow;
        flatRun.Run(host, ASlot, false);
      };
      std::optional<Block::TBlockRun> blockRun;
      if (typed) blockRun.emplace(block);
      Variant* const values = AResult.Values();
      run.Work([&](int64_t AFrom, int64_t ATo) {
        for (int64_t from = AFrom; from < ATo; from += Block::BlockRows) {
          const auto count = static_cast<int32_t>(std::min<int64_t>(Block::BlockRows, ATo - from));
          if (!typed) {
            for (int64_t row = from; row < from + count; ++row)
              if (!run.Row(row, variantWay)) return false;
            continue;
          }
          blockRun->Run(from, count);
          blockRun->StoreAll(count, values + from);
          if (!blockRun->AnyMarked(count)) continue;
          const uint8_t* marks = blockRun->Marks();
          for (int32_t i = 0; i < count; ++i)
            if (marks[i] && !run.Row(from + i, variantWay)) return false;
        }
        return true;
      });
    } else {
      TSourceScope scope(&answers);
      TZEvaluator& self = const_cast<TZEvaluator&>(*this);  // its operations are not const
      run.Work([&](int64_t AFrom, int64_t ATo) {
        for (int64_t row = AFrom; row < ATo; ++row)
          if (!run.Row(row, [&](int64_t ARow, Variant& ASlot) {
                answers.Row = ARow;
                ASlot = self.Calculate(*FExprTree);
              }))
            return false;
        return true;
      });
    }
  };
  auto work = [&] { run.Guard(compute); };

  std::vector<std::thread> workers;
  // Workers take chunks as they go: when the system refuses another thread,
  // those started already compute every row.
  try {
    for (int64_t i = 1; i < threads; ++i) workers.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& worker : workers) worker.join();

  if (run.Failure) std::rethrow_exception(run.Failure);
  std::sort(run.Errors.begin(), run.Errors.end(),
            [](const TRowError& A, const TRowError& B) { return A.Row < B.Row; });
  if (AOptions.StopAtFirstError && !run.Errors.empty()) {
    // Rows past the one error may hold values of an earlier run: empty them.
    run.Errors.resize(1);
    Variant* values = AResult.Values();
    for (int64_t row = run.Errors[0].Row + 1; row < rows; ++row) VarClr(values[row]);
  }
  AResult.Errors() = std::move(run.Errors);
}

}  // namespace Ev
