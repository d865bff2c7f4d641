// Services that pass every call on to another one: a test derives from them and overrides only the calls
// it makes fail, answer otherwise or record (fault injection through SimMachineTest::Wrap).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace testsupport {

class ForwardingFiles : public plat::Files {
  public:
    explicit ForwardingFiles(plat::Files* inner) : inner_(inner) {}

    uint32_t GetFileAttributesW(const char16_t* path) override { return inner_->GetFileAttributesW(path); }
    bool SetFileAttributesW(const char16_t* path, uint32_t attributes) override {
        return inner_->SetFileAttributesW(path, attributes);
    }
    bool CreateDirectoryW(const char16_t* path) override { return inner_->CreateDirectoryW(path); }
    bool RemoveDirectoryW(const char16_t* path) override { return inner_->RemoveDirectoryW(path); }
    bool DeleteFileW(const char16_t* path) override { return inner_->DeleteFileW(path); }
    bool CopyFileW(const char16_t* source, const char16_t* target, bool failIfExists) override {
        return inner_->CopyFileW(source, target, failIfExists);
    }
    bool MoveFileExW(const char16_t* existing, const char16_t* newName, uint32_t flags) override {
        return inner_->MoveFileExW(existing, newName, flags);
    }
    plat::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                             uint32_t flagsAndAttributes) override {
        return inner_->CreateFileW(path, access, shareMode, disposition, flagsAndAttributes);
    }
    bool ReadFile(plat::Handle file, void* buffer, uint32_t toRead, uint32_t* read) override {
        return inner_->ReadFile(file, buffer, toRead, read);
    }
    bool WriteFile(plat::Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override {
        return inner_->WriteFile(file, buffer, toWrite, written);
    }
    uint32_t GetFileSize(plat::Handle file, uint32_t* sizeHigh) override {
        return inner_->GetFileSize(file, sizeHigh);
    }
    bool CloseHandle(plat::Handle file) override { return inner_->CloseHandle(file); }
    plat::Handle FindFirstFileW(const char16_t* pattern, plat::WIN32_FIND_DATAW* data) override {
        return inner_->FindFirstFileW(pattern, data);
    }
    bool FindNextFileW(plat::Handle search, plat::WIN32_FIND_DATAW* data) override {
        return inner_->FindNextFileW(search, data);
    }
    bool FindClose(plat::Handle search) override { return inner_->FindClose(search); }
    uint32_t GetTempPathW(uint32_t size, char16_t* buffer) override {
        return inner_->GetTempPathW(size, buffer);
    }
    uint32_t GetTempFileNameW(const char16_t* folder, const char16_t* prefix, uint32_t unique,
                              char16_t* tempFile) override {
        return inner_->GetTempFileNameW(folder, prefix, unique, tempFile);
    }
    uint32_t GetCurrentDirectoryW(uint32_t size, char16_t* buffer) override {
        return inner_->GetCurrentDirectoryW(size, buffer);
    }
    bool SetCurrentDirectoryW(const char16_t* path) override { return inner_->SetCurrentDirectoryW(path); }
    uint32_t GetModuleFileNameW(plat::Handle module, char16_t* buffer, uint32_t size) override {
        return inner_->GetModuleFileNameW(module, buffer, size);
    }
    uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size) override {
        return inner_->GetSystemDirectoryW(buffer, size);
    }

  protected:
    plat::Files* inner_;
};

class ForwardingShell : public plat::Shell {
  public:
    explicit ForwardingShell(plat::Shell* inner) : inner_(inner) {}

    int32_t SHGetFolderPathW(plat::Handle owner, int csidl, plat::Handle token, uint32_t flags,
                             char16_t* path) override {
        return inner_->SHGetFolderPathW(owner, csidl, token, flags, path);
    }
    bool GetUserNameW(char16_t* buffer, uint32_t* size) override {
        return inner_->GetUserNameW(buffer, size);
    }

  protected:
    plat::Shell* inner_;
};

// Answers one shell folder with the given path, or fails it when there is none; passes the rest on.
class OneFolderShell : public ForwardingShell {
  public:
    OneFolderShell(plat::Shell* inner, int csidl, std::optional<std::u16string> answer)
        : ForwardingShell(inner), csidl_(csidl), answer_(std::move(answer)) {}

    int32_t SHGetFolderPathW(plat::Handle owner, int csidl, plat::Handle token, uint32_t flags,
                             char16_t* path) override {
        if ((csidl & 0xFF) != csidl_) {
            return inner_->SHGetFolderPathW(owner, csidl, token, flags, path);
        }
        if (!answer_ || answer_->size() >= 260) {
            return static_cast<int32_t>(0x80004005);  // E_FAIL
        }
        std::copy(answer_->begin(), answer_->end(), path);
        path[answer_->size()] = 0;
        return 0;
    }

  private:
    int csidl_;
    std::optional<std::u16string> answer_;
};

class ForwardingProfile : public plat::Profile {
  public:
    explicit ForwardingProfile(plat::Profile* inner) : inner_(inner) {}

    uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                      const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                      const char16_t* file) override {
        return inner_->GetPrivateProfileStringW(section, key, defaultValue, buffer, size, file);
    }
    uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int32_t defaultValue,
                                   const char16_t* file) override {
        return inner_->GetPrivateProfileIntW(section, key, defaultValue, file);
    }
    uint32_t GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size, const char16_t* file) override {
        return inner_->GetPrivateProfileSectionNamesW(buffer, size, file);
    }
    uint32_t GetPrivateProfileSectionW(const char16_t* section, char16_t* buffer, uint32_t size,
                                       const char16_t* file) override {
        return inner_->GetPrivateProfileSectionW(section, buffer, size, file);
    }
    bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                    const char16_t* file) override {
        return inner_->WritePrivateProfileStringW(section, key, value, file);
    }

  protected:
    plat::Profile* inner_;
};

class ForwardingSystem : public plat::System {
  public:
    explicit ForwardingSystem(plat::System* inner) : inner_(inner) {}

    uint32_t GetLastError() override { return inner_->GetLastError(); }
    void SetLastError(uint32_t error) override { inner_->SetLastError(error); }
    bool GetVersionExW(plat::OSVERSIONINFOW* info) override { return inner_->GetVersionExW(info); }

  protected:
    plat::System* inner_;
};

class ForwardingSpooler : public plat::Spooler {
  public:
  public:
    explicit ForwardingSpooler(plat::Spooler* inner) : inner_(inner) {}

    bool EnumPrintersW(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        return inner_->EnumPrintersW(flags, name, level, buffer, size, needed, returned);
    }
    bool OpenPrinterW(const char16_t* name, plat::Handle* printer,
                      const plat::PRINTER_DEFAULTSW* defaults) override {
        return inner_->OpenPrinterW(name, printer, defaults);
    }
    bool ClosePrinter(plat::Handle printer) override { return inner_->ClosePrinter(printer); }
    bool GetPrinterW(plat::Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                     uint32_t* needed) override {
        return inner_->GetPrinterW(printer, level, buffer, size, needed);
    }
    bool SetPrinterW(plat::Handle printer, uint32_t level, uint8_t* info, uint32_t command) override {
        return inner_->SetPrinterW(printer, level, info, command);
    }
    bool GetPrinterDriverW(plat::Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        return inner_->GetPrinterDriverW(printer, environment, level, buffer, size, needed);
    }
    bool GetDefaultPrinterW(char16_t* buffer, uint32_t* size) override {
        return inner_->GetDefaultPrinterW(buffer, size);
    }
    bool SetDefaultPrinterW(const char16_t* name) override { return inner_->SetDefaultPrinterW(name); }
    bool AddMonitorW(const char16_t* server, uint32_t level, uint8_t* info) override {
        return inner_->AddMonitorW(server, level, info);
    }
    bool DeleteMonitorW(const char16_t* server, const char16_t* environment,
                        const char16_t* monitor) override {
        return inner_->DeleteMonitorW(server, environment, monitor);
    }
    bool EnumMonitorsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        return inner_->EnumMonitorsW(server, level, buffer, size, needed, returned);
    }
    bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info, uint32_t flags) override {
        return inner_->AddPrinterDriverExW(server, level, info, flags);
    }
    bool DeletePrinterDriverW(const char16_t* server, const char16_t* environment,
                              const char16_t* driver) override {
        return inner_->DeletePrinterDriverW(server, environment, driver);
    }
    plat::Handle AddPrinterW(const char16_t* server, uint32_t level, uint8_t* info) override {
        return inner_->AddPrinterW(server, level, info);
    }
    bool DeletePrinter(plat::Handle printer) override { return inner_->DeletePrinter(printer); }
    bool AddFormW(plat::Handle printer, uint32_t level, uint8_t* form) override {
        return inner_->AddFormW(printer, level, form);
    }
    bool GetPrinterDriverDirectoryW(const char16_t* server, const char16_t* environment, uint32_t level,
                                    uint8_t* buffer, uint32_t size, uint32_t* needed) override {
        return inner_->GetPrinterDriverDirectoryW(server, environment, level, buffer, size, needed);
    }

  protected:
    plat::Spooler* inner_;
};

}  // namespace testsupport
