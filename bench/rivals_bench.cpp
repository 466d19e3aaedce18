// Side by side with the libraries a host would weigh us against: muparser
// (numeric byte code, variables bound by pointer) and SQLite (a prepared
// SELECT with bound parameters). Each case parses once and evaluates many
// times with fresh values, in each way a host may give us its values; prints
// case, our ns, peer, peer ns, ratio, each the median of repetitions, ours
// and the peer's taken in turn. A peer is compiled in only where found.
// Arguments, if any, name the rows to run by the start of their case
// (`rivals_bench E2.lambda E1.bound`, `rivals_bench A1`).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/bench_host.h"

#ifdef TARVEX_HAVE_MUPARSER
#include <muParser.h>
#endif
#ifdef TARVEX_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

using namespace Ev;

constexpr int Repetitions = 9;

using Clock = std::chrono::steady_clock;

// How many calls of AStep(i) take about 20 ms.
template <class TStep>
long Calibrate(TStep& AStep) {
  long count = 1;
  for (;;) {
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) AStep(i);
    const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (ns > 2e7 || count > (1L << 30)) return count;
    count *= ns < 2e6 ? 10 : 2;
  }
}

// ns per call of AStep(i) over ACount calls.
template <class TStep>
double Sample(TStep& AStep, long ACount) {
  const auto start = Clock::now();
  for (long i = 0; i < ACount; ++i) AStep(i);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(ACount);
}

double Median(std::vector<double> ASamples) {
  std::nth_element(ASamples.begin(), ASamples.begin() + static_cast<long>(ASamples.size() / 2), ASamples.end());
  return ASamples[ASamples.size() / 2];
}

// Median ns per call of AStep(i) over batches of about 20 ms.
template <class TStep>
double Measure(TStep&& AStep) {
  const long count = Calibrate(AStep);
  std::vector<double> samples;
  for (int r = 0; r < Repetitions; ++r) samples.push_back(Sample(AStep, count));
  return Median(samples);
}

// Both medians, their batches taken in turn, so that a busy machine slows
// the two alike.
template <class TOurs, class TPeer>
std::pair<double, double> MeasurePair(TOurs& AOurs, TPeer& APeer) {
  const long ours = Calibrate(AOurs), peer = Calibrate(APeer);
  std::vector<double> oursSamples, peerSamples;
  for (int r = 0; r < Repetitions; ++r) {
    oursSamples.push_back(Sample(AOurs, ours));
    peerSamples.push_back(Sample(APeer, peer));
  }
  return {Median(oursSamples), Median(peerSamples)};
}

void Line(const std::string& ACase, double AOurs, const char* APeer, double APeerNs) {
  std::printf("%s\t%.1f\t%s\t%.1f\t%.3f\n", ACase.c_str(), AOurs, APeer, APeerNs,
              APeerNs > 0 ? AOurs / APeerNs : 0.0);
}

// The starts of the case names to run; empty: all.
std::vector<std::string_view> Only;
bool Wanted(std::string_view ACase) {
  return Only.empty() || std::any_of(Only.begin(), Only.end(), [&](std::string_view AStart) {
           return ACase.substr(0, AStart.size()) == AStart;
         });
}

// Fresh values on every evaluation.
double A = 0, B = 0;
const char* const TextValues[4] = {"  abcdef ", "xyz", "Abq  ", "tarvex"};
const Variant Texts[4] = {VarFromLStr(TextValues[0]), VarFromLStr(TextValues[1]), VarFromLStr(TextValues[2]),
                          VarFromLStr(TextValues[3])};
const std::string Strings[4] = {TextValues[0], TextValues[1], TextValues[2], TextValues[3]};
const Variant* S = &Texts[0];
const std::string* Str = &Strings[0];
void Fresh(long AIndex) {
  A = static_cast<double>(AIndex & 127);
  B = static_cast<double>((AIndex >> 3) & 15);
  S = &Texts[AIndex & 3];
  Str = &Strings[AIndex & 3];
}

// The cheapest handler a host can write: the name's first byte picks.
void Answer(const std::string& AName, Variant& AValue) {
  switch (AName[0]) {
    case 'a': AValue = Variant::MakeDouble(A); break;
    case 'b': AValue = Variant::MakeDouble(B); break;
    case 's': AValue = *S; break;
    default: break;
  }
}

// A host that looks names up in a map.
std::unordered_map<std::string, int> Slots = {{"a", 0}, {"b", 1}, {"s", 2}};
void AnswerMapped(const std::string& AName, Variant& AValue) {
  const auto found = Slots.find(AName);
  if (found == Slots.end()) return;
  AValue = found->second == 0 ? Variant::MakeDouble(A) : found->second == 1 ? Variant::MakeDouble(B) : *S;
}

// A host's record, as the next three handler styles read it.
struct TRecord {
  double A = 0, B = 0;
  std::string S;
  std::unordered_map<std::string, double> Numbers{{"a", 0}, {"b", 0}};
  double* const NumberA = &Numbers.find("a")->second;  // the nodes stay put
  double* const NumberB = &Numbers.find("b")->second;
};
TRecord Record;

// Fills the record for evaluation AIndex, the text only where the case
// reads it: the host's own work, the same for each of its styles.
void FreshRecord(long AIndex, bool AText) {
  Fresh(AIndex);
  Record.A = A;
  Record.B = B;
  if (AText) Record.S = *Str;
}

// How a host gives the evaluator its values, and how it fills them.
struct TStyle {
  const char* Suffix;
  std::function<void(TZEvaluator&)> Prepare;
  void (*Fill)(long AIndex, bool AText);
};

const TStyle Styles[] = {
  {"", [](TZEvaluator& E) { E.SetOnGetParam(Answer); }, [](long AIndex, bool) { Fresh(AIndex); }},
  {".map", [](TZEvaluator& E) { E.SetOnGetParam(AnswerMapped); }, [](long AIndex, bool) { Fresh(AIndex); }},
  // As the README writes a handler: a capturing lambda assigning the factories' results.
  {".lambda",
   [](TZEvaluator& E) {
     TRecord& r = Record;
     E.SetOnGetParam([&r](const std::string& AName, Variant& AValue) {
       if (AName == "a") AValue = VarFromReal(r.A);
       else if (AName == "b") AValue = VarFromReal(r.B);
       else if (AName == "s") AValue = VarFromLStr(r.S);
     });
   },
   FreshRecord},
  // Numbers looked up by name in an unordered_map.
  {".dmap",
   [](TZEvaluator& E) {
     TRecord& r = Record;
     E.SetOnGetParam([&r](const std::string& AName, Variant& AValue) {
       const auto found = r.Numbers.find(AName);
       if (found != r.Numbers.end()) AValue = VarFromReal(found->second);
       else if (AName == "s") AValue = VarFromLStr(r.S);
     });
   },
   [](long AIndex, bool AText) {
     Fresh(AIndex);
     *Record.NumberA = A;
     *Record.NumberB = B;
     if (AText) Record.S = *Str;
   }},
  // Bound where the host keeps its values, as muparser's variables are.
  {".bound",
   [](TZEvaluator& E) {
     E.Bind("a", &A);
     E.Bind("b", &B);
     E.Bind("s", &Record.S);
   },
   [](long AIndex, bool AText) {
     Fresh(AIndex);
     if (AText) Record.S = *Str;
   }},
};

struct TCase {
  const char* Name;
  const char* Ours;
  const char* MuParser;  // nullptr: not a muparser case
  const char* Sql;
};

const TCase Cases[] = {
  {"E1", "@a * 2 + @b > 10", "a*2+(b>10)", "?1 * 2 + (?2 > 10)"},
  {"E2", "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3", "(a+b)*(a-b)/(1+a*a)-b/3",
   "(?1 + ?2) * (?1 - ?2) / (1.0 + ?1 * ?1) - ?2 / 3.0"},
  {"E3", "UPPER(TRIM(@s)) LIKE 'AB%'", nullptr, "upper(trim(?3)) LIKE 'AB%'"},
  {"E4", "@a BETWEEN 1 AND 100 AND @b IN (1, 2, 3, 5, 8)", nullptr,
   "?1 BETWEEN 1 AND 100 AND ?2 IN (1, 2, 3, 5, 8)"},
  {"E5a", "SUBSTR(@s, 2, 3) + LOWER(@s)", nullptr, "substr(?3, 2, 3) || lower(?3)"},
  {"E5b", "LOCATE(@s, 'x') > 0", nullptr, "instr(?3, 'x') > 0"},
};

// A plain evaluator of a case in one style; a call evaluates once, with fresh values.
struct TOurs {
  TZEvaluator Evaluator;
  const TStyle& Style;
  const bool Text;
  TOurs(const char* AText, const TStyle& AStyle)
      : Style(AStyle), Text(std::string_view(AText).find("@s") != std::string_view::npos) {
    Style.Prepare(Evaluator);
    Evaluator.SetText(AText);
    Style.Fill(0, Text);
    Evaluator.Evaluate();
  }
  void operator()(long AIndex) {
    Style.Fill(AIndex, Text);
    Evaluator.Evaluate();
    benchmark::DoNotOptimize(Evaluator.GetResult().GetValue());
  }
};

double OurEvaluate(const char* AText, const TStyle& AStyle) { return Measure(TOurs(AText, AStyle)); }

long OurAllocations(const char* AText, const TStyle& AStyle) {
  TOurs ours(AText, AStyle);
  Measure(ours);  // warm, as the rows are
  const long before = BenchHost::Allocations.load();
  for (long i = 0; i < 1000; ++i) ours(i);
  return (BenchHost::Allocations.load() - before) / 1000;
}

double OurParse(const std::string& AText) {
  return Measure([&](long) {
    TZEvaluator evaluator;
    evaluator.SetText(AText);
    benchmark::DoNotOptimize(evaluator.GetExprTree());
  });
}

std::string Sum(const char* ATerm, const char* AOther, int ATerms) {
  std::string text = ATerm;
  for (int i = 1; i < ATerms; ++i) {
    text += "+";
    text += i % 2 && AOther ? AOther : ATerm;
  }
  return text;
}

#ifdef TARVEX_HAVE_MUPARSER
struct TMu {
  mu::Parser Parser;
  explicit TMu(const std::string& AText) {
    Parser.DefineVar("a", &A);
    Parser.DefineVar("b", &B);
    Parser.SetExpr(AText);
    Parser.Eval();
  }
  void operator()(long AIndex) {
    Fresh(AIndex);
    benchmark::DoNotOptimize(Parser.Eval());
  }
};

double MuEvaluate(const std::string& AText) { return Measure(TMu(AText)); }

double MuParse(const std::string& AText) {
  mu::Parser parser;
  parser.DefineVar("a", &A);
  parser.DefineVar("b", &B);
  return Measure([&](long) {
    parser.SetExpr(AText);
    benchmark::DoNotOptimize(parser.Eval());
  });
}
#endif

#ifdef TARVEX_HAVE_SQLITE
sqlite3* Db = nullptr;

// A prepared SELECT of the expression, its parameters bound afresh at each call.
struct TSql {
  sqlite3_stmt* Statement = nullptr;
  explicit TSql(const std::string& AExpr) {
    const std::string sql = "SELECT " + AExpr;
    if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &Statement, nullptr) != SQLITE_OK) Statement = nullptr;
  }
  TSql(const TSql&) = delete;
  TSql& operator=(const TSql&) = delete;
  ~TSql() { sqlite3_finalize(Statement); }
  void operator()(long AIndex) {
    Fresh(AIndex);
    sqlite3_bind_double(Statement, 1, A);
    sqlite3_bind_double(Statement, 2, B);
    const std::string& s = S->StrValue();
    sqlite3_bind_text(Statement, 3, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    sqlite3_step(Statement);
    benchmark::DoNotOptimize(sqlite3_column_value(Statement, 0));
    sqlite3_reset(Statement);
  }
};

// -1 where SQLite refuses the statement.
double SqlEvaluate(const std::string& AExpr) {
  TSql sql(AExpr);
  return sql.Statement ? Measure(sql) : -1;
}

double SqlPrepare(const std::string& AExpr) {
  const std::string sql = "SELECT " + AExpr;
  sqlite3_stmt* probe = nullptr;
  if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &probe, nullptr) != SQLITE_OK) return -1;
  sqlite3_finalize(probe);
  return Measure([&](long) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr);
    sqlite3_finalize(statement);
  });
}
#endif

void Run(const TStyle& AStyle) {
  for (const TCase& c : Cases) {
    const std::string name = std::string(c.Name) + AStyle.Suffix;
    if (!Wanted(name)) continue;
    TOurs ours(c.Ours, AStyle);
#ifdef TARVEX_HAVE_MUPARSER
    if (c.MuParser) {
      TMu mu(c.MuParser);
      const auto [ns, peer] = MeasurePair(ours, mu);
      Line(name, ns, "muparser", peer);
    }
#endif
#ifdef TARVEX_HAVE_SQLITE
    TSql sql(c.Sql);
    if (sql.Statement) {
      const auto [ns, peer] = MeasurePair(ours, sql);
      Line(name, ns, "sqlite", peer);
    }
#endif
    (void)ours;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Only.assign(argv + 1, argv + argc);
#ifdef TARVEX_HAVE_SQLITE
  sqlite3_open(":memory:", &Db);
#endif
  for (const TStyle& style : Styles) Run(style);

  // P1: parsing, and a sum of 1,000 constants.
  const std::string e2 = Cases[1].Ours, sum = Sum("1", nullptr, 1000);
  const bool parsing = Wanted("P1") || Wanted("L1");
  const double parseE2 = parsing ? OurParse(e2) : 0;
  if (Wanted("P1")) {
    const double parseSum = OurParse(sum);
#ifdef TARVEX_HAVE_SQLITE
    Line("P1.E2", parseE2, "sqlite", SqlPrepare(Cases[1].Sql));
    Line("P1.sum1000", parseSum, "sqlite", SqlPrepare(sum));
#endif
#ifdef TARVEX_HAVE_MUPARSER
    Line("P1.E2", parseE2, "muparser", MuParse(Cases[1].MuParser));
    Line("P1.sum1000", parseSum, "muparser", MuParse(sum));
#endif
    Line("P1.sum100", OurParse(Sum("1", nullptr, 100)), "tarvex-x10", parseSum / 10);
  }

  // S1: ns per term of a sum of @a; muparser's alternating a+b+... .
  for (int terms : {10, 100, 1000, 10000}) {
    const std::string name = "S1." + std::to_string(terms);
    if (!Wanted(name)) continue;
    const double ours = OurEvaluate(Sum("@a", nullptr, terms).c_str(), Styles[0]) / terms;
#ifdef TARVEX_HAVE_MUPARSER
    Line(name, ours, "muparser", MuEvaluate(Sum("a", "b", terms)) / terms);
#endif
#ifdef TARVEX_HAVE_SQLITE
    const double sql = SqlEvaluate(Sum("?1", nullptr, terms));
    Line(name, ours, sql < 0 ? "sqlite-refused" : "sqlite", sql < 0 ? 0 : sql / terms);
#endif
    (void)ours;
  }

  // L1: loading the saved tree of E2 against parsing its text.
  if (Wanted("L1")) {
    TZEvaluator source;
    source.SetText(e2);
    TMemoryStream saved;
    source.SaveToStream(saved);
    const double load = Measure([&](long) {
      saved.SetPosition(0);
      TZEvaluator evaluator;
      evaluator.LoadFromStream(saved);
      benchmark::DoNotOptimize(evaluator.GetExprTree());
    });
    Line("L1", load, "tarvex-parse", parseE2);
  }

  // A1: heap allocations per Evaluate, in each style.
  for (const TStyle& style : Styles)
    for (int index : {0, 1, 3}) {
      if (!Wanted(std::string("A1.") + Cases[index].Name + style.Suffix)) continue;
      const long allocations = OurAllocations(Cases[index].Ours, style);
      std::printf("A1.%s%s\t%ld\tallocs/eval\t0\t-\n", Cases[index].Name, style.Suffix, allocations);
    }
#ifdef TARVEX_HAVE_SQLITE
  sqlite3_close(Db);
#endif
  return 0;
}
