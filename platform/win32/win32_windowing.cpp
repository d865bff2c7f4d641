// Windows, dialogs and the message loop (user32). The system calls window, dialog and enumeration
// procedures with its own calling convention; the procedures here are of that convention and call the
// program's portable ones:
//   - a window class's procedure is found by the class's atom;
//   - a dialog's procedure and its parameter travel to WM_INITDIALOG in a record that the dialog keeps as
//     a window property until WM_NCDESTROY;
//   - an enumeration's procedure travels in its parameter.
#include <cstddef>
#include <map>

#include "platform/win32/win32_services.h"
#include "platform/windowing.h"

#include "platform/win32/win32_wide.h"

#include <shellapi.h>

namespace plat::win32 {

namespace {

// Runs windows, dialogs and enumerations on user32 while the program's own procedures stay free of
// the system's calling convention. RegisterClassExW installs one shared procedure and files the
// program's under the class atom; each later message looks it up there. Dialog and enumeration
// calls instead pass the address of a record through the system's parameter, and the shared
// procedures unpack it. Messages, rectangles and points are cast in place, which is why their
// layouts are asserted here. The help viewer at the end is bound at run time.
static_assert(sizeof(plat::MSG) == sizeof(::MSG), "messages cross the seam unchanged");
static_assert(offsetof(plat::MSG, pt) == offsetof(::MSG, pt), "messages cross the seam unchanged");
static_assert(sizeof(plat::RECT) == sizeof(::RECT), "rectangles cross the seam unchanged");
static_assert(sizeof(plat::POINT) == sizeof(::POINT), "points cross the seam unchanged");

// A function-local static, so the map exists by the time of its first use, whichever caller comes
// first.
std::map<ATOM, plat::WNDPROC>& ClassProcedures() {
    static std::map<ATOM, plat::WNDPROC> procedures;
    return procedures;
}

::LRESULT CALLBACK ClassProcedure(HWND window, UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    // Every window of a class reports the same atom that RegisterClassExW returned, so the atom is
    // enough to find the procedure.
    const auto atom = static_cast<ATOM>(::GetClassLongW(window, GCW_ATOM));
    const auto found = ClassProcedures().find(atom);
    // No entry, or a null procedure, gets the system's default handling, so the window still
    // behaves as a plain one. This also covers messages sent before RegisterClassExW has stored
    // the entry.
    if (found == ClassProcedures().end() || found->second == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return found->second(window, message, wParam, lParam);
}

// Setting, reading and removing the property must all use this same name.
constexpr wchar_t kDialogProperty[] = L"dorvo.dialog";

struct DialogRecord {
    plat::DLGPROC procedure;
    plat::LPARAM param;
    bool modeless;  // the record was made for a modeless dialog, which deletes it when it goes
    bool attached;  // WM_INITDIALOG came: the dialog owns the record
};

::INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the record.
    auto* record = static_cast<DialogRecord*>(::GetPropW(dialog, kDialogProperty));
    if (message == WM_INITDIALOG) {
        // Only in this message does lParam hold the record's address, put there by DialogBoxParamW
        // or CreateDialogParamW. The property is set before the program's procedure runs, so
        // messages that the procedure triggers while initializing find the record too.
        record = reinterpret_cast<DialogRecord*>(lParam);
        record->attached = true;
        ::SetPropW(dialog, kDialogProperty, record);
        // The program's procedure sees the parameter its caller gave, not the address of the
        // record.
        lParam = record->param;
    }
    // Dialogs receive some messages, such as WM_SETFONT, before WM_INITDIALOG. FALSE lets the
    // system handle them by default.
    if (record == nullptr) {
        return FALSE;
    }
    // Called before the cleanup below, so the program's procedure still receives WM_NCDESTROY, the
    // last message of the window.
    const ::INT_PTR result = record->procedure(dialog, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::RemovePropW(dialog, kDialogProperty);
        // A modal dialog's record is on the stack of DialogBoxParamW and must not be deleted; a
        // modeless one's came from new.
        if (record->modeless) {
            delete record;
        }
    }
    return result;
}

// Carries the program's procedure and its parameter through the single value that the system hands
// to each callback.
struct EnumRecord {
    plat::WNDENUMPROC procedure;
    plat::LPARAM param;
};

BOOL CALLBACK EnumProcedure(HWND window, ::LPARAM lParam) {
    const auto* record = reinterpret_cast<const EnumRecord*>(lParam);
    // A false answer from the program's procedure becomes FALSE and ends the enumeration.
    return record->procedure(window, record->param) ? TRUE : FALSE;
}

HWND H(Handle handle) {
    return static_cast<HWND>(handle);
}

class Win32Windowing final : public Windowing {
  public:
    uint16_t RegisterClassExW(const plat::WNDCLASSEXW* windowClass) override {
        // The size must match the portable record exactly, which catches a caller who left cbSize
        // unset.
        if (windowClass == nullptr || windowClass->cbSize != sizeof(plat::WNDCLASSEXW)) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        ::WNDCLASSEXW system{};
        // The fields are copied one by one, and the size is that of the system's record, not the
        // caller's.
        system.cbSize = sizeof system;
        system.style = windowClass->style;
        // Each class gets the shared procedure; the caller's goes into the map once the atom is
        // known.
        system.lpfnWndProc = &ClassProcedure;
        system.cbClsExtra = windowClass->cbClsExtra;
        system.cbWndExtra = windowClass->cbWndExtra;
        system.hInstance = static_cast<HINSTANCE>(windowClass->hInstance);
        system.hIcon = static_cast<HICON>(windowClass->hIcon);
        system.hCursor = static_cast<HCURSOR>(windowClass->hCursor);
        system.hbrBackground = static_cast<HBRUSH>(windowClass->hbrBackground);
        // The name may also be a resource number in pointer form; the cast keeps its bits, so both
        // kinds pass.
        system.lpszMenuName = W(windowClass->lpszMenuName);
        system.lpszClassName = W(windowClass->lpszClassName);
        system.hIconSm = static_cast<HICON>(windowClass->hIconSm);
        // The procedure must be known before the first message of the first window arrives.
        const ATOM atom = ::RegisterClassExW(&system);
        // An atom of 0 means that registration failed, and then the map stays as it was.
        if (atom != 0) {
            // Assignment replaces an older entry, so an atom that the system hands out again leads
            // to the new class's procedure.
            ClassProcedures()[atom] = windowClass->lpfnWndProc;
        }
        return atom;
    }
    Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                           uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, Handle parent,
                           Handle menu, Handle instance, void* param) override {
        // Messages such as WM_NCCREATE and WM_CREATE reach the class's procedure before this call
        // returns, so the procedure can't rely on the caller having stored the handle yet. They
        // carry param in their creation record.
        return ::CreateWindowExW(exStyle, W(className), W(windowName), style, x, y, width, height, H(parent),
                                 static_cast<HMENU>(menu), static_cast<HINSTANCE>(instance), param);
    }
    bool ShowWindow(Handle window, int32_t command) override {
        // Tells whether the window was visible before, not whether the call worked.
        return ::ShowWindow(H(window), command) != FALSE;
    }
    bool SetWindowPos(Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t flags) override {
        return ::SetWindowPos(H(window), H(insertAfter), x, y, width, height, flags) != FALSE;
    }
    bool UpdateWindow(Handle window) override { return ::UpdateWindow(H(window)) != FALSE; }
    bool DestroyWindow(Handle window) override { return ::DestroyWindow(H(window)) != FALSE; }
    bool IsWindow(Handle window) override { return ::IsWindow(H(window)) != FALSE; }
    Handle LoadIconW(Handle instance, const char16_t* name) override {
        return ::LoadIconW(static_cast<HINSTANCE>(instance), W(name));
    }
    Handle LoadCursorW(Handle instance, const char16_t* name) override {
        return ::LoadCursorW(static_cast<HINSTANCE>(instance), W(name));
    }
    Handle GetStockObject(int32_t object) override { return ::GetStockObject(object); }

    bool PostMessageW(Handle window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) override {
        // Queues the message and returns at once, so anything lParam points to must stay alive
        // until it is handled. SendMessageW waits for the procedure's answer instead.
        return ::PostMessageW(H(window), message, wParam, lParam) != FALSE;
    }
    plat::LRESULT SendMessageW(Handle window, uint32_t message, plat::WPARAM wParam,
                               plat::LPARAM lParam) override {
        return ::SendMessageW(H(window), message, wParam, lParam);
    }
    int32_t GetMessageW(plat::MSG* message, Handle window, uint32_t first, uint32_t last) override {
        // Has three outcomes, hence the integer: positive for a message, 0 for WM_QUIT and -1 for
        // an error. A loop that tests only for non-zero would carry on after an error.
        return ::GetMessageW(reinterpret_cast<::MSG*>(message), H(window), first, last);
    }
    bool IsDialogMessageW(Handle dialog, plat::MSG* message) override {
        // True means that the message has been handled, so the loop must not translate or dispatch
        // it again.
        return ::IsDialogMessageW(H(dialog), reinterpret_cast<::MSG*>(message)) != FALSE;
    }
    bool TranslateMessage(const plat::MSG* message) override {
        return ::TranslateMessage(reinterpret_cast<const ::MSG*>(message)) != FALSE;
    }
    plat::LRESULT DispatchMessageW(const plat::MSG* message) override {
        return ::DispatchMessageW(reinterpret_cast<const ::MSG*>(message));
    }
    plat::LRESULT DefWindowProcW(Handle window, uint32_t message, plat::WPARAM wParam,
                                 plat::LPARAM lParam) override {
        return ::DefWindowProcW(H(window), message, wParam, lParam);
    }
    void PostQuitMessage(int32_t exitCode) override { ::PostQuitMessage(exitCode); }

    plat::INT_PTR DialogBoxParamW(Handle instance, const char16_t* templateName, Handle owner,
                                  plat::DLGPROC procedure, plat::LPARAM param) override {
        // The record can live on the stack because the system call below runs its own message loop
        // and returns only when the dialog is gone.
        DialogRecord record{procedure, param, false, false};
        // Returns the value given to EndDialog, or -1 if the dialog could not be created.
        return ::DialogBoxParamW(static_cast<HINSTANCE>(instance), W(templateName), H(owner),
                                 &DialogProcedure, reinterpret_cast<::LPARAM>(&record));
    }
    Handle CreateDialogParamW(Handle instance, const char16_t* templateName, Handle owner,
                              plat::DLGPROC procedure, plat::LPARAM param) override {
        // The dialog outlives this call, so its record is on the heap. Once WM_INITDIALOG has
        // attached it, DialogProcedure deletes it at WM_NCDESTROY.
        auto* record = new DialogRecord{procedure, param, true, false};
        HWND dialog = ::CreateDialogParamW(static_cast<HINSTANCE>(instance), W(templateName), H(owner),
                                           &DialogProcedure, reinterpret_cast<::LPARAM>(record));
        if (dialog == nullptr && !record->attached) {
            delete record;
        }
        return dialog;
    }
    bool EndDialog(Handle dialog, plat::INT_PTR result) override {
        // For modal dialogs only; it sets the result that DialogBoxParamW returns. A modeless
        // dialog is ended with DestroyWindow, which also leads to the release of its record.
        return ::EndDialog(H(dialog), result) != FALSE;
    }
    Handle GetDlgItem(Handle dialog, int32_t id) override { return ::GetDlgItem(H(dialog), id); }
    int32_t GetDlgCtrlID(Handle control) override { return ::GetDlgCtrlID(H(control)); }
    bool SetDlgItemTextW(Handle dialog, int32_t id, const char16_t* text) override {
        return ::SetDlgItemTextW(H(dialog), id, W(text)) != FALSE;
    }
    uint32_t GetDlgItemTextW(Handle dialog, int32_t id, char16_t* buffer, int32_t size) override {
        // The size counts characters with the terminating null, and longer text is cut: a size of
        // 5 holds 4 characters. A result of 0 can mean empty text or failure.
        return ::GetDlgItemTextW(H(dialog), id, W(buffer), size);
    }
    bool CheckDlgButton(Handle dialog, int32_t id, uint32_t check) override {
        return ::CheckDlgButton(H(dialog), id, check) != FALSE;
    }
    uint32_t IsDlgButtonChecked(Handle dialog, int32_t id) override {
        return ::IsDlgButtonChecked(H(dialog), id);
    }
    plat::LRESULT SendDlgItemMessageW(Handle dialog, int32_t id, uint32_t message, plat::WPARAM wParam,
                                      plat::LPARAM lParam) override {
        return ::SendDlgItemMessageW(H(dialog), id, message, wParam, lParam);
    }
    bool MapDialogRect(Handle dialog, plat::RECT* rect) override {
        // Converts dialog units to pixels in place, overwriting the caller's rectangle. The
        // factors depend on the dialog's font, so the handle must be a dialog's.
        return ::MapDialogRect(H(dialog), reinterpret_cast<::RECT*>(rect)) != FALSE;
    }

    bool SetWindowTextW(Handle window, const char16_t* text) override {
        return ::SetWindowTextW(H(window), W(text)) != FALSE;
    }
    int32_t GetWindowTextW(Handle window, char16_t* buffer, int32_t size) override {
        return ::GetWindowTextW(H(window), W(buffer), size);
    }
    bool EnableWindow(Handle window, bool enable) override {
        // True means that the window was disabled before the call, not that the call succeeded.
        return ::EnableWindow(H(window), enable ? TRUE : FALSE) != FALSE;
    }
    bool IsWindowEnabled(Handle window) override { return ::IsWindowEnabled(H(window)) != FALSE; }
    int32_t GetClassNameW(Handle window, char16_t* buffer, int32_t size) override {
        return ::GetClassNameW(H(window), W(buffer), size);
    }
    bool GetWindowRect(Handle window, plat::RECT* rect) override {
        return ::GetWindowRect(H(window), reinterpret_cast<::RECT*>(rect)) != FALSE;
    }
    bool GetClientRect(Handle window, plat::RECT* rect) override {
        return ::GetClientRect(H(window), reinterpret_cast<::RECT*>(rect)) != FALSE;
    }
    int32_t MapWindowPoints(Handle from, Handle to, plat::POINT* points, uint32_t count) override {
        // Changes the points in place. The result packs the shift, horizontal in the low 16 bits
        // and vertical in the high ones, so 0 may simply mean no shift. A null window stands for
        // the screen.
        return ::MapWindowPoints(H(from), H(to), reinterpret_cast<::POINT*>(points), count);
    }

    bool EnumWindows(plat::WNDENUMPROC procedure, plat::LPARAM param) override {
        // The stack is enough here, since the system makes all the callbacks before EnumWindows
        // returns.
        EnumRecord record{procedure, param};
        // Also false when the procedure stopped the enumeration early, so a search that ends on a
        // match does not report success here.
        return ::EnumWindows(&EnumProcedure, reinterpret_cast<::LPARAM>(&record)) != FALSE;
    }
    bool IsWindowVisible(Handle window) override { return ::IsWindowVisible(H(window)) != FALSE; }
    Handle GetWindow(Handle window, uint32_t command) override { return ::GetWindow(H(window), command); }
    int32_t GetWindowLongW(Handle window, int32_t index) override {
        return ::GetWindowLongW(H(window), index);
    }
    bool BringWindowToTop(Handle window) override { return ::BringWindowToTop(H(window)) != FALSE; }
    bool SetForegroundWindow(Handle window) override { return ::SetForegroundWindow(H(window)) != FALSE; }
    Handle GetForegroundWindow() override { return ::GetForegroundWindow(); }
    Handle GetDesktopWindow() override { return ::GetDesktopWindow(); }
};

// The shell and the help viewer. The viewer is in the HTML Help control, loaded on first use and kept.
class Win32Viewers final : public Viewers {
  public:
    intptr_t ShellExecuteW(Handle owner, const char16_t* verb, const char16_t* file,
                           const char16_t* parameters, const char16_t* directory, int32_t show) override {
        // The result is a number in handle form: above 32 means success, and lower values are
        // error codes.
        return reinterpret_cast<intptr_t>(
            ::ShellExecuteW(H(owner), W(verb), W(file), W(parameters), W(directory), show));
    }
    Handle HtmlHelpW(Handle caller, const char16_t* file, uint32_t command, uintptr_t data) override {
        using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);
        // The initializer runs once, even if several threads arrive together. Its outcome is kept
        // either way: after a failed load, later calls return null without trying again.
        static HtmlHelpFunction viewer = [] {
            HMODULE control = ::LoadLibraryW(L"hhctrl.ocx");
            // Null if the control could not be loaded or lacks the function. The library is not
            // released here, which keeps the stored pointer valid.
            return control != nullptr ? reinterpret_cast<HtmlHelpFunction>(
                                            reinterpret_cast<void*>(::GetProcAddress(control, "HtmlHelpW")))
                                      : nullptr;
        }();
        if (viewer == nullptr) {
            return nullptr;
        }
        return viewer(H(caller), W(file), command, data);
    }
};

}  // namespace

// Lives apart from the class map, which is filled through this object but read directly by
// ClassProcedure.
Windowing& windowing() {
    static Win32Windowing instance;
    return instance;
}

// Creating the object loads nothing; the help control is first touched by HtmlHelpW.
Viewers& viewers() {
    static Win32Viewers instance;
    return instance;
}

}  // namespace plat::win32
