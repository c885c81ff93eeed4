// A lock for critical sections of a few dozen instructions shared by search
// threads, where a mutex's sleep and wake cost more than the wait.
#pragma once

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

inline void platform_cpu_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();  // lets a sibling hyperthread run while we spin
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

class SpinLock {
public:
    void lock() noexcept {
        // Spin on a plain load so waiters share the cache line until it frees.
        while (flag_.exchange(true, std::memory_order_acquire))
            while (flag_.load(std::memory_order_relaxed)) platform_cpu_pause();
    }
    bool try_lock() noexcept {
        return !flag_.load(std::memory_order_relaxed) &&
               !flag_.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};
