// Named kernel objects: kernel32's events, mutexes, file mappings and waits, advapi32's security
// descriptors.
#include "platform/objects.h"
#include "platform/win32/win32_services.h"

#include <cstddef>

#include "platform/win32/win32_wide.h"

namespace plat::win32 {

namespace {

// The portable records are the system's own, member by member.
static_assert(sizeof(plat::SECURITY_ATTRIBUTES) == sizeof(::SECURITY_ATTRIBUTES), "SECURITY_ATTRIBUTES");
// Equal sizes do not prove equal order: in a 32-bit build all three members take 4 bytes, so
// swapping two would still give 12. The offsets catch that.
static_assert(offsetof(plat::SECURITY_ATTRIBUTES, lpSecurityDescriptor) ==
                  offsetof(::SECURITY_ATTRIBUTES, lpSecurityDescriptor),
              "SECURITY_ATTRIBUTES");
static_assert(offsetof(plat::SECURITY_ATTRIBUTES, bInheritHandle) ==
                  offsetof(::SECURITY_ATTRIBUTES, bInheritHandle),
              "SECURITY_ATTRIBUTES");
static_assert(sizeof(plat::ACL) == sizeof(::ACL), "ACL");
static_assert(sizeof(plat::SECURITY_DESCRIPTOR) == sizeof(::SECURITY_DESCRIPTOR), "SECURITY_DESCRIPTOR");
// Dacl is the system record's last member, so its offset also shifts when an earlier member
// changes size.
static_assert(offsetof(plat::SECURITY_DESCRIPTOR, Dacl) == offsetof(::SECURITY_DESCRIPTOR, Dacl),
              "SECURITY_DESCRIPTOR");
static_assert(sizeof(plat::MEMORY_BASIC_INFORMATION) == sizeof(::MEMORY_BASIC_INFORMATION),
              "MEMORY_BASIC_INFORMATION");
// VirtualQuery below fills the portable record through a cast, so a shifted RegionSize would be
// read from the wrong bytes.
static_assert(offsetof(plat::MEMORY_BASIC_INFORMATION, RegionSize) ==
                  offsetof(::MEMORY_BASIC_INFORMATION, RegionSize),
              "MEMORY_BASIC_INFORMATION");

::SECURITY_ATTRIBUTES* SA(const plat::SECURITY_ATTRIBUTES* attributes) {
    // The system's prototypes take a non-const pointer though they only read the record, hence the
    // const_cast. Null stays null and asks for default security and a handle that is not
    // inherited.
    return reinterpret_cast<::SECURITY_ATTRIBUTES*>(const_cast<plat::SECURITY_ATTRIBUTES*>(attributes));
}

BOOL B(bool value) {
    return value ? TRUE : FALSE;
}

// Without the leading ::, calls such as SetEvent would find the member of the same name and call
// themselves without end.
class Win32Objects final : public Objects {
  public:
    Handle CreateEventW(const plat::SECURITY_ATTRIBUTES* attributes, bool manualReset, bool initialState,
                        const char16_t* name) override {
        // If an event of that name exists, it is opened and manualReset and initialState are
        // ignored; the last error is then ERROR_ALREADY_EXISTS. Failure gives null.
        return ::CreateEventW(SA(attributes), B(manualReset), B(initialState), W(name));
    }
    Handle OpenEventW(uint32_t access, bool inherit, const char16_t* name) override {
        // Unlike CreateEventW, this fails with null when no event has the name.
        return ::OpenEventW(access, B(inherit), W(name));
    }
    bool SetEvent(Handle event) override { return ::SetEvent(event) != FALSE; }
    bool ResetEvent(Handle event) override { return ::ResetEvent(event) != FALSE; }

    Handle CreateMutexW(const plat::SECURITY_ATTRIBUTES* attributes, bool initialOwner,
                        const char16_t* name) override {
        // For a mutex that already exists initialOwner is ignored, so a caller that asked for
        // ownership must check for ERROR_ALREADY_EXISTS and wait for it.
        return ::CreateMutexW(SA(attributes), B(initialOwner), W(name));
    }
    Handle OpenMutexW(uint32_t access, bool inherit, const char16_t* name) override {
        return ::OpenMutexW(access, B(inherit), W(name));
    }
    // Only the owning thread can release, once for each time it took the mutex.
    bool ReleaseMutex(Handle mutex) override { return ::ReleaseMutex(mutex) != FALSE; }

    Handle CreateFileMappingW(const plat::SECURITY_ATTRIBUTES* attributes, uint32_t protect,
                              uint32_t maximumSizeHigh, uint32_t maximumSizeLow,
                              const char16_t* name) override {
        // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a disk file,
        // so the size must not be zero: 64 KiB is high 0, low 65536.
        return ::CreateFileMappingW(INVALID_HANDLE_VALUE, SA(attributes), protect, maximumSizeHigh,
                                    maximumSizeLow, W(name));
    }
    Handle OpenFileMappingW(uint32_t access, bool inherit, const char16_t* name) override {
        return ::OpenFileMappingW(access, B(inherit), W(name));
    }
    void* MapViewOfFile(Handle mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                        size_t bytes) override {
        // The offset must be a multiple of the allocation granularity, usually 65536; bytes 0 maps
        // up to the end. The view keeps the memory alive even after the mapping handle is closed.
        return ::MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes);
    }
    bool UnmapViewOfFile(const void* view) override { return ::UnmapViewOfFile(view) != FALSE; }
    size_t VirtualQuery(const void* address, plat::MEMORY_BASIC_INFORMATION* info, size_t size) override {
        // Returns the bytes written to info, 0 on failure. Region sizes are whole pages: a view of
        // 5000 bytes shows 8192 with pages of 4096.
        return ::VirtualQuery(address, reinterpret_cast<::MEMORY_BASIC_INFORMATION*>(info), size);
    }

    uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds) override {
        // WAIT_ABANDONED also gives the caller the mutex, but its last owner ended without
        // releasing it, so the data it guards may be half changed.
        return ::WaitForSingleObject(handle, milliseconds);
    }
    uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                    uint32_t milliseconds) override {
        // Takes at most 64 handles. When waiting for any one, the result less WAIT_OBJECT_0 is the
        // lowest signaled index, so 2 means handles[2].
        return ::WaitForMultipleObjects(count, handles, B(waitAll), milliseconds);
    }

    bool CloseHandle(Handle handle) override { return ::CloseHandle(handle) != FALSE; }

    bool InitializeSecurityDescriptor(plat::SECURITY_DESCRIPTOR* descriptor, uint32_t revision) override {
        // This comes before SetSecurityDescriptorDacl, since it resets the descriptor to one
        // without a DACL.
        return ::InitializeSecurityDescriptor(descriptor, revision) != FALSE;
    }
    bool SetSecurityDescriptorDacl(plat::SECURITY_DESCRIPTOR* descriptor, bool daclPresent, plat::ACL* dacl,
                                   bool daclDefaulted) override {
        // The descriptor keeps the pointer, not a copy, so the ACL must outlive it. A present but
        // null DACL allows everyone all access, while an empty ACL allows no one.
        return ::SetSecurityDescriptorDacl(descriptor, B(daclPresent), reinterpret_cast<::ACL*>(dacl),
                                           B(daclDefaulted)) != FALSE;
    }
    bool InitializeAcl(plat::ACL* acl, uint32_t length, uint32_t revision) override {
        // Length must cover the entries to come. For one entry with a 12-byte SID that is 8 for
        // the header, 12 for the entry less its 4-byte SidStart, and 12: 28 bytes.
        return ::InitializeAcl(reinterpret_cast<::ACL*>(acl), length, revision) != FALSE;
    }
    bool AddAccessAllowedAce(plat::ACL* acl, uint32_t revision, uint32_t accessMask, void* sid) override {
        // The SID is copied into the ACL, which must be initialized and have room left, or the
        // call fails.
        return ::AddAccessAllowedAce(reinterpret_cast<::ACL*>(acl), revision, accessMask, sid) != FALSE;
    }
    uint32_t GetLengthSid(void* sid) override { return ::GetLengthSid(sid); }
};

}  // namespace

Objects& objects() {
    static Win32Objects instance;
    return instance;
}

}  // namespace plat::win32
