// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <type_traits>

// A value written by one thread and read by another without a lock and without
// allocation: the reader always gets one whole stored value, never the halves
// of two, and never waits for a writer that was preempted halfway.
//
// The cell keeps two copies and a sequence. The writer bumps the sequence to
// odd and rewrites the first copy, then bumps it to even and rewrites the
// second, so one copy is always whole: an odd sequence sends the reader to the
// second, an even one to the first. A reader retries only when the sequence
// moved while it read, that is, when the writer got on meanwhile; a reader on a
// real-time thread gives up after a few such tries and takes the last value it
// read, rather than spin against a writer that keeps storing. Every word is an
// atomic (release stores, acquire loads), which keeps the protocol within the
// C++ memory model without fences.
template <class T> class SeqLockCell {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(sizeof(T) % sizeof(uintptr_t) == 0);
    static constexpr std::size_t Words = sizeof(T) / sizeof(uintptr_t);
    using Image = std::array<uintptr_t, Words>;

public:
    // Tries a read makes before it settles for the last value read.
    static constexpr int Attempts = 16;

    explicit SeqLockCell(const T& value = T{}) : lastRead_(value) { store(value); }
    SeqLockCell(const SeqLockCell&) = delete;
    SeqLockCell& operator=(const SeqLockCell&) = delete;

    // One writing thread only.
    void store(const T& value)
    {
        const auto words = std::bit_cast<Image>(value);
        const uint32_t seq = sequence_.load(std::memory_order_relaxed);
        sequence_.store(seq + 1, std::memory_order_relaxed);
        write(copies_[0], words);
        sequence_.store(seq + 2, std::memory_order_release);
        write(copies_[1], words);
    }

    // A whole stored value, within `attempts` tries; false (and `out` as it
    // was) when the writer stored again during each of them. Any thread.
    bool tryLoad(T& out, int attempts = Attempts) const
    {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            Image words{};
            for (std::size_t i = 0; i < Words; ++i)
                words[i] = copies_[before & 1u][i].load(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) {
                out = std::bit_cast<T>(words);
                return true;
            }
        }
        return false;
    }

    // The stored value, or, should the writer keep storing through every try,
    // the value this reader read last (a store that is still under way is not
    // yet seen). One reading thread at a time.
    T load() const
    {
        tryLoad(lastRead_);
        return lastRead_;
    }

private:
    using Copy = std::array<std::atomic<uintptr_t>, Words>;
    static void write(Copy& copy, const Image& words)
    {
        for (std::size_t i = 0; i < Words; ++i)
            copy[i].store(words[i], std::memory_order_release);
    }

    std::atomic<uint32_t> sequence_{0};
    std::array<Copy, 2> copies_{};
    mutable T lastRead_;
};
