#include "forms/FormsHost.h"

namespace {

FormsHost& TheHost() {
    // Built on first use: it is set during static construction.
    static FormsHost host;
    return host;
}

}  // namespace

void StartForms(const FormsHost& host) { TheHost() = host; }

const FormsHost& Host() { return TheHost(); }
