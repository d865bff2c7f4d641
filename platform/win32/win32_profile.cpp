// The private profile (INI file) functions of kernel32.
#include "platform/profile.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

namespace plat::win32 {

namespace {

class Win32Profile final : public Profile {
  public:
    uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                      const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                      const char16_t* file) override {
        // Returns the characters copied without the terminator: "abcdef" with size 4 gives "abc"
        // and 3. A null section or key lists the names instead, each ended by a null, with one
        // more null at the end.
        return ::GetPrivateProfileStringW(W(section), W(key), W(defaultValue), W(buffer), size, W(file));
    }
    uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int32_t defaultValue,
                                   const char16_t* file) override {
        // The result is unsigned, so a default of -1 comes back as 4294967295.
        return ::GetPrivateProfileIntW(W(section), W(key), defaultValue, W(file));
    }
    uint32_t GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size, const char16_t* file) override {
        return ::GetPrivateProfileSectionNamesW(W(buffer), size, W(file));
    }
    uint32_t GetPrivateProfileSectionW(const char16_t* section, char16_t* buffer, uint32_t size,
                                       const char16_t* file) override {
        // Yields key=value strings, each null-terminated, with a second null after the last. A
        // return of size - 2 means the list was cut.
        return ::GetPrivateProfileSectionW(W(section), W(buffer), size, W(file));
    }
    bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                    const char16_t* file) override {
        // A null value deletes the key, and a null key deletes the whole section.
        return ::WritePrivateProfileStringW(W(section), W(key), W(value), W(file)) != FALSE;
    }
};

}  // namespace

Profile& profile() {
    static Win32Profile instance;
    return instance;
}

}  // namespace plat::win32
