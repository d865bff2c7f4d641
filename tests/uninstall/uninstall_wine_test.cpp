// uninstall.exe of the Windows build on the real system (run under Wine, whose message boxes wait until
// something presses them): started from the install folder, it ends, and its copy, another process
// running from the temporary folder under its temporary name, asks the question with the product name it
// read from "dorvores.dll", removes the install folder and stays.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/util_os.h"
#include "common/util_path.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"

namespace {

// Drives a real uninstaller process from outside and follows it through the desktop's windows and
// the process list. The fixture puts the uninstaller and a resource library into the install
// folder. The relaunch test starts the program, finds its message boxes by title and text through
// WaitForBox, FindBox and StaticTexts, and answers them by posting commands. Order matters there:
// the copy's process has to be found and opened while its question is still on the screen, because
// it ends once the last box is pressed.
std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

// The text of a window's static controls, one after another.
std::u16string StaticTexts(plat::Handle window) {
    plat::Windowing& windows = plat::windowing();
    std::u16string texts;
    for (plat::Handle child = windows.GetWindow(window, plat::GW_CHILD); child != nullptr;
         child = windows.GetWindow(child, plat::GW_HWNDNEXT)) {
        char16_t name[64] = {};
        char16_t text[1024] = {};
        windows.GetClassNameW(child, name, 64);
        // The system registers this class as "Static", hence the lowered comparison. A control
        // without text, such as the box's icon, returns 0 and adds nothing.
        if (Lower(name) == u"static" && windows.GetWindowTextW(child, text, 1024) > 0) {
            texts += text;
        }
    }
    return texts;
}

// Travels by address through the LPARAM of EnumWindows; found stays null until FindBox meets a
// match.
struct Search {
    std::u16string text;
    plat::Handle found = nullptr;
};

// Called by EnumWindows for one top-level window at a time: true goes on to the next window, false
// ends the enumeration.
bool FindBox(plat::Handle window, plat::LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    char16_t name[64] = {};
    char16_t title[256] = {};
    plat::Windowing& windows = plat::windowing();
    windows.GetClassNameW(window, name, 64);
    windows.GetWindowTextW(window, title, 256);
    // "#32770" is the class of the system's dialog boxes. The children are read last, only for a
    // dialog that already has the right title, and their joined text must match exactly.
    if (std::u16string(name) == u"#32770" && std::u16string(title) == u"Uninstall" &&
        StaticTexts(window) == search->text) {
        search->found = window;
        return false;
    }
    return true;
}

// Waits up to 30 seconds for the message box "Uninstall" with that text.
plat::Handle WaitForBox(const std::u16string& text) {
    Search search{text};
    // 600 rounds with a pause of 50 ms make the 30 seconds. A match ends the loop without another
    // pause.
    for (int i = 0; i < 600 && search.found == nullptr; ++i) {
        // The result is not looked at, since a stop by FindBox also returns false; search.found
        // alone tells whether the box is there.
        plat::windowing().EnumWindows(&FindBox, reinterpret_cast<plat::LPARAM>(&search));
        if (search.found == nullptr) {
            plat::clock().Sleep(50);
        }
    }
    return search.found;
}

// The id and name of a running process whose executable is named "dor....tmp", or 0.
uint32_t FindCopy(std::u16string* name) {
    plat::Processes& processes = plat::processes();
    uint32_t ids[1024] = {};
    uint32_t bytes = 0;
    if (!processes.EnumProcesses(ids, sizeof ids, &bytes)) {
        return 0;
    }
    // EnumProcesses reports its result in bytes, so 40 bytes mean 10 ids.
    for (uint32_t i = 0; i < bytes / sizeof(uint32_t); ++i) {
        const plat::Handle process =
            processes.OpenProcess(plat::PROCESS_QUERY_INFORMATION | plat::PROCESS_VM_READ, false, ids[i]);
        // Some system processes refuse to be opened, and others may have ended since they were
        // listed.
        if (process == nullptr) {
            continue;
        }
        char16_t base[260] = {};
        const uint32_t length = processes.GetModuleBaseNameW(process, nullptr, base, 259);
        processes.CloseHandle(process);
        const std::u16string lower = Lower(std::u16string(base, length));
        // "dor" and ".tmp" take 7 characters, so at least one must stand between them: "dor1.tmp"
        // passes, "dor.tmp" does not. A name that could not be read is empty and fails here too.
        if (lower.size() > 7 && lower.compare(0, 3, u"dor") == 0 &&
            lower.compare(lower.size() - 4, 4, u".tmp") == 0) {
            *name = std::u16string(base, length);
            return ids[i];
        }
    }
    return 0;
}

class UninstallOnWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat::OpenDefault());
        char16_t module[260] = {};
        ASSERT_NE(plat::files().GetModuleFileNameW(nullptr, module, 260), 0u);
        util_FolderOfPath(module, testFolder_);
        ASSERT_EQ(util_InstallFilePath(u"uninstall.exe", uninstaller_), 0u);
        util_FolderOfPath(uninstaller_, installFolder_);
        // CopyFileW creates no folders, so this has to come before the first copy.
        ASSERT_TRUE(util_CreateFolderPath(uninstaller_, true));
        ASSERT_TRUE(Copy(DORVO_UNINSTALLER, uninstaller_));
        // A resource library whose product name is none the remover knows by itself.
        char16_t library[260] = {};
        ASSERT_EQ(util_InstallFilePath(u"dorvores.dll", library), 0u);
        ASSERT_TRUE(Copy(u"uninstall_wine_strings.dll", library));
    }

    // Copies a file named relative to the test's folder.
    bool Copy(const char16_t* relative, const char16_t* target) {
        const std::u16string source = std::u16string(testFolder_) + u"\\" + relative;
        // With false as the last argument a file left at the target by an earlier run is
        // overwritten.
        const bool copied = plat::files().CopyFileW(source.c_str(), target, false);
        // ASSERT macros need a function returning void, so this only records the error number; the
        // caller stops on the returned value.
        EXPECT_TRUE(copied) << "error " << plat::GetLastError();
        return copied;
    }

    char16_t testFolder_[260] = {};
    char16_t uninstaller_[260] = {};
    char16_t installFolder_[260] = {};
};

TEST_F(UninstallOnWindows, TheStandInResourceLibraryHoldsTheProductName) {
    const std::u16string path = std::u16string(testFolder_) + u"\\" + DORVO_RESOURCE_LIBRARY;
    plat::Handle library = plat::modules().LoadLibraryW(path.c_str());
    ASSERT_NE(library, nullptr) << plat::GetLastError();
    char16_t name[260] = {};
    EXPECT_GT(plat::modules().LoadStringW(library, 1292, name, 260), 0);
    EXPECT_EQ(std::u16string(name), u"Ombra Image Printer");
    plat::modules().FreeLibrary(library);
}

TEST_F(UninstallOnWindows, RelaunchesFromATemporaryCopyThatReadsTheProductNameAndRemovesTheInstallFolder) {
    plat::Processes& processes = plat::processes();
    // Quoted because the path may contain spaces, and kept in a string of its own because
    // CreateProcessW may write into the command line.
    std::u16string line = u"\"" + std::u16string(uninstaller_) + u"\"";
    plat::STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    plat::PROCESS_INFORMATION first{};
    ASSERT_TRUE(processes.CreateProcessW(nullptr, line.data(), false, 0, nullptr, &startup, &first))
        << plat::GetLastError();
    // The first instance ends by itself, with the copy started.
    EXPECT_EQ(processes.WaitForSingleObject(first.hProcess, 30000), plat::WAIT_OBJECT_0);
    // Starts at a value other than the expected 0, so that an exit code never filled in cannot
    // pass.
    uint32_t code = 99;
    EXPECT_TRUE(processes.GetExitCodeProcess(first.hProcess, &code));
    EXPECT_EQ(code, 0u);

    const plat::Handle question = WaitForBox(u"Are you sure you want to remove Wine Test Printer?");
    ASSERT_NE(question, nullptr) << "no question with the library's product name";
    std::u16string copyName;
    const uint32_t copy = FindCopy(&copyName);
    ASSERT_NE(copy, 0u) << "no process runs from a temporary copy";
    EXPECT_NE(copy, first.dwProcessId);
    // Opened before the question is answered: the handle keeps the exit code readable after the
    // copy has ended. SYNCHRONIZE serves the wait, the query right the exit code.
    const plat::Handle copyProcess =
        processes.OpenProcess(plat::SYNCHRONIZE | plat::PROCESS_QUERY_INFORMATION, false, copy);
    ASSERT_NE(copyProcess, nullptr);
    // Held until here so that the system could not give the first instance's id to another process
    // before the two ids were compared.
    processes.CloseHandle(first.hProcess);
    processes.CloseHandle(first.hThread);

    // Posts what pressing Yes would send, the button's id in a WM_COMMAND, and returns without
    // waiting for the box to handle it.
    plat::windowing().PostMessageW(question, plat::WM_COMMAND, plat::IDYES, 0);
    const plat::Handle done = WaitForBox(u"Wine Test Printer has been successfully uninstalled");
    ASSERT_NE(done, nullptr) << "no success message";
    plat::windowing().PostMessageW(done, plat::WM_COMMAND, plat::IDOK, 0);
    EXPECT_EQ(processes.WaitForSingleObject(copyProcess, 60000), plat::WAIT_OBJECT_0);
    EXPECT_TRUE(processes.GetExitCodeProcess(copyProcess, &code));
    EXPECT_EQ(code, 0u);
    processes.CloseHandle(copyProcess);

    // Checked only after the copy has ended, when its removal work is over.
    EXPECT_FALSE(util_FolderExists(installFolder_));
    // The copy stays in the temporary folder.
    char16_t temp[260] = {};
    ASSERT_GT(plat::files().GetTempPathW(260, temp), 0u);
    // GetTempPathW returns a path ending in a backslash, so the name follows directly.
    const std::u16string copyPath = std::u16string(temp) + copyName;
    EXPECT_TRUE(util_FileExists(copyPath.c_str()));
    // Possible only now, since Windows does not delete the executable of a running process.
    plat::files().DeleteFileW(copyPath.c_str());
}

}  // namespace
