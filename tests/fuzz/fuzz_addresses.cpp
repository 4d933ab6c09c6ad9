// The login and pay addresses: the login address is the configured one with its
// two parameters and, after the first run, without any "&regtimes=1"; the pay
// address has exactly its three parameters and the names decode back.
#include "FuzzSupport.h"
#include "app/Addresses.h"

namespace {

const std::wstring kMarker = L"&regtimes=1";

// Erase the first marker until there is none. The marker has no part that is both
// its start and its end, so the order of removals does not matter.
std::wstring WithoutMarkers(std::wstring text) {
    size_t at;
    while ((at = text.find(kMarker)) != std::wstring::npos) text.erase(at, kMarker.size());
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    int runCount = in.ConsumeIntegralInRange<int>(-1, 3);
    std::wstring configured = fuzz::TakeWide(in, 400);
    std::wstring installTime = fuzz::TakeWide(in, 24);
    std::wstring date;
    for (size_t i = 0; i < installTime.size() && i < 10; ++i)
        if (installTime[i] != L'-') date += installTime[i];
    std::wstring composed = configured + (configured.find(L'?') == std::wstring::npos ? L"?" : L"&") +
                            L"version=2000&installtime=" + date;
    std::wstring login = ComposeLoginUrl(configured, installTime, runCount);
    if (runCount > 1) {
        FUZZ_CHECK(login.find(kMarker) == std::wstring::npos);
        FUZZ_CHECK(login == WithoutMarkers(composed));
    } else {
        FUZZ_CHECK(login == composed);
    }

    std::wstring site = L"https://pay.example";
    std::wstring server = fuzz::TakeWide(in, 64), user = fuzz::TakeWide(in, 64);
    std::wstring pay = ComposePayUrl(site, server, user);
    const std::wstring path = site + L"/select.php?";
    FUZZ_CHECK(pay.compare(0, path.size(), path) == 0);
    auto pairs = fuzz::SplitQuery(pay.substr(path.size()));
    FUZZ_CHECK(pairs.size() == 3);
    FUZZ_CHECK(pairs[0].first == L"gamename" && pairs[0].second == L"orv");
    FUZZ_CHECK(pairs[1].first == L"gameserver" && fuzz::DecodesTo(pairs[1].second, fuzz::CodePointsOfWide(server)));
    FUZZ_CHECK(pairs[2].first == L"username" && fuzz::DecodesTo(pairs[2].second, fuzz::CodePointsOfWide(user)));
    return 0;
}
