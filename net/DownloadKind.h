// The launcher's download kinds: what the `kind` of a request says it is.
#pragma once

enum DownloadKind {
    DL_VERSION_FILE = 0,
    DL_UPGRADER = 1,
    DL_PUBLIC_ADDRESS = 2,
    DL_INSTALL_REPORT = 3,
    DL_UNINSTALL_REPORT = 4,
    DL_ACTIVE_REPORT = 5,
};
