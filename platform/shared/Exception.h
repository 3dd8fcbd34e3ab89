// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

// The program's errors. Each kind names itself, because the error boxes say
// which kind of error escaped. Messages are UTF-8.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual const char* kind() const noexcept { return "Exception"; }
    std::string message() const { return what(); }
};

// An invalid property value.
class EPropertyError : public Exception {
public:
    using Exception::Exception;
    const char* kind() const noexcept override { return "EPropertyError"; }
};

class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
    const char* kind() const noexcept override { return "EOutOfMemory"; }
};

// A system resource that cannot be obtained; counted among the out-of-memory errors.
class EOutOfResources : public EOutOfMemory {
public:
    using EOutOfMemory::EOutOfMemory;
    const char* kind() const noexcept override { return "EOutOfResources"; }
};

// A media file the player cannot open or play.
class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
    const char* kind() const noexcept override { return "EMCIDeviceError"; }
};
