#include "common/util_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Exponents are counted up to here; any larger one is beyond every range just the same.
constexpr long kExponentLimit = 100000;

}  // namespace

float util_ParseReal(const char* ansiText) {
    if (ansiText == nullptr) {
        return 0.0f;
    }
    const char* at = ansiText;
    while (IsSpace(*at)) {
        ++at;
    }
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }

    // The magnitude: digits, ".", digits. order is the power of ten of the first significant digit
    // (before the exponent); it tells a number too large for a double from one too small.
    const char* const start = at;
    bool digits = false;
    bool significant = false;
    long order = -1;
    for (; IsDigit(*at); ++at) {
        digits = true;
        significant = significant || *at != '0';
        order += significant ? 1 : 0;
    }
    if (*at == '.') {
        for (++at; IsDigit(*at); ++at) {
            digits = true;
            if (significant) {
                continue;
            }
            if (*at == '0') {
                --order;
            } else {
                significant = true;
            }
        }
    }
    if (!digits) {
        return 0.0f;
    }
    const char* end = at;
    long exponent = 0;
    if (*at == 'e' || *at == 'E') {
        const char* next = at + 1;
        bool negativeExponent = false;
        if (*next == '+' || *next == '-') {
            negativeExponent = *next == '-';
            ++next;
        }
        if (IsDigit(*next)) {
            for (; IsDigit(*next); ++next) {
                if (exponent < kExponentLimit) {
                    exponent = exponent * 10 + (*next - '0');
                }
            }
            exponent = negativeExponent ? -exponent : exponent;
            end = next;
        }
    }

    double magnitude = 0;
    const auto parsed = std::from_chars(start, end, magnitude, std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        magnitude = significant && order + exponent > 0 ? std::numeric_limits<double>::max() : 0.0;
    } else if (parsed.ec != std::errc()) {
        magnitude = 0;
    }
    constexpr float kLargest = std::numeric_limits<float>::max();
    const float real = magnitude > static_cast<double>(kLargest) ? kLargest : static_cast<float>(magnitude);
    return negative ? -real : real;
}
