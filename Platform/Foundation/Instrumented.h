#pragma once

// Which sanitizer this translation unit is built with. gcc says so through
// __SANITIZE_*__, clang only through __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMOOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMOOR_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QUILLMOOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLMOOR_THREAD_SANITIZER 1
#endif
#endif

#if defined(QUILLMOOR_ADDRESS_SANITIZER) || defined(QUILLMOOR_THREAD_SANITIZER)
#define QUILLMOOR_INSTRUMENTED_BUILD 1
#endif
