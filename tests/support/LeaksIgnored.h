// For tests that let an exception escape through Qt's own frames on purpose: those frames are
// built without unwinding cleanups, so what they held (their copy of an event, a guard) is never
// freed. In a sanitized build the leak checker ignores what is allocated while a guard lives.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QZ7_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ7_LEAK_CHECKER 1
#endif
#endif

#ifdef QZ7_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace TestSupport {

class LeaksIgnored
{
public:
#ifdef QZ7_LEAK_CHECKER
    LeaksIgnored() { __lsan_disable(); }
    ~LeaksIgnored() { __lsan_enable(); }
#else
    LeaksIgnored() {}
    ~LeaksIgnored() {}
#endif
    LeaksIgnored(const LeaksIgnored &) = delete;
    LeaksIgnored &operator=(const LeaksIgnored &) = delete;
};

} // namespace TestSupport
