// libcsv in strict mode, as the second CSV reader that the tests, the
// fuzz target and the records bench hold the tool's scanner to. The tool
// itself never links it.
#pragma once

#include <string_view>

#include "records/batch.h"

namespace Tool::Records {

// ReadBatch for CSV through libcsv: the same records, cells, lines and
// malformed record. It knows no comments, and tells no record's bytes
// (each span is empty).
void ReadCsvWithLibcsv(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch);

}  // namespace Tool::Records
