// One expression over the rows of host columns, three ways: EvaluateColumns
// (one thread and all cores, on 1,000,000 and on 10,000,000 rows), per-row
// Evaluate with a handler reading the same arrays, and a hand-written loop
// that computes the same values from the same arrays into the same typed
// arrays (the floor). Prints ns per row, the ratios with the targets, heap
// allocations per row, and the fixed cost of a call on new columns.
//
//   cmake --workflow --preset bench        (builds and runs this and rivals_bench)
//   build/bench/bench/batch_bench          (this alone, once built)
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_host.h"

namespace {

using namespace Ev;

constexpr int64_t Rows = 1'000'000;
constexpr int64_t BigRows = 10'000'000;

// Double a, b; Integer id; Text s of 2 to 8 letters with blanks around,
// about one in ten beginning "ab". Seeded: every run sees the same rows.
struct TData {
  std::vector<double> A, B;
  std::vector<int32_t> Id;
  std::vector<int32_t> Offsets{0};
  std::string Bytes;
  explicit TData(int64_t ARows) {
    std::mt19937_64 random(20261225);
    std::uniform_real_distribution<double> real(-20, 20);
    std::uniform_int_distribution<int> id(0, 9), letters(2, 8), letter(0, 25), blanks(0, 2), tenth(0, 9);
    for (int64_t row = 0; row < ARows; ++row) {
      A.push_back(real(random));
      B.push_back(real(random));
      Id.push_back(id(random));
      Bytes.append(static_cast<std::size_t>(blanks(random)), ' ');
      int count = letters(random);
      if (tenth(random) == 0) {
        Bytes += "ab";
        count -= 2;
      }
      for (int i = 0; i < count; ++i) Bytes += static_cast<char>((random() & 1 ? 'a' : 'A') + letter(random));
      Bytes.append(static_cast<std::size_t>(blanks(random)), ' ');
      Offsets.push_back(static_cast<int32_t>(Bytes.size()));
    }
  }
  TColumns Columns() const {
    TColumns columns(static_cast<int64_t>(A.size()));
    columns.AddDouble("a", A.data());
    columns.AddDouble("b", B.data());
    columns.AddInteger("id", Id.data());
    columns.AddText("s", Offsets.data(), Bytes.data());
    return columns;
  }
  std::string_view Text(int64_t ARow) const {
    return std::string_view(Bytes).substr(static_cast<std::size_t>(Offsets[ARow]),
                                          static_cast<std::size_t>(Offsets[ARow + 1] - Offsets[ARow]));
  }
};

const TData& Data(int64_t ARows) {
  if (ARows == Rows) {
    static const TData small(Rows);
    return small;
  }
  static const TData big(BigRows);
  return big;
}

// The floors: what each formula computes, written out by hand into the
// typed array the engine writes (Booleans one byte a row, or doubles).
struct TFloorOut {
  std::vector<uint8_t> Booleans;
  std::vector<double> Doubles;
  explicit TFloorOut(int64_t ARows)
      : Booleans(static_cast<std::size_t>(ARows)), Doubles(static_cast<std::size_t>(ARows)) {}
  Variant Value(bool ADoubles, int64_t ARow) const {
    const auto row = static_cast<std::size_t>(ARow);
    return ADoubles ? VarFromReal(Doubles[row]) : VarFromBool(Booleans[row] != 0);
  }
};
using TFloor = void (*)(const TData&, TFloorOut&);

void FloorF1(const TData& D, TFloorOut& AOut) {
  const auto n = static_cast<int64_t>(D.A.size());
  uint8_t* out = AOut.Booleans.data();
  for (int64_t i = 0; i < n; ++i) out[i] = D.A[i] * 2 + D.B[i] > 10;
}
void FloorF2(const TData& D, TFloorOut& AOut) {
  const auto n = static_cast<int64_t>(D.A.size());
  double* out = AOut.Doubles.data();
  for (int64_t i = 0; i < n; ++i) {
    const double a = D.A[i], b = D.B[i];
    out[i] = (a + b) * (a - b) / (1 + a * a) - b / 3;
  }
}
void FloorF3(const TData& D, TFloorOut& AOut) {
  const auto n = static_cast<int64_t>(D.A.size());
  for (int64_t i = 0; i < n; ++i) {
    std::string_view s = D.Text(i);
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    const bool a = s.empty() || (s[0] & ~0x20) == 'A';
    const bool b = s.size() < 2 || (s[1] & ~0x20) == 'B';
    AOut.Booleans[static_cast<std::size_t>(i)] = a & b;
  }
}
void FloorF4(const TData& D, TFloorOut& AOut) {
  const auto n = static_cast<int64_t>(D.A.size());
  uint8_t* out = AOut.Booleans.data();
  for (int64_t i = 0; i < n; ++i) {
    const double a = D.A[i];
    const int32_t id = D.Id[i];
    out[i] = (a >= 1) & (a <= 10) & ((id == 1) | (id == 2) | (id == 3) | (id == 5) | (id == 8));
  }
}

struct TFormula {
  const char* Name;
  const char* Text;
  TFloor Floor;
  double FloorRatio;    // EvaluateColumns on one thread: at most this times the floor
  double AtMostNs;      // and at most this many ns a row (0: no such target)
  double PerRowFactor;  // at least this much faster than per-row Evaluate
};

const TFormula Formulas[] = {
    {"F1", "(@a * 2 + @b) > 10", FloorF1, 1.5, 0, 10},
    {"F2", "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3", FloorF2, 1.5, 0, 10},
    {"F3", "UPPER(TRIM(@s)) LIKE 'AB%'", FloorF3, 0, 20, 5},
    {"F4", "(@a BETWEEN 1 AND 10) AND (@id IN (1, 2, 3, 5, 8))", FloorF4, 1.5, 0, 10},
};

// The per-row host: a plain function reading the arrays at the current row.
const TData* GRowData = nullptr;
int64_t GRow = 0;
void AnswerRow(const std::string& AName, Variant& AValue) {
  switch (AName[0]) {
    case 'a': AValue = VarFromReal(GRowData->A[GRow]); break;
    case 'b': AValue = VarFromReal(GRowData->B[GRow]); break;
    case 'i': AValue = VarFromInt(GRowData->Id[GRow]); break;
    default: AValue = Variant::MakeTextOf(varString, GRowData->Text(GRow)); break;
  }
}

void SetPerRow(benchmark::State& AState, int64_t ARows, long ABefore) {
  AState.counters["ns/row"] = benchmark::Counter(static_cast<double>(ARows) * static_cast<double>(AState.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const double allocations = static_cast<double>(BenchHost::Allocations.load() - ABefore);
  AState.counters["allocs/row"] = benchmark::Counter(allocations / (static_cast<double>(ARows) * static_cast<double>(AState.iterations())));
  AState.counters["allocs/run"] = benchmark::Counter(allocations / static_cast<double>(AState.iterations()));
}

void Columns(benchmark::State& AState, const TFormula* AFormula, int64_t ARows, int AThreads) {
  const TData& data = Data(ARows);
  const TColumns columns = data.Columns();
  TZEvaluator evaluator;
  evaluator.SetText(AFormula->Text);
  TBatchResult result;
  evaluator.EvaluateColumns(columns, result, {AThreads, false});  // sized once, as a host reusing it
  {
    TFloorOut floor(ARows);
    AFormula->Floor(data, floor);
    for (int64_t row = 0; row < ARows; ++row)
      if (VarToStr(floor.Value(result.GetKind() == ckDouble, row)) != VarToStr(result.GetValue(row))) {
        AState.SkipWithError("the engine and the floor differ");
        return;
      }
  }
  const long before = BenchHost::Allocations.load();
  for (auto _ : AState) {
    evaluator.EvaluateColumns(columns, result, {AThreads, false});
    benchmark::DoNotOptimize(result.GetValidity());
  }
  SetPerRow(AState, ARows, before);
}

// The fixed cost of a call: a few rows of columns that are new to the
// evaluator each time (two tables by turns), of the kinds it has met.
void SecondCall(benchmark::State& AState, const TFormula* AFormula) {
  static const TData data(16);
  const TColumns tables[] = {data.Columns(), data.Columns()};
  TZEvaluator evaluator;
  evaluator.SetText(AFormula->Text);
  TBatchResult result;
  evaluator.EvaluateColumns(tables[0], result);
  const long before = BenchHost::Allocations.load();
  int turn = 0;
  for (auto _ : AState) {
    evaluator.EvaluateColumns(tables[turn ^= 1], result);
    benchmark::DoNotOptimize(result.GetValidity());
  }
  AState.counters["ns/call"] = benchmark::Counter(static_cast<double>(AState.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  AState.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(BenchHost::Allocations.load() - before) / static_cast<double>(AState.iterations()));
}

void PerRow(benchmark::State& AState, const TFormula* AFormula) {
  const TData& data = Data(Rows);
  TZEvaluator evaluator;
  evaluator.SetText(AFormula->Text);
  evaluator.SetOnGetParam(AnswerRow);
  GRowData = &data;
  std::vector<Variant> out(static_cast<std::size_t>(Rows));
  const long before = BenchHost::Allocations.load();
  for (auto _ : AState) {
    for (GRow = 0; GRow < Rows; ++GRow) {
      evaluator.Evaluate();
      out[static_cast<std::size_t>(GRow)] = evaluator.GetResult().GetValue();
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetPerRow(AState, Rows, before);
}

void Floor(benchmark::State& AState, const TFormula* AFormula) {
  const TData& data = Data(Rows);
  TFloorOut out(Rows);
  const long before = BenchHost::Allocations.load();
  for (auto _ : AState) {
    AFormula->Floor(data, out);
    benchmark::DoNotOptimize(out.Booleans.data());
    benchmark::DoNotOptimize(out.Doubles.data());
  }
  SetPerRow(AState, Rows, before);
}

// Keeps each run's ns a row and allocations a row for the table.
class TCollector : public benchmark::ConsoleReporter {
public:
  struct TFound {
    double Ns = 0, AllocsPerRow = 0, AllocsPerRun = 0, NsPerCall = 0, AllocsPerCall = 0;
  };
  std::map<std::string, TFound> Found;
  void ReportRuns(const std::vector<Run>& ARuns) override {
    for (const Run& run : ARuns) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name;
      if (run.counters.count("ns/row"))
        Found[name] = {run.counters.at("ns/row").value * 1e9, run.counters.at("allocs/row").value,
                       run.counters.at("allocs/run").value};
      if (run.counters.count("ns/call"))
        Found[name] = {0, 0, 0, run.counters.at("ns/call").value * 1e9, run.counters.at("allocs/call").value};
    }
    ConsoleReporter::ReportRuns(ARuns);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Medians of five: the machines these run on are often shared.
  const auto median = [](benchmark::internal::Benchmark* ABench) {
    ABench->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  };
  for (const TFormula& f : Formulas) {
    const std::string name = f.Name;
    median(benchmark::RegisterBenchmark((name + "/columns_1t").c_str(), Columns, &f, Rows, 1));
    median(benchmark::RegisterBenchmark((name + "/columns_all").c_str(), Columns, &f, Rows, 0));
    median(benchmark::RegisterBenchmark((name + "/columns_1t_10M").c_str(), Columns, &f, BigRows, 1));
    median(benchmark::RegisterBenchmark((name + "/columns_all_10M").c_str(), Columns, &f, BigRows, 0));
    median(benchmark::RegisterBenchmark((name + "/evaluate_per_row").c_str(), PerRow, &f));
    median(benchmark::RegisterBenchmark((name + "/floor").c_str(), Floor, &f));
    median(benchmark::RegisterBenchmark((name + "/second_call").c_str(), SecondCall, &f));
  }
  benchmark::Initialize(&argc, argv);
  TCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::printf("\nns per row, medians of 5 (%d cores); floor = hand-written loop; targets in brackets\n", cores);
  std::printf("case\t1t\tall\t1t_10M\tall_10M\tper_row\tfloor\t1t/floor\tper_row/1t\tall_10M_speedup\tallocs/row (a run)\n");
  for (const TFormula& f : Formulas) {
    const auto ns = [&](const char* ACase) { return collector.Found[std::string(f.Name) + "/" + ACase].Ns; };
    const double one = ns("columns_1t"), floor = ns("floor"), perRow = ns("evaluate_per_row");
    const double speedup = ns("columns_1t_10M") / ns("columns_all_10M");
    char floorTarget[32];
    if (f.AtMostNs > 0) std::snprintf(floorTarget, sizeof floorTarget, "[1t<=%gns]", f.AtMostNs);
    else std::snprintf(floorTarget, sizeof floorTarget, "[<=%g]", f.FloorRatio);
    const auto& found = collector.Found[std::string(f.Name) + "/columns_1t"];
    std::printf("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f %s\t%.1f [>=%g]\t%.1f [>=5]\t%.6f (%.0f) [0]\n", f.Name, one,
                ns("columns_all"), ns("columns_1t_10M"), ns("columns_all_10M"), perRow, floor, one / floor, floorTarget,
                perRow / one, f.PerRowFactor, speedup, found.AllocsPerRow, found.AllocsPerRun);
  }
  std::printf("\nthe fixed cost of a call on 16 rows of new columns of kinds met before [F2 <= 2 us]\n");
  std::printf("case\tns/call\tallocs/call\n");
  for (const TFormula& f : Formulas) {
    const auto& found = collector.Found[std::string(f.Name) + "/second_call"];
    std::printf("%s\t%.0f\t%.1f\n", f.Name, found.NsPerCall, found.AllocsPerCall);
  }
  benchmark::Shutdown();
  return 0;
}
