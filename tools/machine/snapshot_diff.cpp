// Comparing two snapshots, and the patterns of paths that a comparison leaves out.
#include <algorithm>
#include <map>

#include "platform/sim/encoding.h"
#include "tools/machine/machine_snapshot.h"

namespace machinetool {

namespace {

using plat::sim::FromUtf8;
using plat::sim::ToUtf8;

// Folds case on UTF-16 units, not on UTF-8 bytes, so letters outside ASCII are single units to the
// pattern matching too.
std::u16string FoldedUnits(const std::string& text) {
    std::u16string units = FromUtf8(text);
    for (char16_t& unit : units) {
        unit = plat::sim::FoldCase(unit);
    }
    return units;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    return plat::sim::EqualNoCase(FromUtf8(a), FromUtf8(b));
}

// Whether the whole of text matches the pattern ("*" within a part, "**" across parts, "?" one
// character other than a backslash); both folded.
bool GlobMatches(const std::u16string& pattern, const std::u16string& text) {
    // reachable[j]: the pattern read so far can match text[0, j).
    std::vector<bool> reachable(text.size() + 1, false);
    // The empty pattern matches just the empty start of the text. Each round below reads one piece
    // of the pattern and works out the next set of reachable lengths, so the cost is at most
    // pattern length times text length, with no backtracking.
    reachable[0] = true;
    size_t i = 0;
    while (i < pattern.size()) {
        std::vector<bool> next(text.size() + 1, false);
        if (pattern[i] == u'*') {
            const bool across = i + 1 < pattern.size() && pattern[i + 1] == u'*';
            i += across ? 2 : 1;
            for (size_t j = 0; j <= text.size(); ++j) {
                // A star matches nothing (reachable[j]) or stretches a match by one more unit
                // (next[j - 1]), which is why j must run upwards. For "a*" on "ab\c" the lengths 1
                // and 2 are reached and the backslash stops it, so there is no match; "a**" passes
                // the backslash and reaches 4.
                if (reachable[j] || (j > 0 && next[j - 1] && (across || text[j - 1] != u'\\'))) {
                    next[j] = true;
                }
            }
        } else {
            const char16_t wanted = pattern[i++];
            // A plain character or "?" uses up one unit of the text, so length 0 stays unreachable
            // in next.
            for (size_t j = 1; j <= text.size(); ++j) {
                const char16_t c = text[j - 1];
                next[j] = reachable[j - 1] && (wanted == u'?' ? c != u'\\' : c == wanted);
            }
        }
        reachable.swap(next);
    }
    return reachable[text.size()];
}

// A registry path as a comparison shows it: another account's HKEY_CURRENT_USER as HKU\NAME.
std::string ShownRegistryPath(const SnapshotItem& item, const std::string& ownAccount) {
    // With Owner as the own account, HKCU\Software of the account Guest is shown as
    // HKU\Guest\Software; substr(4) keeps the backslash after HKCU. Order keys and ignore patterns
    // use this form as well, which keeps the same key of two accounts apart.
    if (item.account.empty() || SameNoCase(item.account, ownAccount) ||
        item.path.compare(0, 4, "HKCU") != 0) {
        return item.path;
    }
    return "HKU\\" + item.account + item.path.substr(4);
}

// The path that ignore patterns see; empty for what has none.
std::string PathOf(const SnapshotItem& item, const std::string& ownAccount) {
    switch (item.kind) {
        case ItemKind::kFolder:
        case ItemKind::kFile:
            return item.path;
        case ItemKind::kRegistryKey:
            return ShownRegistryPath(item, ownAccount);
        // A value counts as one more part below its key, so a pattern that matches the key also
        // leaves out its values.
        case ItemKind::kRegistryValue:
            return ShownRegistryPath(item, ownAccount) + "\\" + item.name;
        // The spooler's objects and services have no path here, and Matches refuses an empty one,
        // so no pattern can leave them out.
        default:
            return std::string();
    }
}

// Groups in the order of a comparison's lines.
int GroupOf(ItemKind kind) {
    switch (kind) {
        case ItemKind::kFolder:
        case ItemKind::kFile:
            return 0;
        case ItemKind::kRegistryKey:
        case ItemKind::kRegistryValue:
            return 1;
        // Each other kind forms its own group, placed by its number in the enum; reordering the
        // enum reorders the output.
        default:
            return static_cast<int>(kind);
    }
}

// The item's identity, which also orders the lines: a folder's contents after it, a key's values after
// it and before its subkeys.
std::string OrderKey(const SnapshotItem& item, const std::string& ownAccount) {
    // Backslashes become \x01 so that a separator sorts before printable characters. Otherwise
    // "C:\a b" would come between "C:\a" and "C:\a\b", since a space sorts before a backslash.
    auto tree = [](const std::string& path) {
        std::u16string folded = FoldedUnits(path);
        std::replace(folded.begin(), folded.end(), u'\\', u'\x01');
        return ToUtf8(folded);
    };
    std::string key(1, static_cast<char>('A' + GroupOf(item.kind)));
    switch (item.kind) {
        case ItemKind::kFolder:
        case ItemKind::kFile:
            key += tree(item.path);
            break;
        case ItemKind::kRegistryKey:
            key += tree(ShownRegistryPath(item, ownAccount));
            break;
        case ItemKind::kRegistryValue:
            // The doubled \x01 puts a value before the subkeys, whose names follow a single \x01
            // with a higher character.
            key += tree(ShownRegistryPath(item, ownAccount)) + "\x01\x01" + ToUtf8(FoldedUnits(item.name));
            break;
        default:
            // The \x01 between the parts keeps "ab" with "c" from giving the same key as "a" with
            // "bc".
            key += ToUtf8(FoldedUnits(item.path)) + "\x01" + ToUtf8(FoldedUnits(item.name)) + "\x01" +
                   ToUtf8(FoldedUnits(item.account));
            break;
    }
    // The zero ends the path below any separator, so "C:\a" sorts before "C:\a\b"; with the kind's
    // letter straight after the path it would sort behind its contents.
    key += '\0';
    // The kind is part of the identity: a file replaced by a folder of the same name gives one
    // removed and one added line, not a change.
    key += static_cast<char>('a' + static_cast<int>(item.kind));
    return key;
}

// Names the item in every kind of line. The switch has no default, which lets a compiler warn
// about a kind without a case; such a kind falls through to its bare path.
std::string Subject(const SnapshotItem& item, const std::string& ownAccount) {
    switch (item.kind) {
        case ItemKind::kFolder:
            return "folder " + item.path;
        case ItemKind::kFile:
            return "file " + item.path;
        case ItemKind::kRegistryKey:
            return "registry key " + ShownRegistryPath(item, ownAccount);
        case ItemKind::kRegistryValue:
            return "registry " + ShownRegistryPath(item, ownAccount) + " " +
                   (item.name.empty() ? "(default)" : item.name);
        case ItemKind::kMonitor:
            return "monitor " + item.path;
        case ItemKind::kDriver:
            return "driver " + item.path;
        case ItemKind::kPrinter:
            return "printer " + item.path;
        case ItemKind::kDevMode:
            return "device mode of " + item.path + (item.account.empty() ? "" : " for " + item.account);
        case ItemKind::kForm:
            return "form " + item.path;
        case ItemKind::kDefaultPrinter:
            return SameNoCase(item.account, ownAccount) ? "default printer"
                                                        : "default printer of " + item.account;
        case ItemKind::kService:
            return "service " + item.path;
    }
    return item.path;
}

// Gives an absent field as "", so callers treat absent and empty alike.
std::string Field(const SnapshotItem& item, const std::string& name) {
    const std::string* value = item.Field(name);
    return value != nullptr ? *value : std::string();
}

// "4,096 bytes".
std::string Bytes(const std::string& count) {
    std::string grouped;
    for (size_t i = 0; i < count.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: for "4096" at i = 1, where
        // 4 - 1 = 3 remain. The test i > 0 keeps "211" from starting with a comma. The digits stay
        // text, so a count of any length works.
        if (i > 0 && (count.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += count[i];
    }
    return grouped + (count == "1" ? " byte" : " bytes");
}

// Attributes worth showing on an added or removed file or folder: more than archived or normal.
bool NotableAttributes(const std::string& letters) {
    return !letters.empty() && letters != "normal" && letters != "A";
}

// The part of an added or removed line that follows the subject, with its own leading space or
// colon, or "" when there is nothing to tell.
std::string Description(const SnapshotItem& item) {
    switch (item.kind) {
        case ItemKind::kFolder: {
            const std::string attributes = Field(item, "attributes");
            return NotableAttributes(attributes) ? " (attributes " + attributes + ")" : "";
        }
        case ItemKind::kFile: {
            const std::string attributes = Field(item, "attributes");
            return " (" + Bytes(Field(item, "size")) +
                   (NotableAttributes(attributes) ? ", attributes " + attributes : "") + ")";
        }
        case ItemKind::kRegistryKey:
            return "";
        case ItemKind::kRegistryValue:
            return ": " + Field(item, "data");
        case ItemKind::kService:
            return " (" + Field(item, "state") + ", start " + Field(item, "start") + ")";
        default:
            break;
    }
    // The remaining kinds list their fields in stored order as "name value", without empty ones
    // and without "hash" and "fields".
    std::string text;
    for (const auto& [name, value] : item.fields) {
        if (name != "hash" && name != "fields" && !value.empty()) {
            text += (text.empty() ? "" : ", ") + name + " " + value;
        }
    }
    return text.empty() ? "" : " (" + text + ")";
}

std::string Shown(const std::string& value) {
    return value.empty() ? "(none)" : value;
}

// Whether a field that comes from the content (all but the hash and the attributes) changed.
bool ContentShown(const SnapshotItem& before, const SnapshotItem& after) {
    // Both items are walked, because a field may exist in only one of them. Attributes do not
    // count: they can change without the content, so they must not hide the note that the content
    // changed.
    for (const auto* item : {&before, &after}) {
        for (const auto& [name, value] : item->fields) {
            if (name != "hash" && name != "attributes" && Field(before, name) != Field(after, name)) {
                return true;
            }
        }
    }
    return false;
}

// What changed between two versions of one item, "" when nothing a person would see.
std::string Changes(const SnapshotItem& before, const SnapshotItem& after) {
    // Collects each field name once, in the order of the later item, followed by those that only
    // the earlier one has; that is also the order of the changes in the line.
    std::vector<std::string> names;
    for (const auto* item : {&after, &before}) {
        for (const auto& field : item->fields) {
            if (std::find(names.begin(), names.end(), field.first) == names.end()) {
                names.push_back(field.first);
            }
        }
    }
    std::vector<std::string> changes;
    for (const std::string& name : names) {
        const std::string old = Field(before, name);
        const std::string now = Field(after, name);
        if (old == now) {
            continue;
        }
        if (name == "hash") {
            // Said only when nothing else shows it (a new size, another paper); an unreadable content
            // is not known to have changed.
            if (!old.empty() && !now.empty() && !ContentShown(before, after)) {
                changes.push_back("content changed");
            }
        } else if (after.kind == ItemKind::kFile && name == "size") {
            // The unit is cut from the old size, so the line reads "4,096 -> 5,000 bytes".
            changes.push_back(Bytes(old).substr(0, Bytes(old).rfind(' ')) + " -> " + Bytes(now));
        } else if ((after.kind == ItemKind::kService && name == "state") ||
                   after.kind == ItemKind::kDefaultPrinter || after.kind == ItemKind::kRegistryValue) {
            changes.push_back(Shown(old) + " -> " + Shown(now));
        } else {
            changes.push_back(name + " " + Shown(old) + " -> " + Shown(now));
        }
    }
    std::string text;
    for (const std::string& change : changes) {
        text += (text.empty() ? "" : ", ") + change;
    }
    return text;
}

std::string AddedLine(const SnapshotItem& item, const std::string& ownAccount) {
    // A default printer is a setting, not an object: setting one where there was none reads as a
    // change from "(none)", and RemovedLine mirrors this.
    if (item.kind == ItemKind::kDefaultPrinter) {
        return "~ " + Subject(item, ownAccount) + ": (none) -> " + Field(item, "printer");
    }
    return "+ " + Subject(item, ownAccount) + Description(item);
}

std::string RemovedLine(const SnapshotItem& item, const std::string& ownAccount) {
    if (item.kind == ItemKind::kDefaultPrinter) {
        return "~ " + Subject(item, ownAccount) + ": " + Field(item, "printer") + " -> (none)";
    }
    return "- " + Subject(item, ownAccount) + Description(item);
}

}  // namespace

// Goes through Add so that these patterns are trimmed like those added later.
IgnoreRules::IgnoreRules(std::vector<std::string> patterns) {
    for (const std::string& pattern : patterns) {
        Add(pattern);
    }
}

void IgnoreRules::Add(const std::string& pattern) {
    std::string trimmed = pattern;
    // Matches compares parts cut off before a backslash, so "C:\Big\" has to become "C:\Big" to
    // match that folder. Trimming also turns "logs\" into "logs", which then has no backslash and
    // is compared with single names. Empty patterns are dropped.
    while (trimmed.size() > 1 && trimmed.back() == '\\') {
        trimmed.pop_back();
    }
    if (!trimmed.empty()) {
        patterns_.push_back(trimmed);
    }
}

bool IgnoreRules::Matches(const std::string& path) const {
    if (patterns_.empty() || path.empty()) {
        return false;
    }
    const std::u16string folded = FoldedUnits(path);
    for (const std::string& pattern : patterns_) {
        const std::u16string wanted = FoldedUnits(pattern);
        // A pattern with a backslash is compared with the path from its start, one without with a
        // single name at any depth.
        const bool whole = wanted.find(u'\\') != std::u16string::npos;
        // The path and every folder or key above it.
        size_t end = 0;
        while (end != std::u16string::npos) {
            // For "C:\a\b.log" the parts are "C:", "C:\a" and the whole path, for which find gives
            // npos and the loop ends. Because the parts above are tried too, a pattern that
            // matches a folder leaves out everything in it.
            end = folded.find(u'\\', end + 1);
            const std::u16string part = folded.substr(0, end);
            const size_t slash = part.rfind(u'\\');
            const std::u16string last = slash == std::u16string::npos ? part : part.substr(slash + 1);
            if (GlobMatches(wanted, whole ? part : last)) {
                return true;
            }
        }
    }
    return false;
}

bool IgnoreRules::Leaves(const SnapshotItem& item, const std::string& ownAccount) const {
    return Matches(PathOf(item, ownAccount));
}

// The closing "\*" matches what lies in the folders but not the folders themselves, so a temporary
// folder that is added or removed still shows.
std::vector<std::string> TemporaryFolderPatterns() {
    return {"C:\\Documents and Settings\\*\\Local Settings\\Temp\\*", "C:\\WINDOWS\\Temp\\*",
            "C:\\WINNT\\Temp\\*"};
}

std::vector<std::string> DiffSnapshots(const Snapshot& before, const Snapshot& after,
                                       const DiffOptions& options) {
    IgnoreRules rules;
    // Patterns recorded in either snapshot apply to both. Otherwise an item that only one of them
    // left out would look added or removed.
    for (const auto* patterns : {&before.ignored, &after.ignored, &options.ignore}) {
        for (const std::string& pattern : *patterns) {
            rules.Add(pattern);
        }
    }
    if (!options.showTemporary) {
        for (const std::string& pattern : TemporaryFolderPatterns()) {
            rules.Add(pattern);
        }
    }
    // Both sides use the later snapshot's account as the own one; with two different ones the same
    // registry key could get two order keys and show as removed and added.
    const std::string& own = after.account;
    auto index = [&](const Snapshot& snapshot) {
        std::map<std::string, const SnapshotItem*> items;
        for (const SnapshotItem& item : snapshot.items) {
            if (!rules.Leaves(item, own)) {
                // The maps hold pointers into the snapshots, which must outlive them. If two items
                // share a key, emplace keeps the first.
                items.emplace(OrderKey(item, own), &item);
            }
        }
        return items;
    };
    const std::map<std::string, const SnapshotItem*> old = index(before);
    const std::map<std::string, const SnapshotItem*> now = index(after);

    std::vector<std::string> lines;
    auto o = old.begin();
    auto n = now.begin();
    // Walks both sorted maps together. The smaller key is missing from the other side: an old one
    // was removed, a new one added, and equal keys are two versions of one item. For old {a, b}
    // and new {b, c} this gives a removed, b compared, c added.
    while (o != old.end() || n != now.end()) {
        // The tests for the end come first, since an end iterator must not be dereferenced.
        if (n == now.end() || (o != old.end() && o->first < n->first)) {
            lines.push_back(RemovedLine(*o->second, own));
            ++o;
        } else if (o == old.end() || n->first < o->first) {
            lines.push_back(AddedLine(*n->second, own));
            ++n;
        } else {
            const std::string changes = Changes(*o->second, *n->second);
            if (!changes.empty()) {
                lines.push_back("~ " + Subject(*n->second, own) + ": " + changes);
            }
            ++o;
            ++n;
        }
    }
    return lines;
}

}  // namespace machinetool
