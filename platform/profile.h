// The private profile (INI file) functions.
#pragma once

#include <cstdint>

namespace plat {

class Profile {
  public:
    virtual ~Profile() = default;

    // No section: the list of section names; no key: the list of keys of the section.
    virtual uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                              const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                              const char16_t* file) = 0;
    virtual uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int32_t defaultValue,
                                           const char16_t* file) = 0;
    virtual uint32_t GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size,
                                                    const char16_t* file) = 0;
    virtual uint32_t GetPrivateProfileSectionW(const char16_t* section, char16_t* buffer, uint32_t size,
                                               const char16_t* file) = 0;
    // No value deletes the key; no key deletes the section.
    virtual bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key,
                                            const char16_t* value, const char16_t* file) = 0;
};

}  // namespace plat
