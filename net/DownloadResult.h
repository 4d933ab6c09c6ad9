// How a download ended: the result codes of its attempt.
#pragma once

enum DownloadResult {
    DL_OK = 0,
    DL_STOPPED = -1,
    DL_ERR_CONNECT = -2,
    DL_ERR_REQUEST = -3,
    DL_ERR_HTTP = -4,
    DL_ERR_CREATE_FILE = -5,
    DL_ERR_READ = -6,
    DL_ERR_WRITE = -7,
    // The reply announced more than the request's limit (or more than the worker can
    // hold), so nothing of it was kept.
    DL_ERR_SIZE = -8,
    // The request outlasted its time limits: its whole time, or its pace fell below
    // its floor. Nothing of it was kept.
    DL_ERR_TIMEOUT = -9,
};
