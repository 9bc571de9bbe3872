// Which sanitizer this build of the tests runs under, for the few checks
// whose meaning a sanitizer changes. GCC and Clang say so differently.
#ifndef CMPFLAGS_TESTS_SANITIZERS_H
#define CMPFLAGS_TESTS_SANITIZERS_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CMPFLAGS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CMPFLAGS_UNDER_ASAN 1
#endif

#endif
