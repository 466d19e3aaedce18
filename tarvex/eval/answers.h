// Where the tree walk of this thread takes its variables from instead of the
// handler: set while a derived evaluator computes the rows of columns, since
// many threads may do that at once on one evaluator.
#pragma once

#include <string>

#include "tarvex/platform/variant.h"

namespace Ev {

class TZEvaluator;

class TVariableSource {
public:
  explicit TVariableSource(const TZEvaluator& AEvaluator) : FEvaluator(&AEvaluator) {}
  // Assigns AValue as a handler would, or leaves it Empty.
  virtual void Answer(const std::string& AName, Variant& AValue) const = 0;
  // Only the walk of its own evaluator: another one that an operation runs
  // meanwhile asks its own handler.
  bool Serves(const TZEvaluator& AEvaluator) const { return FEvaluator == &AEvaluator; }

protected:
  ~TVariableSource() = default;

private:
  const TZEvaluator* FEvaluator;
};

// The source of the running thread, or nullptr for the handler.
const TVariableSource*& ThreadVariableSource() noexcept;

}  // namespace Ev
