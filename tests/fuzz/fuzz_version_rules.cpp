// The version decision against the rules written out again here, with the
// standard library's stream for numbers and getline for the lists and the parts of a
// version; the signed text by decoding it back.
#include <algorithm>
#include <locale>
#include <sstream>
#include <vector>

#include "FuzzSupport.h"
#include "net/VersionRules.h"

namespace {

const int kLauncher = 2000;
const int kMaxAttempts = 3;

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

bool ReferenceInRange(const std::wstring& range, int launcher) {
    if (range.empty()) return true;
    for (const std::wstring& piece : Pieces(range, L',')) {
        if (piece.find(L'-') == std::wstring::npos) {
            if (StreamInt(piece) == launcher) return true;
            continue;
        }
        std::vector<std::wstring> bounds = Pieces(piece, L'-');
        if (bounds.size() == 2 && StreamInt(bounds[0]) <= launcher && StreamInt(bounds[1]) >= launcher) return true;
    }
    return false;
}

// Malformed: among the digits the number is read from, two come from one part (the
// parts being getline's pieces between dots), or they come from more than four parts.
bool ReferenceMalformed(const std::wstring& dotted) {
    std::wstring digits;
    std::vector<size_t> partOf;
    std::vector<std::wstring> parts = Pieces(dotted, L'.');
    for (size_t p = 0; p < parts.size(); ++p)
        for (wchar_t c : parts[p]) digits += c, partOf.push_back(p);
    // Where the stream's number starts: after white space and one sign.
    std::wistringstream in(digits);
    in.imbue(std::locale::classic());
    in >> std::ws;
    size_t at = in.eof() ? digits.size() : static_cast<size_t>(in.tellg());
    if (at < digits.size() && (digits[at] == L'+' || digits[at] == L'-')) ++at;
    size_t count = 0;
    for (size_t i = at; i < digits.size() && digits[i] >= L'0' && digits[i] <= L'9'; ++i, ++count)
        if (i > at && partOf[i] == partOf[i - 1]) return true;
    return count > 4;
}

int ComparableNumber(const std::wstring& dotted) { return ReferenceMalformed(dotted) ? 0 : ReferenceNumber(dotted); }

// The decision as the rules say it, by number: offered when newer than the launcher,
// in range, and newer than the last started version or that one again while the
// launcher is below it and it has been started fewer than three times.
bool ReferenceOffered(const std::wstring& current, const std::wstring& last, int attempts, const std::wstring& range,
                      int launcher) {
    if (ReferenceMalformed(current)) return false;
    int newest = ReferenceNumber(current);
    if (newest == 0 || newest <= launcher || !ReferenceInRange(range, launcher)) return false;
    int previous = ComparableNumber(last);
    if (previous < newest) return true;
    return previous == newest && std::max(attempts, 1) < kMaxAttempts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::u16string current = fuzz::TakeUtf16(in, 64);
    std::u16string last = fuzz::TakeUtf16(in, 64);
    std::u16string range = fuzz::TakeUtf16(in, 300);
    std::u16string sha = fuzz::TakeUtf16(in, 80);
    std::wstring wCurrent = fuzz::Wide(current), wLast = fuzz::Wide(last), wRange = fuzz::Wide(range);

    // Read last, so that the saved inputs keep the meaning of what comes before.
    int attempts = in.ConsumeIntegralInRange<int>(-2, 6);
    int launcher = in.ConsumeBool() ? kLauncher : in.ConsumeIntegralInRange<int>(0, 9999);

    int newest = ReferenceNumber(wCurrent);
    FUZZ_CHECK(VersionNumber(wCurrent) == newest);
    FUZZ_CHECK(VersionNumber(wLast) == ReferenceNumber(wLast));
    FUZZ_CHECK(IsInUpgradeRange(wRange) == ReferenceInRange(wRange, kLauncher));
    FUZZ_CHECK(IsInUpgradeRange(wRange, launcher) == ReferenceInRange(wRange, launcher));
    UpgradeVerdict verdict = DecideUpgrade(wCurrent, wLast, attempts, wRange, launcher);
    FUZZ_CHECK((verdict == UpgradeVerdict::Malformed) == ReferenceMalformed(wCurrent));
    bool offered = ReferenceOffered(wCurrent, wLast, attempts, wRange, launcher);
    FUZZ_CHECK(IsOffered(verdict) == offered);
    // Offered again: for the very version last started.
    FUZZ_CHECK((verdict == UpgradeVerdict::DueAgain) == (offered && ComparableNumber(wLast) == newest));
    FUZZ_CHECK(UpgradeAttemptAfter(wLast, attempts, wCurrent) ==
               (ComparableNumber(wCurrent) != 0 && ComparableNumber(wLast) == ComparableNumber(wCurrent)
                    ? std::min(std::max(attempts, 1), kMaxAttempts) + 1
                    : 1));

    // The highest signed version: raised only by a signed, well-formed, greater one;
    // one that is malformed holds nothing back.
    bool validlySigned = in.ConsumeBool();
    std::wstring after = HighestSignedAfter(wLast, wCurrent, validlySigned);
    bool raise = validlySigned && !ReferenceMalformed(wCurrent) && newest > ComparableNumber(wLast);
    FUZZ_CHECK(after == (raise ? wCurrent : wLast));
    FUZZ_CHECK(IsAtLeastHighestSigned(wCurrent, wLast) ==
               (!ReferenceMalformed(wCurrent) && newest >= ComparableNumber(wLast)));

    // The one record of a version file's decision, with a highest signed version of
    // its own (read last): offered when signed, due, and not below that version.
    std::wstring wHighest = fuzz::TakeWide(in, 64);
    VersionDecision decision = DecideVersionFile(wCurrent, wRange, wLast, attempts, wHighest, validlySigned, launcher);
    bool replay = !ReferenceMalformed(wCurrent) && newest < ComparableNumber(wHighest);
    FUZZ_CHECK(decision.verdict == verdict);
    FUZZ_CHECK(decision.validlySigned == validlySigned);
    FUZZ_CHECK(decision.replay == replay);
    FUZZ_CHECK(decision.Offered() == (validlySigned && offered && !replay));
    FUZZ_CHECK(decision.highestSignedAfter == HighestSignedAfter(wHighest, wCurrent, validlySigned));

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
