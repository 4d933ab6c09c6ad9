// The one window class of the launcher and the switch between its two windows.
#pragma once

#include <windows.h>

#include "forms/LoginMessages.h"

// A part of the application that answers some messages of the class's windows before
// the forms: true when it did, with the result in `result`.
using WindowHandler = bool (*)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// Asked in the order added, before the forms.
void AddWindowHandler(WindowHandler handler);

class CFormGame;

void RegisterMainWindowClass(HINSTANCE hInstance);
// The forms' news of their windows (FormsHost): a game window is being destroyed,
// and the login window is, which ends the launcher with the game window first.
void GameWindowClosed(CFormGame& form);
void LoginWindowClosing();
// Game forms whose window is gone and that are not freed yet.
size_t RetiredGameForms();
LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
