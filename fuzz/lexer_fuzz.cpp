// Any bytes through the tokenizer: it must end, never read outside the text,
// and fail only with the library's own exceptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tarvex/lexer/parser.h"
#include "tarvex/platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  Ev::TZParser parser;
  parser.SetText(std::string(reinterpret_cast<const char*>(AData), ASize));
  for (std::size_t calls = 0; !parser.Eof(); ++calls) {
    if (calls > ASize + 1) std::abort();  // more tokens than bytes: a stall
    try {
      parser.NextToken();
    } catch (const Ev::Exception&) {
      // an unfinished string, comment or number; the scan goes on after it
    }
    if (parser.Cursor() > static_cast<int32_t>(ASize) + 3) std::abort();
  }
  return 0;
}
