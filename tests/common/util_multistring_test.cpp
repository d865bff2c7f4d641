/*
 * Checks lists of texts packed into one character buffer: counting, measuring, searching,
 * visiting, and putting an entry in front as a history of recent values does. The buffers are
 * allocated with exactly the capacity passed to the functions, so reading or writing past it can
 * be detected. Many cases leave out the closing terminator or cut an entry at the end, because the
 * capacity, too, ends a list. The narrow count and the array helpers are covered by smaller tests
 * of their own.
 */
#include "common/util_multistring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sim_machine_test.h"

namespace {

using namespace std::string_literals;
using testsupport::Utf8;

// The raw form of a list: each entry and its terminator, then the closing terminator.
std::u16string Raw(const std::vector<std::u16string>& entries) {
    // For "a" and "bc" the result is six characters: a, 0, b, c, 0, 0. A list without entries is
    // the closing terminator alone.
    std::u16string raw;
    for (const std::u16string& e : entries) {
        raw += e;
        raw.push_back(0);
    }
    raw.push_back(0);
    return raw;
}

// A heap buffer of exactly capacity characters (so that the address sanitizer sees any access beyond it)
// holding raw, cut to the capacity, the rest filled with filler.
std::vector<char16_t> Buffer(const std::u16string& raw, size_t capacity, char16_t filler = 0) {
    // A filler other than 0 stands for leftover content: a function that runs past the end of the
    // list then meets characters instead of a convenient zero. If raw is longer than the capacity,
    // its closing terminator is lost.
    std::vector<char16_t> buffer(capacity, filler);
    std::copy_n(raw.begin(), std::min(raw.size(), capacity), buffer.begin());
    return buffer;
}

class MultiStringTest : public testsupport::SimMachineTest {};

TEST_F(MultiStringTest, MeasuresAndSearchesWithinTheCapacity) {
    // length counts the entries with their terminators but not the closing one. found is the
    // character position where the entry starts, not its number in the list, or -1.
    struct Case {
        const char* name;
        std::u16string raw;
        size_t capacity;
        char16_t filler;
        const char16_t* find;
        size_t count;
        size_t length;
        int found;
    };
    // In the first case each folder takes 5 characters and a terminator, so the length is 12 and
    // the second entry starts at 6. Searching ignores case, also for É, and needs the whole entry:
    // "ab" is not found in "abc". An empty text is never found.
    const std::vector<Case> cases = {
        {"two folders", Raw({u"C:\\a\\", u"C:\\b\\"}), 16, 0, u"c:\\B\\", 2, 12, 6},
        {"first entry", Raw({u"C:\\a\\", u"C:\\b\\"}), 16, 0, u"C:\\A\\", 2, 12, 0},
        {"not there", Raw({u"C:\\a\\", u"C:\\b\\"}), 16, 0, u"C:\\c\\", 2, 12, -1},
        {"part of an entry", Raw({u"abc"}), 8, 0, u"ab", 1, 4, -1},
        {"system case folding", Raw({u"x", u"Éte"}), 8, 0, u"éTE", 2, 6, 2},
        {"empty list", Raw({}), 4, 0, u"a", 0, 0, -1},
        {"empty text", Raw({u"a"}), 4, 0, u"", 1, 2, -1},
        // Without the closing terminator the list ends at the capacity; a cut entry does not count.
        {"entry ends at capacity", u"ab\0cd\0"s, 6, u'q', u"cd", 2, 6, 3},
        {"entry cut by capacity", u"ab\0cdef"s, 6, u'q', u"cdef", 1, 3, -1},
        {"no terminator at all", u"", 6, u'q', u"qqqqqq", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char16_t> list = Buffer(c.raw, c.capacity, c.filler);
        EXPECT_EQ(util_MultiStringCount(list.data(), c.capacity), c.count);
        EXPECT_EQ(util_MultiStringLength(list.data(), c.capacity), c.length);
        EXPECT_EQ(util_MultiStringFind(list.data(), c.capacity, c.find), c.found);
    }
    // A null list behaves like an empty one, even though a capacity of 4 is claimed.
    EXPECT_EQ(util_MultiStringCount(nullptr, 4), 0u);
    EXPECT_EQ(util_MultiStringLength(nullptr, 4), 0u);
    EXPECT_EQ(util_MultiStringFind(nullptr, 4, u"a"), -1);
    const std::vector<char16_t> list = Buffer(Raw({u"a"}), 4);
    EXPECT_EQ(util_MultiStringFind(list.data(), 4, nullptr), -1);
}

TEST(MultiStringNarrow, CountsWithinTheCapacity) {
    struct Case {
        std::string raw;
        size_t capacity;
        size_t count;
    };
    // The lengths are given explicitly, since a string built from the bare literal would end at
    // its first zero. In the third case "bcd" has no terminator within the 5 characters, so only
    // "a" counts.
    const std::vector<Case> cases = {
        {std::string("a\0bc\0\0", 6), 6, 2},
        {std::string("\0", 1), 1, 0},
        {std::string("a\0bcd", 5), 5, 1},
        {std::string("abcde", 5), 5, 0},
    };
    for (const Case& c : cases) {
        // The copy is exactly as large as the capacity in each case, which leaves no spare
        // character behind it.
        std::vector<char> list(c.raw.begin(), c.raw.end());
        EXPECT_EQ(util_MultiStringCountA(list.data(), c.capacity), c.count) << c.capacity;
    }
    EXPECT_EQ(util_MultiStringCountA(nullptr, 4), 0u);
}

TEST_F(MultiStringTest, PushFrontKeepsAMostRecentlyUsedList) {
    // The function also edits the caller's text: surrounding spaces are removed in place, and
    // textAfter holds what must be left there. Cutting a text to the list's capacity does not
    // touch it, as "abcdef" shows.
    struct Case {
        const char* name;
        std::u16string raw;
        size_t capacity;
        char16_t filler;
        std::u16string text;
        std::u16string expected;  // the list's raw form afterwards, up to its end or the capacity
        std::u16string textAfter;
    };
    // With capacity 12, "cc" and "aaaa" take 3 + 5 characters; "bbbb" would need 5 more, 13 in
    // all, and is dropped. With capacity 10, "xy", "abc" and "de" take 3 + 4 + 3 and stay, at the
    // price of the closing terminator. A match further back moves up in the new spelling, but a
    // match already in front keeps its old one. A text of spaces only is not trimmed away.
    const std::vector<Case> cases = {
        {"into an empty list", Raw({}), 16, u'q', u"C:\\out\\", Raw({u"C:\\out\\"}), u"C:\\out\\"},
        {"new entry in front", Raw({u"b", u"c"}), 16, 0, u"a", Raw({u"a", u"b", u"c"}), u"a"},
        {"spaces trimmed", Raw({u"b"}), 32, 0, u"  C:\\out\\  ", Raw({u"C:\\out\\", u"b"}), u"C:\\out\\"},
        {"inner spaces stay", Raw({}), 16, 0, u" a b ", Raw({u"a b"}), u"a b"},
        {"spaces only", Raw({u"b"}), 16, 0, u"   ", Raw({u"   ", u"b"}), u"   "},
        {"second entry moves up", Raw({u"C:\\a\\", u"C:\\B\\", u"z"}), 32, 0, u"c:\\b\\",
         Raw({u"c:\\b\\", u"C:\\a\\", u"z"}), u"c:\\b\\"},
        {"last entry moves up", Raw({u"a", u"bc"}), 8, 0, u"BC", Raw({u"BC", u"a"}), u"BC"},
        {"first entry stays as it is", Raw({u"abc", u"d"}), 16, 0, u"ABC", Raw({u"abc", u"d"}), u"ABC"},
        {"full list drops its last entry", Raw({u"aaaa", u"bbbb"}), 12, 0, u"cc", Raw({u"cc", u"aaaa"}),
         u"cc"},
        {"entry that just fits stays", Raw({u"abc", u"de"}), 10, 0, u"xy", u"xy\0abc\0de\0"s, u"xy"},
        {"nothing else fits", Raw({u"abc"}), 4, 0, u"xyz", u"xyz\0"s, u"xyz"},
        {"text cut to the capacity", Raw({}), 4, u'q', u"abcdef", u"abc\0"s, u"abcdef"},
        {"list without terminator", u"", 8, u'q', u"ab", Raw({u"ab"}), u"ab"},
        {"cut entry is dropped", u"x\0yyyyyy"s, 8, 0, u"ab", Raw({u"ab", u"x"}), u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char16_t> list = Buffer(c.raw, c.capacity, c.filler);
        // A writable copy with its own terminator, because trimming changes the text in place.
        std::vector<char16_t> text(c.text.begin(), c.text.end());
        text.push_back(0);
        util_MultiStringPushFront(list.data(), c.capacity, text.data());
        // Compares only the expected characters. What lies behind the end of the list, such as old
        // filler, is left open.
        const size_t compared = std::min(c.expected.size(), c.capacity);
        EXPECT_EQ(Utf8(std::u16string(list.data(), compared)), Utf8(c.expected.substr(0, compared)));
        // Read up to the first zero, so a text shortened in place is compared by its new length.
        EXPECT_EQ(std::u16string(text.data()), c.textAfter);
    }
}

TEST_F(MultiStringTest, PushFrontIgnoresWhatItCannotUse) {
    const std::u16string raw = Raw({u"a", u"b"});
    struct Case {
        const char* name;
        size_t capacity;
        const char16_t* text;
        bool nullList;
    };
    // The capacity of 0x80000000 is far more than the 8 characters really there; the call has to
    // be refused before the list is touched.
    const std::vector<Case> cases = {
        {"no text", 8, nullptr, false}, {"empty text", 8, u"", false},
        {"capacity 0", 0, u"x", false}, {"capacity too large", size_t{0x80000000}, u"x", false},
        {"no list", 8, u"x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char16_t> list = Buffer(raw, 8);
        // A string cannot be built from null, so the null case gets an empty stand-by here and
        // passes null itself in the call below.
        std::u16string text = c.text == nullptr ? u"" : c.text;
        util_MultiStringPushFront(c.nullList ? nullptr : list.data(), c.capacity,
                                  c.text == nullptr ? nullptr : text.data());
        EXPECT_EQ(std::u16string(list.data(), raw.size()), raw);
    }
}

TEST_F(MultiStringTest, HistoryOfFourHundredCharactersStaysBounded) {
    // Entries of 99 characters: four take 400 characters, so a fifth pushes the oldest out.
    constexpr size_t kCapacity = 400;
    std::vector<char16_t> list(kCapacity, 0);
    // Pushed in the order a to e, so e ends up in front and a, the oldest, is the one pushed out.
    for (char16_t c = u'a'; c <= u'e'; ++c) {
        std::u16string entry(99, c);
        util_MultiStringPushFront(list.data(), kCapacity, entry.data());
    }
    // The four entries fill all 400 characters and leave no closing terminator; counting has to
    // stop at the capacity.
    EXPECT_EQ(util_MultiStringCount(list.data(), kCapacity), 4u);
    // One slot more than there are entries, to see the unused slot set to null.
    const char16_t* entries[5] = {};
    util_MultiStringToArray(list.data(), kCapacity, entries, 5);
    EXPECT_EQ(std::u16string(entries[0]), std::u16string(99, u'e'));
    EXPECT_EQ(std::u16string(entries[3]), std::u16string(99, u'b'));
    EXPECT_EQ(entries[4], nullptr);
}

// Visitor for util_MultiStringForEach: user carries the address of the vector, and the entry's
// text is copied into it.
void Collect(void* user, const char16_t* entry) {
    static_cast<std::vector<std::u16string>*>(user)->push_back(entry);
}

TEST(MultiStringVisit, VisitsAndListsEntriesInOrder) {
    // "one" and "two" take 4 characters each, and the 5 of "three" reach position 13 without a
    // terminator, so it is no entry.
    const std::vector<char16_t> list = Buffer(u"one\0two\0three"s, 13);  // "three" is cut by the capacity
    std::vector<std::u16string> seen;
    util_MultiStringForEach(list.data(), list.size(), Collect, &seen);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"one", u"two"}));
    // Neither a missing visitor nor a missing list may fail or add anything; the two entries seen
    // before remain the only ones.
    util_MultiStringForEach(list.data(), list.size(), nullptr, &seen);
    util_MultiStringForEach(nullptr, 4, Collect, &seen);
    EXPECT_EQ(seen.size(), 2u);

    struct Case {
        size_t count;
        std::vector<std::u16string> expected;  // empty text for a null slot
    };
    const std::vector<Case> cases = {{1, {u"one"}}, {2, {u"one", u"two"}}, {3, {u"one", u"two", u""}}};
    for (const Case& c : cases) {
        // The slots start with a text, so one that the function fails to write shows up as "stale"
        // instead of passing for null.
        std::vector<const char16_t*> array(c.count, u"stale");
        util_MultiStringToArray(list.data(), list.size(), array.data(), c.count);
        std::vector<std::u16string> got;
        for (const char16_t* p : array) {
            got.push_back(p == nullptr ? u"" : p);
        }
        EXPECT_EQ(got, c.expected) << c.count;
        // The list has two complete entries; asking for three slots still gives a count of 2,
        // since the third is null.
        EXPECT_EQ(util_StringArrayCount(array.data(), array.size()), std::min<size_t>(c.count, 2));
    }
}

TEST(MultiStringVisit, CountsLeadingPresentEntries) {
    struct Case {
        std::vector<const char16_t*> array;
        size_t count;
    };
    // Counting stops at the first null or empty text, and entries behind it are not counted even
    // if they are present.
    const std::vector<Case> cases = {
        {{u"a", u"b", nullptr, u"c"}, 2},
        {{u"a", u"", u"b"}, 1},
        {{nullptr, u"a"}, 0},
        {{u"a", u"b"}, 2},  // bounded by the array's size
    };
    for (const Case& c : cases) {
        EXPECT_EQ(util_StringArrayCount(c.array.data(), c.array.size()), c.count);
    }
    EXPECT_EQ(util_StringArrayCount(nullptr, 3), 0u);
}

}  // namespace
