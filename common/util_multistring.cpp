/*
 * Reads and edits lists of zero-terminated strings stored back to back in one buffer, where an
 * empty string or the end of the capacity closes the list. Counting, measuring, searching and
 * converting all go through one walker, so they agree on what an entry is. Entries are handed out
 * as pointers into the caller's buffer, not as copies, so they hold only while that buffer is
 * unchanged. Adding to the front builds the new list aside and then writes it back.
 */
#include "common/util_multistring.h"

#include <cstring>
#include <string>

#include "common/util_search.h"
#include "common/util_text.h"
#include "platform/platform.h"

namespace {

// Calls visit(offset, length) for each entry that is terminated within the capacity, until visit returns
// false. Returns the offset where the list ends.
template <typename Ch, typename Visit>
size_t WalkEntries(const Ch* list, size_t capacity, Visit visit) {
    if (list == nullptr) {
        return 0;
    }
    // For "ab", "c" and the closing zero the visits are (0, 2) and (3, 1), and the result is 5.
    // The capacity is tested before each read, so a list that fills its buffer without a closing
    // zero also ends properly.
    size_t position = 0;
    while (position < capacity && list[position] != 0) {
        size_t end = position;
        while (end < capacity && list[end] != 0) {
            ++end;
        }
        if (end == capacity) {
            break;  // cut by the end of the buffer: not an entry
        }
        if (!visit(position, end - position)) {
            break;
        }
        position = end + 1;
    }
    return position;
}

template <typename Ch>
size_t CountEntries(const Ch* list, size_t capacity) {
    size_t count = 0;
    WalkEntries(list, capacity, [&](size_t, size_t) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace

size_t util_MultiStringCount(const char16_t* list, size_t capacity) {
    return CountEntries(list, capacity);
}

size_t util_MultiStringCountA(const char* list, size_t capacity) {
    return CountEntries(list, capacity);
}

size_t util_MultiStringLength(const char16_t* list, size_t capacity) {
    // Counts the zeros between entries but not the one that closes the list.
    return WalkEntries(list, capacity, [](size_t, size_t) { return true; });
}

int util_MultiStringFind(const char16_t* list, size_t capacity, const char16_t* text) {
    if (list == nullptr || text == nullptr) {
        return -1;
    }
    int found = -1;
    WalkEntries(list, capacity, [&](size_t offset, size_t) {
        // The walker passes on terminated entries only, so the comparison cannot run past the
        // buffer. Letter case is ignored, and the result is a character offset, not an entry
        // number.
        if (plat::text().lstrcmpiW(list + offset, text) == 0) {
            found = static_cast<int>(offset);
            return false;
        }
        return true;
    });
    return found;
}

void util_MultiStringPushFront(char16_t* list, size_t capacity, char16_t* text) {
    if (list == nullptr || text == nullptr || text[0] == 0 || capacity == 0 || capacity > UTIL_MAX_CAPACITY) {
        return;
    }
    // Spaces at both ends go, within the first 260 characters; a text of spaces only stays.
    const int first = util_FindFirstNotChar(text, u' ', 0, static_cast<int>(UTIL_TEXT_CAPACITY));
    const int last = util_FindLastNotChar(text, u' ', 0, static_cast<int>(UTIL_TEXT_CAPACITY));
    size_t length = util_Length(text);
    if (first >= 0 && last >= 0 && (text[0] == u' ' || text[length - 1] == u' ')) {
        const size_t kept = static_cast<size_t>(last - first + 1);
        // The ranges can overlap, hence memmove. For "  ab " first is 2 and last is 3, so two
        // characters move to the front; the caller's text itself is changed.
        std::memmove(text, text + first, kept * sizeof(char16_t));
        text[kept] = 0;
        length = kept;
    }
    // The entry is the text as util_CopyString keeps it within the capacity.
    if (length > capacity - 1) {
        length = capacity - 1;
    }
    if (list[0] == 0) {
        util_CopyString(list, capacity, text);
        // With capacity 4, "ab" leaves room for the closing zero, while "abc" fills the buffer and
        // the capacity ends the list.
        if (length + 1 < capacity) {
            list[length + 1] = 0;
        }
        return;
    }
    const int found = util_MultiStringFind(list, capacity, text);
    // Already in front: the list keeps its old spelling. An entry found further back is replaced
    // by the new spelling.
    if (found == 0) {
        return;
    }
    // The text first, then the other entries in their order while they fit completely.
    std::u16string rebuilt(text, length);
    rebuilt.push_back(0);
    WalkEntries(list, capacity, [&](size_t offset, size_t entryLength) {
        if (static_cast<int>(offset) == found) {
            return true;
        }
        // Stopping here drops this entry and all after it, even shorter ones. With capacity 10,
        // putting "fgh" before "abc" and "de" takes 4, then 8; "de" would need 11 and is lost.
        if (rebuilt.size() + entryLength + 1 > capacity) {
            return false;
        }
        rebuilt.append(list + offset, entryLength);
        rebuilt.push_back(0);
        return true;
    });
    std::memcpy(list, rebuilt.data(), rebuilt.size() * sizeof(char16_t));
    // Clears what is left of the old list, which would otherwise be read as further entries.
    for (size_t i = rebuilt.size(); i < capacity; ++i) {
        list[i] = 0;
    }
}

void util_MultiStringForEach(const char16_t* list, size_t capacity, UtilMultiStringCallback callback,
                             void* user) {
    if (callback == nullptr) {
        return;
    }
    WalkEntries(list, capacity, [&](size_t offset, size_t) {
        // The callback cannot end the walk; it is called for each complete entry.
        callback(user, list + offset);
        return true;
    });
}

void util_MultiStringToArray(const char16_t* list, size_t capacity, const char16_t** array, size_t count) {
    if (array == nullptr) {
        return;
    }
    size_t stored = 0;
    WalkEntries(list, capacity, [&](size_t offset, size_t) {
        if (stored == count) {
            return false;
        }
        array[stored++] = list + offset;
        return true;
    });
    // Null marks the unused slots, which is where util_StringArrayCount stops. A full array has no
    // such mark, so its size must be passed along.
    for (; stored < count; ++stored) {
        array[stored] = nullptr;
    }
}

size_t util_StringArrayCount(const char16_t* const* array, size_t count) {
    size_t n = 0;
    // The order of the tests matters: the index is checked before the slot is read, and the slot
    // before its text.
    while (array != nullptr && n < count && array[n] != nullptr && array[n][0] != 0) {
        ++n;
    }
    return n;
}
