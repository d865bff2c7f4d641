// The keywords of dorvocfg: one row per setting it can change, each with its handler, which converts the
// value text and applies it to cfg_Settings (or, for the "printer.8." and "printer.9." rows, to the
// printer's default page settings).
#pragma once

#include <cstddef>
#include <cstdint>

struct KeywordEntry {
    const char16_t* keyword;
    const char16_t* alias;  // a further keyword for the same row; empty for most rows
    void (*handler)(const char16_t* value);
};

constexpr size_t CFG_KEYWORD_COUNT = 82;
extern const KeywordEntry cfg_KeywordTable[CFG_KEYWORD_COUNT];

// The first row whose keyword or alias equals the keyword (letter case ignored); null when none does.
const KeywordEntry* cfg_FindKeyword(const char16_t* keyword);
// True for the rows that change the printer's default page settings in the spooler rather than
// cfg_Settings (the keywords that begin with "printer.8." and "printer.9.").
bool cfg_IsPageSetting(const KeywordEntry& entry);

// Looks the keyword up (letter case ignored) and runs the first matching row's handler on the value, then
// prints "Succeed: key=..., value=..." unless quiet. A keyword that no row has prints "Unknown key-value
// pair: ..." unless quiet. True when the keyword is in the table.
bool cfg_ApplyKeyword(const char16_t* keyword, const char16_t* value);
// "Succeed: key=..., value=..." unless quiet.
void cfg_PrintApplied(const char16_t* keyword, const char16_t* value);

// The value forms. The text is first converted to the ANSI code page.
// A decimal integer: white space skipped, an optional sign, the digits up to the first other character;
// no digits give 0, a number beyond the 32-bit range gives the nearest end of it.
int32_t cfg_ParseInteger(const char16_t* value);
// A decimal real number (sign, digits, ".", exponent) in the first 259 characters, up to the first other
// character; none gives 0, a number beyond the float range the largest float of its sign (util_ParseReal).
float cfg_ParseReal(const char16_t* value);
