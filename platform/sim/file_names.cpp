/*
 * Matches file names against wildcard patterns and recognises device names. The constructor turns
 * the pattern into tokens once, choosing the kind of each wildcard or dot by the character after
 * it; Matches then reads the name once, carrying the set of token positions that may come next.
 * Keeping all positions at once replaces backtracking, so the work is bounded by name length times
 * token count. Both sides go through FoldCase, the pattern when it is built and the name as it is
 * read.
 */
#include "platform/sim/file_names.h"

#include "platform/sim/encoding.h"

namespace plat::sim {

NamePattern::NamePattern(std::u16string_view pattern) {
    std::u16string text(pattern);
    // Must be read before the loop below removes the dot. Only the very last character counts, so
    // "a. " ends up as "a" but "a.." as "a.".
    const bool finalDot = !text.empty() && text.back() == u'.';
    while (!text.empty() && (text.back() == u'.' || text.back() == u' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        // Only dots and blanks: "." and ".." name the entries of that name.
        for (char16_t c : pattern) {
            tokens_.push_back({Kind::kLiteral, FoldCase(c)});
        }
        return;
    }
    if (finalDot) {
        text += u'.';
    }
    // "*.*" needs this shortcut because its star stops at the last dot. "*." is not caught here,
    // since its dot has been put back, and it goes on to mean names without an extension.
    if (text == u"*" || text == u"*.*") {
        matchesAll_ = true;
        return;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
        switch (text[i]) {
            case u'?':
                tokens_.push_back({Kind::kDosQuestion, 0});
                break;
            case u'*':
                tokens_.push_back({next == u'.' ? Kind::kDosStar : Kind::kStar, 0});
                break;
            case u'.':
                // Such a dot may also match nothing at the end of the name, which lets "foo.*"
                // match "foo".
                if (next == 0 || next == u'?' || next == u'*') {
                    tokens_.push_back({Kind::kDosDot, 0});
                } else {
                    tokens_.push_back({Kind::kLiteral, u'.'});
                }
                break;
            default:
                tokens_.push_back({Kind::kLiteral, FoldCase(text[i])});
                break;
        }
    }
}

bool NamePattern::Matches(std::u16string_view name) const {
    if (matchesAll_) {
        return true;
    }
    if (name.empty()) {
        return tokens_.empty();
    }
    // The folder's own entries: their dots are no extension, so "?" matches them as any other character.
    const bool dotEntry = name == u"." || name == u"..";
    const size_t lastDot = name.rfind(u'.');
    const size_t n = tokens_.size();
    // The set of pattern positions reached so far; moves go forward only.
    std::vector<char> reached(n + 1, 0);
    std::vector<char> next(n + 1, 0);
    auto closeOver = [&](std::vector<char>& states, size_t at) {
        const bool atEnd = at == name.size();
        for (size_t p = 0; p < n; ++p) {
            if (!states[p]) {
                continue;
            }
            bool skips = false;
            switch (tokens_[p].kind) {
                case Kind::kStar:
                case Kind::kDosStar:
                    skips = true;
                    break;
                case Kind::kDosQuestion:
                    skips = atEnd || name[at] == u'.';
                    break;
                case Kind::kDosDot:
                    skips = atEnd;
                    break;
                case Kind::kLiteral:
                    break;
            }
            if (skips) {
                states[p + 1] = 1;
            }
        }
    };
    reached[0] = 1;
    closeOver(reached, 0);
    for (size_t i = 0; i < name.size(); ++i) {
        std::fill(next.begin(), next.end(), 0);
        const char16_t c = name[i];
        bool any = false;
        for (size_t p = 0; p < n; ++p) {
            if (!reached[p]) {
                continue;
            }
            const Token& token = tokens_[p];
            switch (token.kind) {
                case Kind::kStar:
                    next[p] = 1;
                    break;
                case Kind::kDosStar:
                    // For "*.txt" and "a.b.txt" the star passes the dot at 1 and stops at the one
                    // at 3. In a name without a dot, lastDot is npos and the star can run to the
                    // end.
                    if (i != lastDot) {
                        next[p] = 1;  // it runs up to the last dot, which what follows must match
                    }
                    break;
                case Kind::kDosQuestion:
                    if (c != u'.' || dotEntry) {
                        next[p + 1] = 1;
                    }
                    break;
                case Kind::kDosDot:
                    if (c == u'.') {
                        next[p + 1] = 1;
                    }
                    break;
                case Kind::kLiteral:
                    if (FoldCase(c) == token.c) {
                        next[p + 1] = 1;
                    }
                    break;
            }
        }
        closeOver(next, i + 1);
        for (char state : next) {
            any = any || state != 0;
        }
        // With no position left, the rest of the name cannot bring one back.
        if (!any) {
            return false;
        }
        reached.swap(next);
    }
    // Position n stands for the whole pattern used up. The loop above never moves on from it, so
    // it counts only when reached with the name's last character.
    return reached[n] != 0;
}

// Cuts at the first dot, not the last, so "nul.tar.gz" is still a device. The result keeps the
// caller's letter case without extension or trailing blanks: "Con .txt" gives "Con".
std::u16string DeviceName(std::u16string_view component) {
    std::u16string base(component.substr(0, component.find(u'.')));
    while (!base.empty() && base.back() == u' ') {
        base.pop_back();
    }
    std::u16string upper;
    for (char16_t c : base) {
        upper += FoldCase(c);
    }
    if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL") {
        return base;
    }
    // Exactly one digit from 1 to 9 must follow: "COM1" is a device, while "COM0" and "COM10" are
    // ordinary names.
    if (upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0) &&
        upper[3] >= u'1' && upper[3] <= u'9') {
        return base;
    }
    return {};
}

}  // namespace plat::sim
