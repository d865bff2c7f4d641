// dorvo-pilot: finds and answers the windows of other programs on the same desktop, for the runs of the
// Windows programs under Wine (scripts/wine-e2e). Windows build only: on the simulated machine the
// programs' message boxes and dialogs are answered from DORVO_ANSWERS.
//
//   dorvo-pilot wait PATTERN [SECONDS]
//       waits until a visible dialog or message box shows PATTERN in its title or its controls' texts, and
//       prints what it shows: "rect LEFT TOP RIGHT BOTTOM" (screen pixels), "title ...", "text ..." lines and
//       "control ID CLASS LEFT TOP RIGHT BOTTOM" for each control that has an id
//   dorvo-pilot gone PATTERN [SECONDS]
//       waits until no visible window shows PATTERN any more
//   dorvo-pilot press PATTERN ID [SECONDS]
//       waits for the window as wait does, prints it and presses its button ID
//   dorvo-pilot answer COUNT SECONDS [PATTERN=ID]...
//       answers COUNT message boxes one after the other as they come: prints each one ("box TITLE | TEXT")
//       and presses the button of the first rule whose pattern it shows, else OK (1)
//
// Patterns are plain texts, compared in any letter case. SECONDS is 60 unless given. Exit code 0 when
// the window was found (or gone, or every box answered), 1 when the time ran out, 2 for a wrong command
// line.
#include <cstdint>
#include <string>
#include <vector>

#include "common/util_search.h"
#include "platform/constants.h"
#include "platform/entry.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"
#include "platform/windowing.h"

namespace {

constexpr uint32_t kPollMs = 100;
constexpr char16_t kDialogClass[] = u"#32770";

void Print(const std::u16string& line) {
    const std::u16string text = line + u"\n";
    plat::console().WriteOutW(text.c_str(), static_cast<uint32_t>(text.size()));
}

std::u16string Number(int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

bool Holds(const std::u16string& text, const std::u16string& part) {
    return util_FindNoCase(text.c_str(), part.c_str()) != nullptr;
}

bool SameName(const std::u16string& one, const char16_t* other) {
    return plat::text().lstrcmpiW(one.c_str(), other) == 0;
}

std::u16string WindowText(plat::Handle window) {
    char16_t text[2048] = {};
    const int32_t length = plat::windowing().GetWindowTextW(window, text, 2048);
    return std::u16string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::u16string ClassOf(plat::Handle window) {
    char16_t name[256] = {};
    const int32_t length = plat::windowing().GetClassNameW(window, name, 256);
    return std::u16string(name, length > 0 ? static_cast<size_t>(length) : 0);
}

// A visible dialog (message boxes are dialogs too) as it shows itself.
struct Shown {
    plat::Handle window = nullptr;
    std::u16string title;
    std::vector<std::u16string> texts;   // its static texts that say something
    std::vector<std::u16string> labels;  // the texts of its other controls (buttons, group boxes)
    bool messageBox = false;             // a dialog with buttons and no edit fields or combo boxes

    bool Shows(const std::u16string& pattern) const {
        if (Holds(title, pattern)) {
            return true;
        }
        for (const std::vector<std::u16string>* list : {&texts, &labels}) {
            for (const std::u16string& text : *list) {
                if (Holds(text, pattern)) {
                    return true;
                }
            }
        }
        return false;
    }
};

bool CollectWindow(plat::Handle window, plat::LPARAM param) {
    auto* found = reinterpret_cast<std::vector<plat::Handle>*>(param);
    found->push_back(window);
    return true;
}

std::vector<Shown> VisibleDialogs() {
    std::vector<plat::Handle> windows;
    plat::windowing().EnumWindows(&CollectWindow, reinterpret_cast<plat::LPARAM>(&windows));
    std::vector<Shown> dialogs;
    for (plat::Handle window : windows) {
        if (!plat::windowing().IsWindowVisible(window) || ClassOf(window) != kDialogClass) {
            continue;
        }
        Shown shown;
        shown.window = window;
        shown.title = WindowText(window);
        bool buttons = false;
        bool fields = false;
        for (plat::Handle child = plat::windowing().GetWindow(window, plat::GW_CHILD); child != nullptr;
             child = plat::windowing().GetWindow(child, plat::GW_HWNDNEXT)) {
            const std::u16string kind = ClassOf(child);
            if (SameName(kind, u"static")) {
                const std::u16string text = WindowText(child);
                if (!text.empty()) {
                    shown.texts.push_back(text);
                }
            } else if (SameName(kind, u"button")) {
                buttons = true;
                shown.labels.push_back(WindowText(child));
            } else if (SameName(kind, u"edit") || SameName(kind, u"combobox")) {
                fields = true;
            }
        }
        shown.messageBox = buttons && !fields;
        dialogs.push_back(shown);
    }
    return dialogs;
}

void Describe(const Shown& shown) {
    plat::RECT rect{};
    plat::windowing().GetWindowRect(shown.window, &rect);
    Print(u"rect " + Number(rect.left) + u" " + Number(rect.top) + u" " + Number(rect.right) + u" " +
          Number(rect.bottom));
    Print(u"title " + shown.title);
    for (const std::u16string& text : shown.texts) {
        Print(u"text " + text);
    }
    // The controls that have an id, with their places on the screen, for clicking at them.
    for (plat::Handle child = plat::windowing().GetWindow(shown.window, plat::GW_CHILD); child != nullptr;
         child = plat::windowing().GetWindow(child, plat::GW_HWNDNEXT)) {
        const int32_t id = plat::windowing().GetDlgCtrlID(child);
        plat::RECT place{};
        if (id <= 0 || id == 0xFFFF || !plat::windowing().GetWindowRect(child, &place)) {
            continue;
        }
        Print(u"control " + Number(id) + u" " + ClassOf(child) + u" " + Number(place.left) + u" " +
              Number(place.top) + u" " + Number(place.right) + u" " + Number(place.bottom));
    }
}

void Press(const Shown& shown, int32_t id) {
    const plat::Handle button = plat::windowing().GetDlgItem(shown.window, id);
    plat::windowing().PostMessageW(shown.window, plat::WM_COMMAND,
                                   plat::MAKEWPARAM(static_cast<uint16_t>(id), plat::BN_CLICKED),
                                   reinterpret_cast<plat::LPARAM>(button));
    Print(u"pressed " + Number(id));
}

class Deadline {
  public:
    explicit Deadline(uint32_t seconds) : start_(plat::clock().GetTickCount()), limit_(seconds * 1000) {}
    bool Passed() const { return plat::clock().GetTickCount() - start_ >= limit_; }

  private:
    uint32_t start_;
    uint32_t limit_;
};

bool FindShowing(const std::u16string& pattern, uint32_t seconds, Shown* found) {
    const Deadline deadline(seconds);
    for (;;) {
        for (const Shown& shown : VisibleDialogs()) {
            if (shown.Shows(pattern)) {
                *found = shown;
                return true;
            }
        }
        if (deadline.Passed()) {
            Print(u"no window shows \"" + pattern + u"\" after " + Number(seconds) + u" s");
            return false;
        }
        plat::clock().Sleep(kPollMs);
    }
}

// A whole number of the argument; false when it is none.
bool Whole(const std::u16string& text, int32_t* value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    int32_t number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        number = number * 10 + (c - u'0');
    }
    *value = number;
    return true;
}

int Usage() {
    Print(
        u"usage: dorvo-pilot wait|gone PATTERN [SECONDS]\n"
        u"       dorvo-pilot press PATTERN ID [SECONDS]\n"
        u"       dorvo-pilot answer COUNT SECONDS [PATTERN=ID]...");
    return 2;
}

int Answer(int32_t count, uint32_t seconds, const std::vector<std::u16string>& rules) {
    std::vector<plat::Handle> answered;
    const Deadline deadline(seconds);
    while (static_cast<int32_t>(answered.size()) < count) {
        bool pressed = false;
        for (const Shown& shown : VisibleDialogs()) {
            bool seen = false;
            for (plat::Handle done : answered) {
                seen = seen || done == shown.window;
            }
            if (!shown.messageBox || seen) {
                continue;
            }
            std::u16string text;
            for (const std::u16string& part : shown.texts) {
                text += (text.empty() ? u"" : u" ") + part;
            }
            Print(u"box " + shown.title + u" | " + text);
            int32_t id = plat::IDOK;
            for (const std::u16string& rule : rules) {
                const size_t equals = rule.rfind(u'=');
                int32_t ruleId = 0;
                if (shown.Shows(rule.substr(0, equals)) && Whole(rule.substr(equals + 1), &ruleId)) {
                    id = ruleId;
                    break;
                }
            }
            Press(shown, id);
            answered.push_back(shown.window);
            pressed = true;
            break;
        }
        if (!pressed) {
            if (deadline.Passed()) {
                Print(u"answered " + Number(static_cast<int64_t>(answered.size())) + u" of " + Number(count) +
                      u" message boxes in " + Number(seconds) + u" s");
                return 1;
            }
            plat::clock().Sleep(kPollMs);
        }
    }
    return 0;
}

}  // namespace

int ProgramMain(const std::vector<std::u16string>& args) {
    if (args.size() < 3) {
        return Usage();
    }
    const std::u16string& command = args[1];
    int32_t seconds = 60;
    if (command == u"wait" || command == u"gone") {
        if (args.size() > 4 || (args.size() == 4 && !Whole(args[3], &seconds))) {
            return Usage();
        }
        if (command == u"wait") {
            Shown shown;
            if (!FindShowing(args[2], static_cast<uint32_t>(seconds), &shown)) {
                return 1;
            }
            Describe(shown);
            return 0;
        }
        const Deadline deadline(static_cast<uint32_t>(seconds));
        for (;;) {
            bool showing = false;
            for (const Shown& shown : VisibleDialogs()) {
                showing = showing || shown.Shows(args[2]);
            }
            if (!showing) {
                return 0;
            }
            if (deadline.Passed()) {
                Print(u"a window still shows \"" + args[2] + u"\" after " + Number(seconds) + u" s");
                return 1;
            }
            plat::clock().Sleep(kPollMs);
        }
    }
    if (command == u"press") {
        int32_t id = 0;
        if (args.size() < 4 || args.size() > 5 || !Whole(args[3], &id) ||
            (args.size() == 5 && !Whole(args[4], &seconds))) {
            return Usage();
        }
        Shown shown;
        if (!FindShowing(args[2], static_cast<uint32_t>(seconds), &shown)) {
            return 1;
        }
        Describe(shown);
        Press(shown, id);
        return 0;
    }
    if (command == u"answer") {
        int32_t count = 0;
        if (args.size() < 4 || !Whole(args[2], &count) || !Whole(args[3], &seconds)) {
            return Usage();
        }
        const std::vector<std::u16string> rules(args.begin() + 4, args.end());
        for (const std::u16string& rule : rules) {
            int32_t id = 0;
            const size_t equals = rule.rfind(u'=');
            if (equals == std::u16string::npos || equals == 0 || !Whole(rule.substr(equals + 1), &id)) {
                return Usage();
            }
        }
        return Answer(count, static_cast<uint32_t>(seconds), rules);
    }
    return Usage();
}
