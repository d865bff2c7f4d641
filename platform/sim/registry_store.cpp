/*
 * Turns a registry hive into a text file that people can read, and back. Load goes through the
 * file line by line: a [path] line makes or finds a key, and the value lines after it fill that
 * key, their data decoded by ParseRegistryData. Save writes a sorted copy of the keys, with
 * FormatRegistryData using quoted text or a dword where the data allows it and hex bytes
 * elsewhere. The keys form a flat list and the tree exists only in their paths, so Create adds
 * missing parents and HasSubkeys compares prefixes. Lookups ignore letter case.
 */
#include "platform/sim/registry_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"

namespace plat::sim {

namespace {

// The keys a fresh machine has on the way to what the programs use.
const char16_t* const kFreshMachineKeys[] = {u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                             u"SYSTEM\\CurrentControlSet\\Services\\Spooler"};
const char16_t* const kFreshUserKeys[] = {u"Software\\Microsoft\\Windows\\CurrentVersion"};

// Text of UTF-16 data: the units without the final terminator, when the data is whole units ending in
// one terminator and (unless nulsAllowed) holding no other.
bool AsText(const std::vector<uint8_t>& data, bool nulsAllowed, std::u16string* text) {
    // Even an empty text has a terminator of two bytes, so empty data is not text, and neither is
    // an odd number of bytes.
    if (data.size() < 2 || data.size() % 2 != 0) {
        return false;
    }
    std::u16string units(data.size() / 2, u'\0');
    std::memcpy(units.data(), data.data(), data.size());
    if (units.back() != 0) {
        return false;
    }
    // The bytes 61 00 00 00 give the text a. TextData puts the terminator back when the file is
    // read.
    units.pop_back();
    if (!nulsAllowed && units.find(u'\0') != std::u16string::npos) {
        return false;
    }
    *text = units;
    return true;
}

// The result stays on one line whatever the text holds, because Load splits the file at line feeds
// before it looks at quotes.
std::string Quote(const std::u16string& text) {
    std::string out = "\"";
    for (char16_t c : text) {
        switch (c) {
            case u'\\':
                out += "\\\\";
                break;
            case u'"':
                out += "\\\"";
                break;
            case u'\r':
                out += "\\r";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\0':
                out += "\\0";
                break;
            default:
                // A surrogate half has no UTF-8 form of its own and the loop sees one unit at a
                // time, so each half is escaped: U+1F600 becomes \xd83d\xde00, and Unquote appends
                // the two units side by side again.
                if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%04x", static_cast<unsigned>(c));
                    out += hex;
                } else {
                    out += ToUtf8(std::u16string(1, c));
                }
        }
    }
    return out + "\"";
}

// Reads a quoted text from text[*at] (the opening quote); false when it is not well formed.
bool Unquote(const std::string& text, size_t* at, std::u16string* out) {
    if (*at >= text.size() || text[*at] != '"') {
        return false;
    }
    std::string plain;
    out->clear();
    // Plain bytes are collected and converted together, since a character may take several UTF-8
    // bytes. This has to run before an escape's unit is appended, or the text before the escape
    // would land after it.
    auto flush = [&] {
        *out += FromUtf8(plain);
        plain.clear();
    };
    for (size_t i = *at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            flush();
            *at = i + 1;
            return true;
        }
        if (c != '\\') {
            plain += c;
            continue;
        }
        if (++i >= text.size()) {
            return false;
        }
        flush();
        switch (text[i]) {
            case '\\':
                *out += u'\\';
                break;
            case '"':
                *out += u'"';
                break;
            case 'r':
                *out += u'\r';
                break;
            case 'n':
                *out += u'\n';
                break;
            case '0':
                *out += u'\0';
                break;
            case 'x': {
                // i stands on the x, so the fourth digit is at i + 4. Exactly four digits are
                // taken: \x00411 is U+0041 followed by the character 1.
                if (i + 4 >= text.size()) {
                    return false;
                }
                const std::string digits = text.substr(i + 1, 4);
                if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                    return false;
                }
                *out += static_cast<char16_t>(std::stoul(digits, nullptr, 16));
                i += 4;
                break;
            }
            default:
                return false;
        }
    }
    // The text ended without a closing quote.
    return false;
}

// The vector starts zeroed and is one unit longer than the text, which leaves the terminator in
// place. An empty text gives two zero bytes.
std::vector<uint8_t> TextData(const std::u16string& text) {
    std::vector<uint8_t> data((text.size() + 1) * 2, 0);
    std::memcpy(data.data(), text.data(), text.size() * 2);
    return data;
}

// Keys in the order of their components, each compared without regard to letter case, so that a key's
// subkeys follow it.
bool KeyBefore(const RegistryKey& a, const RegistryKey& b) {
    const std::u16string& x = a.path;
    const std::u16string& y = b.path;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // The separator counts as 0, so that a\b sorts before a-b. By its own code it would come
        // after the hyphen and other keys would fall between a and its subkeys.
        const char16_t cx = x[i] == u'\\' ? u'\0' : FoldCase(x[i]);
        const char16_t cy = y[i] == u'\\' ? u'\0' : FoldCase(y[i]);
        if (cx != cy) {
            return cx < cy;
        }
    }
    // One path is the start of the other here, and the shorter one, the parent, goes first.
    return x.size() < y.size();
}

bool IsBelow(const std::u16string& path, const std::u16string& parent) {
    // The length is tested first so that the index is in range, and it asks for at least one
    // character after the separator. The separator test keeps Soft from counting as a parent of
    // Software.
    return path.size() > parent.size() + 1 && path[parent.size()] == u'\\' &&
           EqualNoCase(std::u16string_view(path).substr(0, parent.size()), parent);
}

// The account becomes part of a file name, where a slash would be taken for a folder.
std::string FileNamePart(const std::u16string& account) {
    std::string name = ToUtf8(account);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

}  // namespace

// Data that does not fit the form of its type falls through to hex with the type's number, so its
// bytes are not altered: a REG_SZ without a terminator is written as hex(1): and a REG_DWORD of
// two bytes as hex(4):.
std::string FormatRegistryData(uint32_t type, const std::vector<uint8_t>& data) {
    std::u16string text;
    if (type == REG_SZ && AsText(data, false, &text)) {
        return Quote(text);
    }
    if (type == REG_EXPAND_SZ && AsText(data, false, &text)) {
        return "str(2):" + Quote(text);
    }
    // Inner nuls separate the strings of the list. The units a 0 b 0 0 lose only the last 0 and
    // are written as "a\0b\0" after the prefix.
    if (type == REG_MULTI_SZ && AsText(data, true, &text)) {
        return "str(7):" + Quote(text);
    }
    if (type == REG_DWORD && data.size() == 4) {
        uint32_t value = 0;
        std::memcpy(&value, data.data(), 4);
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x", value);
        return hex;
    }
    std::string out = type == REG_BINARY ? "hex:" : "hex(" + std::to_string(type) + "):";
    for (size_t i = 0; i < data.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", data[i]);
        out += (i == 0 ? "" : ",") + std::string(hex);
    }
    return out;
}

// When this returns false, type and data may already have been changed, so the caller must not use
// them.
bool ParseRegistryData(const std::string& text, uint32_t* type, std::vector<uint8_t>* data) {
    std::u16string value;
    size_t at = 0;
    auto quoted = [&](uint32_t asType, size_t start) {
        at = start;
        // Unquote leaves at just behind the closing quote, and nothing may follow it.
        if (!Unquote(text, &at, &value) || at != text.size()) {
            return false;
        }
        *type = asType;
        *data = TextData(value);
        return true;
    };
    if (!text.empty() && text[0] == '"') {
        return quoted(REG_SZ, 0);
    }
    if (text.compare(0, 7, "str(2):") == 0) {
        return quoted(REG_EXPAND_SZ, 7);
    }
    if (text.compare(0, 7, "str(7):") == 0) {
        return quoted(REG_MULTI_SZ, 7);
    }
    if (text.compare(0, 6, "dword:") == 0) {
        const std::string digits = text.substr(6);
        // Eight hex digits fill 32 bits. Fewer are accepted, so dword:1f is 31.
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return false;
        }
        const auto number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        *type = REG_DWORD;
        data->assign(4, 0);
        std::memcpy(data->data(), &number, 4);
        return true;
    }
    std::string bytes;
    if (text.compare(0, 4, "hex:") == 0) {
        *type = REG_BINARY;
        bytes = text.substr(4);
    } else if (text.compare(0, 4, "hex(") == 0) {
        const size_t close = text.find("):");
        const std::string number = close == std::string::npos ? "" : text.substr(4, close - 4);
        // Nine digits are at most 999999999, which fits 32 bits. A missing closing bracket has
        // left number empty, so this return also keeps close from being used below as a position.
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        *type = static_cast<uint32_t>(std::stoul(number));
        bytes = text.substr(close + 2);
    } else {
        return false;
    }
    data->clear();
    // In 01,ff the pairs start at 0 and 3; the test after a pair also steps over the comma. No
    // bytes at all are valid and give empty data, and a comma after the last pair is accepted.
    for (size_t i = 0; i < bytes.size();) {
        const std::string pair = bytes.substr(i, 2);
        if (pair.size() != 2 || pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return false;
        }
        data->push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
        i += 2;
        if (i < bytes.size() && bytes[i++] != ',') {
            return false;
        }
    }
    return true;
}

std::string RegistryHive::FileOf(const Machine& machine, bool localMachine) {
    return machine.folder() +
           (localMachine ? "/system.reg" : "/user-" + FileNamePart(machine.AccountName()) + ".reg");
}

// Replaces whatever the hive held. A missing file is no failure: the hive then starts with the few
// fresh keys, in memory only until Save. After a failure at a bad line, the keys and values read
// before it are still in the hive.
bool RegistryHive::Load(const std::string& file, bool localMachine, std::string* error) {
    keys_.clear();
    std::string bytes;
    if (!HostFileExists(file)) {
        if (localMachine) {
            for (const char16_t* path : kFreshMachineKeys) {
                Create(path);
            }
        } else {
            for (const char16_t* path : kFreshUserKeys) {
                Create(path);
            }
        }
        return true;
    }
    if (!ReadHostFile(file, &bytes)) {
        *error = "cannot read " + file;
        return false;
    }
    // Points into keys_, which may move its elements when Create adds one. It is therefore looked
    // up again after each Create.
    RegistryKey* current = nullptr;
    size_t start = 0;
    for (int lineNumber = 1; start < bytes.size(); ++lineNumber) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        // Removing the carriage return lets files with CRLF line ends be read. Blanks inside a
        // quoted text are not touched, as the line then ends in the quote.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';') {
            continue;
        }
        line = line.substr(first);
        auto bad = [&](const std::string& why) {
            *error = file + ":" + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                return bad("a key is written [path]");
            }
            const std::u16string path = FromUtf8(line.substr(1, line.size() - 2));
            // A key that is already there is left as it is, so a path written twice collects the
            // values of both places.
            Create(path);
            current = Find(path);
            continue;
        }
        if (current == nullptr) {
            return bad("a value comes after its key");
        }
        RegistryValue value;
        size_t at = 0;
        // The name stays empty, which is how the key's default value is held; Save writes it as @
        // again.
        if (line[0] == '@') {
            at = 1;
        } else if (!Unquote(line, &at, &value.name)) {
            return bad("a value's name is written in double quotes, or @");
        }
        if (at >= line.size() || line[at] != '=') {
            return bad("a value's name is followed by =");
        }
        if (!ParseRegistryData(line.substr(at + 1), &value.type, &value.data)) {
            return bad("the data cannot be read");
        }
        // A name given twice, in whatever letter case, keeps only its last data, and the value
        // moves to the end of the list.
        auto same = [&](const RegistryValue& v) { return EqualNoCase(v.name, value.name); };
        current->values.erase(std::remove_if(current->values.begin(), current->values.end(), same),
                              current->values.end());
        current->values.push_back(value);
    }
    return true;
}

bool RegistryHive::Save(const std::string& file, bool localMachine) const {
    // The copy leaves the order of keys_ alone, so pointers given out by Find stay valid. Values
    // are not sorted.
    std::vector<RegistryKey> sorted = keys_;
    std::stable_sort(sorted.begin(), sorted.end(), KeyBefore);
    std::string text = localMachine ? "; HKEY_LOCAL_MACHINE of the simulated machine\n"
                                    : "; HKEY_CURRENT_USER of this account on the simulated machine\n";
    for (const RegistryKey& key : sorted) {
        text += "\n[" + ToUtf8(key.path) + "]\n";
        for (const RegistryValue& value : key.values) {
            text += (value.name.empty() ? std::string("@") : Quote(value.name)) + "=" +
                    FormatRegistryData(value.type, value.data) + "\n";
        }
    }
    return WriteHostFileAtomic(file, text);
}

// The pointer is into the list and is good only until a key is added or removed.
RegistryKey* RegistryHive::Find(const std::u16string& path) {
    for (RegistryKey& key : keys_) {
        if (EqualNoCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

// Counts keys at any depth below path, not just direct children.
bool RegistryHive::HasSubkeys(const std::u16string& path) const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [&](const RegistryKey& key) { return IsBelow(key.path, path); });
}

// True only when the key at the full path was missing. Parents added on the way do not count.
bool RegistryHive::Create(const std::u16string& path) {
    bool created = false;
    for (size_t end = 0; end != std::u16string::npos;) {
        // For a\b\c the rounds look at a, a\b and a\b\c, the last with end at npos. Going from the
        // top down means the parent is in the list when its child is added.
        end = path.find(u'\\', end + 1);
        const std::u16string part = path.substr(0, end);
        if (Find(part) == nullptr) {
            // An existing key above keeps its stored letter case.
            std::u16string stored = part;
            const size_t slash = part.rfind(u'\\');
            if (slash != std::u16string::npos) {
                if (RegistryKey* parent = Find(part.substr(0, slash))) {
                    // If Software exists, creating software\New stores Software\New, so the keys
                    // of one branch share their spelling.
                    stored = parent->path + part.substr(slash);
                }
            }
            keys_.push_back(RegistryKey{stored, {}});
            created = end == std::u16string::npos;
        }
    }
    return created;
}

// Takes out this one key with its values. Keys below it stay in the list without a parent, so a
// caller that must not leave any has to ask HasSubkeys first. An unknown path changes nothing.
void RegistryHive::Remove(const std::u16string& path) {
    keys_.erase(std::remove_if(keys_.begin(), keys_.end(),
                               [&](const RegistryKey& key) { return EqualNoCase(key.path, path); }),
                keys_.end());
}

}  // namespace plat::sim
