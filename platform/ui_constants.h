// Win32 constants of windows, messages, dialogs, controls and the help viewer, with their Windows values,
// for the code above the seam and the simulated machine. Like platform/constants.h, never included by the
// Windows backend.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/windowing.h"

namespace plat {

// Messages.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_CLOSE = 0x0010;
// Marks the end of a message loop: GetMessageW answers 0 for it, so a plain loop stops before
// dispatching it to a window.
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_SETFONT = 0x0030;
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
// From here up a number's meaning belongs to the receiving window's class, so DM_GETDEFID makes
// sense only when sent to a dialog.
constexpr uint32_t WM_USER = 0x0400;

// Notifications in WM_COMMAND.
constexpr uint16_t BN_CLICKED = 0;
// The code travels in the high word of wParam and the control's id in the low word: EN_CHANGE from
// control 5 gives 0x03000005.
constexpr uint16_t EN_CHANGE = 0x0300;
constexpr uint16_t CBN_SELCHANGE = 1;
constexpr uint16_t CBN_EDITCHANGE = 5;
constexpr uint16_t CBN_SELENDOK = 9;

// Buttons.
constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1;
// Acts as a user's click, so the parent gets BN_CLICKED; BM_SETCHECK changes the mark without that
// notification.
constexpr uint32_t BM_CLICK = 0x00F5;
constexpr uint32_t BST_UNCHECKED = 0;
constexpr uint32_t BST_CHECKED = 1;

// Combo boxes.
constexpr uint32_t CB_ADDSTRING = 0x0143;
constexpr uint32_t CB_GETCOUNT = 0x0146;
constexpr uint32_t CB_GETCURSEL = 0x0147;
constexpr uint32_t CB_GETLBTEXT = 0x0148;
constexpr uint32_t CB_RESETCONTENT = 0x014B;
constexpr uint32_t CB_SETCURSEL = 0x014E;
// Signed like the LRESULT it is compared with. Index 0 is a valid item, so test for this value and
// not for zero.
constexpr LRESULT CB_ERR = -1;

// Dialogs.
constexpr uint32_t DM_GETDEFID = WM_USER + 0;

// Window styles.
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
// Two bits, WS_BORDER | WS_DLGFRAME (0x00800000 + 0x00400000), so a window has a caption only if
// both are set; a non-zero test also accepts a bare border.
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t DS_MODALFRAME = 0x0080;
constexpr uint32_t DS_SETFONT = 0x0040;
constexpr uint32_t DS_3DLOOK = 0x0004;
constexpr uint32_t DS_SETFOREGROUND = 0x0200;
constexpr uint32_t DS_CENTER = 0x0800;
constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t SS_CENTER = 0x0001;
constexpr uint32_t SS_ETCHEDHORZ = 0x0010;
constexpr uint32_t SS_TYPEMASK = 0x001F;
constexpr uint32_t BS_PUSHBUTTON = 0x0000;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
constexpr uint32_t BS_GROUPBOX = 0x0007;
// The low four bits hold one type number, not flags: mask, then compare for equality. BS_GROUPBOX
// (7) contains all the bits of BS_AUTOCHECKBOX (3), so a bit test would confuse them.
constexpr uint32_t BS_TYPEMASK = 0x000F;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t CBS_DROPDOWN = 0x0002;
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;

// ShowWindow, SetWindowPos, GetWindow, GetWindowLongW.
constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_SHOW = 5;
inline Handle const HWND_TOP = nullptr;
// Same value as kInvalidHandle; it is a position only as the insertAfter argument of SetWindowPos.
inline Handle const HWND_TOPMOST = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
inline Handle const HWND_NOTOPMOST = reinterpret_cast<Handle>(static_cast<intptr_t>(-2));
// The SWP_NO flags suppress: with this one set the width and height passed are ignored.
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t GW_HWNDFIRST = 0;
constexpr uint32_t GW_HWNDLAST = 1;
constexpr uint32_t GW_HWNDNEXT = 2;
constexpr uint32_t GW_HWNDPREV = 3;
constexpr uint32_t GW_OWNER = 4;
constexpr uint32_t GW_CHILD = 5;
// Negative because indexes from zero up address a window's own extra bytes.
constexpr int32_t GWL_STYLE = -16;
constexpr int32_t GWL_EXSTYLE = -20;
constexpr int32_t GWL_ID = -12;

// System icons, cursors and stock objects.
constexpr int IDI_APPLICATION = 32512;
// Equal to IDI_APPLICATION without conflict: the number is passed in place of the name pointer,
// and LoadIconW or LoadCursorW decides the kind.
constexpr int IDC_ARROW = 32512;
constexpr int32_t WHITE_BRUSH = 0;

// Errors of windows and resources.
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr uint32_t ERROR_CONTROL_ID_NOT_FOUND = 1421;

// The shell and the help viewer.
constexpr intptr_t SE_ERR_NOASSOC = 31;
constexpr uint32_t HH_DISPLAY_TOPIC = 0x0000;
constexpr uint32_t HH_HELP_CONTEXT = 0x000F;

}  // namespace plat
