// The one window class of the launcher and the switch between its two windows.
#pragma once

#include <windows.h>

#include "forms/LoginMessages.h"

// A part of the application that answers some messages of the class's windows before
// the forms: true when it did, with the result in `result`.
using WindowHandler = bool (*)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// Asked in the order added, before the forms.
void AddWindowHandler(WindowHandler handler);

void RegisterMainWindowClass(HINSTANCE hInstance);
// After the message loop: frees the game forms whose windows are gone.
void ReleaseGameFormsAtExit();
// Game forms whose window is gone and that are not freed yet.
size_t RetiredGameForms();
LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
