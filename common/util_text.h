// Bounded text: copy, append and format into fixed buffers whose capacity counts characters (wide) or
// bytes (narrow), terminator included. Nothing is ever written at or beyond the capacity.
//
// Results: UTIL_S_OK; UTIL_E_INVALID_ARGUMENT (nothing written) for a missing buffer or text, or a capacity
// of 0 or above UTIL_MAX_CAPACITY; UTIL_E_INSUFFICIENT_BUFFER when the text was cut to capacity minus one
// characters and terminated (also when a format could not be rendered: the text up to that point is kept).
//
// The formatter understands %[flags][width][.precision][l]conversion with the flags '-' (left-justify),
// '0' (pad numbers with zeros), '+' and ' ' (sign of positive numbers), and the conversions
//   %s  text: in a wide format wide text (const char16_t*, std::u16string[_view]), in a narrow format
//       narrow text (const char*, std::string[_view]); a null pointer prints "(null)"
//   %d %i  a signed 32-bit number (an unsigned 32-bit value prints as its signed reading, as on Windows)
//   %u  an unsigned 32-bit number     %x %X  the same in hexadecimal
//   %c  one character given as a number
//   %f  a real number, six decimals unless a precision is given ("%4.2f": two decimals, at least four
//       characters); integers are accepted and converted
//   %%  a percent sign
// Arguments are checked against their conversion: text for a number, a number for text, a missing argument
// or an unknown conversion ends the formatting with UTIL_E_INSUFFICIENT_BUFFER. Types that are neither text
// nor numbers do not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

constexpr uint32_t UTIL_S_OK = 0;
constexpr uint32_t UTIL_E_INVALID_ARGUMENT = 0x80070057;
constexpr uint32_t UTIL_E_INSUFFICIENT_BUFFER = 0x8007007A;

// The largest capacity the bounded operations accept.
constexpr size_t UTIL_MAX_CAPACITY = 0x7FFFFFFF;

// The system's path limit, and the size of most text buffers.
constexpr size_t UTIL_TEXT_CAPACITY = 260;

uint32_t util_CopyString(char16_t* destination, size_t capacity, const char16_t* source);
// Appends behind the destination's terminator, which must lie within the capacity (else invalid argument,
// nothing changes).
uint32_t util_AppendString(char16_t* destination, size_t capacity, const char16_t* source);
uint32_t util_CopyStringA(char* destination, size_t capacity, const char* source);

// Length of a terminated text; 0 for none.
size_t util_Length(const char16_t* text);
size_t util_LengthA(const char* text);

namespace util_detail {

// One argument of a format, without its type.
struct FormatArg {
    enum Kind : uint8_t { kNone, kSigned, kUnsigned, kReal, kWide, kNarrow, kNullText };
    Kind kind = kNone;
    int64_t signedValue = 0;
    uint64_t unsignedValue = 0;
    double realValue = 0;
    const char16_t* wide = nullptr;
    const char* narrow = nullptr;
    size_t length = 0;
};

template <typename>
constexpr bool kUnsupportedFormatArgument = false;

template <typename T>
FormatArg MakeFormatArg(const T& value) {
    using D = std::decay_t<T>;
    FormatArg arg;
    if constexpr (std::is_array_v<T>) {
        // A text buffer: format it through its pointer (an array is never null).
        return MakeFormatArg(static_cast<const std::remove_extent_t<T>*>(value));
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        arg.kind = FormatArg::kNullText;
    } else if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>) {
        if (value == nullptr) {
            arg.kind = FormatArg::kNullText;
        } else {
            arg.kind = FormatArg::kWide;
            arg.wide = value;
            arg.length = std::char_traits<char16_t>::length(value);
        }
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        if (value == nullptr) {
            arg.kind = FormatArg::kNullText;
        } else {
            arg.kind = FormatArg::kNarrow;
            arg.narrow = value;
            arg.length = std::char_traits<char>::length(value);
        }
    } else if constexpr (std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>) {
        arg.kind = FormatArg::kWide;
        arg.wide = value.data();
        arg.length = value.size();
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        arg.kind = FormatArg::kNarrow;
        arg.narrow = value.data();
        arg.length = value.size();
    } else if constexpr (std::is_enum_v<D>) {
        return MakeFormatArg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        arg.kind = FormatArg::kSigned;
        arg.signedValue = value;
    } else if constexpr (std::is_integral_v<D>) {
        arg.kind = FormatArg::kUnsigned;
        arg.unsignedValue = value;
    } else if constexpr (std::is_floating_point_v<D>) {
        arg.kind = FormatArg::kReal;
        arg.realValue = static_cast<double>(value);
    } else {
        static_assert(kUnsupportedFormatArgument<T>, "format arguments are text or numbers");
    }
    return arg;
}

// badFormat (optional) tells a format that cannot be rendered from a text that did not fit.
uint32_t FormatWide(char16_t* destination, size_t capacity, const char16_t* format, const FormatArg* args,
                    size_t count, bool* badFormat = nullptr);
uint32_t FormatNarrow(char* destination, size_t capacity, const char* format, const FormatArg* args,
                      size_t count, bool* badFormat = nullptr);

}  // namespace util_detail

template <typename... Args>
uint32_t util_FormatString(char16_t* destination, size_t capacity, const char16_t* format,
                           const Args&... args) {
    const util_detail::FormatArg list[] = {util_detail::MakeFormatArg(args)..., util_detail::FormatArg{}};
    return util_detail::FormatWide(destination, capacity, format, list, sizeof...(Args));
}

template <typename... Args>
uint32_t util_FormatStringA(char* destination, size_t capacity, const char* format, const Args&... args) {
    const util_detail::FormatArg list[] = {util_detail::MakeFormatArg(args)..., util_detail::FormatArg{}};
    return util_detail::FormatNarrow(destination, capacity, format, list, sizeof...(Args));
}
