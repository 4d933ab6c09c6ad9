// The product's fixed names.
#pragma once

// Window text of every launcher window, and the start-at-logon value's name.
constexpr wchar_t kProductTitle[] = L"QuoviOrvane";

// The launcher's own version number (file version 2.0.0.0).
constexpr int LAUNCHER_VERSION = 2000;
