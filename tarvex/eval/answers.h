// Where the tree walk of this thread takes its variables from instead of the
// handler: set while a derived evaluator computes the rows of columns, since
// many threads may do that at once on one evaluator.
#pragma once

#include <string>

#include "tarvex/platform/variant.h"

namespace Ev {

class TVariableSource {
public:
  // Assigns AValue as a handler would, or leaves it Empty.
  virtual void Answer(const std::string& AName, Variant& AValue) const = 0;

protected:
  ~TVariableSource() = default;
};

// The source of the running thread, or nullptr for the handler.
const TVariableSource*& ThreadVariableSource() noexcept;

}  // namespace Ev
