// A snapshot as a text file: UTF-8, one line per item, its parts separated by tabs.
//
//   ; dorvo-machine snapshot, format 1
//   account<TAB>Owner
//   ignore<TAB>C:\Big\*
//   file<TAB><TAB>C:\boot.ini<TAB><TAB>size=211<TAB>attributes=A<TAB>hash=...
//   ; end of the snapshot
//
// An item line is the kind, the account, the path, the name and the fields as name=value. Backslashes,
// tabs, carriage returns and line feeds inside a part are written \\, \t, \r and \n. A file without the
// closing line was cut short and is refused.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sim/host_fs.h"
#include "tools/machine/machine_snapshot.h"

namespace machinetool {

namespace {

// Both lines are compared whole, so a file with another format number in its header is refused.
constexpr char kHeader[] = "; dorvo-machine snapshot, format 1";
constexpr char kFooter[] = "; end of the snapshot";

// Used in both directions, by FormatSnapshot and ParseSnapshot. A new kind needs a row here before
// it can be written or read, and changing a word makes files already written with it unreadable.
const struct {
    ItemKind kind;
    const char* word;
} kKindWords[] = {
    {ItemKind::kFolder, "folder"},
    {ItemKind::kFile, "file"},
    {ItemKind::kRegistryKey, "registry-key"},
    {ItemKind::kRegistryValue, "registry-value"},
    {ItemKind::kMonitor, "monitor"},
    {ItemKind::kDriver, "driver"},
    {ItemKind::kPrinter, "printer"},
    {ItemKind::kDevMode, "device-mode"},
    {ItemKind::kForm, "form"},
    {ItemKind::kDefaultPrinter, "default-printer"},
    {ItemKind::kService, "service"},
};

// The backslash is escaped as well, or the path C:\temp would read back with a tab in it; it is
// written C:\\temp. Other bytes pass unchanged, so UTF-8 text stays as it is. With tabs and line
// ends escaped, those left in the file are separators only.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses Escaped. On false, out may hold the part read so far.
bool Unescaped(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // Steps to the character after the backslash; a backslash at the end of the text has none
        // and is refused.
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case '\\':
                *out += '\\';
                break;
            case 't':
                *out += '\t';
                break;
            case 'r':
                *out += '\r';
                break;
            case 'n':
                *out += '\n';
                break;
            default:
                return false;
        }
    }
    return true;
}

// Keeps empty parts, so n tabs give n + 1 parts and the columns stay in place: an item without
// account and name still has all four. An empty line gives one empty part, so the result is never
// empty. Must run before Unescaped, which brings back tabs that belong to a part.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return parts;
        }
        start = tab + 1;
    }
}

// ": No such file or directory" after a failed host call that set errno; "" when it did not.
std::string Reason() {
    // Callers set errno to 0 before the host call, because a call that succeeds or fails without
    // setting it would leave an older error here.
    return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
}

}  // namespace

// Writes the header, the account, the patterns, the items in their stored order and the closing
// line, which comes last so that a shortened file can be recognised.
std::string FormatSnapshot(const Snapshot& snapshot) {
    std::string text = std::string(kHeader) + "\n";
    text += "account\t" + Escaped(snapshot.account) + "\n";
    for (const std::string& pattern : snapshot.ignored) {
        text += "ignore\t" + Escaped(pattern) + "\n";
    }
    for (const SnapshotItem& item : snapshot.items) {
        const auto word = std::find_if(std::begin(kKindWords), std::end(kKindWords),
                                       [&](const auto& entry) { return entry.kind == item.kind; });
        text += std::string(word->word) + "\t" + Escaped(item.account) + "\t" + Escaped(item.path) + "\t" +
                Escaped(item.name);
        for (const auto& [name, value] : item.fields) {
            // Only the first "=" separates when this is read back, so a value may contain more of
            // them but a name may not.
            text += "\t" + Escaped(name) + "=" + Escaped(value);
        }
        text += "\n";
    }
    return text + kFooter + "\n";
}

bool ParseSnapshot(const std::string& text, Snapshot* snapshot, std::string* error) {
    // Everything is gathered here and moved to the caller's snapshot at the very end, so a refused
    // file leaves that one untouched.
    Snapshot parsed;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed counts too; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        // Accepts files whose lines end in carriage return and line feed. No content is lost, as a
        // carriage return inside a part is written \r.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.empty() || lines.front() != kHeader) {
        *error = "not a snapshot of dorvo-machine (its first line is not \"" + std::string(kHeader) + "\")";
        return false;
    }
    // A file cut short may end inside a line: that it lacks its end is the reason to give.
    if (std::find(lines.begin(), lines.end(), kFooter) == lines.end()) {
        *error = "the snapshot was cut short (it lacks its last line \"" + std::string(kFooter) + "\")";
        return false;
    }
    bool ended = false;
    // Starts behind the header; the messages count lines from 1, hence number + 1.
    for (size_t number = 1; number < lines.size(); ++number) {
        const std::string& line = lines[number];
        const std::string where = "line " + std::to_string(number + 1) + ": ";
        // Must come before the test for comments, because the closing line starts with a semicolon
        // itself and would be skipped as one.
        if (line == kFooter) {
            ended = true;
            continue;
        }
        // Empty lines and comments are allowed anywhere, even after the closing line, where other
        // text is refused.
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (ended) {
            *error = where + "text after the end of the snapshot";
            return false;
        }
        std::vector<std::string> parts = SplitTabs(line);
        // Unescapes each part only after the split, so a tab within a path does not become a
        // column.
        for (std::string& part : parts) {
            std::string plain;
            if (!Unescaped(part, &plain)) {
                *error = where + "a backslash that stands for nothing";
                return false;
            }
            part = std::move(plain);
        }
        if (parts[0] == "account" || parts[0] == "ignore") {
            if (parts.size() != 2) {
                *error = where + parts[0] + " takes one value";
                return false;
            }
            if (parts[0] == "account") {
                parsed.account = parts[1];
            } else {
                parsed.ignored.push_back(parts[1]);
            }
            continue;
        }
        const auto word = std::find_if(std::begin(kKindWords), std::end(kKindWords),
                                       [&](const auto& entry) { return parts[0] == entry.word; });
        // One unknown kind refuses the whole file; skipping the line would make a comparison
        // report the item as added or removed.
        if (word == std::end(kKindWords)) {
            *error = where + "unknown item \"" + parts[0] + "\"";
            return false;
        }
        if (parts.size() < 4) {
            *error = where + "an item has a kind, an account, a path and a name";
            return false;
        }
        SnapshotItem item;
        item.kind = word->kind;
        item.account = parts[1];
        item.path = parts[2];
        item.name = parts[3];
        for (size_t i = 4; i < parts.size(); ++i) {
            // Splits at the first "=": "data=a=b" gives the name data and the value a=b. An "=" at
            // position 0 means there is no name; an empty value is accepted.
            const size_t equals = parts[i].find('=');
            if (equals == std::string::npos || equals == 0) {
                *error = where + "a field is written name=value";
                return false;
            }
            item.fields.emplace_back(parts[i].substr(0, equals), parts[i].substr(equals + 1));
        }
        parsed.items.push_back(std::move(item));
    }
    *snapshot = std::move(parsed);
    return true;
}

bool WriteSnapshotFile(const std::string& file, const Snapshot& snapshot, std::string* error) {
    // Cleared after nothing else but the file's own call can set it, so that Reason does not
    // report an earlier failure.
    errno = 0;
    if (!plat::sim::WriteHostFileAtomic(file, FormatSnapshot(snapshot))) {
        *error = "cannot write " + file + Reason();
        return false;
    }
    return true;
}

bool ReadSnapshotFile(const std::string& file, Snapshot* snapshot, std::string* error) {
    std::string text;
    // A folder gets its own message before the read is tried, so its reason does not depend on
    // errno.
    if (plat::sim::HostFolderExists(file)) {
        *error = "cannot read " + file + ": it is a folder";
        return false;
    }
    errno = 0;
    if (!plat::sim::ReadHostFile(file, &text)) {
        *error = "cannot read " + file + Reason();
        return false;
    }
    // ParseSnapshot knows only the text, so the file's name is put before its reason here; with
    // two files in a comparison it tells which one was refused.
    if (!ParseSnapshot(text, snapshot, error)) {
        *error = file + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace machinetool
