// Whole-file reads and writes of the installation library, through the seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Reads from an open file into buffer until size bytes are in or the file ends; the bytes read. *failed,
// when given, tells whether a read failed before that (a file in use, a disk error): the bytes are then
// only a part of what the file holds.
size_t install_ReadInto(plat::Handle file, uint8_t* buffer, size_t size, bool* failed = nullptr);
// Creates the file or replaces its whole content with length bytes. False when the file could not be
// created or written whole (a full disk, a file in use); a file that was created is deleted again then,
// so that no part of a file is left for a whole one.
bool install_WriteWholeFile(const char16_t* path, const uint8_t* bytes, size_t length);
