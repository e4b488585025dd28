// Whether the build runs under AddressSanitizer (GCC's or clang's), for the few places that must
// act otherwise there: GHFEED_ADDRESS_SANITIZER is defined then.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define GHFEED_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GHFEED_ADDRESS_SANITIZER 1
#endif
#endif
