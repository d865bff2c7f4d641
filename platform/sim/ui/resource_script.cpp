/*
 * Turns the text of resource scripts into dialog templates and keeps the registered scripts for
 * lookup by number. Registration stores a copy of the text; the first lookup or error query that
 * reaches a script parses it, and the outcome stays with the script. The parser works one token
 * ahead: the tokenizer cuts the text up, and the grammar methods test the current token, consume
 * it and fill the structs. The first error is kept and costs the script all its templates. One
 * mutex guards both the list and the parsing.
 */
#include "platform/sim/ui/resource_script.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "platform/sim/encoding.h"
#include "platform/ui_constants.h"

namespace plat::sim {

namespace {

// The style names a script may use, with their values.
const std::map<std::string, uint32_t>& StyleNames() {
    // Besides styles, the table holds control ids and language numbers, because Expression looks
    // up every word here. A name missing from it makes the whole script fail, so a script that
    // uses a new name needs an entry first.
    static const std::map<std::string, uint32_t> names = {
        {"WS_OVERLAPPED", WS_OVERLAPPED},
        {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},
        {"WS_DLGFRAME", WS_DLGFRAME},
        {"WS_VSCROLL", WS_VSCROLL},
        {"WS_HSCROLL", WS_HSCROLL},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME},
        {"WS_EX_TOPMOST", WS_EX_TOPMOST},
        {"WS_EX_TOOLWINDOW", WS_EX_TOOLWINDOW},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"DS_SETFONT", DS_SETFONT},
        {"DS_3DLOOK", DS_3DLOOK},
        {"DS_SETFOREGROUND", DS_SETFOREGROUND},
        {"DS_CENTER", DS_CENTER},
        {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},
        {"SS_ETCHEDHORZ", SS_ETCHEDHORZ},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
        {"BS_GROUPBOX", BS_GROUPBOX},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"CBS_DROPDOWN", CBS_DROPDOWN},
        {"IDOK", 1},
        {"IDCANCEL", 2},
        {"IDC_STATIC", static_cast<uint32_t>(-1)},
        {"LANG_ENGLISH", 0x09},
        {"SUBLANG_ENGLISH_US", 0x01},
    };
    return names;
}

// The kind decides which field counts: word for kWord and kPunct, number for kNumber, text for
// kText. The line is the one the token starts on, and error messages quote it.
struct Token {
    enum Kind { kWord, kNumber, kText, kPunct, kEnd } kind = kEnd;
    std::string word;  // a word or a punctuation character
    int64_t number = 0;
    std::u16string text;
    int line = 0;
};

// Recursive descent with one token of lookahead. A grammar method starts with token_ on its first
// token and, on success, leaves token_ on the first one after it. When it returns false, error_ is
// already set.
class Parser {
  public:
    // Reads the first token at once, since the grammar methods expect one in token_. Only a
    // reference to the script is kept, so the string must outlive the parser.
    explicit Parser(const std::string& script) : script_(script) { Next(); }

    bool Parse(std::vector<DialogTemplate>* dialogs) {
        while (token_.kind != Token::kEnd) {
            if (IsWord("LANGUAGE")) {
                Next();
                // The language has no place in DialogTemplate; its two values are parsed for their
                // syntax and dropped.
                uint32_t ignored = 0;
                if (!Expression(&ignored) || !Comma() || !Expression(&ignored)) {
                    return false;
                }
                continue;
            }
            uint32_t id = 0;
            // The token must be a number before Expression runs, because Expression would also
            // accept a known name such as IDOK as the resource number.
            if (token_.kind != Token::kNumber || !Expression(&id)) {
                return Fail("a resource number");
            }
            if (!IsWord("DIALOGEX")) {
                return Fail("DIALOGEX (the only kind of resource read here)");
            }
            Next();
            DialogTemplate dialog;
            dialog.id = static_cast<int32_t>(id);
            if (!Rectangle(&dialog.x, &dialog.y, &dialog.cx, &dialog.cy)) {
                return false;
            }
            if (!Dialog(&dialog)) {
                return false;
            }
            // A dialog is added only once its closing END or } has been read, so the list never
            // holds a half-filled one.
            dialogs->push_back(std::move(dialog));
        }
        return true;
    }

    const std::string& error() const { return error_; }

  private:
    // Reads the optional statements in any order, then the controls between BEGIN and END or their
    // braces. A repeated statement replaces the earlier value.
    bool Dialog(DialogTemplate* dialog) {
        bool styled = false;
        bool captioned = false;
        for (;;) {
            if (IsWord("STYLE")) {
                Next();
                if (!Expression(&dialog->style)) {
                    return false;
                }
                styled = true;
            } else if (IsWord("EXSTYLE")) {
                Next();
                if (!Expression(&dialog->exStyle)) {
                    return false;
                }
            } else if (IsWord("CAPTION")) {
                Next();
                if (!Text(&dialog->caption)) {
                    return false;
                }
                captioned = true;
            } else if (IsWord("FONT")) {
                Next();
                uint32_t size = 0;
                if (!Expression(&size) || !Comma() || !Text(&dialog->fontName)) {
                    return false;
                }
                dialog->fontSize = static_cast<int32_t>(size);
                // Weight, italic and character set may follow.
                while (IsPunct(",")) {
                    Next();
                    uint32_t ignored = 0;
                    if (!Expression(&ignored)) {
                        return false;
                    }
                }
            } else if (IsWord("LANGUAGE")) {
                Next();
                uint32_t ignored = 0;
                if (!Expression(&ignored) || !Comma() || !Expression(&ignored)) {
                    return false;
                }
            } else {
                break;
            }
        }
        // What the resource compiler adds.
        if (!styled) {
            // The default applies only without a STYLE statement. An explicit STYLE 0 is kept as
            // 0, which is why a flag is used and not a test of the value.
            dialog->style = WS_POPUP | WS_BORDER | WS_SYSMENU;
        }
        if (captioned) {
            // These bits must be added after the loop: CAPTION or FONT may stand before STYLE,
            // whose Expression overwrites the whole style.
            dialog->style |= WS_CAPTION;
        }
        if (!dialog->fontName.empty()) {
            dialog->style |= DS_SETFONT;
        }
        if (!IsWord("BEGIN") && !IsPunct("{")) {
            return Fail("BEGIN");
        }
        Next();
        while (!IsWord("END") && !IsPunct("}")) {
            // Without this test a script that stops inside a dialog would be reported as lacking a
            // CONTROL, not its END.
            if (token_.kind == Token::kEnd) {
                return Fail("END");
            }
            if (!IsWord("CONTROL")) {
                return Fail("CONTROL (controls are written as generic CONTROL statements)");
            }
            Next();
            ControlTemplate control;
            uint32_t id = 0;
            // The order is text, id, class, style, rectangle, as in CONTROL "OK", IDOK, "Button",
            // WS_TABSTOP, 10, 20, 50, 14. The || chain stops at the first part that fails, so its
            // message is the one kept.
            if (!Text(&control.text) || !Comma() || !Expression(&id) || !Comma() ||
                !Text(&control.className) || !Comma() || !Expression(&control.style) || !Comma() ||
                !Rectangle(&control.x, &control.y, &control.cx, &control.cy)) {
                return false;
            }
            control.id = static_cast<int32_t>(id);
            // Only a comma after the rectangle announces an extended style; otherwise exStyle
            // stays 0.
            if (IsPunct(",")) {
                Next();
                if (!Expression(&control.exStyle)) {
                    return false;
                }
            }
            control.style |= WS_CHILD | WS_VISIBLE;
            dialog->controls.push_back(std::move(control));
        }
        Next();
        return true;
    }

    bool Rectangle(int32_t* x, int32_t* y, int32_t* cx, int32_t* cy) {
        // Values pass through uint32_t and are cast back, so negative coordinates survive: -5
        // becomes 0xFFFFFFFB and then -5 again. The outputs are written only when all four values
        // parse.
        uint32_t values[4] = {};
        for (int i = 0; i < 4; ++i) {
            if ((i > 0 && !Comma()) || !Expression(&values[i])) {
                return false;
            }
        }
        *x = static_cast<int32_t>(values[0]);
        *y = static_cast<int32_t>(values[1]);
        *cx = static_cast<int32_t>(values[2]);
        *cy = static_cast<int32_t>(values[3]);
        return true;
    }

    // term ("|" term)*, a term being a number, a known name or an expression in parentheses.
    bool Expression(uint32_t* value) {
        // Terms are only ORed together: WS_POPUP | WS_CAPTION gives 0x80000000 | 0x00C00000 =
        // 0x80C00000. Other operators are refused, and so is NOT, which is looked up as a name and
        // not found.
        uint32_t result = 0;
        for (;;) {
            uint32_t term = 0;
            if (IsPunct("(")) {
                Next();
                if (!Expression(&term)) {
                    return false;
                }
                if (!IsPunct(")")) {
                    return Fail("\")\"");
                }
                Next();
            } else if (token_.kind == Token::kNumber) {
                // A negative number wraps to its two's complement: -1 becomes 0xFFFFFFFF, the same
                // value as IDC_STATIC, and callers cast it back to -1 for an id.
                term = static_cast<uint32_t>(token_.number);
                Next();
            } else if (token_.kind == Token::kWord) {
                const auto found = StyleNames().find(token_.word);
                if (found == StyleNames().end()) {
                    return Fail("a known style name", "unknown name " + token_.word);
                }
                term = found->second;
                Next();
            } else {
                return Fail("a number or a style name");
            }
            result |= term;
            if (!IsPunct("|")) {
                break;
            }
            Next();
        }
        *value = result;
        return true;
    }

    bool Text(std::u16string* text) {
        if (token_.kind != Token::kText) {
            return Fail("a quoted text");
        }
        *text = token_.text;
        Next();
        return true;
    }

    bool Comma() {
        if (!IsPunct(",")) {
            return Fail("\",\"");
        }
        Next();
        return true;
    }

    // The comparison is case-sensitive, so a script must write its keywords in capitals.
    bool IsWord(const char* word) const { return token_.kind == Token::kWord && token_.word == word; }
    bool IsPunct(const char* punct) const { return token_.kind == Token::kPunct && token_.word == punct; }

    bool Fail(const std::string& expected, const std::string& found = "") {
        if (error_.empty()) {
            error_ = "line " + std::to_string(token_.line) + ": expected " + expected +
                     (found.empty() ? "" : " (" + found + ")");
        }
        return false;
    }

    // Replaces token_ with the next token. Blanks and comments are skipped in a loop, since each
    // may follow the other, and line_ counts the newlines passed.
    void Next() {
        token_ = Token();
        for (;;) {
            while (at_ < script_.size() && std::isspace(static_cast<unsigned char>(script_[at_]))) {
                if (script_[at_] == '\n') {
                    ++line_;
                }
                ++at_;
            }
            if (at_ >= script_.size()) {
                token_.kind = Token::kEnd;
                token_.line = line_;
                return;
            }
            // A # outside a quoted text drops the rest of its line wherever it stands. The newline
            // itself is left for the blank-skipping loop, which counts it.
            if (script_[at_] == '#' || script_.compare(at_, 2, "//") == 0) {
                while (at_ < script_.size() && script_[at_] != '\n') {
                    ++at_;
                }
                continue;
            }
            if (script_.compare(at_, 2, "/*") == 0) {
                const size_t end = script_.find("*/", at_ + 2);
                // The newlines inside the comment are counted here because at_ jumps over them.
                // With no closing mark, end is npos, min limits the loop to the script's size, and
                // the comment runs to the end of the script.
                for (size_t i = at_; i < std::min(end, script_.size()); ++i) {
                    line_ += script_[i] == '\n' ? 1 : 0;
                }
                at_ = end == std::string::npos ? script_.size() : end + 2;
                continue;
            }
            break;
        }
        token_.line = line_;
        const char c = script_[at_];
        if (c == '"') {
            ReadText();
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && at_ + 1 < script_.size() &&
                    std::isdigit(static_cast<unsigned char>(script_[at_ + 1])))) {
            const bool negative = c == '-';
            at_ += negative ? 1 : 0;
            const bool hex = script_.compare(at_, 2, "0x") == 0 || script_.compare(at_, 2, "0X") == 0;
            at_ += hex ? 2 : 0;
            int64_t value = 0;
            while (at_ < script_.size() && std::isxdigit(static_cast<unsigned char>(script_[at_])) &&
                   (hex || std::isdigit(static_cast<unsigned char>(script_[at_])))) {
                const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(script_[at_++])));
                // The mask keeps the value within 32 bits at each digit, so a long number wraps
                // and the 64-bit arithmetic cannot overflow. For 0x1F the value goes 0, 1, then 1
                // * 16 + 15 = 31.
                value = (value * (hex ? 16 : 10) + (d <= '9' ? d - '0' : d - 'a' + 10)) & 0xFFFFFFFFLL;
            }
            token_.kind = Token::kNumber;
            token_.number = negative ? -value : value;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t start = at_;
            while (at_ < script_.size() &&
                   (std::isalnum(static_cast<unsigned char>(script_[at_])) || script_[at_] == '_')) {
                ++at_;
            }
            token_.kind = Token::kWord;
            token_.word = script_.substr(start, at_ - start);
        } else {
            // Any other character becomes a one-character token. Nothing is refused here; the
            // grammar methods report what they did not expect.
            token_.kind = Token::kPunct;
            token_.word = std::string(1, c);
            ++at_;
        }
    }

    // "..." with "" for a double quote and the escapes \n, \t and \\.
    void ReadText() {
        std::string bytes;
        ++at_;
        for (;;) {
            if (at_ >= script_.size() || script_[at_] == '\n') {
                // A text must close on its own line. Next returns nothing, so the error is only
                // recorded, and the token becomes a punctuation mark that no grammar rule accepts.
                Fail("the end of the text");
                token_.kind = Token::kPunct;
                token_.word = "\"";
                return;
            }
            const char c = script_[at_++];
            if (c == '"') {
                // A doubled quote stands for one and does not end the text: "a""b" yields a"b.
                if (at_ < script_.size() && script_[at_] == '"') {
                    bytes += '"';
                    ++at_;
                    continue;
                }
                break;
            }
            if (c == '\\' && at_ < script_.size()) {
                const char e = script_[at_++];
                bytes += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                if (e != 'n' && e != 't' && e != '\\') {
                    // The token stays a valid text after a wrong escape, so parsing may go on to
                    // the end. ParseResourceScript therefore checks error() as well as the result
                    // of Parse.
                    Fail("\\n, \\t or \\\\ after a backslash");
                }
                continue;
            }
            bytes += c;
        }
        token_.kind = Token::kText;
        token_.text = FromAnsi(bytes);
    }

    const std::string& script_;
    size_t at_ = 0;
    int line_ = 1;
    Token token_;
    std::string error_;
};

struct Script {
    std::string name;
    std::string text;
    bool parsed = false;
    std::string error;
    std::vector<DialogTemplate> dialogs;
};

std::mutex& ScriptsMutex() {
    // Built on first call, like the list below, so that registration from a static initialiser in
    // another source file does not depend on initialisation order.
    static std::mutex mutex;
    return mutex;
}

std::vector<std::unique_ptr<Script>>& Scripts() {
    static std::vector<std::unique_ptr<Script>> scripts;
    return scripts;
}

// The caller must hold ScriptsMutex. The flag is set before parsing, so a failed script is neither
// tried nor reported again.
void ParseOnce(Script& script) {
    if (script.parsed) {
        return;
    }
    script.parsed = true;
    if (!ParseResourceScript(script.text, &script.dialogs, &script.error)) {
        script.dialogs.clear();
        std::fprintf(stderr, "resource script %s: %s\n", script.name.c_str(), script.error.c_str());
    }
}

}  // namespace

bool ParseResourceScript(const std::string& script, std::vector<DialogTemplate>* dialogs,
                         std::string* error) {
    Parser parser(script);
    std::vector<DialogTemplate> parsed;
    // Both tests are needed, since an error inside a quoted text can leave Parse returning true.
    // On failure *dialogs is untouched; on success its old contents are replaced.
    const bool ok = parser.Parse(&parsed) && parser.error().empty();
    if (!ok) {
        if (error != nullptr) {
            *error = parser.error();
        }
        return false;
    }
    *dialogs = std::move(parsed);
    return true;
}

// Copies both strings, so the caller's buffers need not last; neither pointer may be null. A
// script with mistakes is accepted here, and its error shows at the first parse.
bool RegisterResourceScript(const char* name, const char* script) {
    std::lock_guard<std::mutex> lock(ScriptsMutex());
    auto entry = std::make_unique<Script>();
    entry->name = name;
    entry->text = script;
    Scripts().push_back(std::move(entry));
    return true;
}

// Scripts are searched in registration order and the first match wins, so a later template with
// the same number is hidden. Scripts after the match are not parsed yet. The pointer stays valid
// after the lock is released because a script's dialogs are filled once and scripts are not
// removed.
const DialogTemplate* FindDialogTemplate(int32_t id) {
    std::lock_guard<std::mutex> lock(ScriptsMutex());
    for (auto& script : Scripts()) {
        ParseOnce(*script);
        for (const DialogTemplate& dialog : script->dialogs) {
            if (dialog.id == id) {
                return &dialog;
            }
        }
    }
    return nullptr;
}

std::vector<std::string> ResourceScriptErrors() {
    std::lock_guard<std::mutex> lock(ScriptsMutex());
    std::vector<std::string> errors;
    for (auto& script : Scripts()) {
        // Unlike a lookup, this parses every registered script, including those no lookup has
        // reached.
        ParseOnce(*script);
        if (!script->error.empty()) {
            errors.push_back(script->name + ": " + script->error);
        }
    }
    return errors;
}

}  // namespace plat::sim
