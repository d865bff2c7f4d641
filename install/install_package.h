// The layout of the package setup.bin, shared by the installer that reads it and the packer that writes
// it. Only the standard library is used here, so that the packer can be built for the build host alone.
//
// On disk every byte is stored as its bitwise complement (255 - b). Restored, the image holds (32-bit
// unsigned little-endian integers):
//
//   offset 0      4 bytes          magic number 0x56ABE4FA
//   offset 4      64 bytes         free for the packer (the installer does not read them)
//   offset 68     4 bytes          number of members in use, at most 20
//   offset 72     20 slots of 528  member directory
//   offset 10632  ...              member data, where each slot's offset says
//
// A slot: 520 bytes of UTF-16LE name (zero-terminated, at most 259 characters), the offset of the member's
// data from the start of the file and its length in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t INSTALL_PACKAGE_MAGIC = 0x56ABE4FA;
constexpr size_t INSTALL_PACKAGE_FREE_OFFSET = 4;
constexpr size_t INSTALL_PACKAGE_FREE_SIZE = 64;
constexpr size_t INSTALL_PACKAGE_COUNT_OFFSET = 68;
constexpr size_t INSTALL_PACKAGE_DIRECTORY_OFFSET = 72;
constexpr size_t INSTALL_PACKAGE_SLOTS = 20;
constexpr size_t INSTALL_PACKAGE_SLOT_SIZE = 528;
constexpr size_t INSTALL_PACKAGE_NAME_BYTES = 520;
constexpr size_t INSTALL_PACKAGE_NAME_CHARS = 259;  // without the terminator
constexpr size_t INSTALL_PACKAGE_SLOT_OFFSET_FIELD = 520;
constexpr size_t INSTALL_PACKAGE_SLOT_LENGTH_FIELD = 524;
// The header and the full directory: a shorter file is not a package.
constexpr size_t INSTALL_PACKAGE_HEADER_SIZE =
    INSTALL_PACKAGE_DIRECTORY_OFFSET + INSTALL_PACKAGE_SLOTS * INSTALL_PACKAGE_SLOT_SIZE;

static_assert(INSTALL_PACKAGE_HEADER_SIZE == 10632, "the member data starts at 10,632");
static_assert(INSTALL_PACKAGE_FREE_OFFSET + INSTALL_PACKAGE_FREE_SIZE == INSTALL_PACKAGE_COUNT_OFFSET,
              "the free bytes lie between the magic number and the count");

// Reads and writes the integers of the restored image.
inline uint32_t install_PackageReadU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
inline void install_PackageWriteU32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}
