/*
 * Prepares document names in place or in a caller's buffer of UTIL_TEXT_CAPACITY characters. The
 * clean-up first copies the name, whole or without its path, and then deletes unwanted pieces from
 * that copy one after another, so a later piece sees what the earlier ones left. The name can end
 * up empty, which the default-name step would then fill.
 */
#include "common/util_docname.h"

#include "common/util_path.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "settings/settings_record.h"

void util_DefaultDocumentName(char16_t* name) {
    if (name != nullptr && name[0] == 0) {
        util_CopyString(name, UTIL_TEXT_CAPACITY, u"document");
    }
}

bool util_IsNonEmpty(const char16_t* text) {
    return text != nullptr && text[0] != 0;
}

bool util_IsQuoted(const char16_t* text) {
    const size_t length = util_Length(text);
    return length >= 2 && text[0] == u'"' && text[length - 1] == u'"';
}

bool util_CleanDocumentName(const PrinterSettings& settings, const char16_t* name, char16_t* output) {
    if (output == nullptr) {
        return false;
    }
    if (name == nullptr) {
        output[0] = 0;
        return false;
    }
    const PrinterSettings::Docuname& docuname = settings.docuname;
    util_CopyString(output, UTIL_TEXT_CAPACITY, docuname.removepath != 0 ? util_FileNamePart(name) : name);
    if (docuname.removestrings == 0 || name[0] == 0 || docuname.unwantedstrings[0] == 0) {
        return false;
    }
    // The list is split by writing zeros into it, so the work is done on a copy and the settings
    // stay unchanged.
    char16_t pieces[UTIL_TEXT_CAPACITY];
    util_CopyString(pieces, UTIL_TEXT_CAPACITY, docuname.unwantedstrings);
    util_TrimSpaces(pieces);
    char16_t* piece = pieces;
    for (;;) {
        char16_t* end = piece;
        while (*end != 0 && *end != u';') {
            ++end;
        }
        // Must be read before the separator is overwritten, or every piece would look like the
        // last.
        const bool last = *end == 0;
        *end = 0;
        // A piece of one character (a single space too) is used as it is.
        if (util_Length(piece) > 1) {
            // Quotes protect spaces from this trim: with draft;" - " the name "Draft - Plan"
            // becomes " - Plan" and then "Plan". A piece of two quotes ends up empty and is
            // skipped below.
            util_TrimSpaces(piece);
            if (util_IsQuoted(piece)) {
                const size_t length = util_Length(piece);
                piece[length - 1] = 0;
                ++piece;
            }
        }
        if (piece[0] != 0) {
            util_ReplaceAllNoCase(output, piece, u"", UTIL_TEXT_CAPACITY);
        }
        if (last) {
            break;
        }
        piece = end + 1;
    }
    util_TrimSpaces(output);
    return true;
}
