#include "browser/NewWindowPolicy.h"

#include "browser/NavigationPolicy.h"
#include "state/LogText.h"

namespace {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::wstring Encoded(const std::wstring& address) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(address.size());
    for (wchar_t c : address) {
        if (c <= L' ' || c == L'"' || c == 0x7F) {
            out += L'%';
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

NewWindowChoice ChooseNewWindow(const std::wstring& address, bool byPlayer) {
    NewWindowChoice choice;
    // Written as the web from its first character: anything else is no address to
    // hand to another program, whatever the policy makes of its spelling.
    const bool web = (StartsWithNoCase(address, L"http://") || StartsWithNoCase(address, L"https://")) &&
                     IsAllowedNavigation(address) && !WebHost(address).empty();
    if (!web) {
        choice.logLine = L"new window refused: " + RefusedSchemeText(address);
        return choice;
    }
    if (!byPlayer) {
        choice.logLine = L"new window dropped (not the player's)";
        return choice;
    }
    choice.openOutside = true;
    choice.address = Encoded(address);
    choice.logLine = L"new window opened outside: " + AddressWithoutQuery(choice.address);
    return choice;
}
