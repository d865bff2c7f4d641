/*
 * Makes chosen platform calls fail on demand while the rest go through to a real or simulated
 * platform. Each wrapper overrides the calls of one service, asks the shared FaultPlan by the
 * call's name, and either returns a failure in that call's own style or forwards to the wrapped
 * service. The question comes before the forwarding, so a failed call leaves the machine as it
 * was. FailingPlatform builds the wrappers over an existing platform's services and puts them into
 * its own copy of that platform. The plan, the list of shown boxes and the wrapped services are
 * used through pointers and must outlive it.
 */
#include "tests/sweep/failing_platform.h"

#include <algorithm>
#include <cstdlib>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/ui_constants.h"
#include "tests/support/forwarding.h"
#include "tests/support/forwarding_windowing.h"

namespace sweep {

namespace {

// Errors that Windows gives for these calls and that platform/constants.h does not name.
constexpr uint32_t kLockViolation = 33;            // ReadFile of a region another process locked
constexpr uint32_t kServiceRequestTimeout = 1053;  // a service that does not answer its start
constexpr uint32_t kCommitmentLimit = 1455;        // no room for a shared memory
constexpr uint32_t kNotEnoughQuota = 1816;         // a full message queue
constexpr uint32_t kRpcServerUnavailable = 1722;   // the spooler, or Terminal Services, does not answer

// The fault of call NAME: counted, and when it is the one, the last error set and RESULT returned.
#define SWEEP_FAIL(NAME, ERROR, RESULT) \
    do {                                \
        if (plan_->Fails(NAME)) {       \
            plat::SetLastError(ERROR);  \
            return RESULT;              \
        }                               \
    } while (false)

// Besides its faults this wrapper changes one answer: the path of the running program comes from
// programPath_, not from the wrapped service.
class FailingFiles : public testsupport::ForwardingFiles {
  public:
    FailingFiles(plat::Files* inner, FaultPlan* plan, std::u16string programPath)
        : ForwardingFiles(inner), plan_(plan), programPath_(std::move(programPath)) {}

    uint32_t GetFileAttributesW(const char16_t* path) override {
        // The result is the same as for a path that does not exist; only the last error tells the
        // two apart. Code that takes any INVALID_FILE_ATTRIBUTES for "not there" goes wrong at
        // this fault.
        SWEEP_FAIL("GetFileAttributesW", plat::ERROR_ACCESS_DENIED, plat::INVALID_FILE_ATTRIBUTES);
        return inner_->GetFileAttributesW(path);
    }
    bool SetFileAttributesW(const char16_t* path, uint32_t attributes) override {
        SWEEP_FAIL("SetFileAttributesW", plat::ERROR_ACCESS_DENIED, false);
        return inner_->SetFileAttributesW(path, attributes);
    }
    bool CreateDirectoryW(const char16_t* path) override {
        SWEEP_FAIL("CreateDirectoryW", plat::ERROR_ACCESS_DENIED, false);
        return inner_->CreateDirectoryW(path);
    }
    bool RemoveDirectoryW(const char16_t* path) override {
        // The folder stays on the machine, since the wrapped service is not asked. A program that
        // goes on after this leaves it behind.
        SWEEP_FAIL("RemoveDirectoryW", plat::ERROR_SHARING_VIOLATION, false);
        return inner_->RemoveDirectoryW(path);
    }
    bool DeleteFileW(const char16_t* path) override {
        SWEEP_FAIL("DeleteFileW", plat::ERROR_SHARING_VIOLATION, false);
        return inner_->DeleteFileW(path);
    }
    bool CopyFileW(const char16_t* source, const char16_t* target, bool failIfExists) override {
        // The fault comes before any copying, so there is no half-written target to clean up and
        // an existing target keeps its old bytes.
        SWEEP_FAIL("CopyFileW", plat::ERROR_DISK_FULL, false);
        return inner_->CopyFileW(source, target, failIfExists);
    }
    bool MoveFileExW(const char16_t* existing, const char16_t* newName, uint32_t flags) override {
        SWEEP_FAIL("MoveFileExW", plat::ERROR_ACCESS_DENIED, false);
        return inner_->MoveFileExW(existing, newName, flags);
    }
    plat::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                             uint32_t flagsAndAttributes) override {
        // An open that fails gives kInvalidHandle, not the null that CreateEventW or OpenProcess
        // give. The value must be the one that callers of this call test for, or the fault would
        // look like a good handle.
        SWEEP_FAIL("CreateFileW", plat::ERROR_SHARING_VIOLATION, plat::kInvalidHandle);
        return inner_->CreateFileW(path, access, shareMode, disposition, flagsAndAttributes);
    }
    bool ReadFile(plat::Handle file, void* buffer, uint32_t toRead, uint32_t* read) override {
        // Written out instead of using SWEEP_FAIL because the count must be set to 0 before
        // returning. A caller that looks only at the count sees what it would see at the end of
        // the file; the false result and the last error make the difference. The buffer keeps its
        // old contents.
        if (plan_->Fails("ReadFile")) {
            if (read != nullptr) {
                *read = 0;
            }
            plat::SetLastError(kLockViolation);
            return false;
        }
        return inner_->ReadFile(file, buffer, toRead, read);
    }
    bool WriteFile(plat::Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override {
        // A full disk on which nothing was written: the count becomes 0 and the file keeps its
        // size. A partial write, with a count between 0 and toWrite, does not come from this
        // fault.
        if (plan_->Fails("WriteFile")) {
            if (written != nullptr) {
                *written = 0;
            }
            plat::SetLastError(plat::ERROR_DISK_FULL);
            return false;
        }
        return inner_->WriteFile(file, buffer, toWrite, written);
    }
    uint32_t GetFileSize(plat::Handle file, uint32_t* sizeHigh) override {
        // INVALID_FILE_SIZE can also be the low half of a very large file's size, so the last
        // error must be set here for a caller to know that the call failed. *sizeHigh is left
        // alone.
        SWEEP_FAIL("GetFileSize", plat::ERROR_ACCESS_DENIED, plat::INVALID_FILE_SIZE);
        return inner_->GetFileSize(file, sizeHigh);
    }
    plat::Handle FindFirstFileW(const char16_t* pattern, plat::WIN32_FIND_DATAW* data) override {
        // Access denied, and not "file not found", so the failure differs from a pattern that
        // matches nothing. No search is open afterwards, and data is not filled.
        SWEEP_FAIL("FindFirstFileW", plat::ERROR_ACCESS_DENIED, plat::kInvalidHandle);
        return inner_->FindFirstFileW(pattern, data);
    }
    bool FindNextFileW(plat::Handle search, plat::WIN32_FIND_DATAW* data) override {
        // A listing normally ends with false and ERROR_NO_MORE_FILES. This error differs, so a
        // caller can notice that its list is cut short. The search handle is still open and still
        // has to be closed.
        SWEEP_FAIL("FindNextFileW", plat::ERROR_ACCESS_DENIED, false);
        return inner_->FindNextFileW(search, data);
    }
    uint32_t GetTempPathW(uint32_t size, char16_t* buffer) override {
        SWEEP_FAIL("GetTempPathW", plat::ERROR_ACCESS_DENIED, 0u);
        return inner_->GetTempPathW(size, buffer);
    }
    uint32_t GetTempFileNameW(const char16_t* folder, const char16_t* prefix, uint32_t unique,
                              char16_t* tempFile) override {
        // Since the wrapped service is not asked, no temporary file is created and tempFile keeps
        // what it held. The caller has no name to use or delete.
        SWEEP_FAIL("GetTempFileNameW", plat::ERROR_ACCESS_DENIED, 0u);
        return inner_->GetTempFileNameW(folder, prefix, unique, tempFile);
    }
    uint32_t GetCurrentDirectoryW(uint32_t size, char16_t* buffer) override {
        SWEEP_FAIL("GetCurrentDirectoryW", plat::ERROR_ACCESS_DENIED, 0u);
        return inner_->GetCurrentDirectoryW(size, buffer);
    }
    bool SetCurrentDirectoryW(const char16_t* path) override {
        // The current folder stays what it was, so relative paths used after an ignored failure
        // still resolve against the old one.
        SWEEP_FAIL("SetCurrentDirectoryW", plat::ERROR_PATH_NOT_FOUND, false);
        return inner_->SetCurrentDirectoryW(path);
    }
    uint32_t GetModuleFileNameW(plat::Handle module, char16_t* buffer, uint32_t size) override {
        SWEEP_FAIL("GetModuleFileNameW", plat::ERROR_NOT_ENOUGH_MEMORY, 0u);
        // A null module means the running program, and only that is answered here. Other modules
        // go to the wrapped service, and so does a buffer that cannot take even the terminator.
        // That test also keeps size - 1 above from wrapping to 4294967295 when size is 0.
        if (module != nullptr || buffer == nullptr || size == 0) {
            return inner_->GetModuleFileNameW(module, buffer, size);
        }
        // As Windows does: cut to the buffer, terminated, and the buffer's size when it was cut.
        const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(programPath_.size()), size - 1);
        // With a path of 10 characters and size 6, length is min(10, 5) = 5: five characters are
        // copied, buffer[5] gets the terminator, and the result is 6 with
        // ERROR_INSUFFICIENT_BUFFER. With size 11 all 10 fit and the result is 10.
        std::copy(programPath_.begin(), programPath_.begin() + length, buffer);
        buffer[length] = 0;
        // With size 10 the same path loses its last character to the terminator and the result is
        // 10, the same number as for a whole copy into 11. A caller must therefore compare the
        // result with its own buffer size.
        if (length < programPath_.size()) {
            plat::SetLastError(plat::ERROR_INSUFFICIENT_BUFFER);
            return size;
        }
        return length;
    }
    uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size) override {
        SWEEP_FAIL("GetSystemDirectoryW", plat::ERROR_NOT_ENOUGH_MEMORY, 0u);
        return inner_->GetSystemDirectoryW(buffer, size);
    }

  private:
    // Shared with the other wrappers and not owned. SWEEP_FAIL uses the name plan_ directly, so a
    // class that uses the macro must have a member of this name.
    FaultPlan* plan_;
    // The wrapper's own copy of the path given for a null module.
    std::u16string programPath_;
};

// The two calls report failure in different ways: one by its result alone, the other by false and
// the last error.
class FailingShell : public testsupport::ForwardingShell {
  public:
    FailingShell(plat::Shell* inner, FaultPlan* plan) : ForwardingShell(inner), plan_(plan) {}

    int32_t SHGetFolderPathW(plat::Handle owner, int csidl, plat::Handle token, uint32_t flags,
                             char16_t* path) override {
        // This call's result is itself the error code, so the fault returns E_FAIL and does not
        // touch the last error. The path buffer is not written either; a caller that ignores the
        // result reads whatever it put there.
        if (plan_->Fails("SHGetFolderPathW")) {
            return plat::E_FAIL;
        }
        return inner_->SHGetFolderPathW(owner, csidl, token, flags, path);
    }
    bool GetUserNameW(char16_t* buffer, uint32_t* size) override {
        // Not ERROR_INSUFFICIENT_BUFFER, and *size is unchanged, so a caller that grows its buffer
        // and tries again must not treat this as a request for more room.
        SWEEP_FAIL("GetUserNameW", plat::ERROR_NOT_ENOUGH_MEMORY, false);
        return inner_->GetUserNameW(buffer, size);
    }

  private:
    FaultPlan* plan_;
};

// A read of a file that cannot be opened gives the default, as the profile functions do on Windows.
class FailingProfile : public testsupport::ForwardingProfile {
  public:
    FailingProfile(plat::Profile* inner, FaultPlan* plan) : ForwardingProfile(inner), plan_(plan) {}

    uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                      const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                      const char16_t* file) override {
        // The fault has to do the work of a read that found nothing: put the default into the
        // buffer, cut and terminated, and return its length. The caller gets a usable string and
        // can tell the failure only by the last error.
        if (plan_->Fails("GetPrivateProfileStringW")) {
            plat::SetLastError(plat::ERROR_SHARING_VIOLATION);
            // There is no room even for the terminator. Without this return size - 1 would wrap
            // for size 0, and a null buffer would be written to.
            if (buffer == nullptr || size == 0) {
                return 0;
            }
            // A null key asks for the list of keys, for which the default is not used here, so the
            // fallback is then empty. A null default counts as empty too, since a string cannot be
            // built from a null pointer.
            const std::u16string fallback = (key == nullptr || defaultValue == nullptr) ? u"" : defaultValue;
            // One place is kept for the terminator. With the default "LPT1:" (5 characters) and
            // size 4, length is min(5, 3) = 3, the buffer holds "LPT" and the result is 3.
            const auto length = std::min<uint32_t>(static_cast<uint32_t>(fallback.size()), size - 1);
            std::copy(fallback.begin(), fallback.begin() + length, buffer);
            buffer[length] = 0;
            // A list of strings ends with an additional null, so an empty one takes two. With size
            // 1 there is room only for the first, written above.
            if (key == nullptr && size > 1) {
                buffer[1] = 0;  // an empty list of keys
            }
            return length;
        }
        return inner_->GetPrivateProfileStringW(section, key, defaultValue, buffer, size, file);
    }
    uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int32_t defaultValue,
                                   const char16_t* file) override {
        // The default comes back as an unsigned number: -1 is returned as 4294967295 and becomes
        // -1 again when the caller stores it in an int32_t. The value alone does not show that the
        // read failed.
        SWEEP_FAIL("GetPrivateProfileIntW", plat::ERROR_SHARING_VIOLATION,
                   static_cast<uint32_t>(defaultValue));
        return inner_->GetPrivateProfileIntW(section, key, defaultValue, file);
    }
    uint32_t GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size, const char16_t* file) override {
        if (plan_->Fails("GetPrivateProfileSectionNamesW")) {
            // EmptyList also sets the last error, so nothing more is needed before the return. The
            // caller sees a file without sections.
            EmptyList(buffer, size);
            return 0;
        }
        return inner_->GetPrivateProfileSectionNamesW(buffer, size, file);
    }
    uint32_t GetPrivateProfileSectionW(const char16_t* section, char16_t* buffer, uint32_t size,
                                       const char16_t* file) override {
        if (plan_->Fails("GetPrivateProfileSectionW")) {
            EmptyList(buffer, size);
            return 0;
        }
        return inner_->GetPrivateProfileSectionW(section, buffer, size, file);
    }
    bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                    const char16_t* file) override {
        // On Windows a null key or value deletes instead of writing. Both go through this call, so
        // the one fault covers failed deletes as well as failed writes, and the file keeps its old
        // contents.
        SWEEP_FAIL("WritePrivateProfileStringW", plat::ERROR_ACCESS_DENIED, false);
        return inner_->WritePrivateProfileStringW(section, key, value, file);
    }

  private:
    // Sets the error of an unreadable file and writes an empty list: two nulls when size is 2 or
    // more, one when it is 1, none when it is 0 or the buffer is null. The error is set in all
    // these cases.
    static void EmptyList(char16_t* buffer, uint32_t size) {
        plat::SetLastError(plat::ERROR_SHARING_VIOLATION);
        for (uint32_t i = 0; buffer != nullptr && i < std::min<uint32_t>(size, 2); ++i) {
            buffer[i] = 0;
        }
    }

    FaultPlan* plan_;
};

// The calls of this wrapper give their answers through pointers, and a fault leaves those
// untouched. Callers must look at the result before they read the answer.
class FailingSystem : public testsupport::ForwardingSystem {
  public:
    FailingSystem(plat::System* inner, FaultPlan* plan) : ForwardingSystem(inner), plan_(plan) {}

    bool ProcessIdToSessionId(uint32_t processId, uint32_t* sessionId) override {
        SWEEP_FAIL("ProcessIdToSessionId", plat::ERROR_ACCESS_DENIED, false);
        return inner_->ProcessIdToSessionId(processId, sessionId);
    }
    bool AllocateAndInitializeSid(const plat::SID_IDENTIFIER_AUTHORITY* authority, uint8_t count,
                                  uint32_t sub0, uint32_t sub1, uint32_t sub2, uint32_t sub3, uint32_t sub4,
                                  uint32_t sub5, uint32_t sub6, uint32_t sub7, void** sid) override {
        // *sid is not written, so after this failure the caller has nothing to free and must not
        // pass the pointer on.
        SWEEP_FAIL("AllocateAndInitializeSid", plat::ERROR_NOT_ENOUGH_MEMORY, false);
        return inner_->AllocateAndInitializeSid(authority, count, sub0, sub1, sub2, sub3, sub4, sub5, sub6,
                                                sub7, sid);
    }
    bool CheckTokenMembership(plat::Handle token, void* sid, bool* isMember) override {
        // False says that the check could not be made, not that the user is no member. *isMember
        // keeps its old value, so a caller that reads it without testing the result acts on its
        // own initial value.
        SWEEP_FAIL("CheckTokenMembership", plat::ERROR_ACCESS_DENIED, false);
        return inner_->CheckTokenMembership(token, sid, isMember);
    }
    bool OpenThreadToken(plat::Handle thread, uint32_t desiredAccess, bool openAsSelf,
                         plat::Handle* token) override {
        // Not ERROR_NO_TOKEN, the usual answer for a thread that does not impersonate. Callers
        // that fall back to the process token on that error take another path here.
        SWEEP_FAIL("OpenThreadToken", plat::ERROR_ACCESS_DENIED, false);
        return inner_->OpenThreadToken(thread, desiredAccess, openAsSelf, token);
    }

  private:
    FaultPlan* plan_;
};

// The registry's calls give their error as their result.
class FailingRegistry : public testsupport::ForwardingRegistry {
  public:
    FailingRegistry(plat::Registry* inner, FaultPlan* plan) : ForwardingRegistry(inner), plan_(plan) {}

    int32_t RegCreateKeyExW(plat::Handle key, const char16_t* subKey, uint32_t reserved, uint32_t options,
                            uint32_t desiredAccess, plat::Handle* result, uint32_t* disposition) override {
        // SWEEP_FAIL does not fit the registry's calls, as it would also change the last error.
        // The cast is there because the error constants are unsigned and the result is signed.
        // *result is not set, so there is no key to close.
        if (plan_->Fails("RegCreateKeyExW")) {
            return static_cast<int32_t>(plat::ERROR_ACCESS_DENIED);
        }
        return inner_->RegCreateKeyExW(key, subKey, reserved, options, desiredAccess, result, disposition);
    }
    int32_t RegOpenKeyExW(plat::Handle key, const char16_t* subKey, uint32_t options, uint32_t desiredAccess,
                          plat::Handle* result) override {
        // Differs from ERROR_FILE_NOT_FOUND, the answer for a key that does not exist. A program
        // that creates the key or uses a default when it is absent should not mistake this for
        // that case.
        if (plan_->Fails("RegOpenKeyExW")) {
            return static_cast<int32_t>(plat::ERROR_ACCESS_DENIED);
        }
        return inner_->RegOpenKeyExW(key, subKey, options, desiredAccess, result);
    }
    int32_t RegSetValueExW(plat::Handle key, const char16_t* valueName, uint32_t reserved, uint32_t type,
                           const uint8_t* data, uint32_t size) override {
        // The value keeps its old data and type, or stays absent when it was never set.
        if (plan_->Fails("RegSetValueExW")) {
            return static_cast<int32_t>(plat::ERROR_ACCESS_DENIED);
        }
        return inner_->RegSetValueExW(key, valueName, reserved, type, data, size);
    }
    int32_t RegQueryValueExW(plat::Handle key, const char16_t* valueName, uint32_t* reserved, uint32_t* type,
                             uint8_t* data, uint32_t* size) override {
        // Type, data and size are all left as the caller passed them. Code that asks for the size
        // first and for the data afterwards makes two calls, and the plan is asked at both, so
        // either step can be the one that fails.
        if (plan_->Fails("RegQueryValueExW")) {
            return static_cast<int32_t>(plat::ERROR_ACCESS_DENIED);
        }
        return inner_->RegQueryValueExW(key, valueName, reserved, type, data, size);
    }
    int32_t RegDeleteKeyW(plat::Handle key, const char16_t* subKey) override {
        if (plan_->Fails("RegDeleteKeyW")) {
            return static_cast<int32_t>(plat::ERROR_ACCESS_DENIED);
        }
        return inner_->RegDeleteKeyW(key, subKey);
    }

  private:
    FaultPlan* plan_;
};

// The faults here all use one error, that of a spooler that does not answer, so a program sees the
// same error whichever call is hit. Handles it already holds are not closed by a fault.
class FailingSpooler : public testsupport::ForwardingSpooler {
  public:
    FailingSpooler(plat::Spooler* inner, FaultPlan* plan) : ForwardingSpooler(inner), plan_(plan) {}

    bool EnumPrintersW(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        // Enumerations are usually called twice, first with no buffer to learn the size from
        // *needed. That first call also returns false, but with ERROR_INSUFFICIENT_BUFFER; here
        // the error differs and *needed and *returned are not written. A caller that takes any
        // false for "now allocate" uses a stale size.
        SWEEP_FAIL("EnumPrintersW", kRpcServerUnavailable, false);
        return inner_->EnumPrintersW(flags, name, level, buffer, size, needed, returned);
    }
    bool OpenPrinterW(const char16_t* name, plat::Handle* printer,
                      const plat::PRINTER_DEFAULTSW* defaults) override {
        // *printer is not set, so there is no handle to close after this failure.
        SWEEP_FAIL("OpenPrinterW", kRpcServerUnavailable, false);
        return inner_->OpenPrinterW(name, printer, defaults);
    }
    bool GetPrinterW(plat::Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                     uint32_t* needed) override {
        SWEEP_FAIL("GetPrinterW", kRpcServerUnavailable, false);
        return inner_->GetPrinterW(printer, level, buffer, size, needed);
    }
    bool SetPrinterW(plat::Handle printer, uint32_t level, uint8_t* info, uint32_t command) override {
        // None of the printer's settings change, and a command such as pause or resume does not
        // take effect.
        SWEEP_FAIL("SetPrinterW", kRpcServerUnavailable, false);
        return inner_->SetPrinterW(printer, level, info, command);
    }
    bool GetPrinterDriverW(plat::Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        SWEEP_FAIL("GetPrinterDriverW", kRpcServerUnavailable, false);
        return inner_->GetPrinterDriverW(printer, environment, level, buffer, size, needed);
    }
    bool GetDefaultPrinterW(char16_t* buffer, uint32_t* size) override {
        // On Windows a user without a default printer gets ERROR_FILE_NOT_FOUND. This error keeps
        // "cannot be asked" apart from "there is none", and *size is unchanged.
        SWEEP_FAIL("GetDefaultPrinterW", kRpcServerUnavailable, false);
        return inner_->GetDefaultPrinterW(buffer, size);
    }
    bool SetDefaultPrinterW(const char16_t* name) override {
        SWEEP_FAIL("SetDefaultPrinterW", kRpcServerUnavailable, false);
        return inner_->SetDefaultPrinterW(name);
    }
    bool AddMonitorW(const char16_t* server, uint32_t level, uint8_t* info) override {
        SWEEP_FAIL("AddMonitorW", kRpcServerUnavailable, false);
        return inner_->AddMonitorW(server, level, info);
    }
    bool DeleteMonitorW(const char16_t* server, const char16_t* environment,
                        const char16_t* monitor) override {
        SWEEP_FAIL("DeleteMonitorW", kRpcServerUnavailable, false);
        return inner_->DeleteMonitorW(server, environment, monitor);
    }
    bool EnumMonitorsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        SWEEP_FAIL("EnumMonitorsW", kRpcServerUnavailable, false);
        return inner_->EnumMonitorsW(server, level, buffer, size, needed, returned);
    }
    bool EnumPortsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                    uint32_t* returned) override {
        SWEEP_FAIL("EnumPortsW", kRpcServerUnavailable, false);
        return inner_->EnumPortsW(server, level, buffer, size, needed, returned);
    }
    bool EnumPrinterDriversW(const char16_t* server, const char16_t* environment, uint32_t level,
                             uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* returned) override {
        SWEEP_FAIL("EnumPrinterDriversW", kRpcServerUnavailable, false);
        return inner_->EnumPrinterDriversW(server, environment, level, buffer, size, needed, returned);
    }
    bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info, uint32_t flags) override {
        SWEEP_FAIL("AddPrinterDriverExW", kRpcServerUnavailable, false);
        return inner_->AddPrinterDriverExW(server, level, info, flags);
    }
    bool DeletePrinterDriverW(const char16_t* server, const char16_t* environment,
                              const char16_t* driver) override {
        SWEEP_FAIL("DeletePrinterDriverW", kRpcServerUnavailable, false);
        return inner_->DeletePrinterDriverW(server, environment, driver);
    }
    plat::Handle AddPrinterW(const char16_t* server, uint32_t level, uint8_t* info) override {
        // The result is a handle, so failure is null where the other spooler calls return false.
        // No printer has been added.
        SWEEP_FAIL("AddPrinterW", kRpcServerUnavailable, nullptr);
        return inner_->AddPrinterW(server, level, info);
    }
    bool DeletePrinter(plat::Handle printer) override {
        // The printer stays installed and its handle stays open, so the caller still has to close
        // it.
        SWEEP_FAIL("DeletePrinter", kRpcServerUnavailable, false);
        return inner_->DeletePrinter(printer);
    }
    bool AddFormW(plat::Handle printer, uint32_t level, uint8_t* form) override {
        SWEEP_FAIL("AddFormW", kRpcServerUnavailable, false);
        return inner_->AddFormW(printer, level, form);
    }
    bool GetPrinterDriverDirectoryW(const char16_t* server, const char16_t* environment, uint32_t level,
                                    uint8_t* buffer, uint32_t size, uint32_t* needed) override {
        SWEEP_FAIL("GetPrinterDriverDirectoryW", kRpcServerUnavailable, false);
        return inner_->GetPrinterDriverDirectoryW(server, environment, level, buffer, size, needed);
    }

  private:
    FaultPlan* plan_;
};

// Calls that give a handle or a view fail with null, the waits with WAIT_FAILED, the rest with
// false.
class FailingObjects : public testsupport::ForwardingObjects {
  public:
    FailingObjects(plat::Objects* inner, FaultPlan* plan) : ForwardingObjects(inner), plan_(plan) {}

    plat::Handle CreateEventW(const plat::SECURITY_ATTRIBUTES* attributes, bool manualReset,
                              bool initialState, const char16_t* name) override {
        SWEEP_FAIL("CreateEventW", plat::ERROR_ACCESS_DENIED, nullptr);
        // Nothing runs between the wrapped call and the return. An error left beside a good
        // handle, such as ERROR_ALREADY_EXISTS for an event that already had this name, therefore
        // still reaches the caller; code added after the call could destroy it.
        return inner_->CreateEventW(attributes, manualReset, initialState, name);
    }
    plat::Handle OpenEventW(uint32_t access, bool inherit, const char16_t* name) override {
        // A name that nobody has created gives ERROR_FILE_NOT_FOUND on Windows. With access denied
        // the event may well exist, so "no other instance is running" does not follow from this
        // failure.
        SWEEP_FAIL("OpenEventW", plat::ERROR_ACCESS_DENIED, nullptr);
        return inner_->OpenEventW(access, inherit, name);
    }
    bool SetEvent(plat::Handle event) override {
        // The event is not signalled, so whoever waits for it goes on waiting until its own
        // time-out.
        SWEEP_FAIL("SetEvent", plat::ERROR_INVALID_HANDLE, false);
        return inner_->SetEvent(event);
    }
    bool ResetEvent(plat::Handle event) override {
        // The event stays as it was: if it was signalled, the next wait returns at once.
        SWEEP_FAIL("ResetEvent", plat::ERROR_INVALID_HANDLE, false);
        return inner_->ResetEvent(event);
    }
    plat::Handle CreateMutexW(const plat::SECURITY_ATTRIBUTES* attributes, bool initialOwner,
                              const char16_t* name) override {
        SWEEP_FAIL("CreateMutexW", plat::ERROR_ACCESS_DENIED, nullptr);
        return inner_->CreateMutexW(attributes, initialOwner, name);
    }
    plat::Handle OpenMutexW(uint32_t access, bool inherit, const char16_t* name) override {
        SWEEP_FAIL("OpenMutexW", plat::ERROR_ACCESS_DENIED, nullptr);
        return inner_->OpenMutexW(access, inherit, name);
    }
    bool ReleaseMutex(plat::Handle mutex) override {
        // The mutex is not released by this call, so the thread goes on owning it and others that
        // wait for it stay blocked.
        SWEEP_FAIL("ReleaseMutex", plat::ERROR_NOT_OWNER, false);
        return inner_->ReleaseMutex(mutex);
    }
    plat::Handle CreateFileMappingW(const plat::SECURITY_ATTRIBUTES* attributes, uint32_t protect,
                                    uint32_t maximumSizeHigh, uint32_t maximumSizeLow,
                                    const char16_t* name) override {
        // Failure is null here, although CreateFileW gives kInvalidHandle. Since the wrapped
        // service is not asked, no shared memory of this name comes into being.
        SWEEP_FAIL("CreateFileMappingW", kCommitmentLimit, nullptr);
        return inner_->CreateFileMappingW(attributes, protect, maximumSizeHigh, maximumSizeLow, name);
    }
    plat::Handle OpenFileMappingW(uint32_t access, bool inherit, const char16_t* name) override {
        SWEEP_FAIL("OpenFileMappingW", plat::ERROR_ACCESS_DENIED, nullptr);
        return inner_->OpenFileMappingW(access, inherit, name);
    }
    void* MapViewOfFile(plat::Handle mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                        size_t bytes) override {
        // Only the view fails; the mapping handle is still open and the caller still has to close
        // it.
        SWEEP_FAIL("MapViewOfFile", plat::ERROR_NOT_ENOUGH_MEMORY, nullptr);
        return inner_->MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes);
    }
    uint32_t WaitForSingleObject(plat::Handle handle, uint32_t milliseconds) override {
        // Returns at once, whatever the time-out. WAIT_FAILED is neither "signalled" nor "timed
        // out", and a mutex that was waited for is not owned, so it must not be released
        // afterwards. A loop that repeats on anything but success would spin if it met this each
        // time.
        SWEEP_FAIL("WaitForSingleObject", plat::ERROR_INVALID_HANDLE, plat::WAIT_FAILED);
        return inner_->WaitForSingleObject(handle, milliseconds);
    }
    uint32_t WaitForMultipleObjects(uint32_t count, const plat::Handle* handles, bool waitAll,
                                    uint32_t milliseconds) override {
        // Callers often subtract WAIT_OBJECT_0 from the result to get an index into handles.
        // WAIT_FAILED is far above any valid index, so the range must be tested first.
        SWEEP_FAIL("WaitForMultipleObjects", plat::ERROR_INVALID_HANDLE, plat::WAIT_FAILED);
        return inner_->WaitForMultipleObjects(count, handles, waitAll, milliseconds);
    }

  private:
    FaultPlan* plan_;
};

// A fault in this wrapper does not start, stop or wait for any process; the machine's processes go
// on as they were.
class FailingProcesses : public testsupport::ForwardingProcesses {
  public:
    FailingProcesses(plat::Processes* inner, FaultPlan* plan) : ForwardingProcesses(inner), plan_(plan) {}

    bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, bool inheritHandles,
                        uint32_t creationFlags, const char16_t* currentDirectory,
                        const plat::STARTUPINFOW* startupInfo,
                        plat::PROCESS_INFORMATION* information) override {
        // information is not filled, so it holds no handles to wait for or to close.
        SWEEP_FAIL("CreateProcessW", plat::ERROR_FILE_NOT_FOUND, false);
        return inner_->CreateProcessW(applicationName, commandLine, inheritHandles, creationFlags,
                                      currentDirectory, startupInfo, information);
    }
    uint32_t WaitForSingleObject(plat::Handle process, uint32_t milliseconds) override {
        // The name has the suffix "(process)" because FailingObjects has a WaitForSingleObject as
        // well. With equal names the plan could not tell a wait for a process from a wait for an
        // event or a mutex.
        SWEEP_FAIL("WaitForSingleObject(process)", plat::ERROR_INVALID_HANDLE, plat::WAIT_FAILED);
        return inner_->WaitForSingleObject(process, milliseconds);
    }
    bool GetExitCodeProcess(plat::Handle process, uint32_t* exitCode) override {
        // *exitCode is not written. A caller that set it to 0 beforehand and ignores the result
        // would take the process for one that ended well.
        SWEEP_FAIL("GetExitCodeProcess", plat::ERROR_INVALID_HANDLE, false);
        return inner_->GetExitCodeProcess(process, exitCode);
    }
    uint32_t WaitForInputIdle(plat::Handle process, uint32_t milliseconds) override {
        // Success is 0 for this call, so WAIT_FAILED must not be read as a boolean "yes". The
        // process itself has been started and runs on.
        SWEEP_FAIL("WaitForInputIdle", plat::ERROR_INVALID_HANDLE, plat::WAIT_FAILED);
        return inner_->WaitForInputIdle(process, milliseconds);
    }
    plat::Handle OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId) override {
        SWEEP_FAIL("OpenProcess", plat::ERROR_ACCESS_DENIED, nullptr);
        return inner_->OpenProcess(desiredAccess, inheritHandle, processId);
    }
    bool TerminateProcess(plat::Handle process, uint32_t exitCode) override {
        // The process is still running, so a wait for its end that follows lasts until the process
        // ends by itself or the time-out passes.
        SWEEP_FAIL("TerminateProcess", plat::ERROR_ACCESS_DENIED, false);
        return inner_->TerminateProcess(process, exitCode);
    }
    bool EnumProcesses(uint32_t* processIds, uint32_t bytes, uint32_t* bytesReturned) override {
        SWEEP_FAIL("EnumProcesses", plat::ERROR_ACCESS_DENIED, false);
        return inner_->EnumProcesses(processIds, bytes, bytesReturned);
    }
    bool EnumProcessModules(plat::Handle process, plat::Handle* modules, uint32_t bytes,
                            uint32_t* bytesNeeded) override {
        // The error that Windows gives when another process's memory can be read only in part, for
        // example while that process is starting or ending. Code that looks through all processes
        // should expect it for single ones.
        SWEEP_FAIL("EnumProcessModules", plat::ERROR_PARTIAL_COPY, false);
        return inner_->EnumProcessModules(process, modules, bytes, bytesNeeded);
    }
    uint32_t GetModuleBaseNameW(plat::Handle process, plat::Handle module, char16_t* baseName,
                                uint32_t size) override {
        // 0 is the length of the name, so failure looks like an empty name. baseName is not
        // terminated here and must not be read.
        SWEEP_FAIL("GetModuleBaseNameW", plat::ERROR_INVALID_HANDLE, 0u);
        return inner_->GetModuleBaseNameW(process, module, baseName, size);
    }

  private:
    FaultPlan* plan_;
};

class FailingModules : public testsupport::ForwardingModules {
  public:
    FailingModules(plat::Modules* inner, FaultPlan* plan) : ForwardingModules(inner), plan_(plan) {}

    plat::Handle LoadLibraryW(const char16_t* fileName) override {
        // No library is loaded, so there is nothing to free and no module to hand to
        // GetProcAddress.
        SWEEP_FAIL("LoadLibraryW", plat::ERROR_MOD_NOT_FOUND, nullptr);
        return inner_->LoadLibraryW(fileName);
    }
    plat::ProcAddress GetProcAddress(plat::Handle module, const char* procName) override {
        // The module stays loaded. Only this one function is reported as absent, as on a Windows
        // that does not have it.
        SWEEP_FAIL("GetProcAddress", plat::ERROR_PROC_NOT_FOUND, nullptr);
        return inner_->GetProcAddress(module, procName);
    }
    int LoadStringW(plat::Handle module, uint32_t id, char16_t* buffer, int size) override {
        // Written out because the buffer must be emptied as well: a caller that ignores the 0 then
        // shows an empty text and not leftover characters. size is signed, so the test for more
        // than 0 also keeps negative sizes from being written.
        if (plan_->Fails("LoadStringW")) {
            if (buffer != nullptr && size > 0) {
                buffer[0] = 0;
            }
            plat::SetLastError(plat::ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        return inner_->LoadStringW(module, id, buffer, size);
    }

  private:
    FaultPlan* plan_;
};

// Both calls take the function's address as their first argument, which is passed on unchanged.
// Finding that address is a separate step that can fail in FailingModules.
class FailingSessions : public testsupport::ForwardingSessions {
  public:
    FailingSessions(plat::Sessions* inner, FaultPlan* plan) : ForwardingSessions(inner), plan_(plan) {}

    bool WTSEnumerateSessionsW(plat::ProcAddress function, plat::Handle server, uint32_t reserved,
                               uint32_t version, plat::WTS_SESSION_INFOW** sessions,
                               uint32_t* count) override {
        // *sessions and *count are not written. On success the caller gets a list that it has to
        // free; after this failure there is none.
        SWEEP_FAIL("WTSEnumerateSessionsW", kRpcServerUnavailable, false);
        return inner_->WTSEnumerateSessionsW(function, server, reserved, version, sessions, count);
    }
    bool WTSQuerySessionInformationW(plat::ProcAddress function, plat::Handle server, uint32_t sessionId,
                                     uint32_t infoClass, char16_t** buffer, uint32_t* bytes) override {
        // *buffer is not set, so there is neither a text to read nor memory to free.
        SWEEP_FAIL("WTSQuerySessionInformationW", kRpcServerUnavailable, false);
        return inner_->WTSQuerySessionInformationW(function, server, sessionId, infoClass, buffer, bytes);
    }

  private:
    FaultPlan* plan_;
};

class FailingServiceManager : public testsupport::ForwardingServiceManager {
  public:
    FailingServiceManager(plat::ServiceManager* inner, FaultPlan* plan)
        : ForwardingServiceManager(inner), plan_(plan) {}

    plat::Handle OpenSCManagerW(const char16_t* machineName, const char16_t* databaseName,
                                uint32_t desiredAccess) override {
        SWEEP_FAIL("OpenSCManagerW", plat::ERROR_ACCESS_DENIED, nullptr);
        return inner_->OpenSCManagerW(machineName, databaseName, desiredAccess);
    }
    plat::Handle OpenServiceW(plat::Handle manager, const char16_t* serviceName,
                              uint32_t desiredAccess) override {
        // Not ERROR_SERVICE_DOES_NOT_EXIST: a caller cannot conclude from this that the service is
        // not installed. The manager handle stays open.
        SWEEP_FAIL("OpenServiceW", plat::ERROR_ACCESS_DENIED, nullptr);
        return inner_->OpenServiceW(manager, serviceName, desiredAccess);
    }
    bool QueryServiceStatus(plat::Handle service, plat::SERVICE_STATUS* status) override {
        SWEEP_FAIL("QueryServiceStatus", plat::ERROR_ACCESS_DENIED, false);
        return inner_->QueryServiceStatus(service, status);
    }
    bool StartServiceW(plat::Handle service, uint32_t argumentCount, const char16_t** arguments) override {
        // Nothing is started, since the wrapped service is not asked. A status asked for
        // afterwards shows the state from before the call.
        SWEEP_FAIL("StartServiceW", kServiceRequestTimeout, false);
        return inner_->StartServiceW(service, argumentCount, arguments);
    }
    bool ControlService(plat::Handle service, uint32_t control, plat::SERVICE_STATUS* status) override {
        // The service stays in its state and *status is not filled, so a caller that waits for
        // "stopped" after ignoring this failure may wait in vain.
        SWEEP_FAIL("ControlService", plat::ERROR_SERVICE_CANNOT_ACCEPT_CTRL, false);
        return inner_->ControlService(service, control, status);
    }

  private:
    FaultPlan* plan_;
};

// Records every message box, also one whose showing fails.
class FailingUi : public testsupport::ForwardingUi {
  public:
    FailingUi(plat::Ui* inner, FaultPlan* plan, ShownBoxes* boxes)
        : ForwardingUi(inner), plan_(plan), boxes_(boxes) {}

    int MessageBoxW(plat::Handle owner, const char16_t* text, const char16_t* caption,
                    uint32_t type) override {
        // A null caption or text counts as empty. The caption "Setup" with the text "Done" is kept
        // as "[Setup] Done", and a null caption gives "[] Done".
        std::u16string shown = u"[" + std::u16string(caption != nullptr ? caption : u"") + u"] " +
                               std::u16string(text != nullptr ? text : u"");
        // Has to stand before SWEEP_FAIL, which returns from the method: afterwards a box whose
        // showing fails would not be in the list.
        boxes_->push_back(plat::sim::ToUtf8(shown));
        // 0 is not the id of any button, so a caller that tests only for one answer, such as
        // "yes", takes the failure for the other.
        SWEEP_FAIL("MessageBoxW", plat::ERROR_NOT_ENOUGH_MEMORY, 0);
        return inner_->MessageBoxW(owner, text, caption, type);
    }

  private:
    FaultPlan* plan_;
    // Belongs to the caller, who reads it after the run; this class only appends, in the order in
    // which the boxes were asked for.
    ShownBoxes* boxes_;
};

class FailingWindowing : public testsupport::ForwardingWindowing {
  public:
    FailingWindowing(plat::Windowing* inner, FaultPlan* plan) : ForwardingWindowing(inner), plan_(plan) {}

    uint16_t RegisterClassExW(const plat::WNDCLASSEXW* windowClass) override {
        // The result is the class's atom, for which 0 means failure. Creating a window of this
        // class afterwards fails too, unless the class was registered before.
        SWEEP_FAIL("RegisterClassExW", plat::ERROR_NOT_ENOUGH_MEMORY, 0);
        return inner_->RegisterClassExW(windowClass);
    }
    plat::Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                                 uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                 plat::Handle parent, plat::Handle menu, plat::Handle instance,
                                 void* param) override {
        // The window procedure gets no messages for this window, so whatever it sets up on
        // creation has not happened, and param was not passed to it.
        SWEEP_FAIL("CreateWindowExW", plat::ERROR_NOT_ENOUGH_MEMORY, nullptr);
        return inner_->CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent,
                                       menu, instance, param);
    }
    bool PostMessageW(plat::Handle window, uint32_t message, plat::WPARAM wParam,
                      plat::LPARAM lParam) override {
        // The message is not queued. If lParam points to memory that the receiver would have
        // freed, it is still the sender's.
        SWEEP_FAIL("PostMessageW", kNotEnoughQuota, false);
        return inner_->PostMessageW(window, message, wParam, lParam);
    }
    int32_t GetMessageW(plat::MSG* message, plat::Handle window, uint32_t first, uint32_t last) override {
        // -1 is not 0, so a loop written as "while (GetMessageW(...))" goes on with a message that
        // was not filled. Only a result above 0 is a message to dispatch; 0 means WM_QUIT.
        SWEEP_FAIL("GetMessageW", plat::ERROR_INVALID_WINDOW_HANDLE, -1);
        return inner_->GetMessageW(message, window, first, last);
    }
    plat::INT_PTR DialogBoxParamW(plat::Handle instance, const char16_t* templateName, plat::Handle owner,
                                  plat::DLGPROC procedure, plat::LPARAM param) override {
        // The dialog procedure does not run, so nothing has been set through param. -1 keeps the
        // failure apart from the values that the dialog passes to EndDialog, as long as it does
        // not use -1 itself.
        SWEEP_FAIL("DialogBoxParamW", plat::ERROR_NOT_ENOUGH_MEMORY, -1);
        return inner_->DialogBoxParamW(instance, templateName, owner, procedure, param);
    }
    plat::Handle CreateDialogParamW(plat::Handle instance, const char16_t* templateName, plat::Handle owner,
                                    plat::DLGPROC procedure, plat::LPARAM param) override {
        // A dialog without its own message loop gives its window, so failure is null here and not
        // the -1 of DialogBoxParamW.
        SWEEP_FAIL("CreateDialogParamW", plat::ERROR_NOT_ENOUGH_MEMORY, nullptr);
        return inner_->CreateDialogParamW(instance, templateName, owner, procedure, param);
    }

  private:
    FaultPlan* plan_;
};

#undef SWEEP_FAIL

}  // namespace

}  // namespace sweep

// Defined by the sanitizers' runtime. As a weak symbol it links without that runtime too, and its
// address is then null. It is declared outside namespace sweep, with C linkage, to match the
// runtime's own function.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace sweep {

// Prints the current stack, to show which code made the call that fails. It does so only when the
// environment variable is set, to any value including an empty one, and the build has a sanitizer
// runtime.
void FaultPlan::Failing() {
    // The address has to be tested before the call: without a sanitizer runtime it is null, and
    // calling it would crash the process.
    if (std::getenv("DORVO_SWEEP_STACK") != nullptr && __sanitizer_print_stack_trace != nullptr) {
        __sanitizer_print_stack_trace();
    }
}

// Holds all the wrappers in one heap object, so their addresses stay the same for as long as
// FailingPlatform has it. It is defined here because the wrapper types exist only in this file's
// unnamed namespace.
struct FailingPlatform::Wrappers {
    // Each wrapper gets the matching service of inner and the same plan, so the calls of all
    // services are put to one FaultPlan. Only files needs the program's path, which is moved into
    // it, and only ui gets the list of boxes.
    Wrappers(const plat::Platform& inner, FaultPlan* plan, std::u16string programPath, ShownBoxes* boxes)
        : files(inner.files, plan, std::move(programPath)),
          shell(inner.shell, plan),
          profile(inner.profile, plan),
          system(inner.system, plan),
          registry(inner.registry, plan),
          spooler(inner.spooler, plan),
          objects(inner.objects, plan),
          processes(inner.processes, plan),
          modules(inner.modules, plan),
          sessions(inner.sessions, plan),
          serviceManager(inner.serviceManager, plan),
          ui(inner.ui, plan, boxes),
          windowing(inner.windowing, plan) {}

    FailingFiles files;
    FailingShell shell;
    FailingProfile profile;
    FailingSystem system;
    FailingRegistry registry;
    FailingSpooler spooler;
    FailingObjects objects;
    FailingProcesses processes;
    FailingModules modules;
    FailingSessions sessions;
    FailingServiceManager serviceManager;
    FailingUi ui;
    FailingWindowing windowing;
};

// platform_ begins as a copy of inner, so a service without a wrapper stays the original one. The
// wrappers take their services from inner and not from platform_, so they forward to the originals
// and not to themselves.
FailingPlatform::FailingPlatform(const plat::Platform& inner, FaultPlan* plan, std::u16string programPath,
                                 ShownBoxes* boxes)
    : wrappers_(std::make_unique<Wrappers>(inner, plan, std::move(programPath), boxes)), platform_(inner) {
    // From here on platform_ points into wrappers_ and is usable only while this object lives. A
    // new wrapper needs a line here as well as its member in Wrappers; without the line its faults
    // would not happen and calls would go straight to the original.
    platform_.files = &wrappers_->files;
    platform_.shell = &wrappers_->shell;
    platform_.profile = &wrappers_->profile;
    platform_.system = &wrappers_->system;
    platform_.registry = &wrappers_->registry;
    platform_.spooler = &wrappers_->spooler;
    platform_.objects = &wrappers_->objects;
    platform_.processes = &wrappers_->processes;
    platform_.modules = &wrappers_->modules;
    platform_.sessions = &wrappers_->sessions;
    platform_.serviceManager = &wrappers_->serviceManager;
    platform_.ui = &wrappers_->ui;
    platform_.windowing = &wrappers_->windowing;
}

// Defaulted here, where Wrappers is a complete type, because unique_ptr needs that to delete it.
// The service pointers in platform_ end with the wrappers, so code that still runs on this
// platform must be done before.
FailingPlatform::~FailingPlatform() = default;

}  // namespace sweep
