// The debug trace: one formatted line to the debugger output, for progress and failures that the user
// does not see. The formats are those of the bounded formatter (common/util_text.h).
#pragma once

#include "common/util_text.h"

namespace util_detail {
bool TraceNarrow(const char* format, const FormatArg* args, size_t count);
bool TraceWide(const char16_t* format, const FormatArg* args, size_t count);
}  // namespace util_detail

// Formats narrow text of any length (the buffer grows from 1,024 bytes, doubling, over at most ten
// attempts) and sends it to the debugger output. True when the whole text was formatted; without a format
// or without memory nothing is sent.
template <typename... Args>
bool util_Trace(const char* format, const Args&... args) {
    const util_detail::FormatArg list[] = {util_detail::MakeFormatArg(args)..., util_detail::FormatArg{}};
    return util_detail::TraceNarrow(format, list, sizeof...(Args));
}

// Formats at most 260 wide characters and sends them to the debugger output. True when nothing was cut.
template <typename... Args>
bool util_TraceW(const char16_t* format, const Args&... args) {
    const util_detail::FormatArg list[] = {util_detail::MakeFormatArg(args)..., util_detail::FormatArg{}};
    return util_detail::TraceWide(format, list, sizeof...(Args));
}
