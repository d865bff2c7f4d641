// The small services of the simulated machine: shell folders and the account, text, version and last
// error, debugger output, console, clock and message boxes.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/services.h"

namespace plat::sim {

namespace {

// Emulates a group of small Windows calls on a Unix host for one simulated machine. Callers pass
// UTF-16 or ANSI text with their own buffers and sizes, and the code turns it into UTF-8 where it
// goes to the host. Failing calls that report through the last error share one value, which
// SimSystem reads and sets. Debug text, pauses and message boxes are also appended to logs in the
// machine's folder, each entry marked with the process id. Pauses take no real time but are added
// to the tick count.
std::u16string Terminated(const char16_t* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// A negative length means text up to its terminator, and the terminator then becomes part of the
// result, so the converters below count and write it too. With an explicit length nothing is
// added: "abc" gives 4 units for -1 and 3 units for 3.
std::u16string Terminated(const char16_t* text, int length) {
    if (text == nullptr) {
        return {};
    }
    if (length < 0) {
        return std::u16string(text) + u'\0';
    }
    return std::u16string(text, static_cast<size_t>(length));
}

}  // namespace

// Shell folders and the account.

int32_t SimShell::SHGetFolderPathW(Handle, int csidl, Handle, uint32_t, char16_t* path) {
    if (path == nullptr) {
        return E_INVALIDARG;
    }
    // Emptied before any lookup, so that a caller who ignores the result of a failed call reads an
    // empty path and not stale memory.
    path[0] = 0;
    EnsureProfile(machine_);
    const std::u16string profile = machine_.ProfileFolder();
    std::u16string folder;
    // Only the low byte names the folder. The bits above it are option flags, such as the one that
    // asks for creation, and they are dropped because a missing folder is created below whether or
    // not it was asked for.
    switch (csidl & 0xFF) {
        case CSIDL_PERSONAL:
            folder = profile + u"\\My Documents";
            break;
        case CSIDL_APPDATA:
            folder = profile + u"\\Application Data";
            break;
        case CSIDL_LOCAL_APPDATA:
            folder = profile + u"\\Local Settings\\Application Data";
            break;
        case CSIDL_COMMON_APPDATA:
            folder = u"C:\\Documents and Settings\\All Users\\Application Data";
            break;
        case CSIDL_WINDOWS:
            folder = machine_.WindowsFolder();
            break;
        case CSIDL_SYSTEM:
            folder = machine_.SystemFolder();
            break;
        case CSIDL_PROGRAM_FILES:
            folder = u"C:\\Program Files";
            break;
        default:
            return E_INVALIDARG;
    }
    HostPath host;
    uint32_t error = 0;
    // A folder that cannot be mapped or is read-only is not an error here: the path is still
    // returned, as it is when the folder exists already.
    if (machine_.MapPath(folder, &host, &error) && !host.exists && !host.readOnly) {
        MakeHostFolders(host.host);
    }
    CopyOut(folder, path, 260);
    return S_OK;
}

// Sizes are in characters and include the terminator on both outcomes. A name of 5 characters
// needs 6: a caller with room for 5 gets false and *size = 6, and a second call with 6 succeeds.
bool SimShell::GetUserNameW(char16_t* buffer, uint32_t* size) {
    if (size == nullptr) {
        SetSimError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::u16string name = machine_.AccountName();
    const uint32_t needed = static_cast<uint32_t>(name.size()) + 1;
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        SetSimError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    CopyOut(name, buffer, *size);
    *size = needed;
    return true;
}

// Text.

int SimText::WideCharToMultiByte(uint32_t codePage, uint32_t, const char16_t* wide, int wideLength,
                                 char* narrow, int narrowSize, const char* defaultChar, bool* usedDefault) {
    // A null target is accepted only with a size of 0, which is the measuring call. That is what
    // makes the copy at the end valid without another check.
    if (wide == nullptr || narrowSize < 0 || (narrowSize > 0 && narrow == nullptr)) {
        SetSimError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string text = Terminated(wide, wideLength);
    std::string bytes;
    if (codePage == CP_UTF8) {
        bytes = ToUtf8(text);
    } else if (codePage == CP_ACP || codePage == 1252) {
        bool used = false;
        // *usedDefault is written on this path only, since UTF-8 needs no substitute character; a
        // caller that passes it with CP_UTF8 keeps the old value.
        bytes = ToAnsi(text, defaultChar != nullptr ? *defaultChar : '?', &used);
        if (usedDefault != nullptr) {
            *usedDefault = used;
        }
    } else {
        SetSimError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Measuring returns the byte count without touching the target. For "abc" with length -1 it is
    // 4, the terminator included; with length 3 it is 3, and the caller has to terminate the text.
    if (narrowSize == 0) {
        return static_cast<int>(bytes.size());
    }
    if (bytes.size() > static_cast<size_t>(narrowSize)) {
        SetSimError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(narrow, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

// The mirror of WideCharToMultiByte with the same rules: a negative length includes the
// terminator, a target size of 0 measures, and 0 with a last error reports a failure. Sizes on the
// wide side count UTF-16 units, not bytes.
int SimText::MultiByteToWideChar(uint32_t codePage, uint32_t, const char* narrow, int narrowLength,
                                 char16_t* wide, int wideSize) {
    if (narrow == nullptr || wideSize < 0 || (wideSize > 0 && wide == nullptr)) {
        SetSimError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string bytes = narrowLength < 0 ? std::string(narrow) + '\0'
                                         : std::string(narrow, static_cast<size_t>(narrowLength));
    std::u16string text;
    if (codePage == CP_UTF8) {
        text = FromUtf8(bytes);
    } else if (codePage == CP_ACP || codePage == 1252) {
        text = FromAnsi(bytes);
    } else {
        SetSimError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (wideSize == 0) {
        return static_cast<int>(text.size());
    }
    if (text.size() > static_cast<size_t>(wideSize)) {
        SetSimError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), wide);
    return static_cast<int>(text.size());
}

// A null text compares as an empty one, so null and "" are equal.
int SimText::lstrcmpiW(const char16_t* a, const char16_t* b) {
    return CompareNoCase(Terminated(a), Terminated(b));
}

// Lowers exactly length bytes in place, so the text needs no terminator. Each byte goes through
// UTF-16 on its own, which lets accented ANSI letters follow the same case rule as the wide calls,
// and one byte is written back for each one read.
uint32_t SimText::CharLowerBuffA(char* text, uint32_t length) {
    if (text == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < length; ++i) {
        const std::u16string wide = FromAnsi(std::string_view(text + i, 1));
        const std::string back = ToAnsi(std::u16string(1, LowerCase(wide[0])));
        text[i] = back[0];
    }
    return length;
}

// Version and last error.

uint32_t SimSystem::GetLastError() {
    return SimError();
}
void SimSystem::SetLastError(uint32_t error) {
    SetSimError(error);
}

bool SimSystem::GetVersionExW(OSVERSIONINFOW* info) {
    // The size field tells which of the two records the caller has allocated. Any other size is
    // refused, because the longer record must not be written into memory meant for the shorter
    // one.
    if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                            info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetSimError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    const MachineConfig& config = machine_.config();
    info->dwMajorVersion = config.majorVersion;
    info->dwMinorVersion = config.minorVersion;
    info->dwBuildNumber = config.buildNumber;
    info->dwPlatformId = config.platformId;
    // 127 units leave room for the terminator in the 128-unit array, and the fill before the copy
    // supplies it for shorter names.
    const std::u16string csd = config.servicePack.substr(0, 127);
    std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), u'\0');
    std::copy(csd.begin(), csd.end(), info->szCSDVersion);
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        const std::string sp = ToUtf8(config.servicePack);
        // The number of the service pack is read from its name: "Service Pack 3" gives 3, and a
        // name without a digit gives 0.
        const size_t digit = sp.find_first_of("0123456789");
        ex->wServicePackMajor =
            digit == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(sp.c_str() + digit));
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = config.terminalServices ? VER_SUITE_TERMINAL : 0;
        // The single-user suite bit belongs to workstations other than version 5.0. It is added to
        // the terminal bit, so a 5.1 workstation with terminal services reports both.
        if (config.productType == VER_NT_WORKSTATION &&
            !(config.majorVersion == 5 && config.minorVersion == 0)) {
            ex->wSuiteMask |= VER_SUITE_SINGLEUSERTS;
        }
        ex->wProductType = config.productType;
        ex->wReserved = 0;
    }
    return true;
}

// Debugger output: one line per call in the machine's debug.log, as a debug-output viewer shows it.

void SimDebug::Write(const std::string& utf8) {
    std::string text = utf8;
    // Callers often end their text with a line break. Stripping every trailing one and adding a
    // single one below keeps blank lines out of the log, while breaks inside the text stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::string line = "[" + std::to_string(getpid()) + "] " + text + "\n";
    AppendHostFile(machine_.folder() + "/debug.log", line);
    // A set and non-empty DORVO_TRACE repeats the text on standard error, without the process id.
    const char* trace = std::getenv("DORVO_TRACE");
    if (trace != nullptr && *trace != '\0') {
        std::fputs(("trace: " + text + "\n").c_str(), stderr);
    }
}

void SimDebug::OutputDebugStringA(const char* text) {
    if (text != nullptr) {
        Write(ToUtf8(FromAnsi(text)));
    }
}

void SimDebug::OutputDebugStringW(const char16_t* text) {
    if (text != nullptr) {
        Write(ToUtf8(text));
    }
}

// Console: UTF-8 on the terminal.

void SimConsole::WriteOutW(const char16_t* text, uint32_t length) {
    if (text == nullptr) {
        return;
    }
    // The length is in UTF-16 units and the text needs no terminator. The flush makes the output
    // appear before whatever the program or another process writes next.
    const std::string utf8 = ToUtf8(std::u16string_view(text, length));
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void SimConsole::WriteOutA(const char* text, uint32_t length) {
    if (text == nullptr) {
        return;
    }
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

// Returns one byte of input, or 0 when there is none left. A key that sends several bytes gives
// its first one here and leaves the rest for the following calls.
int SimConsole::GetKey() {
    unsigned char key = 0;
    if (isatty(STDIN_FILENO)) {
        termios saved{};
        tcgetattr(STDIN_FILENO, &saved);
        termios raw = saved;
        // Without line mode and echo, the read ends at the first byte instead of waiting for
        // Enter, and the key is not shown. VMIN 1 with VTIME 0 makes it wait for that byte without
        // a time limit.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        const ssize_t n = read(STDIN_FILENO, &key, 1);
        // The saved settings are put back before the result is looked at, so a failed read does
        // not leave the terminal without echo.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        return n == 1 ? key : 0;
    }
    // Not a terminal: the next byte of the input, or its end, is the key.
    return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
}

// Clock: pauses pass at once and are counted.

SimClock::SimClock(Machine& machine) : machine_(machine) {
    // The steady clock is used because a change of the host's date must not move the tick count
    // backwards.
    start_ = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
}

// Returns at once. The pause shows up only in clock.log and in GetTickCount, so a program that
// polls with sleeps still sees its time limit run out.
void SimClock::Sleep(uint32_t milliseconds) {
    slept_ += milliseconds;
    AppendHostFile(machine_.folder() + "/clock.log",
                   "[" + std::to_string(getpid()) + "] Sleep(" + std::to_string(milliseconds) + ")\n");
}

// Like Sleep, but for a wait that ended without its event; what names the thing waited for in the
// log.
void SimClock::Pass(uint32_t milliseconds, std::string_view what) {
    slept_ += milliseconds;
    AppendHostFile(machine_.folder() + "/clock.log", "[" + std::to_string(getpid()) + "] Wait(" +
                                                         std::to_string(milliseconds) + ") " +
                                                         std::string(what) + " timed out\n");
}

uint32_t SimClock::GetTickCount() {
    const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
    // Milliseconds since construction, plus the pauses, plus an offset of one hour. Right after
    // the start, Sleep(5000) brings the result to about 3605000. The cast wraps at 2^32 as the
    // Windows counter does, so callers should compare differences.
    return static_cast<uint32_t>(now - start_ + slept_ + 3600000);
}

// Message boxes: shown on standard error and in ui.log, answered by the script in DORVO_ANSWERS, else by
// the person at the terminal, else by the default button.

namespace {

struct Button {
    int id;
    const char* name;
};

// The low four bits select the set of buttons, and an unknown set gives a lone OK. The order
// matters: the default button of a message box is given by its position in this list.
std::vector<Button> ButtonsOf(uint32_t type) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
            return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case 2:
            return {{3, "Abort"}, {4, "Retry"}, {5, "Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO:
            return {{IDYES, "Yes"}, {IDNO, "No"}};
        case 5:
            return {{4, "Retry"}, {IDCANCEL, "Cancel"}};
        default:
            return {{IDOK, "OK"}};
    }
}

// Accepts a button's full name or its first letter in either case, with blanks and line ends
// trimmed: "y\r" picks Yes. The first letters within each set differ, so one letter is enough. 0
// means no match and is not the id of any button.
int ButtonNamed(const std::vector<Button>& buttons, std::string answer) {
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r' || answer.back() == '\n')) {
        answer.pop_back();
    }
    while (!answer.empty() && answer.front() == ' ') {
        answer.erase(answer.begin());
    }
    for (const Button& b : buttons) {
        if (EqualNoCase(FromUtf8(answer), FromUtf8(b.name)) ||
            (answer.size() == 1 && std::tolower(answer[0]) == std::tolower(b.name[0]))) {
            return b.id;
        }
    }
    return 0;
}

// The answer that the script gives: the first line "pattern=answer" whose pattern is "*" or occurs in
// the caption or the text (letter case ignored).
int ScriptAnswer(const std::vector<Button>& buttons, const std::u16string& caption,
                 const std::u16string& text) {
    const char* script = std::getenv("DORVO_ANSWERS");
    if (script == nullptr || *script == '\0') {
        return 0;
    }
    std::ifstream in(script);
    std::string line;
    auto lower = [](std::u16string s) {
        for (char16_t& c : s) {
            c = LowerCase(c);
        }
        return s;
    };
    // The line break keeps caption and text apart: a pattern comes from a single line of the
    // script, so it cannot match across the two.
    const std::u16string haystack = lower(caption + u"\n" + text);
    while (std::getline(in, line)) {
        // The last "=" separates pattern and answer, so a pattern may contain one itself:
        // "a=b=Yes" looks for "a=b" and answers Yes.
        const size_t eq = line.rfind('=');
        // Lines "dialog ...=..." answer dialogs (platform/sim/ui/dialog_answers.cpp).
        const bool forDialogs = line.size() > 7 && lower(FromUtf8(line.substr(0, 7))) == u"dialog ";
        if (line.empty() || line[0] == '#' || eq == std::string::npos || forDialogs) {
            continue;
        }
        const std::u16string pattern = lower(FromUtf8(line.substr(0, eq)));
        if (pattern == u"*" || haystack.find(pattern) != std::u16string::npos) {
            // The first matching line decides even when its answer names no button of this box.
            // The result is then 0 and the caller goes on to the terminal or the default.
            return ButtonNamed(buttons, line.substr(eq + 1));
        }
    }
    return 0;
}

}  // namespace

int SimUi::MessageBoxW(Handle, const char16_t* text, const char16_t* caption, uint32_t type) {
    const std::u16string body = Terminated(text);
    const std::u16string title = caption == nullptr ? u"Error" : std::u16string(caption);
    const std::vector<Button> buttons = ButtonsOf(type);
    // Bits 8 to 11 hold the position of the default button. MB_YESNO with 0x100 gives position 1,
    // which is No; a position beyond the last button falls back to the first.
    const size_t defaultIndex = ((type >> 8) & 0xF) < buttons.size() ? ((type >> 8) & 0xF) : 0;
    std::string choices;
    for (const Button& b : buttons) {
        choices += choices.empty() ? b.name : std::string("/") + b.name;
    }
    std::string shown = "[" + ToUtf8(title) + "] " + ToUtf8(body) + "  {" + choices + "}";
    switch (type & 0xF0) {
        case MB_ICONERROR:
            shown += " (error icon)";
            break;
        case MB_ICONQUESTION:
            shown += " (question icon)";
            break;
        case MB_ICONEXCLAMATION:
            shown += " (warning icon)";
            break;
        case MB_ICONINFORMATION:
            shown += " (information icon)";
            break;
        default:
            break;
    }
    std::fputs(("message box: " + shown + "\n").c_str(), stderr);

    int answer = ScriptAnswer(buttons, title, body);
    const char* how = "script";
    // The person is asked only when there is a choice to make and both the prompt and the reply
    // use a terminal. Otherwise a program with redirected input would have its data taken as the
    // answer.
    if (answer == 0 && buttons.size() > 1 && isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
        std::fprintf(stderr, "  answer %s (default %s): ", choices.c_str(), buttons[defaultIndex].name);
        std::fflush(stderr);
        std::string line;
        if (std::getline(std::cin, line)) {
            answer = ButtonNamed(buttons, line);
        }
        how = "terminal";
    }
    // Reached when the script had no usable answer and nobody was asked, or the reply was empty or
    // unknown. It overwrites "terminal" too, so the log tells how the answer really came about.
    if (answer == 0) {
        answer = buttons[defaultIndex].id;
        how = "default";
    }
    const char* name = "";
    for (const Button& b : buttons) {
        if (b.id == answer) {
            name = b.name;
        }
    }
    AppendHostFile(machine_.folder() + "/ui.log", "[" + std::to_string(getpid()) + "] MessageBox " + shown +
                                                      " -> " + name + " (" + how + ")\n");
    return answer;
}

}  // namespace plat::sim
