/*
 * Builds the text and throws it as an Exception; neither branch returns, as the [[noreturn]]
 * declaration requires.
 */
#include "tarvex/core/messages.h"

#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"

namespace Ev {

void Error(const std::string& AMessage, std::initializer_list<std::string> AArgs) {
  if (AArgs.size() == 0) throw Exception(AMessage);
  throw Exception(Format(AMessage, AArgs));
}

}  // namespace Ev
