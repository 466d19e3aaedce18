// Guard against exhausting the calling thread's stack in deep recursion.
#pragma once

namespace Ev {

// True when less than a safe reserve of the current thread's stack is left;
// recursive walks test it before they go one level deeper.
bool StackNearlyExhausted() noexcept;

}  // namespace Ev
