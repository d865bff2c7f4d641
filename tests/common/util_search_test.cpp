/*
 * Checks text searches and in-place replacements with tables of cases, comparing an index, a flag
 * or the whole resulting text. Found pointers are turned into indexes, with -1 for a null result,
 * so that a match and a miss fit one column. The replacements work on a buffer made for each case,
 * and its size takes part in the test because they must stop at the capacity they are given. The
 * tests share no state and can run in any order.
 */
#include "common/util_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cuts each unit to one byte, which is enough for ASCII text and for labels.
std::string Ascii(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(NotChar, ScansAWindowClippedToTheText) {
    // 280 x, one y, then more x: beyond the 260-character window.
    const std::u16string far = std::u16string(280, u'x') + u"y" + std::u16string(5, u'x');
    struct Case {
        std::u16string text;
        char16_t c;
        int start;
        int count;
        int first;
        int last;
    };
    // Results are indexes into the text, not into the window. A start at the end, a negative start
    // or a count of 0 gives -1. The window holds at most 260 characters: from 0 it ends at 259 and
    // misses the y at 280, while from 30 it could reach 289, is clipped to the text's 286
    // characters and finds it.
    const std::vector<Case> cases = {
        {u"  ab  ", u' ', 0, 260, 2, 3}, {u"  ab  ", u' ', 3, 260, 3, 3}, {u"  ab  ", u' ', 0, 2, -1, -1},
        {u"    ", u' ', 0, 10, -1, -1},  {u"abc", u'x', 1, 100, 1, 2},    {u"abc", u'a', 0, 1, -1, -1},
        {u"abc", u' ', 3, 1, -1, -1},    {u"abc", u' ', -1, 1, -1, -1},   {u"abc", u' ', 0, 0, -1, -1},
        {u"", u' ', 0, 5, -1, -1},       {far, u'x', 0, 1000, -1, -1},    {far, u'x', 30, 1000, 280, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << Ascii(c.text.substr(0, 20)) << " start " << c.start << " count " << c.count);
        EXPECT_EQ(util_FindFirstNotChar(c.text.c_str(), c.c, c.start, c.count), c.first);
        EXPECT_EQ(util_FindLastNotChar(c.text.c_str(), c.c, c.start, c.count), c.last);
    }
    EXPECT_EQ(util_FindFirstNotChar(nullptr, u' ', 0, 5), -1);
    EXPECT_EQ(util_FindLastNotChar(nullptr, u' ', 0, 5), -1);
}

TEST(FindNoCase, FindsAsciiLettersInAnyCaseWithinTheFirst259Characters) {
    struct Case {
        std::u16string text;
        std::u16string part;
        int at;
    };
    // The match must end within the first 259 characters: 250 dashes and 9 letters just fit, 251
    // dashes and the letters do not, though both texts are 300 long. An empty part is not found,
    // unlike an empty pattern in util_FindWildcard, which matches at 0.
    const std::vector<Case> cases = {
        {u"Hello World", u"WORLD", 6},
        {u"C:\\X\\DORVO12.GPD", u"dorvo", 5},
        {u"setup -Silent", u"-SILENT", 6},
        {u"aaa", u"aa", 0},
        {u"abc", u"abcd", -1},
        {u"abc", u"", -1},
        {u"", u"a", -1},
        {u"\u00C9T\u00C9", u"\u00E9t\u00E9", -1},  // only A to Z are lower-cased
        {std::u16string(250, u'-') + u"abcdefghi" + std::u16string(41, u'-'), u"ABCDEFGHI", 250},
        {std::u16string(251, u'-') + u"abcdefghi" + std::u16string(40, u'-'), u"ABCDEFGHI", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.text.substr(0, 20)) + " / " + Ascii(c.part));
        const char16_t* found = util_FindNoCase(c.text.c_str(), c.part.c_str());
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text.c_str()), c.at);
    }
    EXPECT_EQ(util_FindNoCase(static_cast<const char16_t*>(nullptr), u"a"), nullptr);
    EXPECT_EQ(util_FindNoCase(u"a", nullptr), nullptr);
}

TEST(Replace, ReplacesEveryOccurrenceWithinTheCapacity) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string part;
        std::u16string replacement;
        size_t capacity;  // the buffer's size; 0 gives a buffer of the text and its terminator
        bool noCase;
        std::u16string expected;
    };
    // The search goes on behind the inserted text, so replacing a with aa turns aXa into aaXaa and
    // ends. The capacity includes the terminator: abab with capacity 8 becomes axyzab, and the
    // second replacement would need 9 units, so it is left out while the first one stays. With
    // capacity 0 the text must not get longer than it was.
    const std::vector<Case> cases = {
        {"every one", u"a-b-c", u"-", u"+", 16, false, u"a+b+c"},
        {"exact case only", u"aAa", u"a", u"b", 16, false, u"bAb"},
        {"any case", u"aAa", u"a", u"b", 16, true, u"bbb"},
        {"replacement holds the part", u"aXa", u"a", u"aa", 16, false, u"aaXaa"},
        {"switch removed, spaces stay", u"setup.exe /SILENT now", u"/silent", u"", 260, true,
         u"setup.exe  now"},
        {"shrinks", u"[%a][%a]", u"[%a]", u"1", 16, false, u"11"},
        {"stops before reaching capacity", u"abab", u"b", u"xyz", 8, false, u"axyzab"},
        {"exactly below capacity", u"ab", u"b", u"xyz", 5, false, u"axyz"},
        {"capacity 0 keeps the size", u"abb", u"b", u"c", 0, false, u"acc"},
        {"capacity 0 may shrink", u"abb", u"bb", u"x", 0, false, u"ax"},
        {"capacity 0 does not grow", u"ab", u"b", u"bc", 0, false, u"ab"},
        {"not there", u"abc", u"x", u"y", 16, false, u"abc"},
        {"empty part", u"abc", u"", u"y", 16, true, u"abc"},
        {"part longer than text", u"ab", u"abc", u"y", 16, true, u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the stated size on the heap: a write beyond it shows under the address sanitizer.
        std::vector<char16_t> buffer(c.capacity == 0 ? c.text.size() + 1 : c.capacity, 0);
        // The vector is filled with zeros, so the text is terminated without a further write.
        std::copy(c.text.begin(), c.text.end(), buffer.begin());
        if (c.noCase) {
            util_ReplaceAllNoCase(buffer.data(), c.part.c_str(), c.replacement.c_str(), c.capacity);
        } else {
            util_ReplaceAll(buffer.data(), c.part.c_str(), c.replacement.c_str(), c.capacity);
        }
        EXPECT_EQ(Ascii(buffer.data()), Ascii(c.expected));
    }
    // A null part or replacement leaves this text as it is, and a null text is simply ignored.
    char16_t text[] = u"abc";
    util_ReplaceAll(text, nullptr, u"x", 4);
    util_ReplaceAll(text, u"b", nullptr, 4);
    util_ReplaceAllNoCase(nullptr, u"b", u"x", 4);
    EXPECT_EQ(std::u16string(text), u"abc");
}

TEST(Wildcard, QuestionMarkMatchesAnyCharacterButNotTheEnd) {
    struct Case {
        std::u16string text;
        std::u16string pattern;
        int at;
    };
    // A question mark needs a real character: o? is not found in Hello because only the terminator
    // follows the o. Letters match in any case and the leftmost match wins, so x?d is found at 2
    // in abXcd, and ?.gpd at 0 although a second match follows.
    const std::vector<Case> cases = {
        {u"Hello", u"l?o", 2},
        {u"Hello", u"L?O", 2},
        {u"Hello", u"o?", -1},
        {u"Hello", u"H?LLO", 0},
        {u"Hello", u"?", 0},
        {u"abc", u"c?", -1},
        {u"abc", u"abc?", -1},
        {u"abc", u"", 0},
        {u"", u"", 0},
        {u"", u"?", -1},
        {u"x.GPD and y.gpd", u"?.gpd", 0},
        {u"abXcd", u"x?d", 2},
        {u"abc", u"abd", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.text) + " / " + Ascii(c.pattern));
        const char16_t* found = util_FindWildcard(c.text.c_str(), c.pattern.c_str());
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text.c_str()), c.at);
    }
    EXPECT_EQ(util_FindWildcard(nullptr, u""), nullptr);
    EXPECT_EQ(util_FindWildcard(u"a", nullptr), nullptr);
}

TEST(ReplaceBytes, ReplacesTheFirstOccurrenceWhenItFits) {
    struct Case {
        const char* name;
        std::string buffer;
        size_t capacity;
        std::string pattern;
        std::string data;
        bool replaced;
        std::string expected;
    };
    // Lengths are explicit and no terminator is involved, so zero bytes are ordinary data and the
    // result may fill the capacity: a and 7 digits make 8 of 8. With 8 digits it would be 9, so
    // the call returns false and leaves buffer and length unchanged. An empty pattern matches
    // nothing.
    const std::vector<Case> cases = {
        {"first only", "*GPDFileName: \"[%gpdfile]\" [%gpdfile]", 64, "[%gpdfile]", "dorvo3.gpd", true,
         "*GPDFileName: \"dorvo3.gpd\" [%gpdfile]"},
        {"shrinks", "a[%x]b", 8, "[%x]", "1", true, "a1b"},
        {"to nothing", "a[%x]b", 8, "[%x]", "", true, "ab"},
        {"at the end", "ab[%x]", 6, "[%x]", "cd", true, "abcd"},
        {"fills the capacity", "a[%x]", 8, "[%x]", "1234567", true, "a1234567"},
        {"beyond the capacity", "a[%x]", 8, "[%x]", "12345678", false, "a[%x]"},
        {"not there", "abc", 8, "[%x]", "1", false, "abc"},
        {"pattern longer than buffer", "ab", 8, "abc", "1", false, "ab"},
        {"empty pattern", "ab", 8, "", "1", false, "ab"},
        {"bytes with zeros", std::string("\0a\0b", 4), 8, std::string("\0b", 2), "c", true,
         std::string("\0ac", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer(c.capacity, '#');
        std::copy(c.buffer.begin(), c.buffer.end(), buffer.begin());
        size_t length = c.buffer.size();
        EXPECT_EQ(util_ReplaceBytes(buffer.data(), &length, buffer.size(), c.pattern.data(), c.pattern.size(),
                                    c.data.data(), c.data.size()),
                  c.replaced);
        // The length stored by the call decides what is compared; bytes behind it may be left over
        // from the old text or the filling.
        EXPECT_EQ(std::string(buffer.data(), length), c.expected);
    }
    size_t zero = 0;
    char empty[4] = {};
    EXPECT_FALSE(util_ReplaceBytes(empty, &zero, 4, "a", 1, "b", 1));
    EXPECT_FALSE(util_ReplaceBytes(nullptr, &zero, 4, "a", 1, "b", 1));
}

TEST(Trim, RemovesSpacesAtBothEnds) {
    // Only spaces are removed; a tab stays.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"  a b  ", u"a b"}, {u"a", u"a"}, {u"   ", u""}, {u"", u""}, {u"\ta ", u"\ta"}};
    for (const auto& [text, expected] : cases) {
        std::u16string buffer = text;
        util_TrimSpaces(buffer.data());
        // The string object keeps its old size when it is trimmed in place, so the text is read up
        // to the terminator instead.
        EXPECT_EQ(std::u16string(buffer.c_str()), expected) << Ascii(text);
    }
    util_TrimSpaces(nullptr);
}

}  // namespace
