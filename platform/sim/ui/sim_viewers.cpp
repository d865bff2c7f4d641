// ShellExecuteW and HtmlHelpW on the simulated machine.
#include <unistd.h>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/ui/sim_windowing.h"
#include "platform/ui_constants.h"

namespace plat::sim {

namespace {

// What the shell returns for a document it opened: any value above 32.
constexpr intptr_t kShellOpened = 42;

// Kinds of files the shell of a fresh Windows XP has a program for.
bool HasAssociation(std::u16string_view path) {
    static const char16_t* const kExtensions[] = {u".htm", u".html", u".txt", u".chm", u".exe", u".bat",
                                                  u".com", u".ini",  u".log", u".bmp", u".jpg", u".jpeg",
                                                  u".tif", u".tiff", u".gif", u".png", u".hlp"};
    const size_t dot = path.rfind(u'.');
    const size_t slash = path.find_last_of(u"\\/");
    // A dot before the last slash belongs to a folder name: C:\my.dir\readme has no extension,
    // although it contains a dot.
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) {
        return false;
    }
    for (const char16_t* extension : kExtensions) {
        if (EqualNoCase(path.substr(dot), extension)) {
            return true;
        }
    }
    return false;
}

bool IsAddress(std::u16string_view target) {
    for (std::u16string_view scheme : {u"http://", u"https://", u"ftp://", u"mailto:"}) {
        if (target.size() > scheme.size() && EqualNoCase(target.substr(0, scheme.size()), scheme)) {
            return true;
        }
    }
    return false;
}

// Keeps a null argument apart from an empty one in the log: null is written bare, an empty string
// as "".
std::string Quoted(const char16_t* text) {
    return text == nullptr ? std::string("null") : "\"" + ToUtf8(text) + "\"";
}

}  // namespace

// Starts no program: it works out the result the shell would give and logs the call. Parameters,
// directory and show command are only logged, so the directory plays no part in finding the file.
// Failure codes such as ERROR_FILE_NOT_FOUND (2) are not above 32, which is how callers tell them
// from success.
intptr_t SimViewers::ShellExecuteW(Handle, const char16_t* verb, const char16_t* file,
                                   const char16_t* parameters, const char16_t* directory, int32_t show) {
    intptr_t result = kShellOpened;
    const std::u16string target = file != nullptr ? std::u16string(file) : std::u16string();
    const bool opens = verb == nullptr || EqualNoCase(verb, u"open");
    if (target.empty()) {
        result = ERROR_FILE_NOT_FOUND;
    } else if (!IsAddress(target)) {
        HostPath path;
        uint32_t error = 0;
        if (!machine_.MapPath(target, &path, &error)) {
            // Callers see just two mapping failures; any error other than a missing path is
            // returned as a missing file.
            result = error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        } else if (!path.exists) {
            // A missing file in an existing folder and a missing folder give different codes, so
            // the parent decides.
            result = path.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        } else if (!HostFolderExists(path.host) && (!opens || !HasAssociation(target))) {
            result = SE_ERR_NOASSOC;
        }
    } else if (!opens) {
        result = SE_ERR_NOASSOC;
    }
    // Reached on every path, failures included, so the log holds each call with its result.
    AppendHostFile(machine_.folder() + "/ui.log",
                   "[" + std::to_string(getpid()) + "] ShellExecute " + Quoted(verb) + " " + Quoted(file) +
                       " parameters " + Quoted(parameters) + " in " + Quoted(directory) + " show " +
                       std::to_string(show) + " -> " + std::to_string(static_cast<long long>(result)) + "\n");
    return result;
}

// Returns the viewer's window, or null when nothing was shown. Each call is logged either way.
Handle SimViewers::HtmlHelpW(Handle, const char16_t* file, uint32_t command, uintptr_t data) {
    std::u16string help = file != nullptr ? std::u16string(file) : std::u16string();
    // "file.chm::/topic.htm" names a topic inside the file.
    const size_t topicMark = help.find(u"::");
    // For "help.chm::/a.htm" the mark is at 8, which leaves "help.chm". Without a mark topicMark
    // is npos and substr keeps the whole string.
    const std::u16string helpFile = help.substr(0, topicMark);
    HostPath path;
    uint32_t error = 0;
    const bool exists = !helpFile.empty() && machine_.MapPath(helpFile, &path, &error) && path.exists &&
                        !HostFolderExists(path.host);
    std::string what;
    if (command == HH_DISPLAY_TOPIC) {
        // The command decides what data means: here a pointer to a zero-terminated topic name, or
        // null, and for HH_HELP_CONTEXT a plain number. Reading it as text for any other command
        // could follow an invalid pointer.
        what = "topic " + Quoted(reinterpret_cast<const char16_t*>(data));
    } else if (command == HH_HELP_CONTEXT) {
        what = "context " + std::to_string(data);
    } else {
        what = "command " + std::to_string(command);
    }
    Handle viewer = nullptr;
    // Other commands open no window and return null even when the help file exists.
    if (exists && (command == HH_DISPLAY_TOPIC || command == HH_HELP_CONTEXT)) {
        // The viewer's own window class, registered by its first window.
        WNDCLASSEXW viewerClass{};
        viewerClass.cbSize = sizeof viewerClass;
        viewerClass.lpszClassName = u"HH Parent";
        // The result is ignored because each call that shows help registers the class again; the
        // window is created whatever it says.
        windowing_.RegisterClassExW(&viewerClass);
        viewer = windowing_.CreateWindowExW(0, u"HH Parent", u"Help", 0x10CF0000, 0, 0, 640, 480, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    // "shown" depends on the window handle and not on the file, so a failed window creation is
    // logged as nothing shown.
    AppendHostFile(machine_.folder() + "/ui.log", "[" + std::to_string(getpid()) + "] HtmlHelp " +
                                                      Quoted(file) + " " + what + " -> " +
                                                      (viewer != nullptr ? "shown" : "nothing shown") + "\n");
    return viewer;
}

}  // namespace plat::sim
