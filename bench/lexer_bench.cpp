#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tarvex/lexer/tokens.h"

// Counts heap allocations: a token may cost one only for a text too long
// to be held inline.
namespace {
std::atomic<std::size_t> GAllocations{0};
}  // namespace

// GCC takes the replaced pair for a mismatch of new and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t ASize) {
  GAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(ASize == 0 ? 1 : ASize)) return p;
  throw std::bad_alloc();
}
void operator delete(void* APtr) noexcept { std::free(APtr); }
void operator delete(void* APtr, std::size_t) noexcept { std::free(APtr); }
#pragma GCC diagnostic pop

namespace {

// About ASize bytes of mixed expression text that tokenizes without error.
std::string MixedText(std::size_t ASize) {
  static const char* const kPieces[] = {
    "@price * 2.5 + ", "TRIM('abc def') = \"x\" AND ", "(a - -1) <> $FF OR ",
    "SUBSTR(@name, 1, 3) LIKE 'A%' ", "/* block */ ", "{brace} ", "12345.678 >= @limit ",
    "x BETWEEN 1 AND 10 ", "NOT flag XOR TRUE ", "// line comment\n", "ROUND(@v, 2) / 3 ",
    "@a := -42 ", "'a longer string literal, past the short size' + ",
  };
  std::string text;
  text.reserve(ASize + 64);
  for (std::size_t i = 0; text.size() < ASize; ++i) text += kPieces[i % std::size(kPieces)];
  return text + "0";
}

void BM_TokenizeMixed(benchmark::State& AState) {
  const std::string text = MixedText(static_cast<std::size_t>(AState.range(0)));
  Ev::TZParser parser;
  parser.SetText(text);
  std::size_t tokens = 0;
  std::size_t longTokens = 0;  // texts past the inline capacity of a string
  std::size_t allocations = 0;
  for (auto _ : AState) {
    parser.Reset();
    tokens = 0;
    longTokens = 0;
    const std::size_t before = GAllocations.load(std::memory_order_relaxed);
    while (!parser.Eof()) {
      parser.NextToken();
      ++tokens;
      if (parser.Token().size() > 15) ++longTokens;
    }
    allocations = GAllocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(parser.Number());
  }
  if (parser.Token() != "0") AState.SkipWithError("text not read to its end");
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) *
                           static_cast<int64_t>(text.size()));
  AState.counters["tokens"] = static_cast<double>(tokens);
  AState.counters["allocs_per_long_token"] =
      longTokens == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(longTokens);
  AState.counters["allocs_per_token"] =
      static_cast<double>(allocations) / static_cast<double>(tokens);
}
BENCHMARK(BM_TokenizeMixed)->Arg(1 << 20)->Arg(1 << 10);

}  // namespace
