// Whether the test program runs under AddressSanitizer, which keeps no
// freed buffers for reuse and wants more stack per call.
#pragma once

namespace Ev {

constexpr bool AddressSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace Ev
