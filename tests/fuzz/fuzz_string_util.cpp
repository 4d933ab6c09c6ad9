// The string utilities against references written here and the C library.
#include <cstring>
#include <cwchar>
#include <list>
#include <locale>
#include <sstream>

#include "FuzzSupport.h"
#include "state/StringUtil.h"

namespace {

// Scan from the start; at each match put the replacement and go on after the match.
std::wstring ReferenceReplace(const std::wstring& text, const std::wstring& find, const std::wstring& repl) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        if (!find.empty() && text.compare(i, find.size(), find) == 0) {
            out += repl;
            i += find.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Erase the first occurrence until there is none; quadratic, fine for short text.
std::wstring ReferenceRemoveUntilNone(std::wstring text, const std::wstring& find) {
    size_t at;
    while ((at = text.find(find)) != std::wstring::npos) text.erase(at, find.size());
    return text;
}

// A pattern with no proper prefix that is also a suffix: then every order of
// removals ends in the same text.
bool BorderFree(const std::wstring& p) {
    for (size_t k = 1; k < p.size(); ++k)
        if (p.compare(0, k, p, p.size() - k, k) == 0) return false;
    return true;
}

// What a wide input stream reads.
int StreamInt(const std::wstring& text) {
    std::wistringstream in(text);
    in.imbue(std::locale::classic());
    int value = 0;
    in >> value;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::wstring text = fuzz::TakeWide(in, 512);
    std::wstring find = fuzz::TakeWide(in, 12);
    std::wstring repl = fuzz::TakeWide(in, 12);

    FUZZ_CHECK(ReplaceAll(text, find, repl) == (find.empty() ? text : ReferenceReplace(text, find, repl)));

    std::wstring removed = RemoveAllNested(text, find);
    if (find.empty()) {
        FUZZ_CHECK(removed == text);
    } else {
        FUZZ_CHECK(removed.find(find) == std::wstring::npos);
        if (BorderFree(find)) FUZZ_CHECK(removed == ReferenceRemoveUntilNone(text, find));
    }

    // Joining the pieces again gives the text, less one trailing delimiter.
    wchar_t delimiter = find.empty() ? L',' : find[0];
    std::list<std::wstring> pieces;
    SplitString(delimiter, text, pieces);
    std::wstring joined;
    for (auto it = pieces.begin(); it != pieces.end(); ++it) {
        FUZZ_CHECK(it->find(delimiter) == std::wstring::npos);
        if (it != pieces.begin()) joined += delimiter;
        joined += *it;
    }
    std::wstring expectJoined = text;
    if (!expectJoined.empty() && expectJoined.back() == delimiter) expectJoined.pop_back();
    FUZZ_CHECK(joined == expectJoined);

    FUZZ_CHECK(ParseInt(text) == StreamInt(text));
    FUZZ_CHECK(ParseInt(find) == StreamInt(find));

    // Hexadecimal texts against printf.
    unsigned char bytes[16] = {};
    for (unsigned char& b : bytes) b = in.ConsumeIntegral<unsigned char>();
    std::wstring hex;
    for (unsigned char b : bytes) {
        wchar_t two[3];
        std::swprintf(two, 3, L"%02x", b);
        hex += two;
    }
    FUZZ_CHECK(ToHexString(bytes) == hex);
    unsigned long d1 = in.ConsumeIntegral<uint32_t>();
    unsigned short d2 = in.ConsumeIntegral<uint16_t>(), d3 = in.ConsumeIntegral<uint16_t>();
    wchar_t guid[64];
    std::swprintf(guid, 64, L"%.8lX-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", d1, d2, d3, bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    FUZZ_CHECK(FormatGuidText(d1, d2, d3, bytes) == guid);

    // UTF-8: UTF-16 units (the Windows form) and this platform's wide text.
    std::u16string units = fuzz::TakeUtf16(in, 256);
    std::u32string decoded;
    std::string utf8 = Utf8Encode(units);
    FUZZ_CHECK(fuzz::DecodeUtf8(utf8, decoded));
    FUZZ_CHECK(decoded == fuzz::CodePointsOfUtf16(units));
    std::wstring wide = text;
    while (in.remaining_bytes() >= 4 && wide.size() < 600) wide += static_cast<wchar_t>(in.ConsumeIntegral<uint32_t>() % 0x120000);
    FUZZ_CHECK(fuzz::DecodeUtf8(Utf8Encode(wide), decoded));
    FUZZ_CHECK(decoded == fuzz::CodePointsOfWide(wide));

    // Percent-encoding leaves only unreserved characters and %XX, and decodes back.
    std::wstring encoded = PercentEncodeUtf8(utf8);
    std::string back;
    FUZZ_CHECK(fuzz::PercentDecode(encoded, back));
    FUZZ_CHECK(back == utf8);
    FUZZ_CHECK(fuzz::DecodesTo(PercentEncode(wide), fuzz::CodePointsOfWide(wide)));

    // A switch anywhere in the command line, as wcsstr finds it.
    std::wstring line = text.substr(0, text.find(L'\0'));
    std::wstring sw = find.substr(0, find.find(L'\0'));
    FUZZ_CHECK(CommandLineHasSwitch(line.c_str(), sw.c_str()) == (line.find(sw) != std::wstring::npos));
    FUZZ_CHECK(!CommandLineHasSwitch(nullptr, sw.c_str()));
    return 0;
}
