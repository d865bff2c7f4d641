// setup-wine-driver: runs a windowed program of the Windows build and acts on its message boxes and
// dialogs as a person at the screen would, for the tests under Wine, where nobody is:
//
//   setup-wine-driver PROGRAM ARGUMENTS EXIT STEP...
//
// PROGRAM is started with the command line ARGUMENTS (one argument, possibly empty). Each STEP waits, at
// most a minute, for a shown dialog window (a message box is one too) with exactly that title, then
//   TITLE#ID=TEXT  checks that control ID shows TEXT (a message box's text is control 65535), or
//   TITLE=ID       presses button ID and waits until the window is gone.
// After the steps the program must end with the exit code EXIT. The driver ends with 0 when everything
// was as the steps say; otherwise with 1, after ending the program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/entry.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"

namespace {

constexpr uint32_t kPollMs = 100;
constexpr int kPolls = 600;  // a minute
constexpr char16_t kDialogClass[] = u"#32770";

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

struct Search {
    std::u16string title;
    plat::Handle found = nullptr;
};

bool Visit(plat::Handle window, plat::LPARAM param) {
    Search& search = *reinterpret_cast<Search*>(param);
    plat::Windowing& windows = plat::windowing();
    char16_t text[260] = {};
    if (!windows.IsWindowVisible(window) || windows.GetClassNameW(window, text, 260) == 0 ||
        std::u16string(text) != kDialogClass) {
        return true;
    }
    text[0] = 0;
    windows.GetWindowTextW(window, text, 260);
    if (search.title != text) {
        return true;
    }
    search.found = window;
    return false;
}

plat::Handle WaitForDialog(const std::u16string& title) {
    for (int poll = 0; poll < kPolls; ++poll) {
        Search search{title};
        plat::windowing().EnumWindows(&Visit, reinterpret_cast<plat::LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        plat::clock().Sleep(kPollMs);
    }
    return nullptr;
}

// One step; false after saying what went wrong.
bool Step(const std::u16string& step) {
    const size_t equals = step.find(u'=');
    if (equals == std::u16string::npos) {
        std::printf("step %s: no '='\n", Narrow(step).c_str());
        return false;
    }
    const std::u16string left = step.substr(0, equals);
    const std::u16string right = step.substr(equals + 1);
    const size_t hash = left.rfind(u'#');
    const std::u16string title = hash == std::u16string::npos ? left : left.substr(0, hash);
    plat::Windowing& windows = plat::windowing();
    plat::Handle dialog = WaitForDialog(title);
    if (dialog == nullptr) {
        std::printf("step %s: no dialog \"%s\" appeared\n", Narrow(step).c_str(), Narrow(title).c_str());
        return false;
    }
    if (hash != std::u16string::npos) {
        const int id = std::atoi(Narrow(left.substr(hash + 1)).c_str());
        char16_t text[1024] = {};
        windows.GetDlgItemTextW(dialog, id, text, 1024);
        if (right != text) {
            std::printf("step %s: control %d shows \"%s\"\n", Narrow(step).c_str(), id, Narrow(text).c_str());
            return false;
        }
        std::printf("\"%s\": control %d shows \"%s\"\n", Narrow(title).c_str(), id, Narrow(text).c_str());
        return true;
    }
    const int id = std::atoi(Narrow(right).c_str());
    windows.PostMessageW(dialog, plat::WM_COMMAND,
                         plat::MAKEWPARAM(static_cast<uint16_t>(id), plat::BN_CLICKED),
                         reinterpret_cast<plat::LPARAM>(windows.GetDlgItem(dialog, id)));
    for (int poll = 0; poll < kPolls && windows.IsWindow(dialog); ++poll) {
        plat::clock().Sleep(kPollMs);
    }
    if (windows.IsWindow(dialog)) {
        std::printf("step %s: the dialog stays after button %d\n", Narrow(step).c_str(), id);
        return false;
    }
    std::printf("\"%s\": button %d pressed\n", Narrow(title).c_str(), id);
    return true;
}

}  // namespace

int ProgramMain(const std::vector<std::u16string>& args) {
    if (args.size() < 4) {
        std::printf("usage: setup-wine-driver PROGRAM ARGUMENTS EXIT STEP...\n");
        return 1;
    }
    std::u16string commandLine = u"\"" + args[1] + u"\" " + args[2];
    plat::STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    plat::PROCESS_INFORMATION process{};
    plat::Processes& processes = plat::processes();
    if (!processes.CreateProcessW(nullptr, commandLine.data(), false, 0, nullptr, &startup, &process)) {
        std::printf("cannot start %s: error %u\n", Narrow(args[1]).c_str(), plat::GetLastError());
        return 1;
    }
    bool ok = true;
    for (size_t i = 4; i < args.size() && ok; ++i) {
        ok = Step(args[i]);
    }
    if (!ok) {
        processes.TerminateProcess(process.hProcess, 1);
    }
    uint32_t code = plat::STILL_ACTIVE;
    if (processes.WaitForSingleObject(process.hProcess, kPollMs * kPolls) != plat::WAIT_OBJECT_0) {
        std::printf("%s did not end\n", Narrow(args[1]).c_str());
        processes.TerminateProcess(process.hProcess, 1);
        ok = false;
    } else if (ok) {
        processes.GetExitCodeProcess(process.hProcess, &code);
        const uint32_t expected = static_cast<uint32_t>(std::atoi(Narrow(args[3]).c_str()));
        std::printf("exit code %u\n", code);
        if (code != expected) {
            std::printf("the exit code should be %u\n", expected);
            ok = false;
        }
    }
    processes.CloseHandle(process.hThread);
    processes.CloseHandle(process.hProcess);
    return ok ? 0 : 1;
}
