// Services that pass every call on to another one: a test derives from them and overrides only the calls
// it makes fail, answer otherwise or record (fault injection through SimMachineTest::Wrap).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace testsupport {

// Puts a layer over a platform service that code under test cannot tell from the service itself,
// since each wrapper implements the same plat interface it holds a pointer to. Arguments,
// out-pointers and results go through unchanged, so the wrapped service fills the caller's buffers
// directly and handles keep their meaning on both sides. Because the inner pointer has the
// interface type, wrappers can be stacked, and the outermost override sees a call first. The
// wrappers own nothing and keep no state of their own, except OneFolderShell, which holds a canned
// answer. A wrapped service must outlive its wrapper.
class ForwardingFiles : public plat::Files {
  public:
    // The pointer is stored unchecked, so a null one shows up only at the first forwarded call.
    // Explicit keeps a bare service pointer from turning into a wrapper by accident.
    explicit ForwardingFiles(plat::Files* inner) : inner_(inner) {}

    // An override that returns a failure without calling inner_ leaves the last error as it was.
    // If the code under test reads it, the override has to set it too.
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
    // The handle belongs to inner_ and means something only there. An override that makes up a
    // handle of its own must also take over ReadFile, WriteFile, GetFileSize and CloseHandle for
    // it, or the invented value reaches inner_.
    plat::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                             uint32_t flagsAndAttributes) override {
        return inner_->CreateFileW(path, access, shareMode, disposition, flagsAndAttributes);
    }
    // The count comes back through read, apart from the result. An override that imitates a short
    // read or the end of a file has to write *read itself, for example true with *read = 0 at the
    // end.
    bool ReadFile(plat::Handle file, void* buffer, uint32_t toRead, uint32_t* read) override {
        return inner_->ReadFile(file, buffer, toRead, read);
    }
    bool WriteFile(plat::Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override {
        return inner_->WriteFile(file, buffer, toWrite, written);
    }
    // The result is the low half of a 64-bit size and the high half goes through sizeHigh: a file
    // of 0x100000005 bytes gives 5 and a high part of 1.
    uint32_t GetFileSize(plat::Handle file, uint32_t* sizeHigh) override {
        return inner_->GetFileSize(file, sizeHigh);
    }
    // Sees only the handles closed through the file service. Events, mutexes and mappings are
    // closed through ForwardingObjects, so a test that counts closes may need both wrappers.
    bool CloseHandle(plat::Handle file) override { return inner_->CloseHandle(file); }
    // Starts a search whose handle goes on to FindNextFileW and ends in FindClose, not
    // CloseHandle. To hide or add entries, override this together with FindNextFileW, because the
    // first match is delivered here.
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
    // No size travels with tempFile, so an override that writes a long path cannot find out how
    // much room the caller has.
    uint32_t GetTempFileNameW(const char16_t* folder, const char16_t* prefix, uint32_t unique,
                              char16_t* tempFile) override {
        return inner_->GetTempFileNameW(folder, prefix, unique, tempFile);
    }
    uint32_t GetCurrentDirectoryW(uint32_t size, char16_t* buffer) override {
        return inner_->GetCurrentDirectoryW(size, buffer);
    }
    bool SetCurrentDirectoryW(const char16_t* path) override { return inner_->SetCurrentDirectoryW(path); }
    // Buffer comes before size here and in GetSystemDirectoryW, the reverse of GetTempPathW and
    // GetCurrentDirectoryW. Keep to each signature when copying a forwarder.
    uint32_t GetModuleFileNameW(plat::Handle module, char16_t* buffer, uint32_t size) override {
        return inner_->GetModuleFileNameW(module, buffer, size);
    }
    uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size) override {
        return inner_->GetSystemDirectoryW(buffer, size);
    }

  protected:
    // Borrowed, not deleted here. It is protected so that an override can call the wrapped service
    // directly, before or after its own work.
    plat::Files* inner_;
};

class ForwardingShell : public plat::Shell {
  public:
    explicit ForwardingShell(plat::Shell* inner) : inner_(inner) {}

    // Reports success as an HRESULT, not a bool: 0 is success and a negative value is failure, so
    // an override that returns 1 or false does not mean what it would in the other services.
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
    // Give csidl as the bare folder number, 0 to 255. The request is masked before the comparison
    // but this value is not, so 0x801A here would match no request at all.
    OneFolderShell(plat::Shell* inner, int csidl, std::optional<std::u16string> answer)
        : ForwardingShell(inner), csidl_(csidl), answer_(std::move(answer)) {}

    int32_t SHGetFolderPathW(plat::Handle owner, int csidl, plat::Handle token, uint32_t flags,
                             char16_t* path) override {
        // Callers may combine the folder number with flags in the higher bits, so only the low
        // byte is compared: a request for 0x801A gives 0x1A and matches a csidl_ of 0x1A. The
        // flags are then ignored, and a matching request creates no folder.
        if ((csidl & 0xFF) != csidl_) {
            return inner_->SHGetFolderPathW(owner, csidl, token, flags, path);
        }
        // The path parameter carries no size; by the Windows convention it has room for 260
        // characters with the terminator. An answer of 259 characters still fits, one of 260 fails
        // instead of writing past the end. An empty string is an answer and succeeds, unlike an
        // absent one.
        if (!answer_ || answer_->size() >= 260) {
            // The constant is unsigned, and the cast turns it into the negative number -2147467259
            // that callers test for as a failure.
            return static_cast<int32_t>(0x80004005);  // E_FAIL
        }
        std::copy(answer_->begin(), answer_->end(), path);
        // The copy above brings over the characters alone, so the terminator has to be added here.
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
    // The default is signed but the result is not: a default of -1 handed back comes out as
    // 4294967295.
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
    // A null value removes the key and a null key removes the whole section, so an override that
    // records writes must check both before making strings of them.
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

    // The last error lives in inner_. Override this without SetLastError and the value a caller
    // sets is no longer the one it reads back.
    uint32_t GetLastError() override { return inner_->GetLastError(); }
    void SetLastError(uint32_t error) override { inner_->SetLastError(error); }
    bool GetVersionExW(plat::OSVERSIONINFOW* info) override { return inner_->GetVersionExW(info); }
    // Masks are built up step by step: the result of one call is the conditionMask of the next,
    // and the last goes to VerifyVersionInfoW. An override here has to return a usable mask.
    uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) override {
        return inner_->VerSetConditionMask(conditionMask, typeMask, condition);
    }
    bool VerifyVersionInfoW(plat::OSVERSIONINFOEXW* info, uint32_t typeMask,
                            uint64_t conditionMask) override {
        return inner_->VerifyVersionInfoW(info, typeMask, conditionMask);
    }
    int GetSystemMetrics(int index) override { return inner_->GetSystemMetrics(index); }
    bool ProcessIdToSessionId(uint32_t processId, uint32_t* sessionId) override {
        return inner_->ProcessIdToSessionId(processId, sessionId);
    }
    // The eight sub-authorities are passed on whatever count says; count tells how many of them
    // matter. The identifier made here is to be released through FreeSid of the same service.
    bool AllocateAndInitializeSid(const plat::SID_IDENTIFIER_AUTHORITY* authority, uint8_t count,
                                  uint32_t sub0, uint32_t sub1, uint32_t sub2, uint32_t sub3, uint32_t sub4,
                                  uint32_t sub5, uint32_t sub6, uint32_t sub7, void** sid) override {
        return inner_->AllocateAndInitializeSid(authority, count, sub0, sub1, sub2, sub3, sub4, sub5, sub6,
                                                sub7, sid);
    }
    void FreeSid(void* sid) override { inner_->FreeSid(sid); }
    // Two answers in one call: the result tells whether the check worked, *isMember what it found.
    // To play a user outside the group, return true with *isMember false; returning false plays a
    // failed check.
    bool CheckTokenMembership(plat::Handle token, void* sid, bool* isMember) override {
        return inner_->CheckTokenMembership(token, sid, isMember);
    }
    plat::Handle GetCurrentThread() override { return inner_->GetCurrentThread(); }
    bool OpenThreadToken(plat::Handle thread, uint32_t desiredAccess, bool openAsSelf,
                         plat::Handle* token) override {
        return inner_->OpenThreadToken(thread, desiredAccess, openAsSelf, token);
    }

  protected:
    plat::System* inner_;
};

class ForwardingSpooler : public plat::Spooler {
  public:
    explicit ForwardingSpooler(plat::Spooler* inner) : inner_(inner) {}

    // Callers commonly ask twice, first with too little room to learn needed, then with a buffer
    // of that size. An override that fails or counts calls has to allow for both, and one that
    // adds printers must raise needed as well.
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
    // The bytes at info are a structure chosen by level, so an override must look at level before
    // it casts the pointer.
    bool SetPrinterW(plat::Handle printer, uint32_t level, uint8_t* info, uint32_t command) override {
        return inner_->SetPrinterW(printer, level, info, command);
    }
    bool GetPrinterDriverW(plat::Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        return inner_->GetPrinterDriverW(printer, environment, level, buffer, size, needed);
    }
    // Here size is both input and output and counts characters, while the buffer sizes of the
    // enumerating calls count bytes.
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
    bool EnumPortsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                    uint32_t* returned) override {
        return inner_->EnumPortsW(server, level, buffer, size, needed, returned);
    }
    bool EnumPrinterDriversW(const char16_t* server, const char16_t* environment, uint32_t level,
                             uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* returned) override {
        return inner_->EnumPrinterDriversW(server, environment, level, buffer, size, needed, returned);
    }
    bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info, uint32_t flags) override {
        return inner_->AddPrinterDriverExW(server, level, info, flags);
    }
    bool DeletePrinterDriverW(const char16_t* server, const char16_t* environment,
                              const char16_t* driver) override {
        return inner_->DeletePrinterDriverW(server, environment, driver);
    }
    // Returns a printer handle where the other adding calls return a bool, so failure is null. A
    // handle from here is closed with ClosePrinter.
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

class ForwardingObjects : public plat::Objects {
  public:
    explicit ForwardingObjects(plat::Objects* inner) : inner_(inner) {}

    plat::Handle CreateEventW(const plat::SECURITY_ATTRIBUTES* attributes, bool manualReset,
                              bool initialState, const char16_t* name) override {
        return inner_->CreateEventW(attributes, manualReset, initialState, name);
    }
    plat::Handle OpenEventW(uint32_t access, bool inherit, const char16_t* name) override {
        return inner_->OpenEventW(access, inherit, name);
    }
    bool SetEvent(plat::Handle event) override { return inner_->SetEvent(event); }
    bool ResetEvent(plat::Handle event) override { return inner_->ResetEvent(event); }
    plat::Handle CreateMutexW(const plat::SECURITY_ATTRIBUTES* attributes, bool initialOwner,
                              const char16_t* name) override {
        return inner_->CreateMutexW(attributes, initialOwner, name);
    }
    plat::Handle OpenMutexW(uint32_t access, bool inherit, const char16_t* name) override {
        return inner_->OpenMutexW(access, inherit, name);
    }
    bool ReleaseMutex(plat::Handle mutex) override { return inner_->ReleaseMutex(mutex); }
    plat::Handle CreateFileMappingW(const plat::SECURITY_ATTRIBUTES* attributes, uint32_t protect,
                                    uint32_t maximumSizeHigh, uint32_t maximumSizeLow,
                                    const char16_t* name) override {
        return inner_->CreateFileMappingW(attributes, protect, maximumSizeHigh, maximumSizeLow, name);
    }
    plat::Handle OpenFileMappingW(uint32_t access, bool inherit, const char16_t* name) override {
        return inner_->OpenFileMappingW(access, inherit, name);
    }
    void* MapViewOfFile(plat::Handle mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                        size_t bytes) override {
        return inner_->MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes);
    }
    bool UnmapViewOfFile(const void* view) override { return inner_->UnmapViewOfFile(view); }
    size_t VirtualQuery(const void* address, plat::MEMORY_BASIC_INFORMATION* info, size_t size) override {
        return inner_->VirtualQuery(address, info, size);
    }
    uint32_t WaitForSingleObject(plat::Handle handle, uint32_t milliseconds) override {
        return inner_->WaitForSingleObject(handle, milliseconds);
    }
    uint32_t WaitForMultipleObjects(uint32_t count, const plat::Handle* handles, bool waitAll,
                                    uint32_t milliseconds) override {
        return inner_->WaitForMultipleObjects(count, handles, waitAll, milliseconds);
    }
    bool CloseHandle(plat::Handle handle) override { return inner_->CloseHandle(handle); }
    bool InitializeSecurityDescriptor(plat::SECURITY_DESCRIPTOR* descriptor, uint32_t revision) override {
        return inner_->InitializeSecurityDescriptor(descriptor, revision);
    }
    bool SetSecurityDescriptorDacl(plat::SECURITY_DESCRIPTOR* descriptor, bool daclPresent, plat::ACL* dacl,
                                   bool daclDefaulted) override {
        return inner_->SetSecurityDescriptorDacl(descriptor, daclPresent, dacl, daclDefaulted);
    }
    bool InitializeAcl(plat::ACL* acl, uint32_t length, uint32_t revision) override {
        return inner_->InitializeAcl(acl, length, revision);
    }
    bool AddAccessAllowedAce(plat::ACL* acl, uint32_t revision, uint32_t accessMask, void* sid) override {
        return inner_->AddAccessAllowedAce(acl, revision, accessMask, sid);
    }
    uint32_t GetLengthSid(void* sid) override { return inner_->GetLengthSid(sid); }

  protected:
    plat::Objects* inner_;
};

class ForwardingServiceManager : public plat::ServiceManager {
  public:
    explicit ForwardingServiceManager(plat::ServiceManager* inner) : inner_(inner) {}

    plat::Handle OpenSCManagerW(const char16_t* machineName, const char16_t* databaseName,
                                uint32_t desiredAccess) override {
        return inner_->OpenSCManagerW(machineName, databaseName, desiredAccess);
    }
    plat::Handle OpenServiceW(plat::Handle manager, const char16_t* serviceName,
                              uint32_t desiredAccess) override {
        return inner_->OpenServiceW(manager, serviceName, desiredAccess);
    }
    // The state arrives through status. To play a service stuck in some state, call inner_ first
    // and then change the field, so that the rest stays plausible.
    bool QueryServiceStatus(plat::Handle service, plat::SERVICE_STATUS* status) override {
        return inner_->QueryServiceStatus(service, status);
    }
    bool StartServiceW(plat::Handle service, uint32_t argumentCount, const char16_t** arguments) override {
        return inner_->StartServiceW(service, argumentCount, arguments);
    }
    bool ControlService(plat::Handle service, uint32_t control, plat::SERVICE_STATUS* status) override {
        return inner_->ControlService(service, control, status);
    }
    // Closes manager and service handles alike, so a test that checks for leaks must count both
    // OpenSCManagerW and OpenServiceW against it.
    bool CloseServiceHandle(plat::Handle handle) override { return inner_->CloseServiceHandle(handle); }

  protected:
    plat::ServiceManager* inner_;
};

class ForwardingRegistry : public plat::Registry {
  public:
    explicit ForwardingRegistry(plat::Registry* inner) : inner_(inner) {}

    int32_t RegCreateKeyExW(plat::Handle key, const char16_t* subKey, uint32_t reserved, uint32_t options,
                            uint32_t desiredAccess, plat::Handle* result, uint32_t* disposition) override {
        return inner_->RegCreateKeyExW(key, subKey, reserved, options, desiredAccess, result, disposition);
    }
    int32_t RegOpenKeyExW(plat::Handle key, const char16_t* subKey, uint32_t options, uint32_t desiredAccess,
                          plat::Handle* result) override {
        return inner_->RegOpenKeyExW(key, subKey, options, desiredAccess, result);
    }
    int32_t RegSetValueExW(plat::Handle key, const char16_t* valueName, uint32_t reserved, uint32_t type,
                           const uint8_t* data, uint32_t size) override {
        return inner_->RegSetValueExW(key, valueName, reserved, type, data, size);
    }
    int32_t RegQueryValueExW(plat::Handle key, const char16_t* valueName, uint32_t* reserved, uint32_t* type,
                             uint8_t* data, uint32_t* size) override {
        return inner_->RegQueryValueExW(key, valueName, reserved, type, data, size);
    }
    int32_t RegDeleteKeyW(plat::Handle key, const char16_t* subKey) override {
        return inner_->RegDeleteKeyW(key, subKey);
    }
    int32_t RegCloseKey(plat::Handle key) override { return inner_->RegCloseKey(key); }

  protected:
    plat::Registry* inner_;
};

class ForwardingProcesses : public plat::Processes {
  public:
    explicit ForwardingProcesses(plat::Processes* inner) : inner_(inner) {}

    bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, bool inheritHandles,
                        uint32_t creationFlags, const char16_t* currentDirectory,
                        const plat::STARTUPINFOW* startupInfo,
                        plat::PROCESS_INFORMATION* information) override {
        return inner_->CreateProcessW(applicationName, commandLine, inheritHandles, creationFlags,
                                      currentDirectory, startupInfo, information);
    }
    uint32_t WaitForSingleObject(plat::Handle process, uint32_t milliseconds) override {
        return inner_->WaitForSingleObject(process, milliseconds);
    }
    bool GetExitCodeProcess(plat::Handle process, uint32_t* exitCode) override {
        return inner_->GetExitCodeProcess(process, exitCode);
    }
    uint32_t WaitForInputIdle(plat::Handle process, uint32_t milliseconds) override {
        return inner_->WaitForInputIdle(process, milliseconds);
    }
    uint32_t GetCurrentProcessId() override { return inner_->GetCurrentProcessId(); }
    plat::Handle OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId) override {
        return inner_->OpenProcess(desiredAccess, inheritHandle, processId);
    }
    bool TerminateProcess(plat::Handle process, uint32_t exitCode) override {
        return inner_->TerminateProcess(process, exitCode);
    }
    bool CloseHandle(plat::Handle handle) override { return inner_->CloseHandle(handle); }
    bool EnumProcesses(uint32_t* processIds, uint32_t bytes, uint32_t* bytesReturned) override {
        return inner_->EnumProcesses(processIds, bytes, bytesReturned);
    }
    bool EnumProcessModules(plat::Handle process, plat::Handle* modules, uint32_t bytes,
                            uint32_t* bytesNeeded) override {
        return inner_->EnumProcessModules(process, modules, bytes, bytesNeeded);
    }
    uint32_t GetModuleBaseNameW(plat::Handle process, plat::Handle module, char16_t* baseName,
                                uint32_t size) override {
        return inner_->GetModuleBaseNameW(process, module, baseName, size);
    }

  protected:
    plat::Processes* inner_;
};

class ForwardingModules : public plat::Modules {
  public:
    explicit ForwardingModules(plat::Modules* inner) : inner_(inner) {}

    plat::Handle LoadLibraryW(const char16_t* fileName) override { return inner_->LoadLibraryW(fileName); }
    bool FreeLibrary(plat::Handle module) override { return inner_->FreeLibrary(module); }
    plat::ProcAddress GetProcAddress(plat::Handle module, const char* procName) override {
        return inner_->GetProcAddress(module, procName);
    }
    int LoadStringW(plat::Handle module, uint32_t id, char16_t* buffer, int size) override {
        return inner_->LoadStringW(module, id, buffer, size);
    }

  protected:
    plat::Modules* inner_;
};

class ForwardingSessions : public plat::Sessions {
  public:
    explicit ForwardingSessions(plat::Sessions* inner) : inner_(inner) {}

    bool WTSEnumerateSessionsW(plat::ProcAddress function, plat::Handle server, uint32_t reserved,
                               uint32_t version, plat::WTS_SESSION_INFOW** sessions,
                               uint32_t* count) override {
        return inner_->WTSEnumerateSessionsW(function, server, reserved, version, sessions, count);
    }
    bool WTSQuerySessionInformationW(plat::ProcAddress function, plat::Handle server, uint32_t sessionId,
                                     uint32_t infoClass, char16_t** buffer, uint32_t* bytes) override {
        return inner_->WTSQuerySessionInformationW(function, server, sessionId, infoClass, buffer, bytes);
    }
    void WTSFreeMemory(plat::ProcAddress function, void* memory) override {
        inner_->WTSFreeMemory(function, memory);
    }
    uint32_t WTSGetActiveConsoleSessionId(plat::ProcAddress function) override {
        return inner_->WTSGetActiveConsoleSessionId(function);
    }

  protected:
    plat::Sessions* inner_;
};

class ForwardingUi : public plat::Ui {
  public:
    explicit ForwardingUi(plat::Ui* inner) : inner_(inner) {}

    int MessageBoxW(plat::Handle owner, const char16_t* text, const char16_t* caption,
                    uint32_t type) override {
        return inner_->MessageBoxW(owner, text, caption, type);
    }

  protected:
    plat::Ui* inner_;
};

}  // namespace testsupport
