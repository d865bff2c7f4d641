// Text crossing the seam on Windows: char16_t and wchar_t are both 16-bit UTF-16 units there.
#pragma once

#include <windows.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text crosses the seam unchanged");

namespace plat::win32 {

inline const wchar_t* W(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* W(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}
// For the calls whose text parameters are declared writable although they are only read.
inline wchar_t* WritableW(const char16_t* text) {
    return const_cast<wchar_t*>(W(text));
}

}  // namespace plat::win32
