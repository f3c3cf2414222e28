// Counts every call of an allocation function in the process: operator new and delete in all
// their forms, and malloc, calloc, realloc, free and the aligned allocators, replaced by
// counting versions that forward to the C library's allocator. Under AddressSanitizer the
// sanitizer owns malloc and its relatives, so those are counted through its allocation hooks
// instead; operator new is replaced either way. Only calls between start() and stop() count.
// The replacements are definitions: include this header in exactly one file of a binary of
// its own, and call install_counting() first thing in main().
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define MESK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MESK_TEST_ASAN 1
#endif
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> c_calls{0};   // malloc, calloc, realloc, free and the aligned allocators
std::atomic<long> new_calls{0}; // operator new and delete, every form

void count(std::atomic<long> &calls) {
    if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1, std::memory_order_relaxed);
}

void start() {
    c_calls = 0;
    new_calls = 0;
    counting = true;
}

void stop() {
    counting = false;
}

void *allocate(std::size_t size) {
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void *allocate_aligned(std::size_t size, std::align_val_t alignment) {
    void *p = nullptr;
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void *));
    if (posix_memalign(&p, align, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
    return p;
}

} // namespace

#ifdef MESK_TEST_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void *));

namespace {
void on_malloc(const volatile void *, std::size_t) {
    count(c_calls);
}
void on_free(const volatile void *) {
    count(c_calls);
}
void install_counting() {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}
} // namespace
#else
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);

void *malloc(std::size_t size) noexcept {
    count(c_calls);
    return __libc_malloc(size);
}
void *calloc(std::size_t count_, std::size_t size) noexcept {
    count(c_calls);
    return __libc_calloc(count_, size);
}
void *realloc(void *p, std::size_t size) noexcept {
    count(c_calls);
    return __libc_realloc(p, size);
}
void free(void *p) noexcept {
    count(c_calls);
    __libc_free(p);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    count(c_calls);
    return __libc_memalign(alignment, size);
}
void *memalign(std::size_t alignment, std::size_t size) noexcept {
    count(c_calls);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept {
    count(c_calls);
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12; // ENOMEM
    *out = p;
    return 0;
}
}

namespace {
void install_counting() {}
} // namespace
#endif

// clang-format off
void *operator new(std::size_t n) { count(new_calls); return allocate(n); }
void *operator new[](std::size_t n) { count(new_calls); return allocate(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    count(new_calls); return std::malloc(n == 0 ? 1 : n);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
    count(new_calls); return std::malloc(n == 0 ? 1 : n);
}
void *operator new(std::size_t n, std::align_val_t a) { count(new_calls); return allocate_aligned(n, a); }
void *operator new[](std::size_t n, std::align_val_t a) { count(new_calls); return allocate_aligned(n, a); }
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
    count(new_calls);
    void *p = nullptr;
    return posix_memalign(&p, std::max(static_cast<std::size_t>(a), sizeof(void *)), n == 0 ? 1 : n) == 0 ? p : nullptr;
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &t) noexcept {
    return operator new(n, a, t);
}
void operator delete(void *p) noexcept { count(new_calls); std::free(p); }
void operator delete[](void *p) noexcept { count(new_calls); std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { count(new_calls); std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { count(new_calls); std::free(p); }
void operator delete(void *p, std::size_t) noexcept { count(new_calls); std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { count(new_calls); std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { count(new_calls); std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { count(new_calls); std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { count(new_calls); std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { count(new_calls); std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { count(new_calls); std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { count(new_calls); std::free(p); }
// clang-format on
