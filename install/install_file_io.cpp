/*
 * Repeats reads until the wanted bytes are in, and writes a file in a single call, giving up
 * silently when it cannot be created.
 */
#include "install/install_file_io.h"

#include "platform/constants.h"
#include "platform/platform.h"

size_t install_ReadInto(plat::Handle file, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        uint32_t read = 0;
        // A short read only moves done forward; a failure or zero bytes, the end of the file,
        // stops the loop with the count so far.
        if (!plat::files().ReadFile(file, buffer + done, static_cast<uint32_t>(size - done), &read) ||
            read == 0) {
            break;
        }
        done += read;
    }
    return done;
}

void install_WriteWholeFile(const char16_t* path, const uint8_t* bytes, size_t length) {
    plat::Files& files = plat::files();
    const plat::Handle file =
        files.CreateFileW(path, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        return;
    }
    uint32_t written = 0;
    files.WriteFile(file, bytes, static_cast<uint32_t>(length), &written);
    files.CloseHandle(file);
}
