// Files and folders: kernel32's file calls.
#include "platform/files.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

namespace plat::win32 {

namespace {

// A static_cast is enough while Handle is a pointer type; if it became an integer type, the build
// would stop here.
HANDLE H(Handle handle) {
    return static_cast<HANDLE>(handle);
}

::WIN32_FIND_DATAW* FindData(plat::WIN32_FIND_DATAW* data) {
    // Nothing is copied: the system writes straight into the caller's record, so both structures
    // must keep the same layout.
    return reinterpret_cast<::WIN32_FIND_DATAW*>(data);
}

// The members carry the names of the system calls, so the leading :: is what reaches kernel32;
// without it the name would find the member itself.
class Win32Files final : public Files {
  public:
    // Failure comes back as INVALID_FILE_ATTRIBUTES (0xFFFFFFFF), which has every attribute bit
    // set, so compare with it before testing single bits.
    uint32_t GetFileAttributesW(const char16_t* path) override { return ::GetFileAttributesW(W(path)); }
    bool SetFileAttributesW(const char16_t* path, uint32_t attributes) override {
        return ::SetFileAttributesW(W(path), attributes) != FALSE;
    }

    bool CreateDirectoryW(const char16_t* path) override {
        // Only the last folder of the path is created; its parents must exist, and a folder that
        // is already there makes the call fail.
        return ::CreateDirectoryW(W(path), nullptr) != FALSE;
    }
    bool RemoveDirectoryW(const char16_t* path) override { return ::RemoveDirectoryW(W(path)) != FALSE; }
    bool DeleteFileW(const char16_t* path) override { return ::DeleteFileW(W(path)) != FALSE; }
    bool CopyFileW(const char16_t* source, const char16_t* target, bool failIfExists) override {
        return ::CopyFileW(W(source), W(target), failIfExists ? TRUE : FALSE) != FALSE;
    }
    bool MoveFileExW(const char16_t* existing, const char16_t* newName, uint32_t flags) override {
        return ::MoveFileExW(W(existing), W(newName), flags) != FALSE;
    }

    Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                       uint32_t flagsAndAttributes) override {
        // Failure gives INVALID_HANDLE_VALUE, not null. The null security attributes also mean
        // that child processes do not inherit the handle.
        return ::CreateFileW(W(path), access, shareMode, nullptr, disposition, flagsAndAttributes, nullptr);
    }
    // The counts go through a DWORD of our own: the system needs one for synchronous calls, and a caller
    // may pass none.
    bool ReadFile(Handle file, void* buffer, uint32_t toRead, uint32_t* read) override {
        DWORD done = 0;
        // Success with a count of 0 is the end of a file: reading 100 bytes in blocks of 4096
        // gives 100, then 0, both times true.
        const bool ok = ::ReadFile(H(file), buffer, toRead, &done, nullptr) != FALSE;
        if (read != nullptr) {
            *read = done;
        }
        return ok;
    }
    bool WriteFile(Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override {
        DWORD done = 0;
        const bool ok = ::WriteFile(H(file), buffer, toWrite, &done, nullptr) != FALSE;
        if (written != nullptr) {
            *written = done;
        }
        return ok;
    }
    uint32_t GetFileSize(Handle file, uint32_t* sizeHigh) override {
        DWORD high = 0;
        // A file of 5 GiB gives high 1 and low 1073741824. A low part of 0xFFFFFFFF can be a real
        // size or a failure; with sizeHigh given, only the last error tells them apart.
        const DWORD low = ::GetFileSize(H(file), sizeHigh != nullptr ? &high : nullptr);
        if (sizeHigh != nullptr) {
            *sizeHigh = high;
        }
        return low;
    }
    bool CloseHandle(Handle file) override { return ::CloseHandle(H(file)) != FALSE; }

    Handle FindFirstFileW(const char16_t* pattern, plat::WIN32_FIND_DATAW* data) override {
        // The first match is already in data on return, so a loop uses it before asking for the
        // next. No match gives INVALID_HANDLE_VALUE.
        return ::FindFirstFileW(W(pattern), FindData(data));
    }
    bool FindNextFileW(Handle search, plat::WIN32_FIND_DATAW* data) override {
        // False means the end of the list as well as an error; the last error is
        // ERROR_NO_MORE_FILES at the end.
        return ::FindNextFileW(H(search), FindData(data)) != FALSE;
    }
    // A search handle must be closed here, not with CloseHandle.
    bool FindClose(Handle search) override { return ::FindClose(H(search)) != FALSE; }

    uint32_t GetTempPathW(uint32_t size, char16_t* buffer) override {
        // Size counts characters. For a path of 8 characters, size 9 returns 8, but size 8 returns
        // 9, the room needed with the terminator.
        return ::GetTempPathW(size, W(buffer));
    }
    uint32_t GetTempFileNameW(const char16_t* folder, const char16_t* prefix, uint32_t unique,
                              char16_t* tempFile) override {
        // With unique 0 the system picks a free number and creates the file; any other value only
        // builds the name. The buffer needs MAX_PATH characters.
        return ::GetTempFileNameW(W(folder), W(prefix), unique, W(tempFile));
    }
    uint32_t GetCurrentDirectoryW(uint32_t size, char16_t* buffer) override {
        return ::GetCurrentDirectoryW(size, W(buffer));
    }
    bool SetCurrentDirectoryW(const char16_t* path) override {
        // The current directory belongs to the whole process, so a change affects relative paths
        // in all its threads.
        return ::SetCurrentDirectoryW(W(path)) != FALSE;
    }
    uint32_t GetModuleFileNameW(Handle module, char16_t* buffer, uint32_t size) override {
        // A null module means the program itself. A path that does not fit is cut and size is
        // returned, not the length needed.
        return ::GetModuleFileNameW(static_cast<HMODULE>(module), W(buffer), size);
    }
    uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size) override {
        return ::GetSystemDirectoryW(W(buffer), size);
    }
};

}  // namespace

// The object is made on the first call and is the same one afterwards, so OpenDefault can keep its
// address.
Files& files() {
    static Win32Files instance;
    return instance;
}

}  // namespace plat::win32
