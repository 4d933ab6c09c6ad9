// The one window class of the launcher and the switch between its two windows.
#pragma once

#include <windows.h>

#include "forms/LoginMessages.h"

// Posted to the login window after a game window is gone: free its object.
constexpr UINT WM_RELEASEGAMEFORMS = WM_USER + 202;

void RegisterMainWindowClass(HINSTANCE hInstance);
// After the message loop: frees the game forms whose windows are gone.
void ReleaseGameFormsAtExit();
// Game forms whose window is gone and that are not freed yet.
size_t RetiredGameForms();
LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
