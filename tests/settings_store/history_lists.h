// History lists and history files as the settings store's tests write and read them.
#pragma once

#include <string>
#include <vector>

#include "common/util_multistring.h"
#include "settings/settings_ini.h"
#include "settings/settings_record.h"

namespace settingstest {

// The entries of a history list of the record, in order.
inline std::vector<std::u16string> EntriesOf(const char16_t* list) {
    std::vector<std::u16string> entries;
    util_MultiStringForEach(
        list, SETTINGS_HISTORY_CAPACITY,
        [](void* user, const char16_t* entry) {
            static_cast<std::vector<std::u16string>*>(user)->push_back(entry);
        },
        &entries);
    return entries;
}

// The UTF-16LE bytes of a history file: the entries, the closing terminator, zeros up to 800 bytes.
inline std::string HistoryBytes(const std::vector<std::u16string>& entries) {
    std::string bytes;
    for (const auto& entry : entries) {
        for (const char16_t c : entry) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        bytes += std::string(2, '\0');
    }
    bytes.resize(SETTINGS_HISTORY_FILE_SIZE, '\0');
    return bytes;
}

}  // namespace settingstest
