// Answering a modal dialog of the simulated machine, and its text picture.
//
// DORVO_ANSWERS names a script whose lines "dialog PATTERN=ACTIONS" answer dialogs (the other lines answer
// message boxes). The first line whose pattern is "*", the dialog's template number or a text found in its
// title (letter case ignored) gives the actions, separated by ";", that a user would take:
//
//   set ID TEXT      type TEXT into the edit control or the edit field of the combo box ID
//   tick ID          tick the check box ID (clear ID: clear it)
//   select ID TEXT   choose the entry TEXT of the list of combo box ID
//   press ID|TEXT    press the button with that number or text ("press OK")
//   close            close the dialog (its close box, Alt+F4)
//
// A TEXT may be quoted ("  a name ;x") to keep blanks and semicolons. When the script leaves the dialog
// open, the person at the terminal is asked for more actions; then the default button is pressed (or the
// dialog closed when that button is disabled).
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "platform/sim/encoding.h"
#include "platform/sim/ui/sim_windowing.h"
#include "platform/ui_constants.h"

namespace plat::sim {

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        // The cast matters because std::tolower is undefined for negative values, which the bytes
        // of UTF-8 letters beyond ASCII can be where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The actions of a line, split at the semicolons outside quotes.
std::vector<std::string> SplitActions(const std::string& actions) {
    std::vector<std::string> result;
    std::string current;
    bool quoted = false;
    for (char c : actions) {
        // The quotes stay in the action, since TextArgument needs them later to tell which blanks
        // belong to the text. A line like set 5 "a;b"; press OK gives the two actions set 5 "a;b"
        // and press OK. A quote that is not closed runs to the end of the line.
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == ';' && !quoted) {
            result.push_back(Trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    result.push_back(Trim(current));
    std::vector<std::string> nonEmpty;
    for (std::string& action : result) {
        if (!action.empty()) {
            nonEmpty.push_back(std::move(action));
        }
    }
    return nonEmpty;
}

// The text argument of an action: the rest of it, without the quotes around it.
std::string TextArgument(const std::string& rest) {
    const std::string text = Trim(rest);
    // Two characters are required so that a lone quote is not taken for both the opening and the
    // closing one. The quotes go after the trimming, which is why blanks inside them survive.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

bool ParseId(const std::string& word, int32_t* id) {
    if (word.empty()) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    // The number has to fill the whole word: "12" is an ID, "12x" is not and leaves *id as it was.
    // Callers use this to tell a number from a text.
    if (end == nullptr || *end != '\0') {
        return false;
    }
    *id = static_cast<int32_t>(value);
    return true;
}

// The actions the script gives a dialog, or none.
std::vector<std::string> ScriptActions(int32_t templateId, const std::string& title) {
    const char* script = std::getenv("DORVO_ANSWERS");
    if (script == nullptr || *script == '\0') {
        return {};
    }
    // The script is read from the start for each dialog, so the same line can answer a dialog
    // every time it opens. A script that cannot be opened yields no lines and so no actions.
    std::ifstream in(script);
    std::string line;
    const std::string lowerTitle = LowerAscii(title);
    while (std::getline(in, line)) {
        line = Trim(line);
        if (LowerAscii(line.substr(0, 7)) != "dialog ") {
            continue;
        }
        // The first "=" ends the pattern, so a pattern cannot contain one, while the actions after
        // it can.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string pattern = LowerAscii(Trim(line.substr(7, eq - 7)));
        int32_t number = 0;
        // A pattern that is a number is compared with the template number alone and not looked for
        // in the title: "12" does not match a dialog titled "Page 12" unless its template is 12.
        // Other patterns match any part of the title.
        const bool matches =
            pattern == "*" || (ParseId(pattern, &number) && number == templateId) ||
            (!ParseId(pattern, &number) && !pattern.empty() && lowerTitle.find(pattern) != std::string::npos);
        // The search stops at the first matching line, even when it holds no actions, so a line
        // for one particular dialog must stand above a "*" line.
        if (matches) {
            return SplitActions(line.substr(eq + 1));
        }
    }
    return {};
}

}  // namespace

std::string SimWindowing::Title(Handle dialog) {
    Window* window = Find(dialog);
    return "\"" + (window != nullptr ? VisibleText(window->text) : std::string()) + "\"";
}

std::vector<std::string> SimWindowing::Picture(Handle dialog) {
    std::vector<std::string> lines;
    Window* window = Find(dialog);
    if (window == nullptr) {
        return lines;
    }
    lines.push_back("Dialog " + std::to_string(window->templateId) + " " + Title(dialog) +
                    (window->modal ? "" : " (modeless)"));
    for (Handle child : window->children) {
        Window* control = Find(child);
        if (control == nullptr) {
            continue;
        }
        std::string kind;
        std::string shown;
        const std::string text = VisibleText(control->text);
        switch (control->kind) {
            case Kind::Static:
                kind = (control->style & SS_TYPEMASK) == SS_ETCHEDHORZ ? "line" : "label";
                shown = kind == "line" ? "------------" : "\"" + text + "\"";
                break;
            case Kind::Button:
                switch (control->style & BS_TYPEMASK) {
                    case BS_GROUPBOX:
                        kind = "group";
                        shown = "\"" + text + "\"";
                        break;
                    case BS_AUTOCHECKBOX:
                        kind = "check";
                        shown =
                            std::string(control->check == BST_CHECKED ? "[x] " : "[ ] ") + "\"" + text + "\"";
                        break;
                    case BS_DEFPUSHBUTTON:
                        kind = "button";
                        shown = "<" + text + "> (default)";
                        break;
                    default:
                        kind = "button";
                        shown = "<" + text + ">";
                        break;
                }
                break;
            case Kind::Edit:
                kind = "edit";
                shown = "[" + text + "]";
                break;
            case Kind::ComboBox: {
                kind = "combo";
                shown = "[" + text + "]";
                std::string list;
                for (const std::u16string& item : control->items) {
                    list += (list.empty() ? "" : " | ") + ToUtf8(item);
                }
                shown += " of: " + (list.empty() ? std::string("(empty)") : list);
                // The edit field can show a text that belongs to no entry, for example after a
                // "set" action, so the missing selection is pointed out separately.
                if (control->selection < 0) {
                    shown += " (no entry selected)";
                }
                break;
            }
            default:
                kind = "window";
                shown = "\"" + text + "\"";
                break;
        }
        if ((control->style & WS_DISABLED) != 0) {
            shown += " (disabled)";
        }
        std::string id = control->id == -1 ? std::string() : std::to_string(control->id);
        std::string line = "  " + kind;
        // The kind is padded to 7 columns and the ID to 6, with at least one blank after a longer
        // one: "combo" gets two blanks and "1292" also two. A control with ID -1 has an empty ID
        // column, as that number does not single it out.
        line += std::string(kind.size() < 7 ? 7 - kind.size() : 1, ' ');
        line += id + std::string(id.size() < 6 ? 6 - id.size() : 1, ' ') + shown;
        lines.push_back(line);
    }
    return lines;
}

// Carries out one action as messages and notifications to the dialog, so that its own handlers
// react to it. False means the action was refused and changed nothing; the reason goes to the log
// and to stderr. True means it was carried out, not that the dialog ended.
bool SimWindowing::Act(Handle dialog, const std::string& action, const char* how) {
    Window* window = Find(dialog);
    if (window == nullptr) {
        return false;
    }
    // Built before anything is delivered, because the handlers may destroy the window, and the log
    // line at the end must not need it any more.
    const std::string prefix = "Dialog " + std::to_string(window->templateId) + ": " + action;
    auto refuse = [&](const std::string& why) {
        const std::string line = prefix + " refused: " + why + " (" + how + ")";
        Log(line);
        std::fputs(("dialog: " + line + "\n").c_str(), stderr);
        return false;
    };
    const size_t space = action.find(' ');
    const std::string verb = LowerAscii(action.substr(0, space));
    const std::string rest = space == std::string::npos ? std::string() : Trim(action.substr(space + 1));
    const size_t idEnd = rest.find(' ');
    const std::string idWord = rest.substr(0, idEnd);
    // The text is what follows the first word of the rest: set 5 "  a" has the ID word 5 and a
    // text of two blanks and an "a".
    const std::string text =
        TextArgument(idEnd == std::string::npos ? std::string() : rest.substr(idEnd + 1));

    Window* control = nullptr;
    int32_t id = 0;
    if (verb == "set" || verb == "tick" || verb == "clear" || verb == "select" || verb == "press") {
        if (ParseId(idWord, &id)) {
            // An unknown number leaves control null and is refused below; it is not tried as a
            // button text.
            control = Control(dialog, id);
        } else if (verb == "press") {
            // A button named by its text.
            for (Handle child : window->children) {
                Window* button = Find(child);
                // The whole rest is compared, not just its first word, because a button's text may
                // contain blanks. Quotes also allow a button whose text is a number: press "5" is
                // not an ID and so arrives here. When several buttons share the text, the last one
                // is taken.
                if (button != nullptr && button->kind == Kind::Button &&
                    LowerAscii(VisibleText(button->text)) == LowerAscii(TextArgument(rest))) {
                    control = button;
                }
            }
        }
        if (control == nullptr) {
            return refuse("the dialog has no control " + (rest.empty() ? std::string("named") : rest));
        }
        if ((control->style & WS_DISABLED) != 0 || (window->style & WS_DISABLED) != 0) {
            return refuse("control " + std::to_string(control->id) + " is disabled");
        }
    }
    // Past this point control is set for the five verbs that name one, so their branches use it
    // without a test; for "close" and unknown verbs it is null.
    const Handle target = control != nullptr ? control->handle : nullptr;
    if (verb == "set") {
        if (control->kind == Kind::Edit) {
            const std::u16string typed = FromUtf8(text);
            Deliver(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        } else if (control->kind == Kind::ComboBox) {
            // Typing into the edit field leaves no entry of the list selected.
            control->text = FromUtf8(text);
            control->selection = -1;
            Notify(target, CBN_EDITCHANGE);
        } else {
            return refuse("control " + idWord + " takes no text");
        }
    } else if (verb == "tick" || verb == "clear") {
        if (control->kind != Kind::Button || (control->style & BS_TYPEMASK) != BS_AUTOCHECKBOX) {
            return refuse("control " + idWord + " is not a check box");
        }
        // BM_CLICK toggles the box, so it is sent only when the state differs from the wanted one.
        // Ticking a box that is already ticked sends nothing, yet counts as done.
        if ((control->check == BST_CHECKED) != (verb == "tick")) {
            Deliver(target, BM_CLICK, 0, 0);
        }
    } else if (verb == "select") {
        if (control->kind != Kind::ComboBox) {
            return refuse("control " + idWord + " is not a combo box");
        }
        const std::u16string wanted = FromUtf8(text);
        int32_t index = -1;
        for (size_t i = 0; i < control->items.size(); ++i) {
            // The entry must equal the text in full, letter case aside; the test of index keeps
            // the first of several equal entries.
            if (index < 0 && EqualNoCase(control->items[i], wanted)) {
                index = static_cast<int32_t>(i);
            }
        }
        if (index < 0) {
            return refuse("combo box " + idWord + " has no entry \"" + text + "\"");
        }
        // Selection and text change before the notifications go out, so that a handler which asks
        // the combo box for them gets the new entry. Both are sent even when that entry was
        // selected before.
        control->selection = index;
        control->text = control->items[static_cast<size_t>(index)];
        Notify(target, CBN_SELENDOK);
        Notify(target, CBN_SELCHANGE);
    } else if (verb == "press") {
        if (control->kind != Kind::Button) {
            return refuse("control " + std::to_string(control->id) + " is not a button");
        }
        Deliver(target, BM_CLICK, 0, 0);
    } else if (verb == "close") {
        // This is a request: the dialog's handler decides whether it ends.
        Deliver(dialog, WM_CLOSE, 0, 0);
    } else {
        return refuse("unknown action (set, tick, clear, select, press, close)");
    }
    Log(prefix + " (" + how + ")");
    // Messages that the handlers posted are worked off here, so that the next action meets the
    // dialog in the state this one led to.
    PumpPosted();
    return true;
}

bool SimWindowing::PressDefault(Handle dialog) {
    const LRESULT defaultId = Deliver(dialog, DM_GETDEFID, 0, 0);
    constexpr uint16_t kHasDefaultId = 0x534B;
    // The answer holds a marker in its high word and the button's ID in its low word: 0x534B0001
    // means button 1. Without the marker the dialog has no default button and is closed instead.
    if (HIWORD(static_cast<uintptr_t>(defaultId)) == kHasDefaultId) {
        // The low word is read as signed, so 0xFFFF becomes -1 and not 65535.
        const int32_t id = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(defaultId)));
        Window* button = Control(dialog, id);
        if (button != nullptr && (button->style & WS_DISABLED) == 0) {
            return Act(dialog, "press " + std::to_string(id), "default");
        }
    }
    return Act(dialog, "close", "default");
}

// Runs the dialog through its stages until one of them ends it: posted messages, the script, the
// person at the terminal, the default action and at last a forced end. A refused action does not
// stop those after it, as the result of Act is not looked at here.
void SimWindowing::RunModal(Handle dialog) {
    auto ended = [this, dialog] {
        // The window is looked up anew each time because an action may have destroyed it; a window
        // that is gone counts as ended.
        Window* window = Find(dialog);
        return window == nullptr || window->ended;
    };
    // Messages posted while the dialog was being set up come first; they may change its title,
    // which the script is matched against, or end it before any action.
    PumpPosted();
    if (!ended()) {
        Window* window = Find(dialog);
        for (const std::string& action : ScriptActions(window->templateId, VisibleText(window->text))) {
            Act(dialog, action, "script");
            if (ended()) {
                break;
            }
        }
    }
    // Both must be terminals, one to answer on and one to see the prompt; a run with redirected
    // input goes straight to the default action and does not wait.
    if (!ended() && isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
        std::fputs(
            "  actions: set ID TEXT | tick ID | clear ID | select ID TEXT | press ID|TEXT | close;"
            " an empty line presses the default button\n",
            stderr);
        std::string line;
        while (!ended()) {
            std::fputs("  dialog> ", stderr);
            std::fflush(stderr);
            // The end of the input counts like an empty line. A line with nothing but ";" is not
            // empty: it gives no actions and the prompt comes again.
            if (!std::getline(std::cin, line) || Trim(line).empty()) {
                break;
            }
            for (const std::string& action : SplitActions(line)) {
                Act(dialog, action, "terminal");
                if (ended()) {
                    break;
                }
            }
        }
    }
    if (!ended()) {
        PressDefault(dialog);
    }
    if (!ended()) {
        Window* window = Find(dialog);
        const std::string line = "Dialog " + std::to_string(window->templateId) +
                                 ": neither its default button nor closing ends it; the program would wait "
                                 "for ever, so it ends with -1";
        Log(line);
        std::fputs(("dialog: " + line + "\n").c_str(), stderr);
        // The end is set directly on the window, without a message that a handler could ignore.
        // The window still exists here, since a missing one would have counted as ended.
        window->ended = true;
        window->result = -1;
    }
}

}  // namespace plat::sim
