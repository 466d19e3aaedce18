// Writes the records bench's CSV: id, a, b, s, name. The same seed gives the
// same file on every machine: the numbers come from mt19937_64's raw output,
// which the standard fixes, never from a distribution, which it does not.
//
//   gen_records ROWS [SEED] > file.csv
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen_records ROWS [SEED]\n");
    return 2;
  }
  const long long rows = std::atoll(argv[1]);
  std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 16);
  auto below = [&](unsigned long long AMax) { return random() % AMax; };
  static const char* Names[] = {"Smith", "O'Brien", "Garcia", "Nguyen", "M\xC3\xBCller", "Kowalski", "Okafor", "Tanaka"};
  std::string line;
  std::fputs("id,a,b,s,name\n", stdout);
  char number[64];
  for (long long id = 1; id <= rows; ++id) {
    line = std::to_string(id);
    // a in [-5, 20), b in [-10, 10): two decimals
    std::snprintf(number, sizeof number, ",%.2f,%.2f,", (static_cast<long long>(below(2500)) - 500) / 100.0,
                  (static_cast<long long>(below(2000)) - 1000) / 100.0);
    line += number;
    // s: 2 to 8 letters, blanks around, about one in ten starting "ab"
    line.append(below(3), ' ');
    const unsigned long long letters = 2 + below(7);
    unsigned long long i = 0;
    if (below(10) == 0) {
      line += "ab";
      i = 2;
    }
    for (; i < letters; ++i) line += static_cast<char>('a' + below(26));
    line.append(below(3), ' ');
    line += ',';
    // name: one in twenty needs quotes
    const char* name = Names[below(8)];
    if (below(20) == 0) line += std::string("\"") + name + ", Jr.\"";
    else line += name;
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
  return 0;
}
