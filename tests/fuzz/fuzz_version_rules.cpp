// The version decision against the rules written out again here, with the
// standard library's stream for numbers and getline for the lists; the signed
// text by decoding it back.
#include <locale>
#include <sstream>
#include <vector>

#include "FuzzSupport.h"
#include "net/VersionRules.h"

namespace {

const int kLauncher = 2000;

int StreamInt(const std::wstring& text) {
    std::wistringstream in(text);
    in.imbue(std::locale::classic());
    int value = 0;
    in >> value;
    return value;
}

int ReferenceNumber(std::wstring dotted) {
    std::wstring digits;
    for (wchar_t c : dotted)
        if (c != L'.') digits += c;
    return StreamInt(digits);
}

// getline keeps empty inner pieces and gives no empty last one, as the rules say.
std::vector<std::wstring> Pieces(const std::wstring& text, wchar_t delimiter) {
    std::vector<std::wstring> out;
    std::wistringstream in(text);
    std::wstring piece;
    while (std::getline(in, piece, delimiter)) out.push_back(piece);
    return out;
}

bool ReferenceInRange(const std::wstring& range) {
    if (range.empty()) return true;
    for (const std::wstring& piece : Pieces(range, L',')) {
        if (piece.find(L'-') == std::wstring::npos) {
            if (StreamInt(piece) == kLauncher) return true;
            continue;
        }
        std::vector<std::wstring> bounds = Pieces(piece, L'-');
        if (bounds.size() == 2 && StreamInt(bounds[0]) <= kLauncher && StreamInt(bounds[1]) >= kLauncher) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::u16string current = fuzz::TakeUtf16(in, 64);
    std::u16string last = fuzz::TakeUtf16(in, 64);
    std::u16string range = fuzz::TakeUtf16(in, 300);
    std::u16string sha = fuzz::TakeUtf16(in, 80);
    std::wstring wCurrent = fuzz::Wide(current), wLast = fuzz::Wide(last), wRange = fuzz::Wide(range);

    int newest = ReferenceNumber(wCurrent);
    FUZZ_CHECK(VersionNumber(wCurrent) == newest);
    FUZZ_CHECK(VersionNumber(wLast) == ReferenceNumber(wLast));
    bool inRange = ReferenceInRange(wRange);
    FUZZ_CHECK(IsInUpgradeRange(wRange) == inRange);
    bool due = newest != 0 && newest > kLauncher && ReferenceNumber(wLast) < newest && inRange;
    FUZZ_CHECK(IsOffered(DecideUpgrade(wCurrent, wLast, 1, wRange, kLauncher)) == due);

    // The three values come back, in order, from the UTF-8 lines.
    if (current.find(u'\n') == std::u16string::npos && range.find(u'\n') == std::u16string::npos &&
        sha.find(u'\n') == std::u16string::npos) {
        std::string signedText = SignedVersionText(wCurrent, wRange, fuzz::Wide(sha));
        size_t first = signedText.find('\n');
        FUZZ_CHECK(first != std::string::npos);
        size_t second = signedText.find('\n', first + 1);
        FUZZ_CHECK(second != std::string::npos && signedText.find('\n', second + 1) == std::string::npos);
        std::u32string a, b, c;
        FUZZ_CHECK(fuzz::DecodeUtf8(signedText.substr(0, first), a));
        FUZZ_CHECK(fuzz::DecodeUtf8(signedText.substr(first + 1, second - first - 1), b));
        FUZZ_CHECK(fuzz::DecodeUtf8(signedText.substr(second + 1), c));
        FUZZ_CHECK(a == fuzz::CodePointsOfWide(wCurrent));
        FUZZ_CHECK(b == fuzz::CodePointsOfWide(wRange));
        FUZZ_CHECK(c == fuzz::CodePointsOfWide(fuzz::Wide(sha)));
    }
    return 0;
}
