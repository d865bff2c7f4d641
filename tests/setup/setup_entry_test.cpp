#include "setup/setup_entry.h"
#include "setup/setup_run.h"
#include "uninstall/uninst_flow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/sim/host_fs.h"
#include "platform/ui_constants.h"
#include "setup/setup_cmdline.h"
#include "setup/setup_config.h"
#include "tests/install/install_fixture.h"
#include "tests/support/forwarding_windowing.h"
#include "tests/support/run_program.h"
#include "uninstall/uninst_dialogs.h"

namespace {

using installtest::Utf8;

// Never dereferenced here: the tests hand it to setup_WinMain and compare it with setup_Instance,
// so it just has to differ from the null that SetUp stores there.
plat::Handle const kInstance = reinterpret_cast<plat::Handle>(static_cast<uintptr_t>(0x00400000));

// What the program's flow saw when the start message ran it.
struct FlowView {
    // A count rather than a flag, so that a flow run twice fails as surely as one never run.
    int runs = 0;
    bool silent = false;
    std::string className;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    // Starts as the opposite of what the hidden window should report, so a view that Flow never
    // filled in fails the check.
    bool visible = true;
    plat::RECT rect{};
};
FlowView g_view;
// A plain function pointer takes a lambda without captures, so a hook reaches its objects through
// globals such as plat::windowing() and install_MainWindow.
void (*g_more)() = nullptr;

// The entry calls this through a pointer without arguments or result, hence the globals. It has to
// read the window here, because a hook may destroy it before the entry returns.
void Flow() {
    plat::Windowing& windows = plat::windowing();
    ++g_view.runs;
    g_view.silent = setup_Silent;
    // Both name queries share this buffer, so the class name is converted to UTF-8 before the
    // title overwrites it.
    char16_t text[64] = {};
    windows.GetClassNameW(install_MainWindow, text, 64);
    g_view.className = Utf8(text);
    windows.GetWindowTextW(install_MainWindow, text, 64);
    g_view.title = Utf8(text);
    g_view.style = static_cast<uint32_t>(windows.GetWindowLongW(install_MainWindow, plat::GWL_STYLE));
    g_view.exStyle = static_cast<uint32_t>(windows.GetWindowLongW(install_MainWindow, plat::GWL_EXSTYLE));
    g_view.visible = windows.IsWindowVisible(install_MainWindow);
    windows.GetWindowRect(install_MainWindow, &g_view.rect);
    // Comes after the whole view is taken: the hook of the closing test destroys the window that
    // the lines above query.
    if (g_more != nullptr) {
        g_more();
    }
}

class SetupEntryTest : public installtest::InstallTest {
  protected:
    void SetUp() override {
        installtest::InstallTest::SetUp();
        g_view = FlowView();
        g_more = nullptr;
        setup_StatusDialog = nullptr;
        setup_Instance = nullptr;
    }
    void TearDown() override {
        // The message loop test leaves the handle of its dialog here; it is dropped before the
        // base fixture takes the machine down.
        setup_StatusDialog = nullptr;
        installtest::InstallTest::TearDown();
    }
};

TEST_F(SetupEntryTest, RunsTheFlowOnTheStartMessageOfAHiddenTopMostWindow) {
    EXPECT_EQ(setup_WinMain(kInstance, "", &Flow), 0);
    EXPECT_EQ(setup_Instance, kInstance);
    EXPECT_EQ(g_view.runs, 1);
    EXPECT_EQ(g_view.className, "setup");
    EXPECT_EQ(g_view.title, "setup");
    EXPECT_EQ(g_view.style, plat::WS_SYSMENU);
    EXPECT_EQ(g_view.exStyle, plat::WS_EX_TOPMOST);
    EXPECT_FALSE(g_view.visible);
    EXPECT_EQ(g_view.rect.right - g_view.rect.left, 32);
    EXPECT_EQ(g_view.rect.bottom - g_view.rect.top, 32);
    // The window outlives the loop; the program ends right after.
    EXPECT_TRUE(plat::windowing().IsWindow(install_MainWindow));
}

TEST_F(SetupEntryTest, SilentSwitchesInAnyCaseAndInsidePaths) {
    // A backslash before the S makes no switch, so C:\Setup Folder is not silent, while the "-S"
    // in My-Setup and the "/S" in Z:/Setups are found in the middle of a path.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"", false},       {"\"C:\\Setup Folder\\x.exe\"", false}, {"/Q", true},
        {"-Silent", true}, {"\"C:\\My-Setup\\setup.ini\"", true},  {"Z:/Setups/here", true},
    };
    for (const auto& [line, silent] : cases) {
        SCOPED_TRACE(line);
        // Without this reset, the true left by "/Q" could pass for the result of "-Silent" in the
        // next round.
        setup_Silent = false;
        g_view = FlowView();
        EXPECT_EQ(setup_WinMain(kInstance, line, &Flow), 0);
        EXPECT_EQ(g_view.silent, silent);
        EXPECT_EQ(g_view.runs, 1);
    }
}

// A message posted to the current modeless dialog (or one of its controls) reaches its procedure through
// the loop; the loop ends with the quit message the start message posts.
std::vector<uint32_t> g_dialogMessages;

plat::INT_PTR RecordingProcedure(plat::Handle, uint32_t message, plat::WPARAM, plat::LPARAM) {
    g_dialogMessages.push_back(message);
    // By the Win32 convention, 1 for WM_INITDIALOG lets the system set the initial focus, and 0
    // leaves the other messages to default handling.
    return message == plat::WM_INITDIALOG ? 1 : 0;
}

// Keeps which loop calls saw the messages numbered from WM_USER on; can make window creation fail.
class LoopWindowing : public testsupport::ForwardingWindowing {
  public:
    using ForwardingWindowing::ForwardingWindowing;
    bool IsDialogMessageW(plat::Handle dialog, plat::MSG* message) override {
        const bool taken = inner_->IsDialogMessageW(dialog, message);
        Note(taken ? "dialog" : "not for the dialog", message);
        return taken;
    }
    plat::LRESULT DispatchMessageW(const plat::MSG* message) override {
        Note("dispatch", message);
        return inner_->DispatchMessageW(message);
    }
    plat::Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                                 uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                 plat::Handle parent, plat::Handle menu, plat::Handle instance,
                                 void* param) override {
        if (failWindows) {
            plat::SetLastError(plat::ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        return inner_->CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent,
                                       menu, instance, param);
    }
    bool PostMessageW(plat::Handle window, uint32_t message, plat::WPARAM wParam,
                      plat::LPARAM lParam) override {
        if (failPosts) {
            plat::SetLastError(kNotEnoughQuota);
            return false;
        }
        return inner_->PostMessageW(window, message, wParam, lParam);
    }
    int32_t GetMessageW(plat::MSG* message, plat::Handle window, uint32_t first, uint32_t last) override {
        if (failGets) {
            plat::SetLastError(plat::ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        return inner_->GetMessageW(message, window, first, last);
    }
    void Note(const char* how, const plat::MSG* message) {
        if (message->message >= plat::WM_USER && message->message != SETUP_START_MESSAGE) {
            seen.push_back(std::string(how) + " " + std::to_string(message->message - plat::WM_USER));
        }
    }
    static constexpr uint32_t kNotEnoughQuota = 1816;  // a full message queue
    bool failWindows = false;
    bool failPosts = false;
    bool failGets = false;
    std::vector<std::string> seen;
};

TEST_F(SetupEntryTest, MainWindowThatCannotBeCreatedEndsTheEntry) {
    // Built on the windowing in use before Wrap puts the wrapper in its place, so calls are passed
    // on to the real simulation and not back to the wrapper.
    LoopWindowing windows(platform().windowing);
    windows.failWindows = true;
    Wrap<plat::Windowing>(&plat::Platform::windowing, &windows);
    EXPECT_EQ(setup_WinMain(kInstance, "", &Flow), 1);
    EXPECT_EQ(g_view.runs, 0);
    EXPECT_EQ(traces(), std::vector<std::string>{"CreateWindowExW failed: GetLastError()=1400"});
}

// Without its start message the loop would wait for ever: the entry ends as without a window, and leaves
// no window behind.
TEST_F(SetupEntryTest, StartMessageThatCannotBePostedEndsTheEntry) {
    LoopWindowing windows(platform().windowing);
    windows.failPosts = true;
    Wrap<plat::Windowing>(&plat::Platform::windowing, &windows);
    EXPECT_EQ(setup_WinMain(kInstance, "", &Flow), 1);
    EXPECT_EQ(g_view.runs, 0);
    EXPECT_EQ(install_MainWindow, nullptr);
    EXPECT_EQ(traces(), std::vector<std::string>{"PostMessageW failed: GetLastError()=1816"});
}

// The programs' exit codes say "done" only when their flow ran and said so: a loop that fails before the
// start message, a window or a start message that cannot be had, is a program that did nothing.
TEST_F(SetupEntryTest, AProgramWhoseFlowNeverRanDoesNotSayItIsDone) {
    const struct {
        const char* what;
        bool LoopWindowing::*fault;
    } cases[] = {
        {"no main window", &LoopWindowing::failWindows},
        {"no start message", &LoopWindowing::failPosts},
        {"a loop that fails", &LoopWindowing::failGets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopWindowing windows(machine().platform().windowing);
        windows.*c.fault = true;
        Wrap<plat::Windowing>(&plat::Platform::windowing, &windows);
        EXPECT_EQ(setup_Program(kInstance, "-silent"), SETUP_EXIT_FAILED);
        EXPECT_EQ(uninst_Program(kInstance, "-silent"), UNINST_EXIT_INCOMPLETE);
        Wrap<plat::Windowing>(&plat::Platform::windowing, machine().platform().windowing);
    }
    EXPECT_FALSE(HostExists(u"C:\\Program Files\\dorvo40"));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(SetupEntryTest, MessageLoopPassesTheStatusDialogItsMessages) {
    LoopWindowing windows(platform().windowing);
    Wrap<plat::Windowing>(&plat::Platform::windowing, &windows);
    // The fixture does not clear this list, so the test does it itself.
    g_dialogMessages.clear();
    g_more = [] {
        plat::Windowing& windows = plat::windowing();
        // WM_INITDIALOG reaches the procedure during this call, not through the loop, which is why
        // it is in g_dialogMessages but not in the wrapper's list.
        setup_StatusDialog =
            windows.CreateDialogParamW(nullptr, plat::MAKEINTRESOURCEW(UNINST_DIALOG_PROGRESS),
                                       install_MainWindow, &RecordingProcedure, 0);
        windows.PostMessageW(setup_StatusDialog, plat::WM_USER + 5, 0, 0);
        // A message for the hidden window goes to setup_WndProc, which leaves it to the system.
        windows.PostMessageW(install_MainWindow, plat::WM_USER + 6, 0, 0);
    };
    EXPECT_EQ(setup_WinMain(kInstance, "", &Flow), 0);
    EXPECT_EQ(g_dialogMessages, (std::vector<uint32_t>{plat::WM_INITDIALOG, plat::WM_USER + 5}));
    // Message 5 is taken by the dialog and gets no dispatch. Message 6 is offered to the dialog
    // first, refused, and then dispatched.
    EXPECT_EQ(windows.seen, (std::vector<std::string>{"dialog 5", "not for the dialog 6", "dispatch 6"}));
    // The dialog is owned by the hidden window.
    EXPECT_EQ(plat::windowing().GetWindow(setup_StatusDialog, plat::GW_OWNER), install_MainWindow);
}

TEST_F(SetupEntryTest, ClosingTheHiddenWindowDestroysItAndEndsTheLoop) {
    // SendMessageW returns after the message is handled, so the window is gone while the flow is
    // still running, and the loop must end all the same.
    g_more = [] { plat::windowing().SendMessageW(install_MainWindow, plat::WM_CLOSE, 0, 0); };
    EXPECT_EQ(setup_WinMain(kInstance, "", &Flow), 0);
    EXPECT_FALSE(plat::windowing().IsWindow(install_MainWindow));
}

// The entry as a windowed program of the simulated machine: the command line after the program's name, the
// templates compiled into the program, a dialog answered by the script.
TEST_F(SetupEntryTest, WindowedProgramGetsItsCommandLineAndTemplates) {
    const std::string script = machineFolder() + "/answers.txt";
    // The temporary stream is closed at the end of this statement, so the script is completely
    // written before the program starts.
    std::ofstream(script) << "dialog 103=set 1002 From The Script; press OK\n";
    setenv("DORVO_ANSWERS", script.c_str(), 1);
    testsupport::RunOptions options;
    options.withErrors = true;
    const testsupport::RunResult run =
        testsupport::RunProgram(SHOW_DIALOGS_PROGRAM, machineFolder(), {"103", "C:/Setups/x"}, options);
    // Cleared before the checks, so that programs started later in this process do not inherit the
    // script.
    unsetenv("DORVO_ANSWERS");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("dialog: Dialog 103 \"Setup-Ombra Image Printer\"\n"), std::string::npos)
        << run.output;
    std::string debug;
    plat::sim::ReadHostFile(machineFolder() + "/debug.log", &debug);
    // "/s" inside the path made the run silent.
    EXPECT_NE(debug.find("] silent\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("row 0 install=1 name=\"From The Script\""), std::string::npos) << debug;
}

}  // namespace
