#pragma once

// Makes sure this program's executable name has a FEATURE_BROWSER_EMULATION value
// for the current user, so that the hosted control renders in IE11 edge mode
// instead of IE7 mode. Writes 11001 only when no value is present; done once per
// process. True when a value is in place afterwards.
bool EnsureBrowserEmulation();

// The same for any feature control kept under the current user's FeatureControl
// key (`feature` names its subkey): `value` for this executable's name, written only
// when the name has no value yet. True when a value is in place afterwards.
bool EnsureUserFeatureValue(const wchar_t* feature, unsigned long value);
