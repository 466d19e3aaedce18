// EvaluateColumns: one tree over every row of a table.
//
// Rows are cut into chunks that worker threads (the caller's and those of
// a pool kept between calls, workers.h) take in turn; each worker
// keeps its own run state and writes the values of its rows in place, in
// the result's typed arrays, so the result is in row order whatever the
// number of threads. A plain evaluator runs the block engine (block.h) over
// the chunk, then computes the rows it marked with the flat code, as
// Evaluate would with a handler answering from the columns. A derived
// evaluator walks its own tree through its virtual operations, with the
// thread's variables taken from the columns.
//
// What is compiled depends on the tree and the names and kinds of the
// columns, never on their buffers: it is kept on the evaluator as a plan,
// with the run states of its workers, so that a later call over other
// columns of the same kinds compiles and allocates nothing.
//
// The result's kind is the block code's where it has one; otherwise the
// kind of the first value a worker stores (Boolean where no row has a
// value). A value of another kind is kept aside, and at the end the result
// turns into Variants.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "tarvex/columns/bitmap.h"
#include "tarvex/columns/block.h"
#include "tarvex/columns/columns.h"
#include "tarvex/columns/workers.h"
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
  explicit TRowAnswers(const TZEvaluator& AEvaluator) : TVariableSource(AEvaluator) {}
  void Answer(const std::string& AName, Variant& AValue) const override {
    const TColumns::TColumn* column = Columns->Find(AName);
    if (!column) Error(_sNoColumnForVar, {AName});
    column->Read(Row, AValue, NanIsNull);
  }
  const TColumns* Columns = nullptr;
  bool NanIsNull = false;
  int64_t Row = 0;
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

TColumnKind KindOf(Block::TType AType) {
  switch (AType) {
    case Block::tyDouble: return ckDouble;
    case Block::tyInt: return ckInteger;
    case Block::tyBool: return ckBoolean;
    default: return ckText;
  }
}

}  // namespace

struct TColumnWorker;

// What EvaluateColumns compiles for one tree and one set of column kinds;
// read only but for the run states it keeps.
struct TColumnPlan {
  std::vector<std::string> Names;   // the tree's variables
  std::vector<TColumnKind> Kinds;   // of their columns
  bool Plain = false;
  std::optional<Flat::TFlatCode> Flat;
  Block::TBlockCode Block;
  bool Typed = false;
  mutable std::mutex Lock;          // over Spare
  mutable std::vector<std::unique_ptr<TColumnWorker>> Spare;

  bool Fits(const TColumns& AColumns) const {
    for (std::size_t i = 0; i < Names.size(); ++i) {
      const TColumns::TColumn* column = AColumns.Find(Names[i]);
      if (!column || column->Kind != Kinds[i]) return false;
    }
    return true;
  }
};

// The run state of one worker, kept by the plan between calls.
struct TColumnWorker {
  TColumnWorker(const TZEvaluator& AEvaluator, const TColumnPlan& APlan) : Answers(AEvaluator) {
    if (APlan.Typed) Block.emplace(APlan.Block);
  }
  TRowAnswers Answers;
  std::optional<Block::TBlockRun> Block;
  // The variant way, made on the first row that needs it: a host whose
  // handler answers from the columns, and a run of the flat code.
  std::unique_ptr<TZEvaluator> Host;
  std::unique_ptr<TFlatRun> Flat;
  std::vector<std::pair<int64_t, Variant>> Odd;  // values not of the result's kind

  void RunFlat(const TColumnPlan& APlan, int64_t ARow, Variant& AValue) {
    if (!Host) {
      Host = std::make_unique<TZEvaluator>();
      Host->SetOnGetParam([this](const std::string& AName, Variant& AAnswer) { Answers.Answer(AName, AAnswer); });
      Flat = std::make_unique<TFlatRun>(*APlan.Flat);
    }
    Answers.Row = ARow;
    Flat->Run(*Host, AValue, false);
  }
};

namespace {

constexpr int NoKind = -1;

struct TRun {
  // AKind: the result's kind where the code knows it, else NoKind.
  TRun(const TColumns& AColumns, TBatchResult& AResult, const TBatchOptions& AOptions, int64_t AChunkRows, int AKind)
      : Columns(AColumns), Result(AResult), StopAtFirstError(AOptions.StopAtFirstError),
        Selection(AOptions.Rows), Chunk(AChunkRows), Kind(AKind) {
    if (AKind == ckText || AKind == NoKind)
      Texts.resize(static_cast<std::size_t>((AColumns.GetRows() + AChunkRows - 1) / AChunkRows));
    // The typed code writes every row's number, so a new buffer is not
    // filled first: the workers touch its pages, each those of its rows.
    if (AKind == ckDouble || AKind == ckInteger || AKind == ckBoolean)
      TBatchResultAccess::SetKindToOverwrite(Result, static_cast<TColumnKind>(AKind));
    else if (AKind != NoKind)
      Result.SetKind(static_cast<TColumnKind>(AKind));
  }
  const TColumns& Columns;
  TBatchResult& Result;
  const bool StopAtFirstError;
  const uint8_t* const Selection;
  const int64_t Chunk;
  std::atomic<int> Kind;
  std::atomic<int64_t> NextChunk{0};
  std::atomic<int64_t> FirstError{std::numeric_limits<int64_t>::max()};
  std::mutex Lock;  // over Errors, Failure, Odd and a change of Kind
  std::vector<TRowError> Errors;
  std::vector<std::pair<int64_t, Variant>> Odd;
  std::exception_ptr Failure;
  std::vector<std::string> Texts;  // the bytes of each chunk's texts, its offsets counted from 0
  std::string NoTexts;

  bool Selected(int64_t ARow) const { return !Selection || BitAt(Selection, ARow); }

  // Rows AFrom .. AFrom + ACount - 1 have no value: their numbers are 0,
  // which no kernel may have written.
  void ClearValues(int64_t AFrom, int64_t ACount) {
    const auto at = static_cast<std::size_t>(AFrom), count = static_cast<std::size_t>(ACount);
    switch (Kind.load(std::memory_order_acquire)) {
      case ckDouble: std::fill_n(Result.Doubles() + at, count, 0.0); break;
      case ckInteger: std::fill_n(Result.Integers() + at, count, 0); break;
      case ckBoolean: std::fill_n(Result.Booleans() + at, count, uint8_t{0}); break;
      default: break;
    }
  }

  // The result's kind, set to AKind where no value has set it yet.
  int KindFor(TColumnKind AKind) {
    const int kind = Kind.load(std::memory_order_acquire);
    if (kind != NoKind) return kind;
    std::lock_guard<std::mutex> guard(Lock);
    if (Kind.load(std::memory_order_relaxed) == NoKind) {
      Result.SetKind(AKind);
      // rows stored before held no value: their texts are empty
      if (AKind == ckText) std::fill_n(Result.Wide(), Result.GetRows() + 1, 0);
      Kind.store(AKind, std::memory_order_release);
    }
    return Kind.load(std::memory_order_relaxed);
  }

  // Stores AValue, computed the variant way, as row ARow's; AText is the
  // chunk's text bytes.
  void Store(TColumnWorker& AWorker, int64_t ARow, Variant& AValue, std::string& AText) {
    if (AValue.IsPlain(varNull)) return;  // no value: the validity bit stays clear
    const TColumnKind kind = ColumnKindOf(AValue);
    if (kind == ckVariant || KindFor(kind) != kind) {
      AWorker.Odd.emplace_back(ARow, std::move(AValue));
      return;
    }
    const auto row = static_cast<std::size_t>(ARow);
    switch (kind) {
      case ckDouble: Result.Doubles()[row] = AValue.DoubleValue(); break;
      case ckInteger: Result.Integers()[row] = AValue.IntValue(); break;
      case ckCurrency: Result.Wide()[row] = AValue.CurrencyValue().Scaled; break;
      case ckBoolean: Result.Booleans()[row] = AValue.BoolValue(); break;
      default: AText += AValue.StrValue(); break;
    }
    SetBit(Result.Validity(), row);
  }

  // Computes row ARow with AValue(row, value) and stores it; false once it
  // failed and the run stops at the first error.
  template <typename TValueOf>
  bool Row(TColumnWorker& AWorker, int64_t ARow, std::string& AText, TValueOf&& AValue) {
    Variant value;
    try {
      AValue(ARow, value);
    } catch (const Exception& e) {
      {
        std::lock_guard<std::mutex> guard(Lock);
        Errors.push_back({ARow, e.Message()});
      }
      if (!StopAtFirstError) return true;
      int64_t seen = FirstError.load();
      while (ARow < seen && !FirstError.compare_exchange_weak(seen, ARow)) {}
      return false;
    }
    Store(AWorker, ARow, value, AText);
    return true;
  }

  // The end of row ARow's text, where the result holds texts.
  void EndText(int64_t ARow, const std::string& AText) {
    if (Kind.load(std::memory_order_acquire) == ckText)
      Result.Wide()[ARow + 1] = static_cast<int64_t>(AText.size());
  }

  // Every row of a block of the typed code: the kernels' values, then the
  // rows they marked the variant way.
  bool TypedBlock(TColumnWorker& AWorker, const TColumnPlan& APlan, int64_t AFrom, int32_t ACount,
                  std::string& AText) {
    Block::TBlockRun& block = *AWorker.Block;
    const auto at = static_cast<std::size_t>(AFrom);
    void* into = nullptr;  // the result's values of the block, where the kernels may write them
    switch (block.ResultType()) {
      case Block::tyDouble: into = Result.Doubles() + at; break;
      case Block::tyInt: into = Result.Integers() + at; break;
      case Block::tyBool: into = Result.Booleans() + at; break;
      case Block::tyText: break;
    }
    block.Run(AFrom, ACount, Selection, into);
    const uint8_t* marks = block.Marks();
    uint8_t* validity = Result.Validity() + (AFrom >> 3);
    int32_t i = 0;
    for (; i + 8 <= ACount; i += 8) {  // eight marks of 0 or 1 into one byte of bits
      uint64_t eight;
      std::memcpy(&eight, marks + i, sizeof eight);
      validity[i >> 3] = static_cast<uint8_t>(((eight ^ 0x0101010101010101u) * 0x0102040810204080u) >> 56);
    }
    if (i < ACount) {
      unsigned bits = 0;
      for (int32_t k = 0; i + k < ACount; ++k) bits |= (marks[i + k] ^ 1u) << k;
      validity[i >> 3] = static_cast<uint8_t>(bits);
    }
    const auto count = static_cast<std::size_t>(ACount);
    const auto variantWay = [&](int64_t ARow, Variant& AValue) { AWorker.RunFlat(APlan, ARow, AValue); };
    const std::size_t size = block.ResultType() == Block::tyDouble ? sizeof(double)
                             : block.ResultType() == Block::tyInt  ? sizeof(int32_t)
                                                                   : 1;
    switch (block.ResultType()) {
      case Block::tyDouble: case Block::tyInt: case Block::tyBool:
        if (block.ResultValues() != into) std::memcpy(into, block.ResultValues(), count * size);  // a column read in place
        break;
      case Block::tyText: {
        const auto* texts = static_cast<const std::string_view*>(block.ResultValues());
        int64_t* ends = Result.Wide() + at + 1;
        for (int32_t i = 0; i < ACount; ++i) {
          if (!marks[i]) AText += texts[i];
          else if (Selected(AFrom + i) && !Row(AWorker, AFrom + i, AText, variantWay)) return false;
          ends[i] = static_cast<int64_t>(AText.size());
        }
        return true;
      }
    }
    if (!block.AnyMarked(ACount)) return true;
    for (int32_t i = 0; i < ACount; ++i) {
      if (!marks[i]) continue;
      ClearValues(AFrom + i, 1);  // the variant way stores a value where the row has one
      if (Selected(AFrom + i) && !Row(AWorker, AFrom + i, AText, variantWay)) return false;
    }
    return true;
  }

  // Rows AFrom .. ATo - 1 of one chunk, each computed with AValue.
  template <typename TValueOf>
  bool RowsEach(TColumnWorker& AWorker, int64_t AFrom, int64_t ATo, std::string& AText, TValueOf&& AValue) {
    std::memset(Result.Validity() + (AFrom >> 3), 0, static_cast<std::size_t>((ATo - AFrom + 7) >> 3));
    for (int64_t row = AFrom; row < ATo; ++row) {
      if (Selected(row) && !Row(AWorker, row, AText, AValue)) return false;
      EndText(row, AText);
    }
    return true;
  }

  // Hands out chunks until none is left, or none before a known error;
  // AChunk(from, to, text) computes one and says whether to go on.
  template <typename TChunkOf>
  void Work(TChunkOf&& AChunk) {
    const int64_t rows = Columns.GetRows();
    for (;;) {
      const int64_t index = NextChunk.fetch_add(1);
      const int64_t from = index * Chunk;
      if (from >= rows || from > FirstError.load()) return;
      // no texts to keep: one string for all, which stays empty
      std::string& text = Texts.empty() ? NoTexts : Texts[static_cast<std::size_t>(index)];
      if (!AChunk(from, std::min(rows, from + Chunk), text)) return;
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

  // Joins the chunks' texts into the result's bytes, each chunk's offsets
  // moved by the bytes before it; rows from AEnd on have none.
  void JoinTexts(int64_t AEnd) {
    int64_t* ends = Result.Wide();
    std::string& bytes = Result.Bytes();
    bytes.clear();
    ends[0] = 0;
    const int64_t rows = Result.GetRows();
    for (std::size_t c = 0; c < Texts.size(); ++c) {
      const int64_t from = static_cast<int64_t>(c) * Chunk, to = std::min(rows, from + Chunk);
      const auto base = static_cast<int64_t>(bytes.size());
      if (from >= AEnd) {
        std::fill(ends + from + 1, ends + to + 1, base);
        continue;
      }
      for (int64_t row = from; row < to; ++row) ends[row + 1] = row < AEnd ? ends[row + 1] + base : ends[row];
      bytes += Texts[c];
    }
  }
};

}  // namespace

std::shared_ptr<const TColumnPlan> TZEvaluator::ColumnPlan(const TColumns& AColumns) const {
  {
    const std::lock_guard<std::mutex> guard(FColumnPlansLock);
    for (const std::shared_ptr<const TColumnPlan>& plan : FColumnPlans)
      if (plan && plan->Fits(AColumns)) return plan;
  }
  auto plan = std::make_shared<TColumnPlan>();
  plan->Names = GetVariableNames();
  for (const std::string& name : plan->Names) {
    const TColumns::TColumn* column = AColumns.Find(name);
    if (!column) Error(_sNoColumnForVar, {name});
    plan->Kinds.push_back(column->Kind);
  }
  plan->Plain = !IsDerived(*this);
  if (plan->Plain) {
    plan->Flat.emplace(Flat::Compile(*FExprTree));
    plan->Typed = Block::Compile(*plan->Flat, AColumns, plan->Block);
  }
  const std::lock_guard<std::mutex> guard(FColumnPlansLock);
  // the newest first; the oldest goes
  std::move_backward(std::begin(FColumnPlans), std::end(FColumnPlans) - 1, std::end(FColumnPlans));
  FColumnPlans[0] = plan;
  return plan;
}

void TZEvaluator::EvaluateColumns(const TColumns& AColumns, TBatchResult& AResult,
                                  const TBatchOptions& AOptions) const {
  if (!FExprTree) Error(_sMissingExprTree);
  const TColumnRunScope running(FColumnRuns);
  const std::shared_ptr<const TColumnPlan> plan = ColumnPlan(AColumns);
  for (const std::string& name : plan->Names) AColumns.Find(name)->Check(AColumns.GetRows());

  const int64_t rows = AColumns.GetRows();
  AResult.Reset(rows, AOptions.Rows);
  int64_t threads = AOptions.Threads > 0 ? AOptions.Threads : std::max(1u, std::thread::hardware_concurrency());
  const int64_t chunk = ChunkRows(rows, threads);
  threads = std::clamp<int64_t>(threads, 1, std::max<int64_t>((rows + chunk - 1) / chunk, 1));
  TRun run(AColumns, AResult, AOptions, chunk,
           plan->Typed ? KindOf(plan->Block.Registers[static_cast<std::size_t>(plan->Block.Result)].Type) : NoKind);

  auto compute = [&] {
    // A run state of the plan's, or a new one.
    std::unique_ptr<TColumnWorker> worker;
    {
      const std::lock_guard<std::mutex> guard(plan->Lock);
      if (!plan->Spare.empty()) {
        worker = std::move(plan->Spare.back());
        plan->Spare.pop_back();
      }
    }
    if (!worker) worker = std::make_unique<TColumnWorker>(*this, *plan);
    worker->Answers.Columns = &AColumns;
    worker->Answers.NanIsNull = AOptions.NanIsNull;
    worker->Odd.clear();
    if (worker->Block) worker->Block->Bind(AColumns, AOptions.NanIsNull);
    TColumnWorker& state = *worker;

    if (plan->Typed) {
      run.Work([&](int64_t AFrom, int64_t ATo, std::string& AText) {
        for (int64_t from = AFrom; from < ATo; from += Block::BlockRows) {
          const auto count = static_cast<int32_t>(std::min<int64_t>(Block::BlockRows, ATo - from));
          if (AOptions.Rows && std::all_of(AOptions.Rows + (from >> 3), AOptions.Rows + ((from + count + 7) >> 3),
                                           [](uint8_t AByte) { return AByte == 0; })) {
            // nothing selected: no value, and an empty text
            std::memset(AResult.Validity() + (from >> 3), 0, static_cast<std::size_t>((count + 7) >> 3));
            run.ClearValues(from, count);
            for (int64_t row = from; row < from + count; ++row) run.EndText(row, AText);
            continue;
          }
          if (!run.TypedBlock(state, *plan, from, count, AText)) return false;
        }
        return true;
      });
    } else if (plan->Plain) {
      run.Work([&](int64_t AFrom, int64_t ATo, std::string& AText) {
        return run.RowsEach(state, AFrom, ATo, AText,
                            [&](int64_t ARow, Variant& AValue) { state.RunFlat(*plan, ARow, AValue); });
      });
    } else {
      TSourceScope scope(&state.Answers);
      TZEvaluator& self = const_cast<TZEvaluator&>(*this);  // its operations are not const
      run.Work([&](int64_t AFrom, int64_t ATo, std::string& AText) {
        return run.RowsEach(state, AFrom, ATo, AText, [&](int64_t ARow, Variant& AValue) {
          state.Answers.Row = ARow;
          AValue = self.Calculate(*FExprTree);
        });
      });
    }
    {
      const std::lock_guard<std::mutex> guard(run.Lock);
      for (auto& odd : state.Odd) run.Odd.push_back(std::move(odd));
    }
    state.Odd.clear();
    state.Answers.Columns = nullptr;
    const std::lock_guard<std::mutex> guard(plan->Lock);
    plan->Spare.push_back(std::move(worker));
  };
  // Workers take chunks as they go: when the system refuses another thread,
  // those started already compute every row.
  Workers::RunTogether(threads - 1, [&] { run.Guard(compute); });

  if (run.Failure) {
    // rows no worker reached: no value, and no number left unwritten
    if (rows > 0) std::memset(AResult.Validity(), 0, BitmapBytes(rows));
    run.ClearValues(0, rows);
    std::rethrow_exception(run.Failure);
  }
  std::sort(run.Errors.begin(), run.Errors.end(),
            [](const TRowError& A, const TRowError& B) { return A.Row < B.Row; });
  int64_t end = rows;  // rows from here on have no value
  if (AOptions.StopAtFirstError && !run.Errors.empty()) {
    // Rows past the one error may hold values of an earlier run: they go.
    run.Errors.resize(1);
    end = run.Errors[0].Row + 1;
    uint8_t* validity = AResult.Validity();
    validity[end >> 3] &= static_cast<uint8_t>((1u << (end & 7)) - 1);
    std::fill(validity + (end >> 3) + 1, validity + (rows + 7) / 8, uint8_t{0});
    std::erase_if(run.Odd, [end](const auto& AOdd) { return AOdd.first >= end; });
    run.ClearValues(end, rows - end);
    AResult.SetEnd(end);
  }
  AResult.Errors() = std::move(run.Errors);
  const int kind = run.Kind.load();
  if (kind == ckText) run.JoinTexts(end);
  // No row has a value: any kind reads as Null and Empty; Booleans cost least.
  if (kind == NoKind) AResult.SetKind(ckBoolean);
  if (!run.Odd.empty()) {
    AResult.ToVariants();
    uint8_t* validity = AResult.Validity();
    for (auto& [row, value] : run.Odd) {
      if (!VarIsEmpty(value)) SetBit(validity, row);
      AResult.Variants()[row] = std::move(value);
    }
  }
}

}  // namespace Ev
