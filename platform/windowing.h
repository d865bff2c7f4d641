// Windows on the screen: window classes and windows, messages and the message loop, dialogs made from
// the program's dialog templates and the calls their procedures make on controls, and the window
// manager's enumeration, style and activation calls (user32). Message boxes are in platform/ui.h.
//
// Window and dialog procedures are ordinary functions here; the Windows backend gives the system its
// own procedures of the system's calling convention, which call them.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;

using WNDPROC = LRESULT (*)(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Returns true when it handled the message (for WM_INITDIALOG: true lets the system set the focus).
using DLGPROC = INT_PTR (*)(Handle dialog, uint32_t message, WPARAM wParam, LPARAM lParam);
// Returns false to stop the enumeration.
using WNDENUMPROC = bool (*)(Handle window, LPARAM lParam);

struct POINT {
    int32_t x;
    int32_t y;
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct MSG {
    Handle hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t time;
    POINT pt;
};

struct WNDCLASSEXW {
    uint32_t cbSize;
    uint32_t style;
    WNDPROC lpfnWndProc;
    int32_t cbClsExtra;
    int32_t cbWndExtra;
    Handle hInstance;
    Handle hIcon;
    Handle hCursor;
    Handle hbrBackground;
    const char16_t* lpszMenuName;
    const char16_t* lpszClassName;
    Handle hIconSm;
};

// A resource (dialog template, icon, cursor) named by its number instead of a text.
inline const char16_t* MAKEINTRESOURCEW(int id) {
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(static_cast<uint16_t>(id)));
}
inline bool IS_INTRESOURCE(const char16_t* name) {
    return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}
constexpr uint16_t LOWORD(uintptr_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}
constexpr uint16_t HIWORD(uintptr_t value) {
    return static_cast<uint16_t>((value >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(uint16_t low, uint16_t high) {
    return static_cast<WPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}

class Windowing {
  public:
    virtual ~Windowing() = default;

    // Window classes and windows.
    // The class's atom, 0 on failure (ERROR_CLASS_ALREADY_EXISTS for a name taken).
    virtual uint16_t RegisterClassExW(const WNDCLASSEXW* windowClass) = 0;
    virtual Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                                   uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                   Handle parent, Handle menu, Handle instance, void* param) = 0;
    // Whether the window was visible before.
    virtual bool ShowWindow(Handle window, int32_t command) = 0;
    virtual bool SetWindowPos(Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width,
                              int32_t height, uint32_t flags) = 0;
    virtual bool UpdateWindow(Handle window) = 0;
    virtual bool DestroyWindow(Handle window) = 0;
    virtual bool IsWindow(Handle window) = 0;
    // The system's icons and cursors (instance null, a number from IDI_ or IDC_), and stock objects.
    virtual Handle LoadIconW(Handle instance, const char16_t* name) = 0;
    virtual Handle LoadCursorW(Handle instance, const char16_t* name) = 0;
    virtual Handle GetStockObject(int32_t object) = 0;

    // Messages and the message loop.
    virtual bool PostMessageW(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendMessageW(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    // >0 for a message, 0 for WM_QUIT, -1 on failure.
    virtual int32_t GetMessageW(MSG* message, Handle window, uint32_t first, uint32_t last) = 0;
    // True when the message was meant for the dialog (or one of its controls) and has been handled.
    virtual bool IsDialogMessageW(Handle dialog, MSG* message) = 0;
    virtual bool TranslateMessage(const MSG* message) = 0;
    virtual LRESULT DispatchMessageW(const MSG* message) = 0;
    virtual LRESULT DefWindowProcW(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void PostQuitMessage(int32_t exitCode) = 0;

    // Dialogs from the templates of the module instance (null: the program's own).
    // The result given to EndDialog; -1 (or 0 for a bad owner) when the dialog cannot be made.
    virtual INT_PTR DialogBoxParamW(Handle instance, const char16_t* templateName, Handle owner,
                                    DLGPROC procedure, LPARAM param) = 0;
    virtual Handle CreateDialogParamW(Handle instance, const char16_t* templateName, Handle owner,
                                      DLGPROC procedure, LPARAM param) = 0;
    virtual bool EndDialog(Handle dialog, INT_PTR result) = 0;
    virtual Handle GetDlgItem(Handle dialog, int32_t id) = 0;
    virtual int32_t GetDlgCtrlID(Handle control) = 0;
    virtual bool SetDlgItemTextW(Handle dialog, int32_t id, const char16_t* text) = 0;
    // Characters copied, without the terminator; the text is cut to size - 1.
    virtual uint32_t GetDlgItemTextW(Handle dialog, int32_t id, char16_t* buffer, int32_t size) = 0;
    virtual bool CheckDlgButton(Handle dialog, int32_t id, uint32_t check) = 0;
    virtual uint32_t IsDlgButtonChecked(Handle dialog, int32_t id) = 0;
    virtual LRESULT SendDlgItemMessageW(Handle dialog, int32_t id, uint32_t message, WPARAM wParam,
                                        LPARAM lParam) = 0;
    // Converts dialog units of the dialog's font to pixels, in place.
    virtual bool MapDialogRect(Handle dialog, RECT* rect) = 0;

    // Any window: text, state, class and place.
    virtual bool SetWindowTextW(Handle window, const char16_t* text) = 0;
    virtual int32_t GetWindowTextW(Handle window, char16_t* buffer, int32_t size) = 0;
    // Whether the window was disabled before.
    virtual bool EnableWindow(Handle window, bool enable) = 0;
    virtual bool IsWindowEnabled(Handle window) = 0;
    virtual int32_t GetClassNameW(Handle window, char16_t* buffer, int32_t size) = 0;
    virtual bool GetWindowRect(Handle window, RECT* rect) = 0;
    virtual bool GetClientRect(Handle window, RECT* rect) = 0;
    virtual int32_t MapWindowPoints(Handle from, Handle to, POINT* points, uint32_t count) = 0;

    // The window manager.
    virtual bool EnumWindows(WNDENUMPROC procedure, LPARAM param) = 0;
    virtual bool IsWindowVisible(Handle window) = 0;
    // GW_OWNER, GW_CHILD, GW_HWNDFIRST, GW_HWNDNEXT, ...
    virtual Handle GetWindow(Handle window, uint32_t command) = 0;
    // GWL_STYLE, GWL_EXSTYLE, GWL_ID.
    virtual int32_t GetWindowLongW(Handle window, int32_t index) = 0;
    virtual bool BringWindowToTop(Handle window) = 0;
    virtual bool SetForegroundWindow(Handle window) = 0;
    virtual Handle GetForegroundWindow() = 0;
    virtual Handle GetDesktopWindow() = 0;
};

}  // namespace plat
