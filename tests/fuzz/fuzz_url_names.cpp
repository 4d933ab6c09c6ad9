// Names from addresses. The last segment is checked by what it must be; the
// file-name test against Windows' naming rules written out here.
#include <set>

#include "FuzzSupport.h"
#include "net/UrlNames.h"

namespace {

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// Windows' reserved device names ("Naming Files, Paths, and Namespaces").
const std::set<std::wstring>& Devices() {
    static const std::set<std::wstring> devices = [] {
        std::set<std::wstring> d = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
        const std::wstring digits = L"0123456789\u00B9\u00B2\u00B3";
        for (wchar_t c : digits) {
            d.insert(std::wstring(L"COM") + c);
            d.insert(std::wstring(L"LPT") + c);
        }
        return d;
    }();
    return devices;
}

bool ReferencePlain(const std::wstring& name) {
    if (name.empty() || name.size() > 200 || name == L"." || name == L"..") return false;
    const std::wstring forbidden = L"<>:\"/\\|?*";
    for (wchar_t c : name)
        if (c < 0x20 || forbidden.find(c) != std::wstring::npos) return false;
    // Windows strips these, which would make it another name.
    if (name.back() == L'.' || name.back() == L' ') return false;
    // A device name before the first dot, spaces before the dot ignored.
    std::wstring stem = name.substr(0, name.find(L'.'));
    stem.erase(stem.find_last_not_of(L' ') + 1);
    std::wstring upper;
    for (wchar_t c : stem) upper += AsciiUpper(c);
    return Devices().count(upper) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::wstring url = fuzz::TakeWide(in, 600);
    std::wstring segment = LastPathSegment(url);
    // A segment holds no separator, and the address before its query or fragment
    // ends with "/" and the segment, after any "scheme://host".
    FUZZ_CHECK(segment.find_first_of(L"/?#") == std::wstring::npos);
    std::wstring beforeQuery = url.substr(0, url.find_first_of(L"?#"));
    size_t scheme = beforeQuery.find(L"://");
    size_t pathStart = scheme == std::wstring::npos ? 0 : beforeQuery.find(L'/', scheme + 3);
    bool hasPathSlash = pathStart != std::wstring::npos && beforeQuery.find(L'/', pathStart) != std::wstring::npos;
    if (hasPathSlash) {
        FUZZ_CHECK(beforeQuery.size() > segment.size());
        FUZZ_CHECK(beforeQuery.compare(beforeQuery.size() - segment.size(), segment.size(), segment) == 0);
        FUZZ_CHECK(beforeQuery[beforeQuery.size() - segment.size() - 1] == L'/');
    } else {
        FUZZ_CHECK(segment.empty());
    }

    std::wstring name = fuzz::TakeWide(in, 260);
    FUZZ_CHECK(IsPlainFileName(name) == ReferencePlain(name));
    FUZZ_CHECK(IsPlainFileName(segment) == ReferencePlain(segment));
    return 0;
}
