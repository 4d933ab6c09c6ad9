#include <windows.h>

#include "app/GlobalModule.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int) { return LauncherMain(hInstance); }
