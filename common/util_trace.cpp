/*
 * Formats trace messages into heap buffers and sends them to the debugger output. Both functions
 * use the bounded formatter and send even a cut or partly rendered text, returning true only when
 * it was complete. They differ in how they treat long text: the narrow one retries with larger
 * buffers, the wide one cuts.
 */
#include "common/util_trace.h"

#include <memory>
#include <new>

#include "platform/platform.h"

namespace util_detail {

namespace {
constexpr size_t kFirstTraceSize = 1024;
constexpr int kMaxTraceAttempts = 10;
constexpr size_t kWideTraceLength = 260;
}  // namespace

bool TraceNarrow(const char* format, const FormatArg* args, size_t count) {
    if (format == nullptr) {
        return false;
    }
    size_t size = kFirstTraceSize;
    std::unique_ptr<char[]> buffer;
    uint32_t result = UTIL_E_INSUFFICIENT_BUFFER;
    bool badFormat = false;
    // A larger buffer helps only a text that was cut, not a format that cannot be rendered.
    for (int attempt = 0; attempt < kMaxTraceAttempts && result == UTIL_E_INSUFFICIENT_BUFFER && !badFormat;
         ++attempt) {
        // Ten attempts take the size from 1024 up to 524288 characters; each formats again from
        // the start.
        if (attempt > 0) {
            size *= 2;
        }
        buffer.reset(new (std::nothrow) char[size + 1]);
        if (!buffer) {
            return false;
        }
        result = FormatNarrow(buffer.get(), size + 1, format, args, count, &badFormat);
    }
    plat::debug().OutputDebugStringA(buffer.get());
    return result == UTIL_S_OK;
}

bool TraceWide(const char16_t* format, const FormatArg* args, size_t count) {
    if (format == nullptr) {
        return false;
    }
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[kWideTraceLength + 1]);
    if (!buffer) {
        return false;
    }
    // One attempt only: text beyond 260 characters is cut.
    const uint32_t result = FormatWide(buffer.get(), kWideTraceLength + 1, format, args, count);
    plat::debug().OutputDebugStringW(buffer.get());
    return result == UTIL_S_OK;
}

}  // namespace util_detail
