// Tests of how much memory a process takes measure it in the ordinary build only: under the
// address sanitizer, shadow memory and its quarantine of freed blocks make resident sizes and
// address-space limits mean something else.
#pragma once
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define QZ7_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ7_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef QZ7_ADDRESS_SANITIZER
#define QZ7_SKIP_MEMORY_BOUND_UNDER_SANITIZER() \
    GTEST_SKIP() << "memory bounds are measured in the ordinary build, not under the address sanitizer"
#else
#define QZ7_SKIP_MEMORY_BOUND_UNDER_SANITIZER() static_cast<void>(0)
#endif
