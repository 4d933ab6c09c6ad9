// The page model: what the stand-in reads out of a page's HTML, and how it resolves
// the addresses written in it. No script engine and no layout.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace standin {

struct ParsedElement {
    std::wstring tag, type, name, value;
    bool hasValue = false;
};

struct ParsedPage {
    std::wstring title;
    bool hasBody = false;
    std::vector<ParsedElement> elements;
    std::vector<std::wstring> frames;
    std::vector<std::pair<std::wstring, std::wstring>> links;  // href and text of each <a>, for a person to click
    std::vector<std::wstring> scripts;  // where the page's scripts send it (location = "...")
    std::vector<std::wstring> blankLinks;  // hrefs of the <a target="_blank"> links
    std::vector<std::wstring> opens;       // what the page's scripts open in new windows (window.open("..."))
    bool closes = false;                   // a script of the page calls window.close()
};

std::wstring Lower(std::wstring s);
std::wstring DecodeEntities(const std::wstring& s);
// The addresses a script assigns to the location, in order: `location = "u"`,
// `location.href = 'u'`, `window.location = "u"`, `location.replace("u")`,
// `location.assign("u")`. No script engine: these are what a page needs to move.
std::vector<std::wstring> ScriptNavigations(const std::wstring& code);
// The addresses a script opens in new windows, in order: `window.open("u", ...)`.
std::vector<std::wstring> ScriptOpens(const std::wstring& code);
// Whether a script closes its window: `window.close()`.
bool ScriptCloses(const std::wstring& code);
ParsedPage ParseHtml(const std::wstring& html);
// A reference that names its own scheme (mk:, ms-its:, C:) or a share (\\host) is not relative.
bool HasOwnScheme(const std::wstring& ref);
std::wstring Resolve(const std::wstring& base, const std::wstring& written);

}  // namespace standin
