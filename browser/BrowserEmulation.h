#pragma once

// Makes sure this program's executable name has a FEATURE_BROWSER_EMULATION value
// for the current user, so that the hosted control renders in IE11 edge mode
// instead of IE7 mode. Writes 11001 only when no value is present; done once per
// process. True when a value is in place afterwards.
bool EnsureBrowserEmulation();
