#include "tarvex/platform/stackguard.h"

#include <cstddef>
#include <cstdint>

#include "tarvex/platform/system.h"

namespace Ev {

namespace {

// Reserve kept free below the deepest frame: room for one more level of the
// deepest walk plus what the sanitizers and the exception machinery use.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t Reserve = 96 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t Reserve = 96 * 1024;
#else
constexpr std::size_t Reserve = 48 * 1024;
#endif
#else
constexpr std::size_t Reserve = 48 * 1024;
#endif

// Lowest usable address of this thread's stack plus the reserve; 0 when
// the stack cannot be found, so that the guard never fires.
uintptr_t FindLimit() noexcept {
  const uintptr_t low = System::StackLowAddress();
  return low == 0 ? 0 : low + Reserve;
}

}  // namespace

namespace StackGuard {

[[gnu::tls_model("initial-exec")]] constinit thread_local uintptr_t Limit = UINTPTR_MAX;

bool Exhausted(uintptr_t AFrame) noexcept {
  if (Limit == UINTPTR_MAX) Limit = FindLimit();
  return AFrame < Limit;
}

}  // namespace StackGuard

}  // namespace Ev
