/*
 * Puts a finished download's outcome into the diagnostic log.
 */
#include "net/UpgradeLog.h"

#include "state/Log.h"

void LogDownloadFinished(int kind, int result, const std::wstring& url) {
    LogEvent(DownloadFinishedText(kind, result, url));
}
