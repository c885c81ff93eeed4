// The tablebase's locks and the fields it shares between search threads.
// tolvan-mp probes from every thread; tolvan-sp has one, and there every lock
// is an empty type and every shared access a plain one, so it pays nothing.
#pragma once

#include <atomic>
#include <cassert>

#include "board/base.h"

#ifdef TOLVAN_MP
#include <mutex>
#include <type_traits>

#include "platform/spin_lock.h"
#endif

// Lock order, outer to inner: a bucket lock, then TbLruLock; a file lock,
// then TbDecoderLock. No bucket or LRU lock is taken while a file lock is
// held, nor two locks of one kind at once, so no cycle of waits can form.
// Debug builds of tolvan-mp check the order on every lock taken.
enum TbLockKind : u32 {
    TB_LOCK_BUCKET = 1,
    TB_LOCK_LRU = 2,
    TB_LOCK_FILE = 4,
    TB_LOCK_DECODER = 8,
};

#if defined(TOLVAN_MP) && !defined(NDEBUG)
// The kinds of lock this thread holds.
inline thread_local u32 TbLocksHeld = 0;
#endif

// Which locks may be held when one of this kind is taken.
constexpr u32 tb_locks_allowed_under(TbLockKind kind) {
    return kind == TB_LOCK_LRU ? u32{TB_LOCK_BUCKET} : kind == TB_LOCK_DECODER ? u32{TB_LOCK_FILE} : 0;
}

// A lock of one kind: a spin lock, or a mutex for the file locks, which are
// held across a seek and a read. Nothing at all in tolvan-sp.
template <TbLockKind Kind>
class TbLock {
public:
    void lock() noexcept {
#ifdef TOLVAN_MP
#ifndef NDEBUG
        assert((TbLocksHeld & ~tb_locks_allowed_under(Kind)) == 0 && "tablebase lock order");
        TbLocksHeld |= Kind;
#endif
        lock_.lock();
#endif
    }
    void unlock() noexcept {
#ifdef TOLVAN_MP
        lock_.unlock();
#ifndef NDEBUG
        TbLocksHeld &= ~static_cast<u32>(Kind);
#endif
#endif
    }
    // Free and unheld, as registration leaves every lock (between searches).
    bool is_free() noexcept {
#ifdef TOLVAN_MP
        if (!lock_.try_lock()) return false;
        lock_.unlock();
#endif
        return true;
    }

private:
#ifdef TOLVAN_MP
    std::conditional_t<Kind == TB_LOCK_FILE, std::mutex, SpinLock> lock_;
#endif
};

using TbBucketLock = TbLock<TB_LOCK_BUCKET>;
using TbFileLock = TbLock<TB_LOCK_FILE>;

// Holds a lock for a scope; unlock() ends the hold early.
template <typename L>
class TbHold {
public:
    explicit TbHold(L& l) noexcept : lock_(&l) { lock_->lock(); }
    ~TbHold() {
        if (lock_ != nullptr) lock_->unlock();
    }
    TbHold(const TbHold&) = delete;
    TbHold& operator=(const TbHold&) = delete;
    void unlock() noexcept {
        lock_->unlock();
        lock_ = nullptr;
    }
    void relock(L& l) noexcept {
        lock_ = &l;
        lock_->lock();
    }

private:
    L* lock_;
};

// Fields that threads read while another may write them without a common
// lock (paths, streams, the probe's bitmap and hit count): relaxed atomic
// accesses in tolvan-mp, plain ones in tolvan-sp.
template <typename T>
inline T tb_shared_load(const T& x) noexcept {
    if constexpr (MULTI_PROCESSOR)
        return std::atomic_ref<T>(const_cast<T&>(x)).load(std::memory_order_relaxed);
    else
        return x;
}
template <typename T>
inline void tb_shared_store(T& x, T value) noexcept {
    if constexpr (MULTI_PROCESSOR)
        std::atomic_ref<T>(x).store(value, std::memory_order_relaxed);
    else
        x = value;
}
template <typename T>
inline void tb_shared_add(T& x, T value) noexcept {
    if constexpr (MULTI_PROCESSOR)
        std::atomic_ref<T>(x).fetch_add(value, std::memory_order_relaxed);
    else
        x += value;
}
template <typename T>
inline void tb_shared_and(T& x, T mask) noexcept {
    if constexpr (MULTI_PROCESSOR)
        std::atomic_ref<T>(x).fetch_and(mask, std::memory_order_relaxed);
    else
        x &= mask;
}
