// Throughput of the number texts: every Double shown to a user goes through
// FloatToStr, every number token through StrToFloat.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tarvex/platform/sysutils.h"

namespace {

// Times turning Doubles into text and text back into Doubles over repeatable value sets. Each
// benchmark has Values build 4096 numbers before the timed loop, then cycles through them by
// index, so generation cost stays out of the result. The kind travels as the benchmark argument
// and is cast back to the enum. The parsing benchmarks first format those numbers with FloatToStr,
// so they read the library's own output.
enum TValueKind { vkShort, vkLong, vkAny, vkWhole };

// vkShort: a few decimal digits as users type them (0.25, 1234.5);
// vkLong: results of arithmetic, 16 or 17 digits (1/3, 0.1 + 0.2);
// vkAny: random finite bit patterns, subnormals included; vkWhole: counts.
std::vector<double> Values(TValueKind AKind) {
  // A fixed seed gives every run the same values, so timings can be compared.
  std::mt19937_64 gen(42);
  std::vector<double> values;
  while (values.size() < 4096) {
    double x = 0;
    switch (AKind) {
      case vkShort:
        // The remainder becomes signed before the subtraction, which would wrap in unsigned
        // arithmetic. Drawing 1012345 with exponent 1 gives 12345 / 10 = 1234.5.
        x = static_cast<double>(static_cast<int64_t>(gen() % 2000001) - 1000000) /
            std::pow(10.0, static_cast<double>(gen() % 5));
        break;
      case vkLong:
        x = std::uniform_real_distribution<double>(-1e6, 1e6)(gen) / 3;
        break;
      case vkAny:
        x = std::bit_cast<double>(gen());
        break;
      case vkWhole:
        x = static_cast<double>(gen() % 100000);
        break;
    }
    // Random bits can form a NaN or an infinity; such a draw is dropped and the loop draws again
    // until 4096 are kept.
    if (std::isfinite(x)) values.push_back(x);
  }
  return values;
}

void BM_FloatToStr(benchmark::State& AState) {
  const std::vector<double> values = Values(static_cast<TValueKind>(AState.range(0)));
  std::size_t i = 0;
  std::size_t bytes = 0;
  for (auto _ : AState) {
    // The mask works as a modulo because 4096 is a power of two: index 4096 wraps to 0.
    std::string text = Ev::FloatToStr(values[i++ & 4095]);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  AState.SetItemsProcessed(AState.iterations());
  AState.counters["bytes/op"] = static_cast<double>(bytes) / static_cast<double>(AState.iterations());
}
BENCHMARK(BM_FloatToStr)->Arg(vkShort)->Arg(vkLong)->Arg(vkAny)->Arg(vkWhole);

// Rival: the shortest round-trip text, which rounds differently.
void BM_ToCharsShortest(benchmark::State& AState) {
  const std::vector<double> values = Values(static_cast<TValueKind>(AState.range(0)));
  std::size_t i = 0;
  char buf[32];
  for (auto _ : AState) {
    auto res = std::to_chars(buf, buf + sizeof buf, values[i++ & 4095]);
    // to_chars writes no terminating zero, so the end pointer bounds the text.
    std::string text(buf, res.ptr);
    benchmark::DoNotOptimize(text);
  }
  AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_ToCharsShortest)->Arg(vkShort)->Arg(vkLong)->Arg(vkAny);

// As STR(x, 10, 2) and ROUND formats.
void BM_FloatToStrF(benchmark::State& AState) {
  const std::vector<double> values = Values(static_cast<TValueKind>(AState.range(0)));
  std::size_t i = 0;
  for (auto _ : AState) {
    std::string text = Ev::FloatToStrF(values[i++ & 4095], Ev::ffFixed, 10, 2);
    benchmark::DoNotOptimize(text);
  }
  AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_FloatToStrF)->Arg(vkShort)->Arg(vkLong);

void BM_StrToFloat(benchmark::State& AState) {
  const std::vector<double> values = Values(static_cast<TValueKind>(AState.range(0)));
  std::vector<std::string> texts;
  for (double x : values) texts.push_back(Ev::FloatToStr(x));
  std::size_t i = 0;
  double sum = 0;
  for (auto _ : AState) {
    const double value = Ev::StrToFloat(texts[i++ & 4095]);
    sum += value;
    benchmark::DoNotOptimize(value);
  }
  AState.SetItemsProcessed(AState.iterations());
  // Random bit patterns reach about 1e308, so their sum may overflow legitimately; for the other
  // kinds a non-finite sum means a bad parse.
  if (!std::isfinite(sum) && AState.range(0) != vkAny) AState.SkipWithError("bad sum");
}
BENCHMARK(BM_StrToFloat)->Arg(vkShort)->Arg(vkLong)->Arg(vkAny);

// The same with a comma: the text is copied to swap the separator.
void BM_StrToFloatComma(benchmark::State& AState) {
  // Set before the texts are made, so that they contain commas.
  Ev::SetDecimalSeparator(',');
  const std::vector<double> values = Values(vkLong);
  std::vector<std::string> texts;
  for (double x : values) texts.push_back(Ev::FloatToStr(x));
  std::size_t i = 0;
  for (auto _ : AState) benchmark::DoNotOptimize(Ev::StrToFloat(texts[i++ & 4095]));
  AState.SetItemsProcessed(AState.iterations());
  // Restores the point for benchmarks that run later in the same process.
  Ev::SetDecimalSeparator('.');
}
BENCHMARK(BM_StrToFloatComma);

}  // namespace
