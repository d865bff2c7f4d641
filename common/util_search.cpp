/*
 * Finds, compares, replaces and trims text in the callers' buffers, without allocating memory. The
 * exact and the case-blind finder both return an offset or -1, so ReplaceEvery can take either one
 * and the public functions only turn offsets into pointers. Letter case is ignored for A to Z
 * alone; other letters must match exactly. Wide texts end at their terminator, whereas
 * util_ReplaceBytes works on a counted block that may contain zero bytes.
 */
#include "common/util_search.h"

#include <cstring>
#include <string_view>

#include "common/util_text.h"

namespace {

constexpr int kWindowLimit = 260;

// The lower-case letters lie 32 above the capitals: 'A' is 65 and 'a' is 97. The result does not
// depend on the system's language.
char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

void LowerAsciiInPlace(char16_t* text) {
    for (; *text != 0; ++text) {
        *text = LowerAscii(*text);
    }
}

// The window [begin, end) of the not-char searches; false when there is none.
bool NotCharWindow(const char16_t* text, int start, int count, int* begin, int* end) {
    if (text == nullptr || text[0] == 0 || start < 0 || count <= 0) {
        return false;
    }
    const size_t length = util_Length(text);
    if (static_cast<size_t>(start) >= length) {
        return false;
    }
    // The window covers at most 260 characters from start and ends with the text. For a text of 10
    // characters, start 4 with count 3 gives [4, 7), and with count 20 it gives [4, 10).
    if (count > kWindowLimit) {
        count = kWindowLimit;
    }
    *begin = start;
    *end = static_cast<size_t>(start) + static_cast<size_t>(count) > length ? static_cast<int>(length)
                                                                            : start + count;
    return true;
}

// The offset of the first occurrence of part in text (ASCII letters compared lower-cased, first 259
// characters of each), or -1.
long FindNoCaseOffset(const char16_t* text, const char16_t* part) {
    if (text == nullptr || part == nullptr || text[0] == 0 || part[0] == 0) {
        return -1;
    }
    // The search runs on copies so that the caller's text keeps its letter case. Lower-casing
    // changes no lengths, so an offset in the copy is also valid in the original.
    char16_t lowerText[UTIL_TEXT_CAPACITY];
    char16_t lowerPart[UTIL_TEXT_CAPACITY];
    util_CopyString(lowerText, UTIL_TEXT_CAPACITY, text);
    util_CopyString(lowerPart, UTIL_TEXT_CAPACITY, part);
    LowerAsciiInPlace(lowerText);
    LowerAsciiInPlace(lowerPart);
    const size_t at = std::u16string_view(lowerText).find(lowerPart);
    return at == std::u16string_view::npos ? -1 : static_cast<long>(at);
}

// Neither argument may be null; ReplaceEvery checks both before it calls this.
long FindExactOffset(const char16_t* text, const char16_t* part) {
    const size_t at = std::u16string_view(text).find(part);
    return at == std::u16string_view::npos ? -1 : static_cast<long>(at);
}

template <typename Find>
void ReplaceEvery(char16_t* text, const char16_t* part, const char16_t* replacement, size_t capacity,
                  Find find) {
    if (text == nullptr || part == nullptr || replacement == nullptr || part[0] == 0) {
        return;
    }
    size_t length = util_Length(text);
    const size_t partLength = util_Length(part);
    const size_t replacementLength = util_Length(replacement);
    // Capacity 0 stands for the room the text takes up now, so the text may shrink but cannot end
    // up longer than it was.
    if (capacity == 0) {
        capacity = length + 1;
    }
    size_t position = 0;
    // position never passes length, so the subtraction cannot wrap around.
    while (partLength <= length - position) {
        const long found = find(text + position, part);
        if (found < 0) {
            return;
        }
        // The text after the replacement, with its terminator, must stay within the capacity.
        if (length + replacementLength - partLength >= capacity) {
            // Replacements already made stay. Replacing "a" by "xy" in "abab" with capacity 6
            // first gives "xybab"; a second one would need 6 characters plus the terminator, so
            // the work ends there.
            return;
        }
        char16_t* at = text + position + static_cast<size_t>(found);
        // The added 1 takes the terminator along: for "b" in "abc" the tail is 3 - (1 + 1) + 1 =
        // 2, the "c" and the terminator.
        const size_t tail = length - (static_cast<size_t>(at - text) + partLength) + 1;
        // The tail moves before the replacement is written, as a longer replacement would
        // overwrite its beginning. The two ranges can overlap, which memmove allows.
        std::memmove(at + replacementLength, at + partLength, tail * sizeof(char16_t));
        std::memcpy(at, replacement, replacementLength * sizeof(char16_t));
        // The search goes on behind the inserted text, so replacing "a" by "aa" ends instead of
        // finding its own output again.
        position = static_cast<size_t>(at - text) + replacementLength;
        length = length + replacementLength - partLength;
    }
}

}  // namespace

bool util_EqualNoCase(const char16_t* a, const char16_t* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) {
            return false;
        }
    }
    // At least one text has ended here, so the characters are equal only when both have: "ab"
    // against "abc" compares the terminator with "c" and gives false.
    return *a == *b;
}

// The result counts from the beginning of text, not from start. It is -1 for an empty window as
// well as for one filled with c.
int util_FindFirstNotChar(const char16_t* text, char16_t c, int start, int count) {
    int begin = 0;
    int end = 0;
    if (!NotCharWindow(text, start, count, &begin, &end)) {
        return -1;
    }
    for (int i = begin; i < end; ++i) {
        if (text[i] != c) {
            return i;
        }
    }
    return -1;
}

// The window is the same as for util_FindFirstNotChar, counted forward from start; only the scan
// runs backwards from its end.
int util_FindLastNotChar(const char16_t* text, char16_t c, int start, int count) {
    int begin = 0;
    int end = 0;
    if (!NotCharWindow(text, start, count, &begin, &end)) {
        return -1;
    }
    for (int i = end - 1; i >= begin; --i) {
        if (text[i] != c) {
            return i;
        }
    }
    return -1;
}

const char16_t* util_FindNoCase(const char16_t* text, const char16_t* part) {
    const long at = FindNoCaseOffset(text, part);
    // The pointer leads into the caller's text, not into the lower-cased copy.
    return at < 0 ? nullptr : text + at;
}

char16_t* util_FindNoCase(char16_t* text, const char16_t* part) {
    const long at = FindNoCaseOffset(text, part);
    return at < 0 ? nullptr : text + at;
}

void util_ReplaceAll(char16_t* text, const char16_t* part, const char16_t* replacement, size_t capacity) {
    ReplaceEvery(text, part, replacement, capacity, FindExactOffset);
}

void util_ReplaceAllNoCase(char16_t* text, const char16_t* part, const char16_t* replacement,
                           size_t capacity) {
    ReplaceEvery(text, part, replacement, capacity, FindNoCaseOffset);
}

const char16_t* util_FindWildcard(const char16_t* text, const char16_t* pattern) {
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    for (const char16_t* start = text;; ++start) {
        size_t i = 0;
        // Testing start[i] first means that "?" needs a real character and nothing is read past
        // the terminator. In "abcd" the pattern "b?d" fails at "a" and matches from "b", so the
        // result points to "bcd".
        while (pattern[i] != 0 && start[i] != 0 &&
               (pattern[i] == u'?' || LowerAscii(pattern[i]) == LowerAscii(start[i]))) {
            ++i;
        }
        if (pattern[i] == 0) {
            return start;
        }
        // The end of the text is tested after the comparison, so an empty pattern matches even in
        // an empty text.
        if (*start == 0) {
            return nullptr;
        }
    }
}

bool util_ReplaceBytes(char* buffer, size_t* length, size_t capacity, const char* pattern,
                       size_t patternLength, const char* data, size_t dataLength) {
    if (buffer == nullptr || length == nullptr || pattern == nullptr || patternLength == 0 || *length == 0 ||
        *length < patternLength || *length > capacity || (data == nullptr && dataLength != 0)) {
        return false;
    }
    const size_t size = *length;
    for (size_t at = 0; at + patternLength <= size; ++at) {
        if (std::memcmp(buffer + at, pattern, patternLength) != 0) {
            continue;
        }
        // The subtraction comes first and cannot wrap, as size is at least patternLength.
        // Replacing 3 bytes of 10 by 5 gives 12, which fits a capacity of 12 because no terminator
        // is added.
        const size_t newSize = size - patternLength + dataLength;
        if (newSize > capacity) {
            // The buffer and *length are still unchanged at this point.
            return false;
        }
        std::memmove(buffer + at + dataLength, buffer + at + patternLength, size - at - patternLength);
        // data may be null when nothing is inserted, and memcpy must not be given a null pointer
        // even for 0 bytes.
        if (dataLength != 0) {
            std::memcpy(buffer + at, data, dataLength);
        }
        *length = newSize;
        // Only the first occurrence is replaced; a caller that wants more must call again.
        return true;
    }
    return false;
}

void util_TrimSpaces(char16_t* text) {
    if (text == nullptr) {
        return;
    }
    size_t length = util_Length(text);
    size_t first = 0;
    while (first < length && text[first] == u' ') {
        ++first;
    }
    // The bound at first keeps length from falling below it: a text of spaces only becomes empty.
    // For "  a b " first is 2 and length drops to 5, so the 3 characters "a b" move to the front.
    while (length > first && text[length - 1] == u' ') {
        --length;
    }
    std::memmove(text, text + first, (length - first) * sizeof(char16_t));
    text[length - first] = 0;
}
