// The launcher's two messages, both posted to the login window with wParam and
// lParam 0.
#pragma once

#include <windows.h>

// The login page is entering the game: the game window opens on the kept address.
constexpr UINT WM_ENTERGAME = WM_USER + 200;
// The launcher ends: the login window closes itself.
constexpr UINT WM_CLOSELAUNCHER = WM_USER + 201;
