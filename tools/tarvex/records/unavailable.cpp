// Records mode in a tool built without simdjson.
#include "../messages.h"
#include "options.h"

namespace Tool::Records {

int RunRecords(const TRecordOptions&, const TParseRules&, bool) {
  ReportError("records mode (--in) was left out of this build: it needs simdjson and a POSIX system");
  return 1;
}

}  // namespace Tool::Records
