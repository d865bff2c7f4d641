// Files and folders: the kernel32 file calls the programs make.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

class Files {
  public:
    virtual ~Files() = default;

    // INVALID_FILE_ATTRIBUTES when the path does not exist.
    virtual uint32_t GetFileAttributesW(const char16_t* path) = 0;
    virtual bool SetFileAttributesW(const char16_t* path, uint32_t attributes) = 0;

    virtual bool CreateDirectoryW(const char16_t* path) = 0;
    virtual bool RemoveDirectoryW(const char16_t* path) = 0;
    virtual bool DeleteFileW(const char16_t* path) = 0;
    // With failIfExists the copy fails (ERROR_FILE_EXISTS) when the target exists.
    virtual bool CopyFileW(const char16_t* source, const char16_t* target, bool failIfExists) = 0;
    // Renames a file or folder. With MOVEFILE_REPLACE_EXISTING a file may take the place of an existing
    // file, which must be neither read-only nor open (else ERROR_ACCESS_DENIED); without it an existing
    // target fails with ERROR_ALREADY_EXISTS. The source's other opens must share deleting.
    virtual bool MoveFileExW(const char16_t* existing, const char16_t* newName, uint32_t flags) = 0;

    // Opening, reading and writing. kInvalidHandle on failure.
    virtual Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode,
                               uint32_t disposition, uint32_t flagsAndAttributes) = 0;
    virtual bool ReadFile(Handle file, void* buffer, uint32_t toRead, uint32_t* read) = 0;
    virtual bool WriteFile(Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) = 0;
    // The low 32 bits of the size; INVALID_FILE_SIZE on failure.
    virtual uint32_t GetFileSize(Handle file, uint32_t* sizeHigh) = 0;
    virtual bool CloseHandle(Handle file) = 0;

    // Listing a folder with a pattern such as "C:\x\*.*". kInvalidHandle when nothing matches
    // (ERROR_FILE_NOT_FOUND) or the folder does not exist (ERROR_PATH_NOT_FOUND).
    virtual Handle FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) = 0;
    // False with ERROR_NO_MORE_FILES at the end.
    virtual bool FindNextFileW(Handle search, WIN32_FIND_DATAW* data) = 0;
    virtual bool FindClose(Handle search) = 0;

    // Results as on Windows: the length copied, or the size needed (with terminator) when the buffer is
    // too small, or 0 on failure.
    virtual uint32_t GetTempPathW(uint32_t size, char16_t* buffer) = 0;
    // Creates an empty file with a unique name when unique is 0 and copies its path to tempFile (260).
    virtual uint32_t GetTempFileNameW(const char16_t* folder, const char16_t* prefix, uint32_t unique,
                                      char16_t* tempFile) = 0;
    virtual uint32_t GetCurrentDirectoryW(uint32_t size, char16_t* buffer) = 0;
    virtual bool SetCurrentDirectoryW(const char16_t* path) = 0;
    // The full path of the running program's executable (module null).
    virtual uint32_t GetModuleFileNameW(Handle module, char16_t* buffer, uint32_t size) = 0;
    virtual uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size) = 0;
};

}  // namespace plat
