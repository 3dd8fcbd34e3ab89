// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// A control's Tag: a number for its owner's use, read and written as an int.
// It holds the number itself, or, once bound, is a view of a number another
// object owns: reading asks that object, writing tells it.
class TagValue {
public:
    TagValue(int32_t value = 0) : own_(value) {}
    TagValue(const TagValue&) = delete;
    TagValue& operator=(const TagValue&) = delete;

    operator int32_t() const { return read_ ? read_() : own_; }
    TagValue& operator=(int32_t value)
    {
        if (write_)
            write_(value);
        else
            own_ = value;
        return *this;
    }
    TagValue& operator++() { return *this = int32_t(*this) + 1; }
    TagValue& operator--() { return *this = int32_t(*this) - 1; }

    // From now on the number is the one `read` gives and `write` takes.
    void bind(std::function<int32_t()> read, std::function<void(int32_t)> write)
    {
        read_ = std::move(read);
        write_ = std::move(write);
    }
    // Holds the number it shows now itself again, before its owner goes.
    void unbind()
    {
        own_ = *this;
        read_ = nullptr;
        write_ = nullptr;
    }

private:
    int32_t own_;
    std::function<int32_t()> read_;
    std::function<void(int32_t)> write_;
};
