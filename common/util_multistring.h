// Multi-string lists: non-empty terminated wide strings one after another, closed by an empty string,
// in a buffer of fixed capacity in characters. The offset of an entry counts every character of the
// entries before it, terminators included.
//
// Every operation is bounded by the capacity it is given and never reads or writes beyond it. A list
// whose closing empty string does not lie within the capacity ends there: the entries terminated within
// the capacity belong to it, an entry cut by the end of the buffer does not.
#pragma once

#include <cstddef>

// The number of entries; 0 for no list.
size_t util_MultiStringCount(const char16_t* list, size_t capacity);
size_t util_MultiStringCountA(const char* list, size_t capacity);

// The offset of the list's end: the sum over the entries of their length plus one; 0 for no list.
size_t util_MultiStringLength(const char16_t* list, size_t capacity);

// The offset of the first entry equal to text, compared with the system's case-insensitive comparison;
// -1 when there is none, or no list or no text.
int util_MultiStringFind(const char16_t* list, size_t capacity, const char16_t* text);

// Puts text at the front of the list, as a most-recently-used list keeps it. The text is first trimmed of
// spaces at both ends, in the caller's buffer (a text of spaces only is kept as it is). An entry equal to it
// (letter case ignored) moves to the front, written as text writes it; when it is already first nothing
// changes. A new entry pushes the others back, and entries that no longer fit completely drop off the end.
// Nothing happens for no list, no text, an empty text, or a capacity of 0 or above UTIL_MAX_CAPACITY.
void util_MultiStringPushFront(char16_t* list, size_t capacity, char16_t* text);

using UtilMultiStringCallback = void (*)(void* user, const char16_t* entry);

// Calls callback with user and each entry, in order; nothing happens without a callback.
void util_MultiStringForEach(const char16_t* list, size_t capacity, UtilMultiStringCallback callback,
                             void* user);

// Stores pointers to the first count entries into array, in order; further entries are skipped, and the
// slots beyond the last entry become null.
void util_MultiStringToArray(const char16_t* list, size_t capacity, const char16_t** array, size_t count);

// The number of leading entries of array (of count slots) that are present and not empty.
size_t util_StringArrayCount(const char16_t* const* array, size_t count);
