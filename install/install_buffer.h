// Heap blocks for the records and files the installation library reads: owned, released on every way
// out, and null (never an exception) when there is no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

using InstallBuffer = std::unique_ptr<uint8_t[]>;

// A zero-filled block of size bytes, or null.
inline InstallBuffer install_AllocZeroed(size_t size) {
    return InstallBuffer(new (std::nothrow) uint8_t[size == 0 ? 1 : size]());
}
