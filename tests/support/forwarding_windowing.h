// A window manager that passes every call on to another one: a test derives from it and overrides only the
// calls it makes fail or records (fault injection through SimMachineTest::Wrap).
#pragma once

#include <cstdint>

#include "platform/windowing.h"

namespace testsupport {

// Stands between the code under test and another window manager, so that a derived class changes
// only the calls it cares about. Every override makes one call to the method of the same name on
// the wrapped object, with the arguments unchanged, and hands back its result untouched. The class
// keeps no state besides that pointer: window handles, message queues and dialogs belong to the
// wrapped manager, and a handle obtained through either object is the same value. Calls that the
// wrapped manager makes on itself do not come back through here, so an override sees only what is
// called on the wrapper.
class ForwardingWindowing : public plat::Windowing {
  public:
    // The pointer is borrowed: nothing here deletes it, so the wrapped manager must outlive this
    // object. It is not checked either, and every method dereferences it, so it must not be null.
    explicit ForwardingWindowing(plat::Windowing* inner) : inner_(inner) {}

    uint16_t RegisterClassExW(const plat::WNDCLASSEXW* windowClass) override {
        return inner_->RegisterClassExW(windowClass);
    }
    // An override that makes creation fail should return a null handle without calling the inner
    // manager; calling it first would leave a real window behind that the caller knows nothing
    // about.
    plat::Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                                 uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                 plat::Handle parent, plat::Handle menu, plat::Handle instance,
                                 void* param) override {
        return inner_->CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent,
                                       menu, instance, param);
    }
    bool ShowWindow(plat::Handle window, int32_t command) override {
        return inner_->ShowWindow(window, command);
    }
    bool SetWindowPos(plat::Handle window, plat::Handle insertAfter, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags) override {
        return inner_->SetWindowPos(window, insertAfter, x, y, width, height, flags);
    }
    bool UpdateWindow(plat::Handle window) override { return inner_->UpdateWindow(window); }
    bool DestroyWindow(plat::Handle window) override { return inner_->DestroyWindow(window); }
    bool IsWindow(plat::Handle window) override { return inner_->IsWindow(window); }
    plat::Handle LoadIconW(plat::Handle instance, const char16_t* name) override {
        return inner_->LoadIconW(instance, name);
    }
    plat::Handle LoadCursorW(plat::Handle instance, const char16_t* name) override {
        return inner_->LoadCursorW(instance, name);
    }
    plat::Handle GetStockObject(int32_t object) override { return inner_->GetStockObject(object); }
    bool PostMessageW(plat::Handle window, uint32_t message, plat::WPARAM wParam,
                      plat::LPARAM lParam) override {
        return inner_->PostMessageW(window, message, wParam, lParam);
    }
    plat::LRESULT SendMessageW(plat::Handle window, uint32_t message, plat::WPARAM wParam,
                               plat::LPARAM lParam) override {
        return inner_->SendMessageW(window, message, wParam, lParam);
    }
    // The result is a number and not a bool because Win32 gives it three meanings: positive for an
    // ordinary message, 0 for WM_QUIT and -1 for an error. An override that injects a failure
    // returns -1; returning 0 would look like a normal end of the message loop.
    int32_t GetMessageW(plat::MSG* message, plat::Handle window, uint32_t first, uint32_t last) override {
        return inner_->GetMessageW(message, window, first, last);
    }
    bool IsDialogMessageW(plat::Handle dialog, plat::MSG* message) override {
        return inner_->IsDialogMessageW(dialog, message);
    }
    bool TranslateMessage(const plat::MSG* message) override { return inner_->TranslateMessage(message); }
    plat::LRESULT DispatchMessageW(const plat::MSG* message) override {
        return inner_->DispatchMessageW(message);
    }
    plat::LRESULT DefWindowProcW(plat::Handle window, uint32_t message, plat::WPARAM wParam,
                                 plat::LPARAM lParam) override {
        return inner_->DefWindowProcW(window, message, wParam, lParam);
    }
    // There is no result to falsify here, so an override can only record the exit code, change it
    // or drop the call.
    void PostQuitMessage(int32_t exitCode) override { inner_->PostQuitMessage(exitCode); }
    // The dialog procedure is handed on as it is, so messages to the dialog reach it without
    // passing through this class. A derived class that wants to watch them has to pass its own
    // procedure in place of this one.
    plat::INT_PTR DialogBoxParamW(plat::Handle instance, const char16_t* templateName, plat::Handle owner,
                                  plat::DLGPROC procedure, plat::LPARAM param) override {
        return inner_->DialogBoxParamW(instance, templateName, owner, procedure, param);
    }
    plat::Handle CreateDialogParamW(plat::Handle instance, const char16_t* templateName, plat::Handle owner,
                                    plat::DLGPROC procedure, plat::LPARAM param) override {
        return inner_->CreateDialogParamW(instance, templateName, owner, procedure, param);
    }
    bool EndDialog(plat::Handle dialog, plat::INT_PTR result) override {
        return inner_->EndDialog(dialog, result);
    }
    plat::Handle GetDlgItem(plat::Handle dialog, int32_t id) override {
        return inner_->GetDlgItem(dialog, id);
    }
    int32_t GetDlgCtrlID(plat::Handle control) override { return inner_->GetDlgCtrlID(control); }
    bool SetDlgItemTextW(plat::Handle dialog, int32_t id, const char16_t* text) override {
        return inner_->SetDlgItemTextW(dialog, id, text);
    }
    // In Win32 the size counts UTF-16 units, including the terminating null, and not bytes. An
    // override that answers by itself must fill the buffer within that limit, since the inner
    // manager then never touches it.
    uint32_t GetDlgItemTextW(plat::Handle dialog, int32_t id, char16_t* buffer, int32_t size) override {
        return inner_->GetDlgItemTextW(dialog, id, buffer, size);
    }
    bool CheckDlgButton(plat::Handle dialog, int32_t id, uint32_t check) override {
        return inner_->CheckDlgButton(dialog, id, check);
    }
    uint32_t IsDlgButtonChecked(plat::Handle dialog, int32_t id) override {
        return inner_->IsDlgButtonChecked(dialog, id);
    }
    plat::LRESULT SendDlgItemMessageW(plat::Handle dialog, int32_t id, uint32_t message, plat::WPARAM wParam,
                                      plat::LPARAM lParam) override {
        return inner_->SendDlgItemMessageW(dialog, id, message, wParam, lParam);
    }
    bool MapDialogRect(plat::Handle dialog, plat::RECT* rect) override {
        return inner_->MapDialogRect(dialog, rect);
    }
    bool SetWindowTextW(plat::Handle window, const char16_t* text) override {
        return inner_->SetWindowTextW(window, text);
    }
    int32_t GetWindowTextW(plat::Handle window, char16_t* buffer, int32_t size) override {
        return inner_->GetWindowTextW(window, buffer, size);
    }
    bool EnableWindow(plat::Handle window, bool enable) override {
        return inner_->EnableWindow(window, enable);
    }
    bool IsWindowEnabled(plat::Handle window) override { return inner_->IsWindowEnabled(window); }
    int32_t GetClassNameW(plat::Handle window, char16_t* buffer, int32_t size) override {
        return inner_->GetClassNameW(window, buffer, size);
    }
    bool GetWindowRect(plat::Handle window, plat::RECT* rect) override {
        return inner_->GetWindowRect(window, rect);
    }
    bool GetClientRect(plat::Handle window, plat::RECT* rect) override {
        return inner_->GetClientRect(window, rect);
    }
    // The count is the number of points, not of coordinates: in Win32 a rectangle is mapped as two
    // points, its top left and bottom right corners.
    int32_t MapWindowPoints(plat::Handle from, plat::Handle to, plat::POINT* points,
                            uint32_t count) override {
        return inner_->MapWindowPoints(from, to, points, count);
    }
    bool EnumWindows(plat::WNDENUMPROC procedure, plat::LPARAM param) override {
        return inner_->EnumWindows(procedure, param);
    }
    bool IsWindowVisible(plat::Handle window) override { return inner_->IsWindowVisible(window); }
    plat::Handle GetWindow(plat::Handle window, uint32_t command) override {
        return inner_->GetWindow(window, command);
    }
    // In Win32 a result of 0 may be the stored value or a failure, told apart only by the last
    // error, so an override that returns 0 alone does not clearly simulate a failure.
    int32_t GetWindowLongW(plat::Handle window, int32_t index) override {
        return inner_->GetWindowLongW(window, index);
    }
    bool BringWindowToTop(plat::Handle window) override { return inner_->BringWindowToTop(window); }
    bool SetForegroundWindow(plat::Handle window) override { return inner_->SetForegroundWindow(window); }
    plat::Handle GetForegroundWindow() override { return inner_->GetForegroundWindow(); }
    plat::Handle GetDesktopWindow() override { return inner_->GetDesktopWindow(); }

  protected:
    // Protected so that an override can record a call and then pass it on. It must do so through
    // this pointer or the base class method; calling its own virtual method again would recurse.
    plat::Windowing* inner_;
};

}  // namespace testsupport
