/*
 * Copies, appends and formats text into fixed buffers, with one template for wide and narrow
 * characters behind each pair of public functions. Copying and appending share CopyBounded.
 * FormatBounded walks the format, reads each directive into a Directive, takes the next argument
 * and hands both to the Emit function for its conversion. These write through a Sink, which alone
 * tracks the position and remembers that the buffer ran full, so they can ignore the results of
 * single writes. FormatBounded terminates the text at the end, whether or not formatting
 * succeeded.
 */
#include "common/util_text.h"

#include <charconv>
#include <cmath>

namespace {

using util_detail::FormatArg;

// Zero is refused because even an empty result needs room for its terminator.
bool ValidCapacity(size_t capacity) {
    return capacity != 0 && capacity <= UTIL_MAX_CAPACITY;
}

template <typename Ch>
size_t LengthOf(const Ch* text) {
    return text == nullptr ? 0 : std::char_traits<Ch>::length(text);
}

// With capacity 4, "abc" fits and gives UTIL_S_OK, while "abcd" leaves "abc" and reports the cut.
// Capacity 1 leaves an empty text.
template <typename Ch>
uint32_t CopyBounded(Ch* destination, size_t capacity, const Ch* source) {
    if (destination == nullptr || source == nullptr || !ValidCapacity(capacity)) {
        return UTIL_E_INVALID_ARGUMENT;
    }
    size_t i = 0;
    for (; i + 1 < capacity && source[i] != 0; ++i) {
        destination[i] = source[i];
    }
    // Tested before the terminator is written: if source and destination are the same buffer, that
    // write would hide the rest of the text.
    const bool cut = source[i] != 0;
    destination[i] = 0;
    return cut ? UTIL_E_INSUFFICIENT_BUFFER : UTIL_S_OK;
}

// Collects formatted characters into the caller's buffer, keeping room for the terminator. Once a
// character did not fit, the sink stays full and takes nothing more.
template <typename Ch>
class Sink {
  public:
    Sink(Ch* destination, size_t capacity) : destination_(destination), capacity_(capacity) {}

    bool Put(Ch c) {
        // One place stays free for the terminator, so capacity 4 takes three characters. The sink
        // becomes full only when a character is refused; a text that fits exactly is not a cut.
        if (full_ || position_ + 1 >= capacity_) {
            full_ = true;
            return false;
        }
        destination_[position_++] = c;
        return true;
    }
    // Stopping at the first refused character keeps a huge field width from looping on after the
    // buffer has run full.
    bool Repeat(Ch c, size_t times) {
        for (size_t i = 0; i < times; ++i) {
            if (!Put(c)) {
                return false;
            }
        }
        return true;
    }
    // The source type may differ from Ch, so digits and other ASCII text built as char also go
    // into a wide buffer.
    template <typename Src>
    bool Write(const Src* text, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            if (!Put(static_cast<Ch>(text[i]))) {
                return false;
            }
        }
        return true;
    }
    // Put never moves position_ past capacity_ - 1, so this write stays inside the buffer for any
    // capacity of at least 1.
    void Finish() { destination_[position_] = 0; }
    bool full() const { return full_; }

  private:
    Ch* destination_;
    size_t capacity_;
    size_t position_ = 0;
    bool full_ = false;
};

// The parts of one directive between the percent sign and the conversion. A precision of 0 is a
// real request, as in "%.0f", so hasPrecision tells it from an absent one.
struct Directive {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
};

// Reads decimal digits; false when the number is beyond any capacity.
template <typename Ch>
bool ParseCount(const Ch*& p, size_t* value) {
    // Without any digit the value is 0 and p does not move, so "%d" has width 0 and "%.f" has
    // precision 0. On success p stands behind the last digit.
    size_t n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + static_cast<size_t>(*p - '0');
        if (n > UTIL_MAX_CAPACITY) {
            return false;
        }
        ++p;
    }
    *value = n;
    return true;
}

// Writes sign, zero padding and digits (or other body text) within the field width.
template <typename Ch>
void EmitField(Sink<Ch>& out, const Directive& directive, char sign, const char* body, size_t bodyLength,
               bool zeroPad) {
    // The sign counts towards the width. For -42 and width 5 the padding is 2: "  -42" with
    // spaces, "-0042" with zeros, "-42  " when left-justified. Zeros go behind the sign, spaces
    // before it, and left-justifying overrides zero padding.
    const size_t length = bodyLength + (sign != 0 ? 1 : 0);
    const size_t pad = directive.width > length ? directive.width - length : 0;
    if (!directive.left && !zeroPad) {
        out.Repeat(static_cast<Ch>(' '), pad);
    }
    if (sign != 0) {
        out.Put(static_cast<Ch>(sign));
    }
    if (!directive.left && zeroPad) {
        out.Repeat(static_cast<Ch>('0'), pad);
    }
    out.Write(body, bodyLength);
    if (directive.left) {
        out.Repeat(static_cast<Ch>(' '), pad);
    }
}

bool IsInteger(const FormatArg& arg) {
    return arg.kind == FormatArg::kSigned || arg.kind == FormatArg::kUnsigned;
}

// The low 32 bits of an integer argument.
uint32_t Low32(const FormatArg& arg) {
    return arg.kind == FormatArg::kSigned ? static_cast<uint32_t>(arg.signedValue)
                                          : static_cast<uint32_t>(arg.unsignedValue);
}

char SignOf(bool negative, const Directive& directive) {
    if (negative) {
        return '-';
    }
    // Plus wins over space when both flags are given; 0 means that no sign is written.
    return directive.plus ? '+' : (directive.space ? ' ' : 0);
}

template <typename Ch>
bool EmitInteger(Sink<Ch>& out, const Directive& directive, Ch conversion, const FormatArg& arg) {
    if (!IsInteger(arg)) {
        return false;
    }
    const uint32_t bits = Low32(arg);
    bool negative = false;
    uint32_t magnitude = bits;
    int base = 10;
    if (conversion == 'd' || conversion == 'i') {
        const int32_t value = static_cast<int32_t>(bits);
        negative = value < 0;
        // Negating in unsigned arithmetic also works for the smallest value: -2147483648 gives
        // 2147483648, which a signed negation could not hold.
        magnitude = negative ? static_cast<uint32_t>(0u - bits) : bits;
    } else if (conversion == 'x' || conversion == 'X') {
        base = 16;
    }
    char digits[48];
    char* end = digits + sizeof(digits);
    char* begin = end;
    // Digits come out lowest first, so the buffer is filled from its end. Zero produces no digit
    // here and gets its "0" from the minimum of one below; with "%.0d" it prints as nothing.
    for (uint32_t v = magnitude; v != 0; v /= static_cast<uint32_t>(base)) {
        const char* set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        *--begin = set[v % static_cast<uint32_t>(base)];
    }
    const size_t minimum = directive.hasPrecision ? directive.precision : 1;
    // This limit keeps the zero filling inside the 48 bytes of digits. A larger precision counts
    // as a format that cannot be rendered.
    if (minimum > 32) {
        return false;
    }
    while (static_cast<size_t>(end - begin) < minimum) {
        *--begin = '0';
    }
    const char sign = conversion == 'd' || conversion == 'i' ? SignOf(negative, directive) : 0;
    // A given precision switches zero padding off: "%05.3d" with 7 gives "  007".
    EmitField(out, directive, sign, begin, static_cast<size_t>(end - begin),
              directive.zero && !directive.hasPrecision);
    return true;
}

template <typename Ch>
bool EmitReal(Sink<Ch>& out, const Directive& directive, const FormatArg& arg) {
    double value = 0;
    if (arg.kind == FormatArg::kReal) {
        value = arg.realValue;
    } else if (arg.kind == FormatArg::kSigned) {
        // Integers are converted from their full 64-bit value here, not from the low 32 bits.
        value = static_cast<double>(arg.signedValue);
    } else if (arg.kind == FormatArg::kUnsigned) {
        value = static_cast<double>(arg.unsignedValue);
    } else {
        return false;
    }
    const int precision = directive.hasPrecision ? static_cast<int>(directive.precision) : 6;
    if (precision > 100) {
        return false;
    }
    // The sign bit also catches negative zero, which prints as "-0.000000"; the sign of a NaN is
    // dropped. The digits are made from the absolute value, and EmitField adds the sign.
    const bool negative = std::signbit(value) && !std::isnan(value);
    // The largest double has 309 digits before the point; with the point and 100 decimals that
    // makes 410 characters.
    char body[512];
    const auto result =
        std::to_chars(body, body + sizeof(body), std::fabs(value), std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
        return false;
    }
    // Infinity and NaN are padded with spaces even when the zero flag is set.
    EmitField(out, directive, SignOf(negative, directive), body, static_cast<size_t>(result.ptr - body),
              directive.zero && std::isfinite(value));
    return true;
}

template <typename Ch>
bool EmitText(Sink<Ch>& out, const Directive& directive, const FormatArg& arg) {
    constexpr bool kWideFormat = std::is_same_v<Ch, char16_t>;
    static const char kNull[] = "(null)";
    size_t length = 0;
    if (arg.kind == FormatArg::kNullText) {
        length = sizeof(kNull) - 1;
    } else if (arg.kind == (kWideFormat ? FormatArg::kWide : FormatArg::kNarrow)) {
        // The stored length is used and no terminator is looked for, since the argument may come
        // from a string view.
        length = arg.length;
    } else {
        return false;
    }
    // Precision only shortens, and applies to the null text too: "%.3s" with a null pointer gives
    // "(nu".
    if (directive.hasPrecision && directive.precision < length) {
        length = directive.precision;
    }
    const size_t pad = directive.width > length ? directive.width - length : 0;
    if (!directive.left) {
        out.Repeat(static_cast<Ch>(' '), pad);
    }
    if (arg.kind == FormatArg::kNullText) {
        out.Write(kNull, length);
    } else if constexpr (kWideFormat) {
        out.Write(arg.wide, length);
    } else {
        out.Write(arg.narrow, length);
    }
    if (directive.left) {
        out.Repeat(static_cast<Ch>(' '), pad);
    }
    return true;
}

template <typename Ch>
bool EmitCharacter(Sink<Ch>& out, const Directive& directive, const FormatArg& arg) {
    if (!IsInteger(arg)) {
        return false;
    }
    const size_t pad = directive.width > 1 ? directive.width - 1 : 0;
    if (!directive.left) {
        out.Repeat(static_cast<Ch>(' '), pad);
    }
    out.Put(static_cast<Ch>(Low32(arg)));
    if (directive.left) {
        out.Repeat(static_cast<Ch>(' '), pad);
    }
    return true;
}

template <typename Ch>
uint32_t FormatBounded(Ch* destination, size_t capacity, const Ch* format, const FormatArg* args,
                       size_t count, bool* badFormat) {
    if (badFormat != nullptr) {
        *badFormat = false;
    }
    if (destination == nullptr || format == nullptr || !ValidCapacity(capacity)) {
        return UTIL_E_INVALID_ARGUMENT;
    }
    Sink<Ch> out(destination, capacity);
    size_t next = 0;
    bool failed = false;
    const Ch* p = format;
    // The Emit functions return false only before they have written anything, so a failed
    // directive leaves no partial field behind the text kept so far.
    while (*p != 0 && !failed && !out.full()) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        if (*p == '%') {
            out.Put(*p++);
            continue;
        }
        Directive directive;
        // Flags may come in any order. A zero before the width is taken here, so "%05d" means the
        // zero flag and width 5.
        for (;; ++p) {
            if (*p == '-') {
                directive.left = true;
            } else if (*p == '0') {
                directive.zero = true;
            } else if (*p == '+') {
                directive.plus = true;
            } else if (*p == ' ') {
                directive.space = true;
            } else {
                break;
            }
        }
        if (!ParseCount(p, &directive.width)) {
            failed = true;
            break;
        }
        if (*p == '.') {
            ++p;
            directive.hasPrecision = true;
            if (!ParseCount(p, &directive.precision)) {
                failed = true;
                break;
            }
        }
        if (*p == 'l') {
            ++p;  // long is 32 bits on Windows: the same as no size
        }
        const Ch conversion = *p;
        // Covers a format that ends inside a directive and one with more directives than
        // arguments. The check comes before args is read; surplus arguments are ignored.
        if (conversion == 0 || next >= count) {
            failed = true;
            break;
        }
        ++p;
        const FormatArg& arg = args[next++];
        switch (conversion) {
            case 's':
                failed = !EmitText(out, directive, arg);
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
                failed = !EmitInteger(out, directive, conversion, arg);
                break;
            case 'f':
                failed = !EmitReal(out, directive, arg);
                break;
            case 'c':
                failed = !EmitCharacter(out, directive, arg);
                break;
            default:
                failed = true;
                break;
        }
    }
    out.Finish();
    if (badFormat != nullptr) {
        *badFormat = failed;
    }
    return failed || out.full() ? UTIL_E_INSUFFICIENT_BUFFER : UTIL_S_OK;
}

}  // namespace

uint32_t util_CopyString(char16_t* destination, size_t capacity, const char16_t* source) {
    return CopyBounded(destination, capacity, source);
}

uint32_t util_CopyStringA(char* destination, size_t capacity, const char* source) {
    return CopyBounded(destination, capacity, source);
}

uint32_t util_AppendString(char16_t* destination, size_t capacity, const char16_t* source) {
    if (destination == nullptr || source == nullptr || !ValidCapacity(capacity)) {
        return UTIL_E_INVALID_ARGUMENT;
    }
    size_t end = 0;
    // The search stops at the capacity, so an unterminated destination is detected without reading
    // beyond it.
    while (end < capacity && destination[end] != 0) {
        ++end;
    }
    if (end == capacity) {
        return UTIL_E_INVALID_ARGUMENT;
    }
    // At least one character of room is left here, the old terminator's place. With capacity 8 and
    // "abc" present, 5 remain, enough for four more characters.
    return CopyBounded(destination + end, capacity - end, source);
}

size_t util_Length(const char16_t* text) {
    return LengthOf(text);
}

size_t util_LengthA(const char* text) {
    return LengthOf(text);
}

namespace util_detail {

uint32_t FormatWide(char16_t* destination, size_t capacity, const char16_t* format, const FormatArg* args,
                    size_t count, bool* badFormat) {
    return FormatBounded(destination, capacity, format, args, count, badFormat);
}

uint32_t FormatNarrow(char* destination, size_t capacity, const char* format, const FormatArg* args,
                      size_t count, bool* badFormat) {
    return FormatBounded(destination, capacity, format, args, count, badFormat);
}

}  // namespace util_detail
