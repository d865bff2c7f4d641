/*
 * Simulates the Win32 windowing and dialog calls in memory, with no screen and no painting.
 * Windows live in a table keyed by handle, and top-level z-order, parent links and owner links are
 * kept beside it. Sent and posted messages end up in one dispatcher, which picks the program's
 * procedure, the dialog handling or the built-in control handling according to the kind of window.
 * Posted messages wait in a queue that the program's loop empties. Program procedures run inside
 * many of these calls and can destroy windows, so a window must be looked up again by handle after
 * a message has been delivered. Dialogs are reported as text on stderr and in a log file when they
 * are first shown.
 */
#include "platform/sim/ui/sim_windowing.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/ui_constants.h"

namespace plat::sim {

namespace {

// GetWindowLongW reports this for an index other than style, extended style and id.
constexpr uint32_t kErrorInvalidIndex = 1413;
// The same bit pattern as CW_USEDEFAULT. The literal does not fit a signed 32-bit integer, hence
// the cast; CreateWindowExW turns the value into 0 for position and size alike.
constexpr int32_t kUseDefault = static_cast<int32_t>(0x80000000);
// The exit code of a program stopped where it would wait for a message for ever.
constexpr int kExitWaitingForEver = 3;

// Fixed handles of the system's icon, cursor and white brush.
Handle const kApplicationIcon = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x00010003));
Handle const kArrowCursor = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x00010005));
Handle const kWhiteBrush = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x01900010));

// A null pointer counts as empty text, so creating a window without a name, or sending WM_SETTEXT
// with a null lParam, leaves the text empty.
std::u16string TextOf(const char16_t* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// Copies text as WM_GETTEXT does: at most size - 1 characters and a terminator; the count copied.
int32_t CopyText(const std::u16string& text, char16_t* buffer, int32_t size) {
    // This must come before the subtraction below: size - 1 would be negative for size 0 and
    // become a huge count when cast to size_t.
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // For "Cancel" and size 4 the count is min(6, 3) = 3: the buffer receives "Can", the
    // terminator goes to buffer[3] and 3 is returned.
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    buffer[count] = 0;
    return static_cast<int32_t>(count);
}

// Scales with a 64-bit product and rounds to the nearest integer, halves away from zero. 13 * 9 /
// 8 gives (117 + 4) / 8 = 15, and -3 * 6 / 4 gives (-18 - 2) / 4 = -5. The rounding relies on a
// positive denominator; the callers here pass 4 or 8.
int32_t MulDiv(int32_t value, int32_t numerator, int32_t denominator) {
    const int64_t product = static_cast<int64_t>(value) * numerator;
    const int64_t half = denominator / 2;
    return static_cast<int32_t>(product >= 0 ? (product + half) / denominator
                                             : (product - half) / denominator);
}

}  // namespace

// Turns a label into one line of UTF-8 as a user would read it. A single ampersand only marks the
// access key and is dropped, while a doubled one stands for a real ampersand: "Save && E&xit"
// becomes "Save & Exit".
std::string VisibleText(const std::u16string& text) {
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                shown += u'&';
                // Skips the second ampersand of the pair, which would otherwise be examined again
                // as a possible access key mark.
                ++i;
            }
            continue;
        }
        if (text[i] == u'\n') {
            // A line break is written as a backslash and an n, so that one text stays on one line
            // of the log.
            shown += u"\\n";
            continue;
        }
        shown += text[i];
    }
    return ToUtf8(shown);
}

// The desktop is an entry in the window table like the others, but it is not put into topLevel_.
// EnumWindows therefore does not list it, and DestroyWindow refuses it by its kind.
SimWindowing::SimWindowing(Machine& machine) : machine_(machine) {
    Window* desktop = NewWindow(Kind::Desktop);
    desktop->className = u"#32769";
    desktop->style = WS_POPUP | WS_VISIBLE;
    desktop->rect = RECT{0, 0, kScreenWidth, kScreenHeight};
    desktop_ = desktop->handle;
}

SimWindowing::~SimWindowing() = default;

// Gives null for an unknown handle and for a destroyed window. DestroyWindow only flags the entry
// and leaves it in the table, so a Window pointer obtained earlier still points at memory after
// the window is gone, but at a dead window. Look the handle up again after anything that may run a
// program's procedure.
SimWindowing::Window* SimWindowing::Find(Handle handle) {
    const auto found = windows_.find(handle);
    if (found == windows_.end() || found->second->destroyed) {
        return nullptr;
    }
    return found->second.get();
}

// The table owns the window and the returned pointer is borrowed. The handle counter only moves
// forward, so a stale handle is not given to a later window. The caller must still link the window
// into topLevel_ or into its parent's children.
SimWindowing::Window* SimWindowing::NewWindow(Kind kind) {
    auto window = std::make_unique<Window>();
    window->handle = reinterpret_cast<Handle>(nextHandle_);
    nextHandle_ += 0x10;
    window->kind = kind;
    Window* result = window.get();
    windows_[result->handle] = std::move(window);
    return result;
}

// Looks through the direct children only, in their list order, so the first one wins when two
// share an id. The last error tells a bad dialog handle from a missing control.
SimWindowing::Window* SimWindowing::Control(Handle dialog, int32_t id) {
    Window* parent = Find(dialog);
    if (parent == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (Handle child : parent->children) {
        Window* control = Find(child);
        if (control != nullptr && control->id == id) {
            return control;
        }
    }
    SetSimError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

// A window counts as containing itself. The climb follows parent links and not owner links, so a
// dialog is not contained in the window that owns it.
bool SimWindowing::Contains(Handle ancestor, Handle window) {
    for (Window* at = Find(window); at != nullptr; at = Find(at->parent)) {
        if (at->handle == ancestor) {
            return true;
        }
    }
    return false;
}

// The process id in front of each line keeps the output of several processes apart when they write
// to the same folder.
void SimWindowing::Log(const std::string& line) {
    AppendHostFile(machine_.folder() + "/ui.log", "[" + std::to_string(getpid()) + "] " + line + "\n");
}

// Window classes and windows.

uint16_t SimWindowing::RegisterClassExW(const WNDCLASSEXW* windowClass) {
    // The order of the tests matters: a null pointer must be ruled out before the fields are read,
    // and an integer atom before the first character is read, because an atom is not the address
    // of a text.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) ||
        windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == 0) {
        SetSimError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string name(windowClass->lpszClassName);
    for (const WindowClass& known : classes_) {
        // Names are compared without regard to case, so registering "MAIN" after "Main" fails as a
        // duplicate.
        if (EqualNoCase(known.name, name)) {
            SetSimError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    WindowClass entry;
    entry.name = name;
    // The atom can be passed to CreateWindowExW in place of the class name. Zero is the failure
    // result of this call, so the counter must not hand it out.
    entry.atom = nextAtom_++;
    entry.procedure = windowClass->lpfnWndProc;
    entry.style = windowClass->style;
    classes_.push_back(entry);
    return entry.atom;
}

// Finds the class, checks the parent, and only then makes the window, so a call that fails leaves
// nothing behind in the table. A child is linked into its parent, while any other window gets an
// owner and a place in the z-order.
Handle SimWindowing::CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                     Handle parent, Handle menu, Handle, void*) {
    if (className == nullptr) {
        SetSimError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // Registered classes are tried before the built-in controls. A program that registers its own
    // "Button" therefore gets a plain window with its own procedure.
    const WindowClass* windowClass = nullptr;
    for (const WindowClass& known : classes_) {
        if (IS_INTRESOURCE(className) ? known.atom == reinterpret_cast<uintptr_t>(className)
                                      : EqualNoCase(known.name, className)) {
            windowClass = &known;
        }
    }
    Kind kind = Kind::Plain;
    std::u16string name;
    if (windowClass != nullptr) {
        name = windowClass->name;
    } else if (!IS_INTRESOURCE(className)) {
        // Built-in controls are found by name, not by atom. The spelling from this table is
        // stored, so a control asked for as "EDIT" reports its class as "Edit".
        static const std::pair<const char16_t*, Kind> kControls[] = {{u"Static", Kind::Static},
                                                                     {u"Button", Kind::Button},
                                                                     {u"Edit", Kind::Edit},
                                                                     {u"ComboBox", Kind::ComboBox}};
        for (const auto& [controlName, controlKind] : kControls) {
            if (EqualNoCase(controlName, className)) {
                kind = controlKind;
                name = controlName;
            }
        }
    }
    if (name.empty()) {
        SetSimError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    Window* parentWindow = parent != nullptr ? Find(parent) : nullptr;
    // A child must have a living parent. Other windows may pass null, but a handle that is given
    // must still be valid.
    if ((parent != nullptr && parentWindow == nullptr) || (child && parentWindow == nullptr)) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Window* window = NewWindow(kind);
    window->className = name;
    window->procedure = windowClass != nullptr ? windowClass->procedure : nullptr;
    window->style = style;
    window->exStyle = exStyle;
    window->text = TextOf(windowName);
    x = x == kUseDefault ? 0 : x;
    y = y == kUseDefault ? 0 : y;
    width = width == kUseDefault ? 0 : width;
    height = height == kUseDefault ? 0 : height;
    // Callers pass a size, but the rectangle stores edges: x 10 and width 50 give left 10 and
    // right 60. For a child the numbers are relative to its parent's corner, and GetWindowRect
    // relies on that.
    window->rect = RECT{x, y, x + width, y + height};
    if (child) {
        window->parent = parent;
        // As in Win32, the menu argument of a child window carries its control id.
        window->id = static_cast<int32_t>(reinterpret_cast<intptr_t>(menu));
        // Children are added at the end, while a new top-level window starts on top. The controls
        // of a dialog thus keep the order of its template.
        parentWindow->children.push_back(window->handle);
    } else {
        // The owner of a top-level window is the top-level window of the parent given.
        Window* owner = parentWindow;
        while (owner != nullptr && owner->parent != nullptr) {
            owner = Find(owner->parent);
        }
        window->owner = owner != nullptr ? owner->handle : nullptr;
        // Entered at the front first; PlaceOnTop then moves it below the top-most windows unless
        // it is top-most itself.
        topLevel_.insert(topLevel_.begin(), window->handle);
        PlaceOnTop(window->handle);
    }
    return window->handle;
}

// The front of a list is the top of the z-order. The handle is removed before it is inserted
// again, so it occurs once however often it is raised. A child moves only among its siblings.
void SimWindowing::PlaceOnTop(Handle handle) {
    Window* window = Find(handle);
    if (window == nullptr) {
        return;
    }
    if (window->parent != nullptr) {
        Window* parent = Find(window->parent);
        if (parent != nullptr) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
            siblings.insert(siblings.begin(), handle);
        }
        return;
    }
    topLevel_.erase(std::remove(topLevel_.begin(), topLevel_.end(), handle), topLevel_.end());
    // Top-most windows stay above the others.
    auto at = topLevel_.begin();
    // An ordinary window goes just below the leading run of top-most ones. With T1 and T2
    // top-most, raising B in T1, T2, A, B gives T1, T2, B, A.
    if ((window->exStyle & WS_EX_TOPMOST) == 0) {
        while (at != topLevel_.end()) {
            Window* other = Find(*at);
            if (other == nullptr || (other->exStyle & WS_EX_TOPMOST) == 0) {
                break;
            }
            ++at;
        }
    }
    topLevel_.insert(at, handle);
}

// Sets or clears the visible bit. The first time a dialog is shown it is also drawn as text, to
// the log and to stderr.
void SimWindowing::SetVisible(Window& window, bool visible) {
    const Handle handle = window.handle;
    if (visible) {
        window.style |= WS_VISIBLE;
    } else {
        window.style &= ~WS_VISIBLE;
    }
    // The pictured flag limits the drawing to one per dialog. ControlMessage and DestroyWindow
    // also read it, to report changes and closing only for dialogs that have been seen.
    if (window.kind == Kind::Dialog && visible && !window.pictured) {
        window.pictured = true;
        if ((window.style & DS_SETFOREGROUND) != 0) {
            foreground_ = handle;
        }
        const std::vector<std::string> lines = Picture(handle);
        std::string shown;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Both prefixes are eight characters wide, so the lines of the picture stay aligned
            // under the first one.
            shown += (i == 0 ? "dialog: " : "        ") + lines[i] + "\n";
            Log(lines[i]);
        }
        std::fputs(shown.c_str(), stderr);
    }
}

// The result is the earlier visibility, not success: false may mean that the window was hidden
// before or that the handle is invalid. Every command except SW_HIDE shows the window.
bool SimWindowing::ShowWindow(Handle handle, int32_t command) {
    Window* window = Find(handle);
    if (window == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const bool wasVisible = (window->style & WS_VISIBLE) != 0;
    SetVisible(*window, command != SW_HIDE);
    return wasVisible;
}

// Applies position, size, z-order and visibility in this order. Visibility comes last so that a
// dialog shown for the first time by this call is pictured with its new rectangle already set.
bool SimWindowing::SetWindowPos(Handle handle, Handle insertAfter, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint32_t flags) {
    constexpr uint32_t kNoZOrder = 0x0004;
    constexpr uint32_t kShowWindow = 0x0040;
    constexpr uint32_t kHideWindow = 0x0080;
    Window* window = Find(handle);
    if (window == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if ((flags & SWP_NOMOVE) == 0) {
        // Moving keeps the size. From {0, 0, 100, 50}, a move to 20, 10 gives {20, 10, 120, 60};
        // if the call also sets the size to 80 by 40, the next step works from the new corner and
        // gives {20, 10, 100, 50}.
        const int32_t w = window->rect.right - window->rect.left;
        const int32_t h = window->rect.bottom - window->rect.top;
        window->rect = RECT{x, y, x + w, y + h};
    }
    if ((flags & SWP_NOSIZE) == 0) {
        window->rect.right = window->rect.left + width;
        window->rect.bottom = window->rect.top + height;
    }
    // Only top-level windows are reordered here; a child keeps its place among its siblings.
    if ((flags & kNoZOrder) == 0 && window->parent == nullptr) {
        if (insertAfter == HWND_TOPMOST) {
            // The bit must change before PlaceOnTop, which reads it to decide which group the
            // window belongs to.
            window->exStyle |= WS_EX_TOPMOST;
            PlaceOnTop(handle);
        } else if (insertAfter == HWND_NOTOPMOST) {
            window->exStyle &= ~WS_EX_TOPMOST;
            PlaceOnTop(handle);
        } else if (insertAfter == HWND_TOP) {
            PlaceOnTop(handle);
        } else if (Find(insertAfter) != nullptr) {
            topLevel_.erase(std::remove(topLevel_.begin(), topLevel_.end(), handle), topLevel_.end());
            // Searched after the erase, which invalidates iterators and shifts positions. Putting
            // C after A in A, B, C gives A, C, B. A living window that is not in the list, such as
            // a child, sends the handle to the end.
            const auto after = std::find(topLevel_.begin(), topLevel_.end(), insertAfter);
            topLevel_.insert(after == topLevel_.end() ? after : after + 1, handle);
        } else {
            // HWND_BOTTOM
            topLevel_.erase(std::remove(topLevel_.begin(), topLevel_.end(), handle), topLevel_.end());
            topLevel_.push_back(handle);
        }
    }
    if ((flags & kShowWindow) != 0) {
        SetVisible(*window, true);
    } else if ((flags & kHideWindow) != 0) {
        SetVisible(*window, false);
    }
    return true;
}

// Nothing is painted in this simulation, so the call only checks the handle.
bool SimWindowing::UpdateWindow(Handle handle) {
    if (Find(handle) == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// Sends WM_DESTROY before the children go and WM_NCDESTROY after them, so a procedure can still
// reach its controls during the first message. The call counts as successful when a procedure has
// already destroyed the window in the meantime.
bool SimWindowing::DestroyWindow(Handle handle) {
    Window* window = Find(handle);
    if (window == nullptr || window->kind == Kind::Desktop) {
        SetSimError(window == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
        return false;
    }
    // Owned windows go first, then the window with its children.
    std::vector<Handle> owned;
    // The owned windows are collected before any is destroyed, because destroying runs program
    // procedures, which may create windows and so change the table during the loop.
    for (const auto& [other, entry] : windows_) {
        if (!entry->destroyed && entry->owner == handle) {
            owned.push_back(other);
        }
    }
    for (Handle other : owned) {
        DestroyWindow(other);
    }
    Deliver(handle, WM_DESTROY, 0, 0);
    window = Find(handle);
    if (window == nullptr) {
        return true;
    }
    // Works on a copy because each destroyed child removes itself from window->children.
    const std::vector<Handle> children = window->children;
    for (Handle child : children) {
        DestroyWindow(child);
    }
    Deliver(handle, WM_NCDESTROY, 0, 0);
    window = Find(handle);
    if (window == nullptr) {
        return true;
    }
    // Modal dialogs are left out here because DialogBoxParamW logs them together with their
    // result. A modeless dialog that was not shown leaves no line either.
    if (window->kind == Kind::Dialog && window->pictured && !window->modal) {
        Log("Dialog " + std::to_string(window->templateId) + " " + Title(handle) + " closed");
    }
    // From here on Find returns null for the handle. The entry itself remains, so the pointer can
    // still be used to unlink the window from its parent.
    window->destroyed = true;
    if (Window* parent = Find(window->parent)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    }
    topLevel_.erase(std::remove(topLevel_.begin(), topLevel_.end(), handle), topLevel_.end());
    if (foreground_ == handle) {
        foreground_ = nullptr;
    }
    return true;
}

bool SimWindowing::IsWindow(Handle handle) {
    return Find(handle) != nullptr;
}

Handle SimWindowing::LoadIconW(Handle instance, const char16_t* name) {
    // The name is compared as a pointer value, since a system icon is named by an integer and not
    // by text. Any other request fails, as does one with a module instance. LoadCursorW works the
    // same way for the arrow.
    if (instance == nullptr && name == MAKEINTRESOURCEW(IDI_APPLICATION)) {
        return kApplicationIcon;
    }
    SetSimError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

Handle SimWindowing::LoadCursorW(Handle instance, const char16_t* name) {
    if (instance == nullptr && name == MAKEINTRESOURCEW(IDC_ARROW)) {
        return kArrowCursor;
    }
    SetSimError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

Handle SimWindowing::GetStockObject(int32_t object) {
    return object == WHITE_BRUSH ? kWhiteBrush : nullptr;
}

// Messages.

LRESULT SimWindowing::Deliver(Handle handle, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Window* window = Find(handle);
    if (window == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Messages are handled synchronously: the caller continues only after the procedure has
    // returned. The window pointer read above may then refer to a destroyed window.
    switch (window->kind) {
        case Kind::Plain:
            return window->procedure != nullptr ? window->procedure(handle, message, wParam, lParam)
                                                : DefWindowProcW(handle, message, wParam, lParam);
        case Kind::Dialog: {
            // The dialog manager: the dialog's procedure first, then the default handling.
            const DLGPROC procedure = window->dialogProcedure;
            const INT_PTR handled = procedure != nullptr ? procedure(handle, message, wParam, lParam) : 0;
            // A nonzero result means the procedure has dealt with the message. The answer to
            // WM_INITDIALOG is passed back even when it is zero, as no default handling follows
            // it.
            if (handled != 0 || message == WM_INITDIALOG) {
                return handled;
            }
            if (message == WM_CLOSE) {
                // Closing a dialog means pressing its Cancel button, unless that button is disabled.
                Window* cancel = nullptr;
                // Looked up again because the procedure has just run and may have destroyed the
                // dialog.
                if (Window* dialog = Find(handle)) {
                    for (Handle child : dialog->children) {
                        Window* control = Find(child);
                        if (control != nullptr && control->id == IDCANCEL) {
                            cancel = control;
                        }
                    }
                }
                // A dialog without a Cancel button still receives the IDCANCEL command, with a
                // zero lParam. The command is posted, so it arrives when the queue is next read
                // and not inside this call.
                if (cancel == nullptr || (cancel->style & WS_DISABLED) == 0) {
                    PostMessageW(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(cancel != nullptr ? cancel->handle : nullptr));
                }
                return 0;
            }
            if (message == DM_GETDEFID) {
                if (Window* dialog = Find(handle)) {
                    for (Handle child : dialog->children) {
                        Window* control = Find(child);
                        if (control != nullptr && control->kind == Kind::Button &&
                            (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                            // This mark goes into the high word and the id into the low word: a
                            // default button with id 1 gives 0x534B0001. A result of 0 means there
                            // is no default button, so id 0 remains distinguishable.
                            constexpr uint32_t kHasDefaultId = 0x534B;
                            return static_cast<LRESULT>(
                                MAKEWPARAM(static_cast<uint16_t>(control->id), kHasDefaultId));
                        }
                    }
                }
                return 0;
            }
            if (message == WM_SETTEXT || message == WM_GETTEXT || message == WM_GETTEXTLENGTH) {
                return DefWindowProcW(handle, message, wParam, lParam);
            }
            return 0;
        }
        case Kind::Desktop:
            return 0;
        default:
            return ControlMessage(handle, message, wParam, lParam);
    }
}

// Sends WM_COMMAND to the parent with the id in the low word and the code in the high word. The
// parent's procedure runs before this returns and may destroy the control, so callers must not use
// their control pointer afterwards.
void SimWindowing::Notify(Handle control, uint16_t code) {
    Window* window = Find(control);
    if (window == nullptr || window->parent == nullptr) {
        return;
    }
    Deliver(window->parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(window->id), code),
            reinterpret_cast<LPARAM>(control));
}

// Deliver has just found the window, and this relies on it: the handle must be alive. Text
// messages are treated alike for the four control kinds; after that, buttons and combo boxes have
// messages of their own and the rest answer 0.
LRESULT SimWindowing::ControlMessage(Handle handle, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Window* control = Find(handle);
    switch (message) {
        case WM_SETTEXT: {
            control->text = TextOf(reinterpret_cast<const char16_t*>(lParam));
            Window* dialog = Find(control->parent);
            // The picture of a modeless dialog is drawn once, so later text changes are reported
            // line by line, for example: Dialog 101: 1002 "Done". Changes made before the first
            // showing are already part of the picture.
            if (dialog != nullptr && dialog->kind == Kind::Dialog && dialog->pictured && !dialog->modal) {
                const std::string line = "Dialog " + std::to_string(dialog->templateId) + ": " +
                                         std::to_string(control->id) + " \"" + VisibleText(control->text) +
                                         "\"";
                Log(line);
                std::fputs(("dialog: " + line + "\n").c_str(), stderr);
            }
            // An edit control tells its dialog of every change of its text, also one made by the program.
            if (control->kind == Kind::Edit) {
                Notify(handle, EN_CHANGE);
            }
            return 1;
        }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return DefWindowProcW(handle, message, wParam, lParam);
        default:
            break;
    }
    if (control->kind == Kind::Button) {
        switch (message) {
            case BM_GETCHECK:
                return static_cast<LRESULT>(control->check);
            case BM_SETCHECK:
                control->check = static_cast<uint32_t>(wParam);
                return 0;
            case BM_CLICK:
                // A disabled button ignores the click: its check does not change and its parent is
                // not told.
                if ((control->style & WS_DISABLED) != 0) {
                    return 0;
                }
                if ((control->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
                    // The check changes before the parent is notified, so a handler that asks for
                    // the state sees the new one. Any state other than checked becomes checked,
                    // including the indeterminate one.
                    control->check = control->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
                }
                Notify(handle, BN_CLICKED);
                return 0;
            default:
                return 0;
        }
    }
    if (control->kind == Kind::ComboBox) {
        // Taken before anything is added, so CB_ADDSTRING can return it as the index of the new
        // item: with two items present, the third gets index 2.
        const auto count = static_cast<LRESULT>(control->items.size());
        // Read as signed, so that an index of -1 passed through the unsigned wParam fails the
        // range tests below instead of looking very large.
        const auto index = static_cast<LRESULT>(static_cast<intptr_t>(wParam));
        switch (message) {
            case CB_ADDSTRING:
                control->items.push_back(TextOf(reinterpret_cast<const char16_t*>(lParam)));
                return count;
            case CB_GETCOUNT:
                return count;
            case CB_GETCURSEL:
                return control->selection;
            case CB_SETCURSEL:
                // An index out of range clears the selection and the text. Passing -1 is the usual
                // way to do so, and CB_ERR is returned in that case too.
                if (index < 0 || index >= count) {
                    control->selection = -1;
                    control->text.clear();
                    return CB_ERR;
                }
                control->selection = static_cast<int32_t>(index);
                // The text follows the selection, so reading the window text of the combo box
                // gives the chosen item.
                control->text = control->items[static_cast<size_t>(index)];
                return index;
            case CB_GETLBTEXT:
                // The message carries no buffer size: the caller must provide room for the item's
                // length plus one terminator, which CB_GETLBTEXT writes after the text.
                if (index < 0 || index >= count || lParam == 0) {
                    return CB_ERR;
                }
                {
                    const std::u16string& item = control->items[static_cast<size_t>(index)];
                    auto* buffer = reinterpret_cast<char16_t*>(lParam);
                    std::copy(item.begin(), item.end(), buffer);
                    buffer[item.size()] = 0;
                    return static_cast<LRESULT>(item.size());
                }
            case CB_RESETCONTENT:
                control->items.clear();
                control->selection = -1;
                control->text.clear();
                return 0;
            default:
                return 0;
        }
    }
    return 0;
}

// A null window is accepted and queues a message that belongs to no window. GetMessageW can return
// such a message, while PumpPosted leaves it in the queue.
bool SimWindowing::PostMessageW(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && Find(window) == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    queue_.push_back(MSG{window, message, wParam, lParam, 0, POINT{0, 0}});
    return true;
}

LRESULT SimWindowing::SendMessageW(Handle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return Deliver(window, message, wParam, lParam);
}

// Returns 1 for a message, 0 for WM_QUIT and -1 for a bad argument, so a loop must not treat the
// result as a plain yes or no. The first match in posting order is taken, and others stay queued.
int32_t SimWindowing::GetMessageW(MSG* message, Handle window, uint32_t first, uint32_t last) {
    if (message == nullptr || (window != nullptr && Find(window) == nullptr)) {
        SetSimError(message == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    for (auto at = queue_.begin(); at != queue_.end(); ++at) {
        // A window filter also lets through messages for its descendants. Zero for both ends of
        // the range means that no range is applied.
        const bool forWindow = window == nullptr || at->hwnd == window || Contains(window, at->hwnd);
        const bool inRange = (first == 0 && last == 0) || (at->message >= first && at->message <= last);
        if (forWindow && inRange) {
            *message = *at;
            queue_.erase(at);
            return message->message == WM_QUIT ? 0 : 1;
        }
    }
    // The quit request is seen only once no matching message is left, so posted work is finished
    // first. The flag is cleared as it is reported: after PostQuitMessage(5) one call yields
    // WM_QUIT with wParam 5.
    if (quitPosted_) {
        quitPosted_ = false;
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, 0, POINT{0, 0}};
        return 0;
    }
    // Nothing runs beside the program on this machine: no message can come any more, and on Windows the
    // program would wait here for ever.
    const std::string reason =
        "GetMessageW: the message queue is empty and nothing can post to it; the program would wait for ever";
    Log(reason);
    std::fprintf(stderr, "%s\n", reason.c_str());
    // std::_Exit runs no destructors or atexit handlers and need not flush streams, so the reason
    // is logged and flushed before it.
    std::fflush(stderr);
    std::_Exit(kExitWaitingForEver);
}

// Delivers the message itself when it belongs to the dialog or to a window inside it. On true the
// program's loop must not dispatch the message again, or it would be handled twice.
bool SimWindowing::IsDialogMessageW(Handle dialog, MSG* message) {
    if (message == nullptr || Find(dialog) == nullptr || !Contains(dialog, message->hwnd)) {
        return false;
    }
    Deliver(message->hwnd, message->message, message->wParam, message->lParam);
    return true;
}

// Posts nothing to the queue; the result only tells whether the message was a key press.
bool SimWindowing::TranslateMessage(const MSG* message) {
    return message != nullptr && message->message == WM_KEYDOWN;
}

LRESULT SimWindowing::DispatchMessageW(const MSG* message) {
    // A message without a window has no procedure to go to and is dropped here; a loop has to look
    // at it before dispatching.
    if (message == nullptr || message->hwnd == nullptr) {
        return 0;
    }
    return Deliver(message->hwnd, message->message, message->wParam, message->lParam);
}

// Serves plain windows without a procedure, program procedures that pass messages on, and the text
// messages of dialogs and controls.
LRESULT SimWindowing::DefWindowProcW(Handle handle, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Window* window = Find(handle);
    if (window == nullptr) {
        return 0;
    }
    switch (message) {
        case WM_NCCREATE:
            return 1;
        case WM_CLOSE:
            // The whole destruction, including WM_DESTROY, takes place before WM_CLOSE returns to
            // its sender.
            DestroyWindow(handle);
            return 0;
        case WM_SETTEXT:
            window->text = TextOf(reinterpret_cast<const char16_t*>(lParam));
            return 1;
        case WM_GETTEXT:
            return CopyText(window->text, reinterpret_cast<char16_t*>(lParam), static_cast<int32_t>(wParam));
        case WM_GETTEXTLENGTH:
            // The length leaves out the terminator, whereas the size given with WM_GETTEXT
            // includes it: a reader needs a buffer of this length plus one.
            return static_cast<LRESULT>(window->text.size());
        default:
            return 0;
    }
}

// Sets a flag instead of queueing a message, which lets GetMessageW hold the quit back until the
// queue has nothing to offer. A second call before then replaces the exit code.
void SimWindowing::PostQuitMessage(int32_t exitCode) {
    quitPosted_ = true;
    quitCode_ = exitCode;
}

void SimWindowing::PumpPosted() {
    // Bounds the work, so that handlers which keep posting new messages cannot hold this loop for
    // ever. Messages posted during the loop are dispatched by it as well.
    for (int guard = 0; guard < 100000; ++guard) {
        // The search starts from the front each time, because a dispatched message may have added
        // to or taken from the queue. Quit messages and those without a window are left for
        // GetMessageW.
        auto at = std::find_if(queue_.begin(), queue_.end(),
                               [](const MSG& m) { return m.hwnd != nullptr && m.message != WM_QUIT; });
        if (at == queue_.end()) {
            return;
        }
        // Copied out before the erase, and erased before the dispatch, so a handler that pumps
        // messages itself does not meet this one again.
        const MSG message = *at;
        queue_.erase(at);
        DispatchMessageW(&message);
    }
}

// Dialogs.

SimWindowing::Window* SimWindowing::MakeDialog(const char16_t* templateName, Handle owner, DLGPROC procedure,
                                               LPARAM param, bool modal) {
    // Builds the dialog and its controls, sends WM_INITDIALOG, and shows the dialog if its
    // template asks for that. Null means that a check failed, that a control could not be made, or
    // that the procedure destroyed the dialog while it was being initialised.
    if (owner != nullptr && Find(owner) == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const DialogTemplate* dialogTemplate =
        templateName != nullptr && IS_INTRESOURCE(templateName)
            ? FindDialogTemplate(static_cast<int32_t>(reinterpret_cast<uintptr_t>(templateName)))
            : nullptr;
    if (dialogTemplate == nullptr) {
        SetSimError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    Window* dialog = NewWindow(Kind::Dialog);
    const Handle handle = dialog->handle;
    dialog->className = u"#32770";
    dialog->templateId = dialogTemplate->id;
    // The visible bit is held back until WM_INITDIALOG has been handled, because the first showing
    // draws the picture and the controls should be filled in by then.
    dialog->style = dialogTemplate->style & ~WS_VISIBLE;
    dialog->exStyle =
        dialogTemplate->exStyle | ((dialogTemplate->style & DS_MODALFRAME) != 0 ? WS_EX_DLGMODALFRAME : 0);
    dialog->text = dialogTemplate->caption;
    dialog->dialogProcedure = procedure;
    dialog->modal = modal;
    if (dialogTemplate->fontSize > 0) {
        // The base units are 6 by 13 pixels at 8 points, scaled to the font. Nine points give 54 /
        // 8, rounded to 7, and 117 / 8, rounded to 15. They must be set before MapDialogRect is
        // called, as it reads them from the dialog.
        dialog->baseX = MulDiv(6, dialogTemplate->fontSize, 8);
        dialog->baseY = MulDiv(13, dialogTemplate->fontSize, 8);
    }
    // Template sizes are in dialog units. With base units 7 and 15, a size of 200 by 100 becomes
    // 350 by 188 pixels.
    RECT size{0, 0, dialogTemplate->cx, dialogTemplate->cy};
    MapDialogRect(handle, &size);
    int32_t left = MulDiv(dialogTemplate->x, dialog->baseX, 4);
    int32_t top = MulDiv(dialogTemplate->y, dialog->baseY, 8);
    // Centring replaces the template's position and refers to the screen, not to the owner.
    if ((dialogTemplate->style & DS_CENTER) != 0) {
        left = (kScreenWidth - size.right) / 2;
        top = (kScreenHeight - size.bottom) / 2;
    }
    dialog->rect = RECT{left, top, left + size.right, top + size.bottom};
    Window* ownerWindow = Find(owner);
    while (ownerWindow != nullptr && ownerWindow->parent != nullptr) {
        ownerWindow = Find(ownerWindow->parent);
    }
    dialog->owner = ownerWindow != nullptr ? ownerWindow->handle : nullptr;
    topLevel_.insert(topLevel_.begin(), handle);
    PlaceOnTop(handle);

    Handle firstTabStop = nullptr;
    for (const ControlTemplate& item : dialogTemplate->controls) {
        // Place and size are converted each on its own, as the dialog manager does.
        RECT place{item.x, item.y, item.cx, item.cy};
        MapDialogRect(handle, &place);
        // Creating controls through the ordinary call lets a template use classes registered by
        // the program. After the conversion above, place.right and place.bottom hold width and
        // height, not edges.
        const Handle control =
            CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                            place.left, place.top, place.right, place.bottom, handle,
                            reinterpret_cast<Handle>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
        if (control == nullptr) {
            // A control of a class that does not exist: the dialog cannot be made.
            DestroyWindow(handle);
            // Set after the destruction, which runs the dialog's procedure and may leave another
            // error behind.
            SetSimError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (firstTabStop == nullptr && (item.style & WS_TABSTOP) != 0 && (item.style & WS_DISABLED) == 0) {
            firstTabStop = control;
        }
    }
    // Sent once every control exists, so the procedure can fill them. wParam is the first enabled
    // control with a tab stop, or null if there is none.
    Deliver(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), param);
    dialog = Find(handle);
    // A dialog that ended itself during WM_INITDIALOG is not shown.
    if (dialog != nullptr && (dialogTemplate->style & WS_VISIBLE) != 0 && !dialog->ended) {
        SetVisible(*dialog, true);
    }
    return dialog;
}

INT_PTR SimWindowing::DialogBoxParamW(Handle, const char16_t* templateName, Handle owner, DLGPROC procedure,
                                      LPARAM param) {
    // Checked here as well as in MakeDialog because the results differ: an invalid owner gives 0,
    // while a dialog that cannot be made gives -1.
    if (owner != nullptr && Find(owner) == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Window* dialog = MakeDialog(templateName, owner, procedure, param, true);
    if (dialog == nullptr) {
        return -1;
    }
    const Handle handle = dialog->handle;
    // The owner takes no input while the dialog is up.
    const bool ownerWasDisabled = owner != nullptr && EnableWindow(owner, false);
    // A dialog that ended during WM_INITDIALOG skips the loop, but its result is still returned
    // below. SetVisible shows a modal dialog even if its template lacks WS_VISIBLE, and a dialog
    // already pictured is not drawn twice.
    if (!dialog->ended) {
        SetVisible(*dialog, true);
        RunModal(handle);
    }
    dialog = Find(handle);
    // Without a living dialog there is no stored result, so -1 is returned when it was destroyed
    // instead of ended.
    const INT_PTR result = dialog != nullptr ? dialog->result : -1;
    if (dialog != nullptr) {
        Log("Dialog " + std::to_string(dialog->templateId) + " " + Title(handle) + " -> " +
            std::to_string(static_cast<long long>(result)));
        DestroyWindow(handle);
    }
    // The owner is enabled again only if this call disabled it. An owner that was already
    // disabled, for instance by another modal dialog, stays so.
    if (owner != nullptr && !ownerWasDisabled) {
        EnableWindow(owner, true);
    }
    return result;
}

Handle SimWindowing::CreateDialogParamW(Handle, const char16_t* templateName, Handle owner, DLGPROC procedure,
                                        LPARAM param) {
    // Returns as soon as the dialog is made and leaves the owner enabled. Its posted messages wait
    // for a loop to fetch them.
    Window* dialog = MakeDialog(templateName, owner, procedure, param, false);
    return dialog != nullptr ? dialog->handle : nullptr;
}

bool SimWindowing::EndDialog(Handle handle, INT_PTR result) {
    Window* dialog = Find(handle);
    if (dialog == nullptr || dialog->kind != Kind::Dialog) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Only marks the dialog and stores the result. DialogBoxParamW reads the result and destroys a
    // modal dialog; a modeless one is hidden and remains until the program destroys it.
    dialog->ended = true;
    dialog->result = result;
    if (!dialog->modal) {
        SetVisible(*dialog, false);
    }
    return true;
}

Handle SimWindowing::GetDlgItem(Handle dialog, int32_t id) {
    Window* control = Control(dialog, id);
    return control != nullptr ? control->handle : nullptr;
}

int32_t SimWindowing::GetDlgCtrlID(Handle handle) {
    Window* window = Find(handle);
    if (window == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return window->parent != nullptr ? window->id : 0;
}

bool SimWindowing::SetDlgItemTextW(Handle dialog, int32_t id, const char16_t* text) {
    Window* control = Control(dialog, id);
    return control != nullptr && SetWindowTextW(control->handle, text);
}

uint32_t SimWindowing::GetDlgItemTextW(Handle dialog, int32_t id, char16_t* buffer, int32_t size) {
    Window* control = Control(dialog, id);
    if (control == nullptr) {
        // Leaves an empty string when the control is missing, so the caller does not read whatever
        // the buffer held before.
        if (buffer != nullptr && size > 0) {
            buffer[0] = 0;
        }
        return 0;
    }
    return static_cast<uint32_t>(GetWindowTextW(control->handle, buffer, size));
}

bool SimWindowing::CheckDlgButton(Handle dialog, int32_t id, uint32_t check) {
    Window* control = Control(dialog, id);
    if (control == nullptr) {
        return false;
    }
    Deliver(control->handle, BM_SETCHECK, check, 0);
    return true;
}

uint32_t SimWindowing::IsDlgButtonChecked(Handle dialog, int32_t id) {
    Window* control = Control(dialog, id);
    return control != nullptr ? static_cast<uint32_t>(Deliver(control->handle, BM_GETCHECK, 0, 0)) : 0;
}

LRESULT SimWindowing::SendDlgItemMessageW(Handle dialog, int32_t id, uint32_t message, WPARAM wParam,
                                          LPARAM lParam) {
    Window* control = Control(dialog, id);
    return control != nullptr ? Deliver(control->handle, message, wParam, lParam) : 0;
}

// Converts in place: horizontal values are quarters of the base width and vertical ones eighths of
// the base height. Each edge is rounded separately, so with base width 7 the edges 7 and 57 become
// 12 and 100.
bool SimWindowing::MapDialogRect(Handle handle, RECT* rect) {
    Window* dialog = Find(handle);
    if (dialog == nullptr || dialog->kind != Kind::Dialog || rect == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    rect->left = MulDiv(rect->left, dialog->baseX, 4);
    rect->right = MulDiv(rect->right, dialog->baseX, 4);
    rect->top = MulDiv(rect->top, dialog->baseY, 8);
    rect->bottom = MulDiv(rect->bottom, dialog->baseY, 8);
    return true;
}

// Any window.

bool SimWindowing::SetWindowTextW(Handle handle, const char16_t* text) {
    if (Find(handle) == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Goes through the message so that the window's own procedure takes part: an edit control
    // notifies its parent, and a program's procedure may refuse by returning 0.
    return Deliver(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int32_t SimWindowing::GetWindowTextW(Handle handle, char16_t* buffer, int32_t size) {
    if (Find(handle) == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        if (buffer != nullptr && size > 0) {
            buffer[0] = 0;
        }
        return 0;
    }
    // A negative size survives the trip through wParam, since the default handling casts it back
    // to 32 bits, and CopyText then returns 0.
    return static_cast<int32_t>(
        Deliver(handle, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// Returns whether the window was disabled before, not whether the call succeeded. DialogBoxParamW
// uses this to restore its owner.
bool SimWindowing::EnableWindow(Handle handle, bool enable) {
    Window* window = Find(handle);
    if (window == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const bool wasDisabled = (window->style & WS_DISABLED) != 0;
    if (enable) {
        window->style &= ~WS_DISABLED;
    } else {
        window->style |= WS_DISABLED;
    }
    return wasDisabled;
}

bool SimWindowing::IsWindowEnabled(Handle handle) {
    Window* window = Find(handle);
    return window != nullptr && (window->style & WS_DISABLED) == 0;
}

int32_t SimWindowing::GetClassNameW(Handle handle, char16_t* buffer, int32_t size) {
    Window* window = Find(handle);
    if (window == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(window->className, buffer, size);
}

bool SimWindowing::GetWindowRect(Handle handle, RECT* rect) {
    Window* window = Find(handle);
    if (window == nullptr || rect == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *rect = window->rect;
    // Adds the corner of every ancestor to reach screen coordinates. Right and bottom are shifted
    // by the parent's left and top too, which keeps the size: {10, 20, 60, 40} in a dialog at 100,
    // 50 becomes {110, 70, 160, 90}.
    for (Window* parent = Find(window->parent); parent != nullptr; parent = Find(parent->parent)) {
        rect->left += parent->rect.left;
        rect->right += parent->rect.left;
        rect->top += parent->rect.top;
        rect->bottom += parent->rect.top;
    }
    return true;
}

bool SimWindowing::GetClientRect(Handle handle, RECT* rect) {
    Window* window = Find(handle);
    if (window == nullptr || rect == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    return true;
}

int32_t SimWindowing::MapWindowPoints(Handle from, Handle to, POINT* points, uint32_t count) {
    // Windows have no frame here: a window's client area starts at its corner.
    auto origin = [this](Handle handle, POINT* at) {
        RECT rect{};
        if (handle == nullptr || handle == desktop_) {
            *at = POINT{0, 0};
            return true;
        }
        if (!GetWindowRect(handle, &rect)) {
            return false;
        }
        *at = POINT{rect.left, rect.top};
        return true;
    };
    POINT source{};
    POINT target{};
    if (!origin(from, &source) || !origin(to, &target)) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Both origins are in screen coordinates, so one offset serves all points. From a window at
    // 110, 70 to the screen, the point 5, 5 becomes 115, 75.
    const int32_t dx = source.x - target.x;
    const int32_t dy = source.y - target.y;
    for (uint32_t i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Zero is also a valid result, when both corners coincide. Clearing the last error lets the
    // caller tell that from a failure.
    SetSimError(ERROR_SUCCESS);
    // Each offset is cut to 16 bits before it is widened; otherwise a negative dx would fill the
    // upper half, where dy belongs.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(dx)) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(dy)) << 16));
}

// The window manager.

bool SimWindowing::EnumWindows(WNDENUMPROC procedure, LPARAM param) {
    if (procedure == nullptr) {
        SetSimError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The callback may create, raise or destroy windows, so the loop runs over a copy of the
    // order. Windows destroyed meanwhile are skipped and new ones are not visited.
    const std::vector<Handle> order = topLevel_;
    for (Handle handle : order) {
        if (Find(handle) != nullptr && !procedure(handle, param)) {
            return false;
        }
    }
    return true;
}

bool SimWindowing::IsWindowVisible(Handle handle) {
    Window* window = Find(handle);
    if (window == nullptr) {
        return false;
    }
    // A window counts as visible only if its own bit and those of all its parents are set. Owners
    // play no part.
    for (; window != nullptr; window = Find(window->parent)) {
        if ((window->style & WS_VISIBLE) == 0) {
            return false;
        }
    }
    return true;
}

Handle SimWindowing::GetWindow(Handle handle, uint32_t command) {
    Window* window = Find(handle);
    if (window == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (command == GW_OWNER) {
        return window->parent == nullptr ? window->owner : nullptr;
    }
    if (command == GW_CHILD) {
        return window->children.empty() ? nullptr : window->children.front();
    }
    Window* parent = Find(window->parent);
    // Binds to the existing list without copying it: the parent's children for a child, the
    // top-level order otherwise. The desktop is in neither, so the search below yields null for
    // it.
    const std::vector<Handle>& siblings = parent != nullptr ? parent->children : topLevel_;
    const auto at = std::find(siblings.begin(), siblings.end(), handle);
    if (at == siblings.end()) {
        return nullptr;
    }
    switch (command) {
        case GW_HWNDFIRST:
            return siblings.front();
        case GW_HWNDLAST:
            return siblings.back();
        case GW_HWNDNEXT:
            // Next means lower in the z-order, as lists run from top to bottom; null marks the
            // end.
            return at + 1 == siblings.end() ? nullptr : *(at + 1);
        case GW_HWNDPREV:
            return at == siblings.begin() ? nullptr : *(at - 1);
        default:
            SetSimError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

int32_t SimWindowing::GetWindowLongW(Handle handle, int32_t index) {
    Window* window = Find(handle);
    if (window == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Zero can be a real value as well as the failure result, so only the last error set on the
    // failing paths explains it.
    switch (index) {
        case GWL_STYLE:
            return static_cast<int32_t>(window->style);
        case GWL_EXSTYLE:
            return static_cast<int32_t>(window->exStyle);
        case GWL_ID:
            return window->id;
        default:
            SetSimError(kErrorInvalidIndex);
            return 0;
    }
}

bool SimWindowing::BringWindowToTop(Handle handle) {
    if (Find(handle) == nullptr) {
        SetSimError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Changes the z-order but not foreground_, unlike SetForegroundWindow.
    PlaceOnTop(handle);
    return true;
}

bool SimWindowing::SetForegroundWindow(Handle handle) {
    Window* window = Find(handle);
    // A control cannot be the foreground window itself, so the climb ends at the top-level window
    // that holds it.
    while (window != nullptr && window->parent != nullptr) {
        window = Find(window->parent);
    }
    if (window == nullptr || window->kind == Kind::Desktop) {
        return false;
    }
    foreground_ = window->handle;
    PlaceOnTop(window->handle);
    return true;
}

Handle SimWindowing::GetForegroundWindow() {
    return Find(foreground_) != nullptr ? foreground_ : nullptr;
}

Handle SimWindowing::GetDesktopWindow() {
    return desktop_;
}

}  // namespace plat::sim
