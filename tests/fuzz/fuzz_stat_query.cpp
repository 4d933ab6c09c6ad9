// The report addresses: exactly the template's parameters, in order, and every
// value decoding back to its input.
#include <cwchar>

#include "FuzzSupport.h"
#include "telemetry/ReplyText.h"

namespace {

// Sixteen wide characters are enough for the longest 32-bit int: "-2147483648" is 11 characters
// plus the terminator.
std::wstring Decimal(int v) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%d", v);
    return buffer;
}

// keys and texts run in parallel. A non-null texts entry is compared after decoding, as code
// points, while a null one takes the next entry of numbers. So numbers needs one entry for each
// null, in the same order, because n is not checked against its size.
void CheckQuery(const std::wstring& url, const std::wstring& site, const std::vector<std::wstring>& keys,
                const std::vector<std::u32string*>& texts, const std::vector<std::wstring>& numbers) {
    const std::wstring path = L"/controller/istat.controller.php?";
    // The site is compared first: once it matches, url is at least site.size() long, so the
    // compare that starts at that offset cannot throw out_of_range.
    FUZZ_CHECK(url.compare(0, site.size(), site) == 0);
    FUZZ_CHECK(url.compare(site.size(), path.size(), path) == 0);
    auto pairs = fuzz::SplitQuery(url.substr(site.size() + path.size()));
    // This comes before the loop because pairs is indexed by the positions of keys.
    FUZZ_CHECK(pairs.size() == keys.size());
    size_t t = 0, n = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        FUZZ_CHECK(pairs[i].first == keys[i]);
        if (texts[i]) {
            FUZZ_CHECK(fuzz::DecodesTo(pairs[i].second, *texts[i]));
            ++t;
        } else {
            // Numbers and fixed words must match literally, without decoding, so a needlessly
            // escaped digit would fail here.
            FUZZ_CHECK(pairs[i].second == numbers[n++]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The order of the reads below decides which bytes become which value, so moving one changes
    // what a saved input means.
    fuzz::Input in(data, size);
    StatValues v;
    v.eventCode = in.ConsumeIntegral<int>();
    v.internetCafe = in.ConsumeBool();
    v.launcherVersion = in.ConsumeIntegral<int>();
    int position = in.ConsumeIntegral<int>();
    std::wstring site = L"http://stat.example";
    std::wstring item = fuzz::TakeWide(in, 16);
    v.refer = fuzz::TakeWide(in, 64);
    v.uid = fuzz::TakeWide(in, 64);
    v.guid = fuzz::TakeWide(in, 40);
    v.fingerprint = fuzz::TakeWide(in, 40);
    v.userIp = fuzz::TakeWide(in, 40);
    std::wstring installTime = fuzz::TakeWide(in, 30);
    std::wstring today = fuzz::TakeWide(in, 12);

    // texts holds pointers to these strings, so they have to outlive both CheckQuery calls.
    std::u32string cItem = fuzz::CodePointsOfWide(item), cRefer = fuzz::CodePointsOfWide(v.refer),
                   cUid = fuzz::CodePointsOfWide(v.uid), cGuid = fuzz::CodePointsOfWide(v.guid),
                   cFinger = fuzz::CodePointsOfWide(v.fingerprint), cIp = fuzz::CodePointsOfWide(v.userIp);
    std::vector<std::wstring> keys = {L"item",  L"platform", L"game_id", L"ext_1",   L"ext_2",       L"ext_3",
                                      L"ext_4", L"ext_5",    L"ext_6",   L"user_ip", L"browser_type"};
    std::vector<std::u32string*> texts = {&cItem, nullptr, nullptr, nullptr, &cRefer, &cUid,
                                          &cGuid, &cFinger, nullptr, &cIp, nullptr};
    // These fill the null places of texts in turn: platform, game_id, ext_1, ext_6 and
    // browser_type.
    std::vector<std::wstring> numbers = {L"quovinet", L"205", Decimal(v.eventCode), v.internetCafe ? L"1" : L"2",
                                         Decimal(v.launcherVersion)};
    CheckQuery(ComposeStatUrl(site, item, v), site, keys, texts, numbers);

    // The uninstall values: today's date anywhere in the install time, and its
    // first ten characters without hyphens.
    int expectPosition = installTime.find(today) != std::wstring::npos ? 1 : 2;
    // An empty today is found at offset 0 of any install time, so 1 is expected then.
    FUZZ_CHECK(UninstallPosition(installTime, today) == expectPosition);
    // The limit of ten counts the hyphens too: "2024-01-15 08:30" gives "20240115".
    std::wstring date;
    for (size_t i = 0; i < installTime.size() && i < 10; ++i)
        if (installTime[i] != L'-') date += installTime[i];
    FUZZ_CHECK(InstallDate(installTime) == date);

    std::u32string cDate = fuzz::CodePointsOfWide(date);
    // The uninstall address is the same eleven parameters followed by these two, so the lists are
    // extended rather than rebuilt. The position here is the raw int drawn from the input, not the
    // 1 or 2 computed above.
    keys.push_back(L"position");
    keys.push_back(L"ext_7");
    texts.push_back(nullptr);
    texts.push_back(&cDate);
    numbers.push_back(Decimal(position));
    CheckQuery(ComposeUninstallStatUrl(site, item, v, position, date), site, keys, texts, numbers);
    return 0;
}
