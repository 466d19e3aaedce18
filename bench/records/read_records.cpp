// Why the tool reads CSV with a scanner of its own: both CSV readers over
// the same file, cut into the chunks the tool cuts, keeping the fields an
// expression over a and b keeps. Prints ns per row of each, best of five.
//
//   read_records FILE.csv
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "csv_oracle.h"
#include "records/batch.h"

using namespace Tool::Records;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_records FILE.csv\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  const std::optional<THeader> header = ReadHeader(DelimitedPlan(rfCsv, 0), text, true);
  std::vector<std::string_view> chunks;
  for (std::string_view rest = std::string_view(text).substr(header->Size); !rest.empty();) {
    std::size_t cut = CompleteRecords(DelimitedPlan(rfCsv, 0), rest.substr(0, 256 << 10));
    if (cut == 0) cut = rest.size();
    chunks.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  TReadPlan plan;
  plan.Format = rfCsv;
  plan.Fields = header->Names.size();
  for (const std::string& name : header->Names) {
    const bool kept = name == "a" || name == "b";
    plan.Kept.push_back(kept ? static_cast<int>(plan.Types.size()) : -1);
    if (kept) {
      plan.Types.emplace_back();
      plan.Read.push_back(1);
    }
  }
  for (const bool libcsv : {false, true}) {
    double best = 1e300;
    int64_t rows = 0;
    TRecordBatch batch;
    for (int run = 0; run < 5; ++run) {
      rows = 0;
      const auto start = std::chrono::steady_clock::now();
      for (const std::string_view chunk : chunks) {
        (libcsv ? ReadCsvWithLibcsv : ReadBatch)(plan, chunk, batch);
        rows += batch.GetRows();
      }
      best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%-22s %6.1f ns/row (%lld rows)\n", libcsv ? "libcsv (strict)" : "our scanner", best / rows,
                static_cast<long long>(rows));
  }
  return 0;
}
