// Document names: the name an application gives a print job, and its clean-up by the docuname settings.
#pragma once

struct PrinterSettings;

// An empty name (260) becomes "document"; no name is left alone.
void util_DefaultDocumentName(char16_t* name);

// True when the text is present and has at least one character.
bool util_IsNonEmpty(const char16_t* text);

// True when the text has at least two characters and begins and ends with a double quote.
bool util_IsQuoted(const char16_t* text);

// Applies docuname.removepath and docuname.removestrings to a document name, into output (260): with
// removepath only the part after the last backslash is kept; with removestrings each ";"-separated piece of
// docuname.unwantedstrings (trimmed, and without enclosing double quotes) is removed everywhere, letter
// case ignored, and the result is trimmed. True when the pieces were applied; false when only the name
// (or its last part) was copied, and with an empty output when a buffer is missing.
bool util_CleanDocumentName(const PrinterSettings& settings, const char16_t* name, char16_t* output);
