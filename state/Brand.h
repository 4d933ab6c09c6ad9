// The product's fixed names.
#pragma once

#include "build_config.h"

// Window text of every launcher window, and the start-at-logon value's name.
constexpr wchar_t kProductTitle[] = L"QuoviOrvane";

// The launcher's own version number: the digits of its file version, 2000 for 2.0.0.0.
constexpr int LAUNCHER_VERSION = TARNLET_VERSION_NUMBER;
