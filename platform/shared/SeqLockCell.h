// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <type_traits>

// A value written by one thread and read by others without a lock and without
// allocation: a reader always gets one whole stored value, never the halves of
// two. The writer bumps the sequence to odd, stores the words and bumps it to
// even; a reader retries while the sequence was odd or moved under it. Every
// word is an atomic (release stores, acquire loads), which keeps the protocol
// within the C++ memory model without fences.
template <class T> class SeqLockCell {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(sizeof(T) % sizeof(uintptr_t) == 0);
    static constexpr std::size_t Words = sizeof(T) / sizeof(uintptr_t);
    using Image = std::array<uintptr_t, Words>;

public:
    explicit SeqLockCell(const T& value = T{}) { store(value); }
    SeqLockCell(const SeqLockCell&) = delete;
    SeqLockCell& operator=(const SeqLockCell&) = delete;

    // One writing thread only.
    void store(const T& value)
    {
        const auto words = std::bit_cast<Image>(value);
        const uint32_t seq = sequence_.load(std::memory_order_relaxed);
        sequence_.store(seq + 1, std::memory_order_relaxed);
        for (std::size_t i = 0; i < Words; ++i)
            words_[i].store(words[i], std::memory_order_release);
        sequence_.store(seq + 2, std::memory_order_release);
    }

    T load() const
    {
        Image words{};
        for (;;) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            for (std::size_t i = 0; i < Words; ++i)
                words[i] = words_[i].load(std::memory_order_acquire);
            if ((before & 1u) == 0 && sequence_.load(std::memory_order_relaxed) == before)
                break;
        }
        return std::bit_cast<T>(words);
    }

private:
    std::atomic<uint32_t> sequence_{0};
    std::array<std::atomic<uintptr_t>, Words> words_{};
};
