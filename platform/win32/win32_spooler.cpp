// The print spooler (winspool). Records and buffers pass as they are; their layouts are checked in
// win32_layout.cpp.
#include "platform/spooler.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

#include <winspool.h>

namespace plat::win32 {

namespace {

// Forwards print spooler calls to winspool, casting handles, text and record buffers in place.
// Calls that report sizes or counts put a Counts object on the stack, which hands the numbers to
// the caller as the method returns, whether the call succeeded or not. That supports the usual two
// steps: ask with an empty buffer, read the needed size, allocate and ask again. Handles from
// OpenPrinterW and AddPrinterW are to be closed with ClosePrinter. Failures show as false or null,
// with the reason in the thread's last error.
HANDLE H(Handle handle) {
    return static_cast<HANDLE>(handle);
}

// The counts of the calls go through DWORDs of our own and out to the caller's, when given.
class Counts {
  public:
    // Either pointer may be null; calls without a record count pass null as the second.
    Counts(uint32_t* needed, uint32_t* returned) : neededOut_(needed), returnedOut_(returned) {}
    // Runs after the return expression has been evaluated, so the system has already filled both
    // numbers. It copies them on failure as well: a call with size 0 for data of 1200 bytes
    // returns false, yet the caller reads 1200.
    ~Counts() {
        if (neededOut_ != nullptr) {
            *neededOut_ = needed_;
        }
        if (returnedOut_ != nullptr) {
            *returnedOut_ = returned_;
        }
    }
    // A copy would write to the same caller's variables a second time when destroyed.
    Counts(const Counts&) = delete;
    Counts& operator=(const Counts&) = delete;

    // The pointer is into this object, so the object must be a named local that outlives the
    // system call.
    DWORD* needed() { return &needed_; }
    DWORD* returned() { return &returned_; }

  private:
    uint32_t* neededOut_;
    uint32_t* returnedOut_;
    // Starting from zero means that a call failing before it sets the counts reports 0, not
    // leftover stack contents.
    DWORD needed_ = 0;
    DWORD returned_ = 0;
};

class Win32Spooler final : public Spooler {
  public:
    bool EnumPrintersW(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        Counts counts(needed, returned);
        // The size is in bytes and covers the strings as well as the records: the pointers in the
        // records lead into the same buffer, so it must be kept as long as they are used.
        return ::EnumPrintersW(flags, WritableW(name), level, buffer, size, counts.needed(),
                               counts.returned()) != FALSE;
    }
    bool OpenPrinterW(const char16_t* name, Handle* printer,
                      const plat::PRINTER_DEFAULTSW* defaults) override {
        // Without a place for the handle an opened printer could never be closed, so the call is
        // refused before the system is asked.
        if (printer == nullptr) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        HANDLE opened = nullptr;
        // The cast drops const only because the system declares the parameter writable. Null
        // remains null and asks for default settings.
        auto* systemDefaults =
            reinterpret_cast<::PRINTER_DEFAULTSW*>(const_cast<plat::PRINTER_DEFAULTSW*>(defaults));
        // The handle goes to a local first, so that the caller gets either a valid handle or null.
        const bool ok = ::OpenPrinterW(WritableW(name), &opened, systemDefaults) != FALSE;
        *printer = ok ? opened : nullptr;
        return ok;
    }
    bool ClosePrinter(Handle printer) override { return ::ClosePrinter(H(printer)) != FALSE; }
    bool GetPrinterW(Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                     uint32_t* needed) override {
        Counts counts(needed, nullptr);
        return ::GetPrinterW(H(printer), level, buffer, size, counts.needed()) != FALSE;
    }
    bool SetPrinterW(Handle printer, uint32_t level, uint8_t* info, uint32_t command) override {
        // With level 0 the command acts on the printer itself, such as pausing or resuming it;
        // with other levels info holds the settings to store.
        return ::SetPrinterW(H(printer), level, info, command) != FALSE;
    }
    bool GetPrinterDriverW(Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        Counts counts(needed, nullptr);
        return ::GetPrinterDriverW(H(printer), WritableW(environment), level, buffer, size,
                                   counts.needed()) != FALSE;
    }
    bool GetDefaultPrinterW(char16_t* buffer, uint32_t* size) override {
        if (size == nullptr) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        // Capacity in, length out, in characters with the terminating null. A name of 8 letters
        // needs 9, and a smaller buffer makes the call fail with 9 written back.
        DWORD length = *size;
        const bool ok = ::GetDefaultPrinterW(W(buffer), &length) != FALSE;
        *size = length;
        return ok;
    }
    bool SetDefaultPrinterW(const char16_t* name) override { return ::SetDefaultPrinterW(W(name)) != FALSE; }

    bool AddMonitorW(const char16_t* server, uint32_t level, uint8_t* info) override {
        return ::AddMonitorW(WritableW(server), level, info) != FALSE;
    }
    bool DeleteMonitorW(const char16_t* server, const char16_t* environment,
                        const char16_t* monitor) override {
        // All three names go through WritableW because the system declares them non-const.
        return ::DeleteMonitorW(WritableW(server), WritableW(environment), WritableW(monitor)) != FALSE;
    }
    bool EnumMonitorsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        Counts counts(needed, returned);
        return ::EnumMonitorsW(WritableW(server), level, buffer, size, counts.needed(), counts.returned()) !=
               FALSE;
    }
    bool EnumPortsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                    uint32_t* returned) override {
        Counts counts(needed, returned);
        return ::EnumPortsW(WritableW(server), level, buffer, size, counts.needed(), counts.returned()) !=
               FALSE;
    }
    bool EnumPrinterDriversW(const char16_t* server, const char16_t* environment, uint32_t level,
                             uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* returned) override {
        Counts counts(needed, returned);
        // The same buffer rules as for the printers apply: bytes for records and strings together,
        // with the needed size reported on failure.
        return ::EnumPrinterDriversW(WritableW(server), WritableW(environment), level, buffer, size,
                                     counts.needed(), counts.returned()) != FALSE;
    }
    bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info, uint32_t flags) override {
        return ::AddPrinterDriverExW(WritableW(server), level, info, flags) != FALSE;
    }
    bool DeletePrinterDriverW(const char16_t* server, const char16_t* environment,
                              const char16_t* driver) override {
        return ::DeletePrinterDriverW(WritableW(server), WritableW(environment), WritableW(driver)) != FALSE;
    }
    Handle AddPrinterW(const char16_t* server, uint32_t level, uint8_t* info) override {
        // Gives an open printer handle, or null on failure. The caller owns it as if it came from
        // OpenPrinterW.
        return ::AddPrinterW(WritableW(server), level, info);
    }
    // Removes the printer but does not close the handle; ClosePrinter is still due afterwards.
    bool DeletePrinter(Handle printer) override { return ::DeletePrinter(H(printer)) != FALSE; }
    bool AddFormW(Handle printer, uint32_t level, uint8_t* form) override {
        return ::AddFormW(H(printer), level, form) != FALSE;
    }
    bool GetPrinterDriverDirectoryW(const char16_t* server, const char16_t* environment, uint32_t level,
                                    uint8_t* buffer, uint32_t size, uint32_t* needed) override {
        Counts counts(needed, nullptr);
        // The size and the needed count are in bytes although the result is wide text, so a path
        // of 50 units with its null needs 100.
        return ::GetPrinterDriverDirectoryW(WritableW(server), WritableW(environment), level, buffer, size,
                                            counts.needed()) != FALSE;
    }
};

}  // namespace

Spooler& spooler() {
    static Win32Spooler instance;
    return instance;
}

}  // namespace plat::win32
