#include "install/install_file_io.h"

#include "platform/constants.h"
#include "platform/platform.h"

size_t install_ReadInto(plat::Handle file, uint8_t* buffer, size_t size, bool* failed) {
    size_t done = 0;
    bool readFailed = false;
    while (done < size) {
        uint32_t read = 0;
        if (!plat::files().ReadFile(file, buffer + done, static_cast<uint32_t>(size - done), &read)) {
            readFailed = true;
            break;
        }
        if (read == 0) {
            break;
        }
        done += read;
    }
    if (failed != nullptr) {
        *failed = readFailed;
    }
    return done;
}

bool install_WriteWholeFile(const char16_t* path, const uint8_t* bytes, size_t length) {
    plat::Files& files = plat::files();
    const plat::Handle file =
        files.CreateFileW(path, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::kInvalidHandle) {
        return false;
    }
    size_t done = 0;
    while (done < length) {
        uint32_t written = 0;
        if (!files.WriteFile(file, bytes + done, static_cast<uint32_t>(length - done), &written) ||
            written == 0) {
            break;
        }
        done += written;
    }
    const uint32_t error = plat::GetLastError();
    const bool closed = files.CloseHandle(file);
    if (done == length && closed) {
        return true;
    }
    files.DeleteFileW(path);
    plat::SetLastError(error);
    return false;
}
