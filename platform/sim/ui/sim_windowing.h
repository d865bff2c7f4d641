// Windows and dialogs of the simulated machine: real objects of the process, with a message queue, the
// controls' own behaviour (edit, button, combo box, static text) and the dialog manager's default
// handling, so that window and dialog procedures run unchanged.
//
// Nothing is drawn. A dialog that is shown is written as a text picture to standard error and to the
// machine's ui.log, and a modal dialog is answered (dialog_answers.cpp) by the script named in
// DORVO_ANSWERS, else by the person at the terminal, else by its default button.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "platform/sim/ui/resource_script.h"
#include "platform/viewers.h"
#include "platform/windowing.h"

namespace plat::sim {

class SimWindowing final : public Windowing {
  public:
    explicit SimWindowing(Machine& machine);
    ~SimWindowing() override;

    uint16_t RegisterClassExW(const WNDCLASSEXW* windowClass) override;
    Handle CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                           uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, Handle parent,
                           Handle menu, Handle instance, void* param) override;
    bool ShowWindow(Handle window, int32_t command) override;
    bool SetWindowPos(Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t flags) override;
    bool UpdateWindow(Handle window) override;
    bool DestroyWindow(Handle window) override;
    bool IsWindow(Handle window) override;
    Handle LoadIconW(Handle instance, const char16_t* name) override;
    Handle LoadCursorW(Handle instance, const char16_t* name) override;
    Handle GetStockObject(int32_t object) override;

    bool PostMessageW(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessageW(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // With the queue empty and no quit message posted nothing can ever arrive (no other thread or process
    // posts here): where Windows would wait for ever, the process ends with a message and exit code 3.
    int32_t GetMessageW(MSG* message, Handle window, uint32_t first, uint32_t last) override;
    bool IsDialogMessageW(Handle dialog, MSG* message) override;
    bool TranslateMessage(const MSG* message) override;
    LRESULT DispatchMessageW(const MSG* message) override;
    LRESULT DefWindowProcW(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void PostQuitMessage(int32_t exitCode) override;

    INT_PTR DialogBoxParamW(Handle instance, const char16_t* templateName, Handle owner, DLGPROC procedure,
                            LPARAM param) override;
    Handle CreateDialogParamW(Handle instance, const char16_t* templateName, Handle owner, DLGPROC procedure,
                              LPARAM param) override;
    bool EndDialog(Handle dialog, INT_PTR result) override;
    Handle GetDlgItem(Handle dialog, int32_t id) override;
    int32_t GetDlgCtrlID(Handle control) override;
    bool SetDlgItemTextW(Handle dialog, int32_t id, const char16_t* text) override;
    uint32_t GetDlgItemTextW(Handle dialog, int32_t id, char16_t* buffer, int32_t size) override;
    bool CheckDlgButton(Handle dialog, int32_t id, uint32_t check) override;
    uint32_t IsDlgButtonChecked(Handle dialog, int32_t id) override;
    LRESULT SendDlgItemMessageW(Handle dialog, int32_t id, uint32_t message, WPARAM wParam,
                                LPARAM lParam) override;
    bool MapDialogRect(Handle dialog, RECT* rect) override;

    bool SetWindowTextW(Handle window, const char16_t* text) override;
    int32_t GetWindowTextW(Handle window, char16_t* buffer, int32_t size) override;
    bool EnableWindow(Handle window, bool enable) override;
    bool IsWindowEnabled(Handle window) override;
    int32_t GetClassNameW(Handle window, char16_t* buffer, int32_t size) override;
    bool GetWindowRect(Handle window, RECT* rect) override;
    bool GetClientRect(Handle window, RECT* rect) override;
    int32_t MapWindowPoints(Handle from, Handle to, POINT* points, uint32_t count) override;

    bool EnumWindows(WNDENUMPROC procedure, LPARAM param) override;
    bool IsWindowVisible(Handle window) override;
    Handle GetWindow(Handle window, uint32_t command) override;
    int32_t GetWindowLongW(Handle window, int32_t index) override;
    bool BringWindowToTop(Handle window) override;
    bool SetForegroundWindow(Handle window) override;
    Handle GetForegroundWindow() override;
    Handle GetDesktopWindow() override;

    // The screen's size in pixels.
    static constexpr int32_t kScreenWidth = 1024;
    static constexpr int32_t kScreenHeight = 768;

  private:
    enum class Kind { Desktop, Plain, Dialog, Static, Button, Edit, ComboBox };
    struct Window {
        Handle handle = nullptr;
        Kind kind = Kind::Plain;
        std::u16string className;
        WNDPROC procedure = nullptr;
        uint32_t style = 0;
        uint32_t exStyle = 0;
        std::u16string text;
        Handle parent = nullptr;  // children only
        Handle owner = nullptr;   // top-level windows only
        int32_t id = 0;
        RECT rect{};  // top-level: on the screen; children: in the parent's client area
        bool destroyed = false;
        std::vector<Handle> children;
        // Dialogs.
        DLGPROC dialogProcedure = nullptr;
        int32_t templateId = 0;
        int32_t baseX = 6;  // dialog base units of the dialog's font
        int32_t baseY = 13;
        bool modal = false;
        bool ended = false;
        INT_PTR result = 0;
        bool pictured = false;
        // Buttons and combo boxes.
        uint32_t check = 0;
        std::vector<std::u16string> items;
        int32_t selection = -1;
    };
    struct WindowClass {
        std::u16string name;
        uint16_t atom = 0;
        WNDPROC procedure = nullptr;
        uint32_t style = 0;
    };

    Window* Find(Handle handle);
    Window* NewWindow(Kind kind);
    Window* Control(Handle dialog, int32_t id);
    LRESULT Deliver(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam);
    LRESULT ControlMessage(Handle control, uint32_t message, WPARAM wParam, LPARAM lParam);
    void Notify(Handle control, uint16_t code);
    Window* MakeDialog(const char16_t* templateName, Handle owner, DLGPROC procedure, LPARAM param,
                       bool modal);
    void SetVisible(Window& window, bool visible);
    void PlaceOnTop(Handle window);
    bool Contains(Handle ancestor, Handle window);
    // Dispatches the messages posted to windows (not WM_QUIT or thread messages), as a modal loop does.
    void PumpPosted();
    void Log(const std::string& line);

    // Answering modal dialogs (dialog_answers.cpp).
    void RunModal(Handle dialog);
    bool Act(Handle dialog, const std::string& action, const char* how);
    bool PressDefault(Handle dialog);
    std::vector<std::string> Picture(Handle dialog);
    std::string Title(Handle dialog);

    Machine& machine_;
    std::map<Handle, std::unique_ptr<Window>> windows_;
    std::vector<Handle> topLevel_;  // the window order, top first
    std::vector<WindowClass> classes_;
    std::deque<MSG> queue_;
    bool quitPosted_ = false;
    int32_t quitCode_ = 0;
    Handle desktop_ = nullptr;
    Handle foreground_ = nullptr;
    uintptr_t nextHandle_ = 0x00010010;
    uint16_t nextAtom_ = 0xC000;
};

// ShellExecuteW and HtmlHelpW on the simulated machine: nothing is started; each call is written to
// ui.log and answers as Windows would for the files of the machine.
class SimViewers final : public Viewers {
  public:
    SimViewers(Machine& machine, Windowing& windowing) : machine_(machine), windowing_(windowing) {}
    intptr_t ShellExecuteW(Handle owner, const char16_t* verb, const char16_t* file,
                           const char16_t* parameters, const char16_t* directory, int32_t show) override;
    Handle HtmlHelpW(Handle caller, const char16_t* file, uint32_t command, uintptr_t data) override;

  private:
    Machine& machine_;
    Windowing& windowing_;
};

// Display text of a control's label: "&" marks of access keys removed ("&&" shows one "&"), line breaks
// written as "\n".
std::string VisibleText(const std::u16string& text);

}  // namespace plat::sim
