/*
 * Runs the caller's function from inside a message loop: a hidden window is created, a start
 * message is posted to it, and its procedure calls the function when the loop dispatches that
 * message. setup_WinMain stores the function in a global first, since setup_WndProc receives
 * nothing but window messages. Once the function returns, the procedure posts the quit message and
 * setup_WinMain gives 0, whatever the function achieved. Meanwhile setup_SetStatus writes to the
 * dialog whose handle was left in setup_StatusDialog.
 */
#include "setup/setup_entry.h"

#include "common/util_trace.h"
#include "install/install_ui.h"
#include "platform/platform.h"
#include "platform/ui_constants.h"
#include "setup/setup_cmdline.h"
#include "setup/setup_config.h"

namespace {

constexpr char16_t kClassName[] = u"setup";
constexpr char16_t kWindowTitle[] = u"setup";
constexpr int32_t kStatusLine = 1004;
constexpr int32_t kWindowSize = 32;

}  // namespace

int setup_WinMain(plat::Handle instance, const char* commandLine, void (*start)()) {
    plat::Windowing& windows = plat::windowing();
    setup_Instance = instance;
    setup_StartFunction = start;
    setup_ReadCommandLine(commandLine);

    plat::WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
    windowClass.lpfnWndProc = &setup_WndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = windows.LoadIconW(nullptr, plat::MAKEINTRESOURCEW(plat::IDI_APPLICATION));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = windows.LoadCursorW(nullptr, plat::MAKEINTRESOURCEW(plat::IDC_ARROW));
    windowClass.hbrBackground = windows.GetStockObject(plat::WHITE_BRUSH);
    windowClass.lpszClassName = kClassName;
    windows.RegisterClassExW(&windowClass);

    install_MainWindow =
        windows.CreateWindowExW(0, kClassName, kWindowTitle, plat::WS_SYSMENU, 0, 0, kWindowSize, kWindowSize,
                                nullptr, nullptr, instance, nullptr);
    if (install_MainWindow == nullptr) {
        // Without the window the start message has nowhere to go, and the loop would wait for ever.
        util_Trace("CreateWindowExW failed: GetLastError()=%d", plat::GetLastError());
        return 1;
    }
    windows.ShowWindow(install_MainWindow, plat::SW_HIDE);
    // SWP_NOSIZE makes the call ignore the two zero sizes, so only the position and the top-most
    // rank change. Windows owned by this one rank top-most with it, although it stays hidden
    // itself.
    windows.SetWindowPos(install_MainWindow, plat::HWND_TOPMOST, 0, 0, 0, 0, plat::SWP_NOSIZE);
    windows.UpdateWindow(install_MainWindow);
    if (!windows.PostMessageW(install_MainWindow, SETUP_START_MESSAGE, 0, 0)) {
        // Without the start message nothing would ever end the loop: the program would wait for ever.
        util_Trace("PostMessageW failed: GetLastError()=%d", plat::GetLastError());
        // Destroying the window sends WM_DESTROY to setup_WndProc, which posts a quit message; the
        // return below comes before the loop, so nothing reads it.
        windows.DestroyWindow(install_MainWindow);
        install_MainWindow = nullptr;
        return 1;
    }

    // GetMessageW gives -1 on failure: that ends the loop as the quit message does.
    plat::MSG message{};
    while (windows.GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A message that IsDialogMessageW accepts is already processed and must not be dispatched
        // a second time. The handle is tested on every turn because the previous dispatch may have
        // set or cleared it.
        if (setup_StatusDialog != nullptr && windows.IsDialogMessageW(setup_StatusDialog, &message)) {
            continue;
        }
        windows.TranslateMessage(&message);
        windows.DispatchMessageW(&message);
    }
    return 0;
}

plat::LRESULT setup_WndProc(plat::Handle window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    plat::Windowing& windows = plat::windowing();
    switch (message) {
        case plat::WM_DESTROY:
            windows.PostQuitMessage(0);
            break;
        case plat::WM_CLOSE:
            windows.DestroyWindow(window);
            break;
        case SETUP_START_MESSAGE:
            if (setup_StartFunction != nullptr) {
                setup_StartFunction();
            }
            // The call above is synchronous, so the quit message is posted only after the whole
            // flow has returned.
            windows.PostQuitMessage(0);
            break;
        default:
            break;
    }
    return windows.DefWindowProcW(window, message, wParam, lParam);
}

void setup_SetStatus(const char16_t* text) {
    if (setup_StatusDialog == nullptr || setup_Config.showstatusdialog == 0) {
        return;
    }
    plat::windowing().SetDlgItemTextW(setup_StatusDialog, kStatusLine, text);
}
