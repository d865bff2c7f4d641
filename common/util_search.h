// Searching and replacing in terminated text, and trimming.
#pragma once

#include <cstddef>

// The first (last) index within the window of count characters from start, clipped to the text's end,
// whose character differs from c; -1 when there is none, the text is missing or empty, start is negative
// or not below the text's length, or count is not positive. A count above 260 counts as 260.
int util_FindFirstNotChar(const char16_t* text, char16_t c, int start, int count);
int util_FindLastNotChar(const char16_t* text, char16_t c, int start, int count);

// The first occurrence of part in text, both lower-cased (ASCII letters); only the first 259 characters of
// each take part. Null when either is missing or empty, or part does not occur.
const char16_t* util_FindNoCase(const char16_t* text, const char16_t* part);
char16_t* util_FindNoCase(char16_t* text, const char16_t* part);

// True when both texts are there and equal with ASCII letters compared without regard to letter case.
bool util_EqualNoCase(const char16_t* a, const char16_t* b);

// Replaces every occurrence of part in text (a buffer of capacity characters) with replacement, searching
// on behind each replacement; util_ReplaceAllNoCase finds with util_FindNoCase. A replacement that would
// make the text reach the capacity is not made, and the replacing stops there. A capacity of 0 means the
// buffer holds just the text and its terminator, so the text may shrink but not grow. Nothing happens when
// any text is missing or part is empty.
void util_ReplaceAll(char16_t* text, const char16_t* part, const char16_t* replacement, size_t capacity);
void util_ReplaceAllNoCase(char16_t* text, const char16_t* part, const char16_t* replacement,
                           size_t capacity);

// The first position in text where pattern matches: "?" matches any one character (never the end of the
// text), letters compare after lower-casing (ASCII). An empty pattern matches at the start; null when
// either is missing or there is no match.
const char16_t* util_FindWildcard(const char16_t* text, const char16_t* pattern);

// Replaces the first occurrence of pattern in the first *length bytes of buffer with data and updates
// *length. The buffer holds capacity bytes; when the result would not fit, nothing changes. True when a
// replacement was made.
bool util_ReplaceBytes(char* buffer, size_t* length, size_t capacity, const char* pattern,
                       size_t patternLength, const char* data, size_t dataLength);

// Removes spaces at the start and the end of a text, in place.
void util_TrimSpaces(char16_t* text);
