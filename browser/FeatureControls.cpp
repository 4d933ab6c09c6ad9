#include "browser/FeatureControls.h"

#include <windows.h>

#include "browser/BrowserEmulation.h"
#include "win/UrlMon.h"

namespace {

// Left off: what a game page may need or the internet zone does not restrict in IE
// either (add-on management, protocol lockdown, XMLHttpRequest, tabs, feeds, ...).
const INTERNETFEATURELIST kProcessFeatures[] = {
    FEATURE_OBJECT_CACHING,
    FEATURE_ZONE_ELEVATION,
    FEATURE_MIME_HANDLING,
    FEATURE_MIME_SNIFFING,
    FEATURE_WINDOW_RESTRICTIONS,
    FEATURE_WEBOC_POPUPMANAGEMENT,
    FEATURE_BEHAVIORS,
    FEATURE_DISABLE_MK_PROTOCOL,
    FEATURE_SECURITYBAND,
    FEATURE_RESTRICT_ACTIVEXINSTALL,
    FEATURE_RESTRICT_FILEDOWNLOAD,
    FEATURE_VALIDATE_NAVIGATE_URL,
    FEATURE_HTTP_USERNAME_PASSWORD_DISABLE,
    FEATURE_SAFE_BINDTOOBJECT,
    FEATURE_UNC_SAVEDFILECHECK,
    FEATURE_DISABLE_TELNET_PROTOCOL,
    FEATURE_BLOCK_INPUT_PROMPTS,
};

bool Apply() {
    // Before anything asks urlmon about it: the value is read once per process.
    bool ok = EnsureUserFeatureValue(L"FEATURE_LOCALMACHINE_LOCKDOWN", 1);
    for (INTERNETFEATURELIST feature : kProcessFeatures)
        ok = win::CoInternetSetFeatureEnabled(feature, SET_FEATURE_ON_PROCESS, TRUE) == S_OK && ok;
    return ok;
}

}  // namespace

bool ApplyBrowserProtections() {
    static const bool s_done = Apply();
    return s_done;
}
