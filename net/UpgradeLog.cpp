#include "net/UpgradeLog.h"

#include "net/DownloadKind.h"
#include "net/HttpDownloader.h"
#include "state/Log.h"

void LogDownloadFinished(int kind, int event, int result, const DownloadRequest* request) {
    if (event != DL_EVENT_FINISHED || !request) return;
    // Its line says what the reply held, once it has been read (telemetry).
    if (kind == DL_PUBLIC_ADDRESS) return;
    LogEvent(DownloadFinishedText(kind, result, request->url));
}
