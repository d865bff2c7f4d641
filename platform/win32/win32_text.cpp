// Code page conversion, comparison and case mapping of the system.
#include "platform/text.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

namespace plat::win32 {

namespace {

// Forwards text conversion, comparison and lowercasing to the system, which works in the caller's
// buffers; lengths count units of the string concerned, chars or UTF-16 units.
class Win32Text final : public Text {
  public:
    int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* wide, int wideLength,
                            char* narrow, int narrowSize, const char* defaultChar,
                            bool* usedDefault) override {
        BOOL used = FALSE;
        // The flag's address is passed only if the caller wants it, because for code pages such as
        // UTF-8 the system rejects a non-null pointer.
        const int result = ::WideCharToMultiByte(codePage, flags, W(wide), wideLength, narrow, narrowSize,
                                                 defaultChar, usedDefault != nullptr ? &used : nullptr);
        if (usedDefault != nullptr) {
            *usedDefault = used != FALSE;
        }
        return result;
    }
    int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* narrow, int narrowLength,
                            char16_t* wide, int wideSize) override {
        // A wideSize of 0 writes nothing and returns the units needed. With narrowLength -1 the
        // terminating null is counted: "abc" gives 4.
        return ::MultiByteToWideChar(codePage, flags, narrow, narrowLength, W(wide), wideSize);
    }
    int lstrcmpiW(const char16_t* a, const char16_t* b) override { return ::lstrcmpiW(W(a), W(b)); }
    uint32_t CharLowerBuffA(char* text, uint32_t length) override { return ::CharLowerBuffA(text, length); }
};

}  // namespace

Text& text() {
    static Win32Text instance;
    return instance;
}

}  // namespace plat::win32
