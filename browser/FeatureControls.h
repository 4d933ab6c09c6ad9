#pragma once

// Opts this process into the protections Internet Explorer turns on for itself and
// a program hosting its control must ask for: feature controls for the process,
// and local-machine lockdown as a value for this executable under the current
// user's FeatureControl key (written once, an existing value kept). Done once per
// process, before the first control is created. True when every one was accepted.
bool ApplyBrowserProtections();
