// Guard against exhausting the calling thread's stack in deep recursion.
#pragma once

#include <cstdint>

namespace Ev {

namespace StackGuard {

// Lowest frame address this thread may reach safely. It starts at the top
// of the address space, so that the first test of each thread takes the
// slow path, which finds the real limit.
// initial-exec: one word, read before every level of every recursive walk
[[gnu::tls_model("initial-exec")]] extern constinit thread_local uintptr_t Limit;

// The slow path: finds the limit on first use and tests AFrame against it.
bool Exhausted(uintptr_t AFrame) noexcept;

}  // namespace StackGuard

// True when less than a safe reserve of the current thread's stack is left;
// recursive walks test it before they go one level deeper. Inline, so that
// the common answer costs one thread-local read and one compare.
inline bool StackNearlyExhausted() noexcept {
  // the frame address, not a local's: under AddressSanitizer's
  // use-after-return mode locals live on a fake stack in the heap
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return frame < StackGuard::Limit && StackGuard::Exhausted(frame);
}

}  // namespace Ev
