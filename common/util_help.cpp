/*
 * Serves user-interface code with help display, shell opening, setting names and window checks.
 * Help is looked up in the install folder on each call, the compiled file first and then the plain
 * ones, and the first file found decides which viewer is used. The window check runs a callback
 * over the top-level windows and hands the answer back through a small structure on the caller's
 * stack. Nothing is kept between calls.
 */
#include "common/util_help.h"

#include "common/util_path.h"
#include "common/util_text.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"

namespace {

struct HelpTopic {
    uint32_t context;
    const char16_t* topic;
};

// The numbers have gaps, so the table is searched for an exact match: 20072 gives "docuname.htm",
// while 20071 gives null and help falls back to the number itself.
constexpr HelpTopic kHelpTopics[] = {
    {20000, u"save.htm"},     {20010, u"tiff.htm"}, {20020, u"about.htm"},   {20030, u"app.htm"},
    {20040, u"text.htm"},     {20050, u"misc.htm"}, {20060, u"imgproc.htm"}, {20070, u"custpaper.htm"},
    {20072, u"docuname.htm"}, {20080, u"jpeg.htm"}, {20090, u"bmp.htm"},     {20200, u"tiff_adv.htm"},
};

constexpr char16_t kCompiledHelp[] = u"dorvohlp.chm";
// Help files the shell opens, in the order they are looked for after the compiled help.
constexpr const char16_t* kShellHelp[] = {u"dorvohlp.htm", u"dorvohlp.txt"};

// One of these bits is enough to rule a window out, whereas one bit of kStyleApp is enough to let
// it pass.
constexpr uint32_t kExStyleNotApp = plat::WS_EX_TOPMOST | plat::WS_EX_TOOLWINDOW | plat::WS_EX_DLGMODALFRAME;
constexpr uint32_t kStyleApp = plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_VISIBLE;

struct AppWindowSearch {
    plat::Handle window;
    bool found;
};

bool IsAppWindowStep(plat::Handle window, plat::LPARAM param) {
    auto* search = reinterpret_cast<AppWindowSearch*>(param);
    plat::Windowing& windows = plat::windowing();
    // Returning true goes on to the next window. When the wanted window fails a test the walk also
    // continues, but no other handle can match, so found stays false.
    if (window != search->window || !windows.IsWindowVisible(window) ||
        windows.GetWindow(window, plat::GW_OWNER) != nullptr) {
        return true;
    }
    const auto exStyle = static_cast<uint32_t>(windows.GetWindowLongW(window, plat::GWL_EXSTYLE));
    const auto style = static_cast<uint32_t>(windows.GetWindowLongW(window, plat::GWL_STYLE));
    if ((exStyle & kExStyleNotApp) != 0 || (style & kStyleApp) == 0) {
        return true;
    }
    search->found = true;
    // False ends the enumeration, as the answer is known.
    return false;
}

}  // namespace

const char16_t* util_HelpTopicOfContext(uint32_t context) {
    for (const HelpTopic& entry : kHelpTopics) {
        if (entry.context == context) {
            return entry.topic;
        }
    }
    return nullptr;
}

intptr_t util_ShowHelp(uint32_t context) {
    char16_t systemFolder[UTIL_TEXT_CAPACITY] = {};
    // The buffer starts zeroed, so a failed call leaves an empty folder name. The folder serves
    // only as the working directory of the shell call below.
    plat::files().GetSystemDirectoryW(systemFolder, UTIL_TEXT_CAPACITY);
    systemFolder[UTIL_TEXT_CAPACITY - 1] = 0;

    char16_t path[UTIL_TEXT_CAPACITY] = {};
    if (util_InstallFileExists(kCompiledHelp, path)) {
        const char16_t* topic = util_HelpTopicOfContext(context);
        // Both calls use the same last argument differently: HH_DISPLAY_TOPIC expects a pointer to
        // the page name, HH_HELP_CONTEXT the number itself. The topic points to a string literal,
        // so it stays valid after this function returns.
        const plat::Handle viewer =
            topic != nullptr ? plat::viewers().HtmlHelpW(nullptr, path, plat::HH_DISPLAY_TOPIC,
                                                         reinterpret_cast<uintptr_t>(topic))
                             : plat::viewers().HtmlHelpW(nullptr, path, plat::HH_HELP_CONTEXT, context);
        return reinterpret_cast<intptr_t>(viewer);
    }
    for (const char16_t* name : kShellHelp) {
        if (util_InstallFileExists(name, path)) {
            return plat::viewers().ShellExecuteW(plat::windowing().GetDesktopWindow(), u"open", path, nullptr,
                                                 systemFolder, plat::SW_SHOWNORMAL);
        }
    }
    return 0;
}

intptr_t util_ShellOpen(const char16_t* target) {
    return plat::viewers().ShellExecuteW(plat::windowing().GetDesktopWindow(), u"open", target, nullptr,
                                         nullptr, plat::SW_SHOWNORMAL);
}

const char16_t* util_ColorModeName(const PrinterSettings& settings) {
    static const char16_t* const kNames[] = {u"Monochrome", u"256 color", u"Grayscale", u"True color"};
    const uint32_t mode = settings.image.imagecolor;
    // The mode is the index, so the order of the names matters. It is unsigned, which makes one
    // comparison enough: 3 gives "True color", 4 gives empty text.
    return mode < sizeof kNames / sizeof kNames[0] ? kNames[mode] : u"";
}

const char16_t* util_CompressionName(const PrinterSettings& settings) {
    // A switch instead of an indexed table, because the values jump from 5 to 20; 6, for example,
    // gives empty text.
    switch (settings.image.compression) {
        case 0:
            return u"No compression";
        case 1:
            return u"CCITT G3 compression";
        case 2:
            return u"CCITT G4 compression";
        case 3:
            return u"Packbits compression";
        case 4:
            return u"Deflate compression";
        case 5:
            return u"JPEG compression";
        case 20:
            return u"RLE8 compression";
        default:
            return u"";
    }
}

bool util_IsTiffFormat(const PrinterSettings& settings) {
    return settings.image.fileformat == 1;
}

bool util_IsAppWindow(plat::Handle window) {
    AppWindowSearch search{window, false};
    // EnumWindows returns only after the last callback, so the local structure may be passed by
    // address. Its result is ignored because it is also false when the callback stops early on
    // success. Child windows are not enumerated and so are never found.
    plat::windowing().EnumWindows(&IsAppWindowStep, reinterpret_cast<plat::LPARAM>(&search));
    return search.found;
}

bool util_BringToFront(plat::Handle window) {
    // The order change is attempted on its own, because Windows may refuse the foreground to a
    // process that does not hold it.
    plat::windowing().BringWindowToTop(window);
    return plat::windowing().SetForegroundWindow(window);
}
