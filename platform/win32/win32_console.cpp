// The console: standard output and one key press.
//
// Standard output may be a console or redirected to a file or a pipe. A console takes wide text as it is
// (WriteConsoleW); redirected output receives it in the ANSI code page, as the other programs of the
// system write it. A key comes from the console (_getch) or, when standard input is redirected, as the
// next byte of input; the end of input counts as a key, so that no one waits on an empty pipe.
#include <cstddef>
#include <vector>

#include "platform/console.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

#include <conio.h>

namespace plat::win32 {

namespace {

// What one call writes at most: old consoles refuse very long writes.
constexpr uint32_t kChunk = 8192;

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}

void WriteBytes(HANDLE out, const char* bytes, uint32_t length) {
    while (length > 0) {
        DWORD written = 0;
        if (::WriteFile(out, bytes, length, &written, nullptr) == FALSE || written == 0) {
            return;
        }
        bytes += written;
        length -= written;
    }
}

// The length of the next piece of wide text: at most kChunk units, never ending between the two halves
// of a surrogate pair.
uint32_t NextPiece(const char16_t* text, uint32_t length) {
    if (length <= kChunk) {
        return length;
    }
    uint32_t piece = kChunk;
    if (text[piece - 1] >= 0xD800 && text[piece - 1] <= 0xDBFF) {
        --piece;
    }
    return piece;
}

class Win32Console final : public Console {
  public:
    void WriteOutW(const char16_t* text, uint32_t length) override {
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE || text == nullptr) {
            return;
        }
        const bool console = IsConsole(out);
        std::vector<char> narrow;
        while (length > 0) {
            const uint32_t piece = NextPiece(text, length);
            if (console) {
                DWORD written = 0;
                if (::WriteConsoleW(out, W(text), piece, &written, nullptr) == FALSE) {
                    return;
                }
            } else {
                const int wideLength = static_cast<int>(piece);
                const int size =
                    ::WideCharToMultiByte(CP_ACP, 0, W(text), wideLength, nullptr, 0, nullptr, nullptr);
                if (size <= 0) {
                    return;
                }
                narrow.resize(static_cast<size_t>(size));
                const int converted = ::WideCharToMultiByte(CP_ACP, 0, W(text), wideLength, narrow.data(),
                                                            size, nullptr, nullptr);
                if (converted <= 0) {
                    return;
                }
                WriteBytes(out, narrow.data(), static_cast<uint32_t>(converted));
            }
            text += piece;
            length -= piece;
        }
    }

    void WriteOutA(const char* text, uint32_t length) override {
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE || text == nullptr) {
            return;
        }
        WriteBytes(out, text, length);
    }

    int GetKey() override {
        HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        if (IsConsole(in)) {
            return _getch();
        }
        unsigned char byte = 0;
        DWORD read = 0;
        if (in == nullptr || in == INVALID_HANDLE_VALUE ||
            ::ReadFile(in, &byte, 1, &read, nullptr) == FALSE || read == 0) {
            return -1;  // the end of input
        }
        return byte;
    }
};

}  // namespace

Console& console() {
    static Win32Console instance;
    return instance;
}

}  // namespace plat::win32
