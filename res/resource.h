// Resource identifiers.
#pragma once

// Gives the numbers by which code and resources refer to the same string, icon, bitmap or menu, so
// the two must be built from the same values.
#define IDS_APP_TITLE     103
#define IDS_WINDOW_CLASS  109
#define IDI_LAUNCHER      151

// Login window
#define IDB_LOGIN_CLOSE      134
#define IDB_LOGIN_MINIMIZE   135
#define IDB_LOGIN_BACKGROUND 136

// Game window
#define IDB_GAME_CLOSE       138
#define IDB_GAME_FORUM       139
#define IDB_GAME_LOGO        140
#define IDB_GAME_MAXIMIZE    141
#define IDB_GAME_MINIMIZE    142
#define IDB_GAME_OFFICIAL    144
#define IDB_GAME_PAY         145
#define IDB_GAME_SERVICE     146
#define IDB_GAME_MENU        147
#define IDB_GAME_TITLEBAR    148

// Upgrade progress window
#define IDB_PROGRESS_BACKGROUND 152
#define IDB_PROGRESS_CANCEL     153
#define IDB_PROGRESS_BACK       154

#define IDM_GAME_POPUP       149
// WM_COMMAND carries a menu command in the low word of wParam, so these ids must fit in 16 bits.
#define ID_MENU_REFRESH      0x8006
#define ID_MENU_AUTORUN      0x8008
#define ID_MENU_CLEARCACHE   0x800A
