// tests/readings.tsv: texts with an operator of each pair of levels, in
// both orders, and each as the two-level and the standard precedence read
// it (bracketed). Where the two differ, strict mode refuses the text.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace TestReadings {

struct TReading {
  std::string Text, TwoLevel, Standard;
  bool Differ() const { return TwoLevel != Standard; }
  // The two lines the tool writes for a text refused.
  std::string Refusal() const {
    return "error: \"" + Text + "\" reads as " + TwoLevel + "\nnote: for " + Standard +
           " write those brackets, or pass --precedence standard\n";
  }
};

inline std::vector<TReading> Readings() {
  std::ifstream in(TARVEX_SOURCE_DIR "/tests/readings.tsv", std::ios::binary);
  std::vector<TReading> readings;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const std::size_t first = line.find('\t'), second = line.find('\t', first + 1);
    readings.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return readings;
}

}  // namespace TestReadings
