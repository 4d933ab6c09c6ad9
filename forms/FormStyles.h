// The window styles the launcher's skinned forms change on the shared class's
// window. The skin draws every frame, so the system's frame goes; the system menu
// and the minimise box stay, for the taskbar's menu and its minimise.
#pragma once

#include <windows.h>

#include "skin/UxImage.h"

namespace form_styles {

constexpr LONG_PTR kSystemFrame = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_MAXIMIZEBOX;
constexpr LONG_PTR kTaskbarBoxes = WS_SYSMENU | WS_MINIMIZEBOX;
// The game window keeps WS_POPUP; the login and progress windows drop it too, with
// bit 0x80 of the class-defined low word, which these windows have always cleared.
constexpr LONG_PTR kGameDropped = kSystemFrame;
constexpr LONG_PTR kLoginDropped = kSystemFrame | WS_POPUP | 0x0080;

// Extended styles: the dialog frame and the raised edge go; a shown window is no tool
// window (it has a taskbar button), the hidden window of a report-only run has none.
constexpr LONG_PTR kExFrame = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
constexpr LONG_PTR kExShownDropped = kExFrame | WS_EX_TOOLWINDOW;
constexpr LONG_PTR kExHiddenDropped = kExFrame | WS_EX_APPWINDOW;

// The window's style with `dropped` cleared and the taskbar's boxes set.
inline LONG_PTR SkinnedStyle(LONG_PTR style, LONG_PTR dropped) { return (style & ~dropped) | kTaskbarBoxes; }

inline void DropSystemFrame(HWND hWnd, LONG_PTR dropped) {
    ::SetWindowLongPtrW(hWnd, GWL_STYLE, SkinnedStyle(::GetWindowLongPtrW(hWnd, GWL_STYLE), dropped));
}

// A shown form: layered, the skin's colour key see-through, on top of other windows
// when the settings ask; `added` is any extended style of the form's own.
inline void MakeLayeredSkin(HWND hWnd, bool topMost, LONG_PTR added) {
    LONG_PTR ex = (::GetWindowLongPtrW(hWnd, GWL_EXSTYLE) & ~kExShownDropped) | WS_EX_LAYERED | added;
    if (topMost) ex |= WS_EX_TOPMOST;
    ::SetWindowLongPtrW(hWnd, GWL_EXSTYLE, ex);
    ::SetLayeredWindowAttributes(hWnd, kSkinColorKey, 0, LWA_COLORKEY);
}

}  // namespace form_styles
