#pragma once

// ORVO_TEST_UNDER_SANITIZER is defined in builds where AddressSanitizer's allocator takes the
// place of glibc's (whose heap some tests watch).
#if defined(__SANITIZE_ADDRESS__)
#define ORVO_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVO_TEST_UNDER_SANITIZER 1
#endif
#endif
