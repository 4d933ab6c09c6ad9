// The choice for a window a page asks to open, against a reference written out here:
// only the player's http: or https: address, spelled so from its first character,
// goes out, as one argument (no space, quote or control character left in it).
#include <regex>

#include "FuzzSupport.h"
#include "browser/NewWindowPolicy.h"

namespace {

bool ReferenceWeb(const std::wstring& address) {
    // The scheme as written with its two slashes, then (after any more slashes, as
    // browsers read them) something before the path.
    static const std::wregex web(L"^https?://[/\\\\]*[^/\\\\?#]", std::regex::icase);
    return std::regex_search(address, web);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const bool byPlayer = in.ConsumeBool();
    const std::wstring address = fuzz::TakeWide(in, 300);
    const NewWindowChoice c = ChooseNewWindow(address, byPlayer);
    FUZZ_CHECK(!c.logLine.empty());
    if (!c.openOutside) {
        FUZZ_CHECK(c.address.empty());
        return 0;
    }
    FUZZ_CHECK(byPlayer);
    FUZZ_CHECK(ReferenceWeb(address));
    for (wchar_t ch : c.address) FUZZ_CHECK(ch > L' ' && ch != L'"' && ch != 0x7F);
    // Only those characters changed, each to its three-character escape.
    size_t i = 0;
    for (wchar_t ch : address) {
        if (ch <= L' ' || ch == L'"' || ch == 0x7F) {
            FUZZ_CHECK(c.address.compare(i, 1, L"%") == 0);
            i += 3;
        } else {
            FUZZ_CHECK(i < c.address.size() && c.address[i] == ch);
            ++i;
        }
    }
    FUZZ_CHECK(i == c.address.size());
    // The log keeps no query.
    FUZZ_CHECK(c.logLine.find(L'?') == std::wstring::npos);
    return 0;
}
