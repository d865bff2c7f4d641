// Whole-file reads and writes of the installation library, through the seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Reads from an open file into buffer until size bytes are in or the file ends; the bytes read.
size_t install_ReadInto(plat::Handle file, uint8_t* buffer, size_t size);
// Creates the file or replaces its whole content with length bytes. The result of the write is not
// examined by the callers, so none is given.
void install_WriteWholeFile(const char16_t* path, const uint8_t* bytes, size_t length);
