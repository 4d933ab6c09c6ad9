#include "PageModel.h"

#include <cwchar>
#include <cwctype>

namespace standin {

// Changes A to Z and leaves other letters alone, one character for one, so an offset found in the
// result also fits the original text.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

namespace {

// The length of the entity that starts at `at`, with its character; 0 when none does.
size_t EntityAt(const std::wstring& s, size_t at, wchar_t& c) {
    static const struct {
        const wchar_t* name;
        wchar_t c;
    } kEntities[] = {{L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&#39;", L'\''}};
    for (const auto& e : kEntities) {
        size_t n = std::wcslen(e.name);
        // compare clamps the length at the end of the text, so an entity cut short there, such as
        // "&am", is no match.
        if (s.compare(at, n, e.name) == 0) {
            c = e.c;
            return n;
        }
    }
    return 0;
}

}  // namespace

// A single pass: what an entity yields is not decoded again, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::wstring DecodeEntities(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        wchar_t c = 0;
        size_t n = s[i] == L'&' ? EntityAt(s, i, c) : 0;
        if (n) {
            out += c;
            i += n - 1;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::vector<std::wstring> ScriptNavigations(const std::wstring& code) {
    std::vector<std::wstring> out;
    for (size_t at = 0; (at = code.find(L"location", at)) != std::wstring::npos;) {
        size_t p = at + 8;
        for (const wchar_t* member : {L".href", L".replace", L".assign"})
            if (code.compare(p, std::wcslen(member), member) == 0) p += std::wcslen(member);
        while (p < code.size() && iswspace(code[p])) ++p;
        // Text that is not an assignment or a call adds nothing: in `location == "u"` the
        // character after the first '=' is another '=', not a quote.
        if (p < code.size() && (code[p] == L'=' || code[p] == L'(')) {
            ++p;
            while (p < code.size() && iswspace(code[p])) ++p;
            if (p < code.size() && (code[p] == L'"' || code[p] == L'\'')) {
                wchar_t q = code[p++];
                size_t e = code.find(q, p);
                // A string without its closing quote adds no address and moves the search to the
                // end of the code.
                if (e != std::wstring::npos) out.push_back(code.substr(p, e - p));
                p = e == std::wstring::npos ? code.size() : e;
            }
        }
        at = p;
    }
    return out;
}

std::vector<std::wstring> ScriptOpens(const std::wstring& code) {
    std::vector<std::wstring> out;
    static const wchar_t kOpen[] = L"window.open(";
    const size_t n = std::wcslen(kOpen);
    for (size_t at = 0; (at = code.find(kOpen, at)) != std::wstring::npos;) {
        size_t p = at + n;
        while (p < code.size() && iswspace(code[p])) ++p;
        at = p;
        if (p >= code.size() || (code[p] != L'"' && code[p] != L'\'')) continue;
        wchar_t q = code[p++];
        size_t e = code.find(q, p);
        if (e == std::wstring::npos) break;
        out.push_back(code.substr(p, e - p));
        at = e;
    }
    return out;
}

bool ScriptCloses(const std::wstring& code) { return code.find(L"window.close()") != std::wstring::npos; }

namespace {

// One start tag as read: the element and the addresses it carries.
struct Tag {
    ParsedElement el;
    std::wstring src, href, target;
};

// An attribute's value after its '=', quoted or not; `p` ends past it.
std::wstring ReadValue(const std::wstring& html, size_t& p) {
    // The other kind of quote may stand inside a quoted value. Without a closing quote the value
    // is the rest of the text.
    if (p < html.size() && (html[p] == L'"' || html[p] == L'\'')) {
        wchar_t q = html[p++];
        size_t e = html.find(q, p);
        if (e == std::wstring::npos) e = html.size();
        std::wstring value = html.substr(p, e - p);
        p = e + 1;
        return value;
    }
    size_t v = p;
    while (p < html.size() && !iswspace(html[p]) && html[p] != L'>') ++p;
    return html.substr(v, p - v);
}

void Keep(Tag& tag, const std::wstring& attr, const std::wstring& value, bool has) {
    if (attr == L"type") tag.el.type = value;
    if (attr == L"name") tag.el.name = value;
    if (attr == L"value") {
        tag.el.value = value;
        tag.el.hasValue = has;
    }
    if (attr == L"src") tag.src = value;
    if (attr == L"href") tag.href = value;
    if (attr == L"target") tag.target = Lower(value);
}

// Reads the attributes from `p` up to the tag's '>'; returns where it stopped.
size_t ReadAttributes(const std::wstring& html, size_t p, Tag& tag) {
    while (p < html.size() && html[p] != L'>') {
        while (p < html.size() && (iswspace(html[p]) || html[p] == L'/')) ++p;
        size_t a = p;
        while (p < html.size() && !iswspace(html[p]) && html[p] != L'=' && html[p] != L'>') ++p;
        std::wstring attr = Lower(html.substr(a, p - a));
        std::wstring value;
        bool has = false;
        if (p < html.size() && html[p] == L'=') {
            ++p;
            has = true;
            value = ReadValue(html, p);
        }
        Keep(tag, attr, DecodeEntities(value), has);
        if (a == p && p < html.size() && html[p] != L'>') ++p;  // stray character
    }
    return p;
}

// What a tag that ends at `p` adds to the page besides its element.
void Take(ParsedPage& page, const Tag& tag, const std::wstring& html, const std::wstring& lower, size_t p) {
    const std::wstring& name = tag.el.tag;
    if (name == L"body") page.hasBody = true;
    if (name == L"iframe" && !tag.src.empty()) page.frames.push_back(tag.src);
    if (name == L"script" && p < html.size()) {
        size_t end = lower.find(L"</script", p);
        const std::wstring code = html.substr(p + 1, end == std::wstring::npos ? 0 : end - p - 1);
        for (const std::wstring& target : ScriptNavigations(code)) page.scripts.push_back(target);
        for (const std::wstring& target : ScriptOpens(code)) page.opens.push_back(target);
        page.closes = page.closes || ScriptCloses(code);
    }
    if (name == L"a" && !tag.href.empty() && tag.target == L"_blank") page.blankLinks.push_back(tag.href);
    if (name == L"a" && !tag.href.empty()) {
        size_t end = lower.find(L"</a", p);
        size_t from = p < html.size() ? p + 1 : p;
        page.links.emplace_back(tag.href,
                                DecodeEntities(html.substr(from, end == std::wstring::npos ? 0 : end - from)));
    }
}

}  // namespace

ParsedPage ParseHtml(const std::wstring& html) {
    ParsedPage page;
    std::wstring lower = Lower(html);
    size_t t = lower.find(L"<title>");
    if (t != std::wstring::npos) {
        size_t e = lower.find(L"</title>", t);
        // 7 is the length of "<title>". For "<title>Hi</title>" t is 0 and e is 9, which leaves 2
        // characters. An unclosed title takes the rest of the page.
        page.title = DecodeEntities(html.substr(t + 7, e == std::wstring::npos ? std::wstring::npos : e - t - 7));
    }
    for (size_t i = 0; (i = html.find(L'<', i)) != std::wstring::npos;) {
        ++i;
        // Closing tags, comments and the doctype have no letter after '<' and are passed over.
        if (i >= html.size() || !iswalpha(html[i])) continue;
        size_t nameEnd = i;
        while (nameEnd < html.size() && iswalnum(html[nameEnd])) ++nameEnd;
        Tag tag;
        tag.el.tag = Lower(html.substr(i, nameEnd - i));
        size_t p = ReadAttributes(html, nameEnd, tag);
        if (tag.el.tag == L"input" && tag.el.type.empty()) tag.el.type = L"text";
        Take(page, tag, html, lower, p);
        page.elements.push_back(tag.el);
        // The scan goes on right after the tag, so tags written inside a script's text count as
        // elements too.
        i = p;
    }
    return page;
}

bool HasOwnScheme(const std::wstring& ref) {
    if (ref.rfind(L"\\\\", 0) == 0) return true;
    size_t colon = ref.find(L':');
    if (colon == std::wstring::npos || colon == 0 || !iswalpha(ref[0])) return false;
    // Other characters before the colon make the reference relative: "page.htm?t=1:2" stops at
    // '?'.
    for (size_t i = 1; i < colon; ++i)
        if (!iswalnum(ref[i]) && ref[i] != L'+' && ref[i] != L'-' && ref[i] != L'.') return false;
    return true;
}

std::wstring Resolve(const std::wstring& base, const std::wstring& written) {
    // As an address attribute is read: spaces and control characters in front go,
    // tabs and line breaks anywhere.
    size_t start = 0;
    while (start < written.size() && written[start] <= L' ') ++start;
    std::wstring ref;
    for (size_t i = start; i < written.size(); ++i)
        if (written[i] != L'\t' && written[i] != L'\n' && written[i] != L'\r') ref += written[i];
    // One with a scheme of its own goes as it was written, for the host to judge.
    if (ref.find(L"://") != std::wstring::npos || ref.rfind(L"about:", 0) == 0 || ref.rfind(L"javascript", 0) == 0 ||
        HasOwnScheme(ref))
        return written;
    size_t scheme = base.find(L"://");
    if (scheme == std::wstring::npos) return ref;
    size_t hostEnd = base.find(L'/', scheme + 3);
    std::wstring origin = base.substr(0, hostEnd);
    if (!ref.empty() && ref[0] == L'/') return origin + ref;
    size_t slash = base.rfind(L'/');
    return (slash != std::wstring::npos && slash > scheme + 2 ? base.substr(0, slash + 1) : origin + L"/") + ref;
}

}  // namespace standin
