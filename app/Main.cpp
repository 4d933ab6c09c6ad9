/*
 * Process entry: crash handling is installed before LauncherMain does its work.
 */
#include <windows.h>

#include "app/CrashHandler.h"
#include "app/GlobalModule.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int) {
    InstallCrashHandler();
    return LauncherMain(hInstance);
}
