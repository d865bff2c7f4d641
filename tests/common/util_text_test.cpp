/*
 * Tests the bounded copy, append and format functions for wide and narrow text by their result
 * code, the text they leave and the places they must not touch. Wide buffers start out full of
 * guard characters and often get a capacity below their real size, so a write past it shows.
 * Capacities count the terminator. Three outcomes are told apart: success, text cut or unfinished
 * but still terminated, and invalid arguments, where nothing is written. Format calls are stored
 * as functions in the tables because each has its own argument types.
 */
#include "common/util_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The real size of the guarded buffers. A capacity passed in may be smaller, or larger where the
// text is short.
constexpr size_t kBuffer = 32;
// No expected text contains this character, so finding it means that the place was not written.
constexpr char16_t kGuard = u'#';

// A buffer filled with guard characters, so that a write at or past the capacity shows.
struct Guarded {
    char16_t text[kBuffer];
    // There is no terminator either, so the text can be read as a string only after something has
    // written one.
    Guarded() { std::fill(std::begin(text), std::end(text), kGuard); }
    // True as well when from is kBuffer or more, as there is nothing left to look at.
    bool UntouchedFrom(size_t from) const {
        for (size_t i = from; i < kBuffer; ++i) {
            if (text[i] != kGuard) {
                return false;
            }
        }
        return true;
    }
};

// Right for ASCII only, as each unit is cut to one byte.
std::string Narrow(const std::u16string& ascii) {
    return std::string(ascii.begin(), ascii.end());
}

// One row serves the wide and the narrow form, which must agree in result and text.
struct CopyCase {
    size_t capacity;
    std::u16string source;
    uint32_t result;
    std::u16string text;  // what the buffer holds afterwards; unused for an invalid argument
};

TEST(BoundedCopy, CopiesWithinCapacityInBothForms) {
    // A capacity of 4 holds three characters and the terminator, so abcd is cut to abc and
    // reported. 0 and 0x80000000 are refused, while 0x7FFFFFFF is still accepted. That is far more
    // than the 32 units really there, which works only because a copy writes no more than the
    // source and its terminator.
    const std::vector<CopyCase> cases = {
        {4, u"abc", UTIL_S_OK, u"abc"},
        {4, u"abcd", UTIL_E_INSUFFICIENT_BUFFER, u"abc"},
        {4, u"", UTIL_S_OK, u""},
        {1, u"a", UTIL_E_INSUFFICIENT_BUFFER, u""},
        {1, u"", UTIL_S_OK, u""},
        {0, u"a", UTIL_E_INVALID_ARGUMENT, u""},
        {size_t{0x80000000}, u"a", UTIL_E_INVALID_ARGUMENT, u""},
        {size_t{0x7FFFFFFF}, u"abc", UTIL_S_OK, u"abc"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", source of " << c.source.size());
        Guarded wide;
        EXPECT_EQ(util_CopyString(wide.text, c.capacity, c.source.c_str()), c.result);
        char narrow[kBuffer];
        std::fill(std::begin(narrow), std::end(narrow), '#');
        EXPECT_EQ(util_CopyStringA(narrow, c.capacity, Narrow(c.source).c_str()), c.result);
        // An invalid call writes no terminator, so the buffers must not be read as strings here.
        if (c.result == UTIL_E_INVALID_ARGUMENT) {
            EXPECT_TRUE(wide.UntouchedFrom(0));
            EXPECT_EQ(narrow[0], '#');
            continue;
        }
        EXPECT_EQ(std::u16string(wide.text), c.text);
        EXPECT_EQ(std::string(narrow), Narrow(c.text));
        // Unlike strncpy, the copy does not fill the rest of the capacity with zeros.
        EXPECT_TRUE(wide.UntouchedFrom(c.text.size() + 1));
    }
}

TEST(BoundedCopy, MissingBuffersAreInvalid) {
    Guarded wide;
    EXPECT_EQ(util_CopyString(nullptr, 4, u"a"), UTIL_E_INVALID_ARGUMENT);
    EXPECT_EQ(util_CopyString(wide.text, 4, nullptr), UTIL_E_INVALID_ARGUMENT);
    EXPECT_EQ(util_AppendString(wide.text, 4, nullptr), UTIL_E_INVALID_ARGUMENT);
    EXPECT_EQ(util_CopyStringA(nullptr, 4, "a"), UTIL_E_INVALID_ARGUMENT);
    // The buffer was a usable target in two of the calls, and the null source still left it alone.
    EXPECT_TRUE(wide.UntouchedFrom(0));
}

struct AppendCase {
    std::u16string initial;  // written without terminator when unterminated
    bool unterminated;
    size_t capacity;
    std::u16string source;
    uint32_t result;
    std::u16string text;
};

TEST(BoundedAppend, AppendsBehindTheTerminatorWithinCapacity) {
    // The capacity covers old text, new text and terminator: ab and cde would need 6 of 5, so abcd
    // remains and the cut is reported. Appending nothing to a full buffer is a success. Five
    // characters without a terminator in a capacity of 5 are invalid, since the old text has no
    // end to append to.
    const std::vector<AppendCase> cases = {
        {u"ab", false, 5, u"cd", UTIL_S_OK, u"abcd"},
        {u"ab", false, 5, u"cde", UTIL_E_INSUFFICIENT_BUFFER, u"abcd"},
        {u"abcd", false, 5, u"x", UTIL_E_INSUFFICIENT_BUFFER, u"abcd"},
        {u"abcd", false, 5, u"", UTIL_S_OK, u"abcd"},
        {u"", false, 1, u"x", UTIL_E_INSUFFICIENT_BUFFER, u""},
        // No terminator within the capacity: nothing changes.
        {u"abcde", true, 5, u"x", UTIL_E_INVALID_ARGUMENT, u"abcde"},
        {u"ab", false, 0, u"x", UTIL_E_INVALID_ARGUMENT, u"ab"},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial of " << c.initial.size() << ", capacity " << c.capacity);
        Guarded buffer;
        std::copy(c.initial.begin(), c.initial.end(), buffer.text);
        if (!c.unterminated) {
            buffer.text[c.initial.size()] = 0;
        }
        EXPECT_EQ(util_AppendString(buffer.text, c.capacity, c.source.c_str()), c.result);
        // Compared by length, because the unterminated row has no end to stop at.
        EXPECT_EQ(std::u16string(buffer.text, c.text.size()), c.text);
        if (c.unterminated) {
            EXPECT_TRUE(buffer.UntouchedFrom(c.initial.size()));
        } else {
            EXPECT_EQ(buffer.text[c.text.size()], 0);
            EXPECT_TRUE(buffer.UntouchedFrom(std::max(c.initial.size(), c.text.size()) + 1));
        }
    }
}

struct FormatCase {
    const char* name;
    size_t capacity;
    // Gets the buffer and the capacity; the format string and its arguments are fixed in the row.
    std::function<uint32_t(char16_t*, size_t)> format;
    uint32_t result;
    std::u16string text;
};

TEST(Formatter, RendersTheConversionsTheSystemUses) {
    // An integer is accepted for %f, so 2 gives 2.00. %d takes an unsigned value as signed:
    // 4294967280 is 16 below 2 to the power of 32 and gives -16. Zero padding goes between the
    // sign and the digits, so -42 with %05d gives -0042. The width is a minimum, while a precision
    // cuts text. Null text prints as (null), and surplus arguments are ignored.
    const std::vector<FormatCase> cases = {
        {"gpd name", 32,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%s%d.gpd", u"bw_", 3); }, UTIL_S_OK,
         u"bw_3.gpd"},
        {"two numbers", 32,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"q=%dx%d", 600, 300); }, UTIL_S_OK,
         u"q=600x300"},
        {"real 1.333", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"h=%4.2f", 1.333f); },
         UTIL_S_OK, u"h=1.33"},
        {"real 1.0", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%4.2f", 1.0); },
         UTIL_S_OK, u"1.00"},
        {"real rounds", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%4.2f", 2.999); },
         UTIL_S_OK, u"3.00"},
        {"real width", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%7.2f|", 1.5); },
         UTIL_S_OK, u"   1.50|"},
        {"real zero pad", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%07.2f", -1.5); },
         UTIL_S_OK, u"-001.50"},
        {"real default", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%f", 0.5); },
         UTIL_S_OK, u"0.500000"},
        {"real from int", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%4.2f", 2); },
         UTIL_S_OK, u"2.00"},
        {"text after", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%d seconds", 30u); },
         UTIL_S_OK, u"30 seconds"},
        {"unsigned as signed", 32,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%d", 4294967280u); }, UTIL_S_OK,
         u"-16"},
        {"int minimum", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%d", INT32_MIN); },
         UTIL_S_OK, u"-2147483648"},
        {"signed as unsigned", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%u", -1); },
         UTIL_S_OK, u"4294967295"},
        {"hex", 32,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%x %X %08x", 255, 255, 0xBEEF); },
         UTIL_S_OK, u"ff FF 0000beef"},
        {"widths", 32,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%5d|%-5d|%05d", 42, 42, -42); },
         UTIL_S_OK, u"   42|42   |-0042"},
        {"sign flag", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%+d %+d", 5, -5); },
         UTIL_S_OK, u"+5 -5"},
        {"long size", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%ld", 7); }, UTIL_S_OK,
         u"7"},
        {"precision text", 32,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%.2s", u"abcdef"); }, UTIL_S_OK, u"ab"},
        {"padded text", 32,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%-4s|%4s", u"ab", u"cd"); }, UTIL_S_OK,
         u"ab  |  cd"},
        {"string object", 32,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"<%s>", std::u16string(u"é€")); },
         UTIL_S_OK, u"<é€>"},
        {"null text", 32,
         [](char16_t* d, size_t n) {
             return util_FormatString(d, n, u"%s", static_cast<const char16_t*>(nullptr));
         },
         UTIL_S_OK, u"(null)"},
        {"character", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%c%c", u'é', 65); },
         UTIL_S_OK, u"éA"},
        {"percent", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"100%%"); }, UTIL_S_OK,
         u"100%"},
        {"no conversions", 32, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"plain", 1, 2); },
         UTIL_S_OK, u"plain"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded buffer;
        EXPECT_EQ(c.format(buffer.text, c.capacity), c.result);
        // Reading up to the terminator also shows that one was written; otherwise guards would
        // follow the text.
        EXPECT_EQ(std::u16string(buffer.text), c.text);
    }
}

TEST(Formatter, CutsAtCapacityAndFailsOnArgumentsThatDoNotFit) {
    // Lack of space and an argument that does not suit its conversion give the same result code,
    // so a caller cannot tell them apart by it. Either way the text so far stays, terminated:
    // %d-%d with one argument leaves 1-. Padding is cut like text, so a width of 2000000000 puts 7
    // spaces into a capacity of 8. A real number is refused for %d, although %f takes an integer.
    const std::vector<FormatCase> cases = {
        {"exactly fits", 5, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%s", u"abcd"); },
         UTIL_S_OK, u"abcd"},
        {"one too many", 5, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%s", u"abcde"); },
         UTIL_E_INSUFFICIENT_BUFFER, u"abcd"},
        {"cut in a number", 4, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"x=%d", 12345); },
         UTIL_E_INSUFFICIENT_BUFFER, u"x=1"},
        {"cut in padding", 8,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%2000000000d", 1); },
         UTIL_E_INSUFFICIENT_BUFFER, u"       "},
        {"number for text", 16, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"a%sb", 5); },
         UTIL_E_INSUFFICIENT_BUFFER, u"a"},
        {"text for number", 16, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"a%db", u"x"); },
         UTIL_E_INSUFFICIENT_BUFFER, u"a"},
        {"real for number", 16, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%d", 1.5); },
         UTIL_E_INSUFFICIENT_BUFFER, u""},
        {"narrow text in wide format", 16,
         [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%s", "abc"); },
         UTIL_E_INSUFFICIENT_BUFFER, u""},
        {"missing argument", 16, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"%d-%d", 1); },
         UTIL_E_INSUFFICIENT_BUFFER, u"1-"},
        {"unknown conversion", 16, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"x%q", 1); },
         UTIL_E_INSUFFICIENT_BUFFER, u"x"},
        {"percent at end", 16, [](char16_t* d, size_t n) { return util_FormatString(d, n, u"abc%"); },
         UTIL_E_INSUFFICIENT_BUFFER, u"abc"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded buffer;
        EXPECT_EQ(c.format(buffer.text, c.capacity), c.result);
        EXPECT_EQ(std::u16string(buffer.text), c.text);
        // Checked from the capacity on; what lies between the terminator and the capacity is left
        // open here.
        EXPECT_TRUE(buffer.UntouchedFrom(c.capacity));
    }
}

TEST(Formatter, InvalidArgumentsWriteNothing) {
    Guarded buffer;
    // The limits on the capacity are those of the copy functions. The first three calls get a
    // usable buffer, and still not even a terminator may be written to it.
    EXPECT_EQ(util_FormatString(buffer.text, 0, u"%d", 1), UTIL_E_INVALID_ARGUMENT);
    EXPECT_EQ(util_FormatString(buffer.text, size_t{0x80000000}, u"%d", 1), UTIL_E_INVALID_ARGUMENT);
    EXPECT_EQ(util_FormatString(buffer.text, 8, nullptr, 1), UTIL_E_INVALID_ARGUMENT);
    EXPECT_EQ(util_FormatString(nullptr, 8, u"x"), UTIL_E_INVALID_ARGUMENT);
    char narrow[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(util_FormatStringA(narrow, 0, "x"), UTIL_E_INVALID_ARGUMENT);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
    EXPECT_EQ(narrow[0], '#');
}

TEST(Formatter, NarrowFormatTakesNarrowText) {
    struct NarrowCase {
        const char* name;
        size_t capacity;
        std::function<uint32_t(char*, size_t)> format;
        uint32_t result;
        std::string text;
    };
    // The narrow form mirrors the wide one: it takes narrow text or a string object and refuses
    // wide text, keeping what came before it. A byte such as 0xE9 goes through without conversion.
    // With capacity 4 the number 123456 is cut to 123.
    const std::vector<NarrowCase> cases = {
        {"text and number", 32,
         [](char* d, size_t n) { return util_FormatStringA(d, n, "%s: GetLastError()=%d\n", "Delete", 5); },
         UTIL_S_OK, "Delete: GetLastError()=5\n"},
        {"string object", 32,
         [](char* d, size_t n) { return util_FormatStringA(d, n, "[%s]", std::string("ab")); }, UTIL_S_OK,
         "[ab]"},
        {"ANSI bytes pass unchanged", 32,
         [](char* d, size_t n) { return util_FormatStringA(d, n, "%s", "\xE9"); }, UTIL_S_OK, "\xE9"},
        {"wide text in narrow format", 32,
         [](char* d, size_t n) { return util_FormatStringA(d, n, "a%s", u"x"); }, UTIL_E_INSUFFICIENT_BUFFER,
         "a"},
        {"cut", 4, [](char* d, size_t n) { return util_FormatStringA(d, n, "%d", 123456); },
         UTIL_E_INSUFFICIENT_BUFFER, "123"},
    };
    for (const NarrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // As large as the largest capacity in the rows, so a call may use all it is given.
        char buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(c.format(buffer, c.capacity), c.result);
        EXPECT_EQ(std::string(buffer), c.text);
    }
}

}  // namespace
