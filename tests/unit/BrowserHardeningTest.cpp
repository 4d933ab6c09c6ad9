// What a page may reach through the launcher's browsers: the addresses refused,
// the site's ambient answers, and the feature controls the process opts into.
#include <gtest/gtest.h>
#include <windows.h>
#include <idispids.h>
#include <mshtmdid.h>
#include <olectl.h>
#include <urlmon.h>

#include <memory>
#include <string>
#include <vector>

#include "Pump.h"
#include "StandIn.h"
#include "StandInHost.h"
#include "browser/BrowserView.h"
#include "browser/FeatureControls.h"
#include "browser/NavigationPolicy.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"
#include "win/Handles.h"

using namespace testing_support;

namespace {

// ---- the address rules ----

TEST(NavigationPolicy, LocalNetworkAndHelpAddressesAreRefused) {
    const wchar_t* const refused[] = {
        L"file:///C:/Windows/win.ini",
        L"FILE://fileserver/share/page.html",
        L"File:C:/x.html",
        L"\\\\fileserver\\share\\page.html",
        L"\\\\?\\UNC\\fileserver\\share",
        L"//fileserver/share/page.html",
        L"\\/fileserver/share",
        L"C:\\Windows\\win.ini",
        L"c:/Windows/win.ini",
        L"D:page.html",
        L"res://ieframe.dll/acr_error.htm",
        L"RES://shdoclc.dll/dnserror.htm",
        L"mk:@MSITStore:C:\\help.chm::/page.htm",
        L"MK:@MSITStore:http://example.com/x.chm::/a.htm",
        L"ms-its:C:\\help.chm::/page.htm",
        L"Ms-Its:http://example.com/x.chm::/a.htm",
        L"its:C:\\help.chm::/page.htm",
        L"ms-itss:C:\\help.chm::/page.htm",
        // What browsers strip before they read the scheme.
        L"  file:///C:/x",
        L"\tfile:///C:/x",
        L"fi\tle:///C:/x",
        L"f\r\nile:///C:/x",
        L" \\\\fileserver\\share",
        L"m\tk:@MSITStore:C:\\x.chm::/a.htm",
    };
    for (const wchar_t* a : refused) EXPECT_TRUE(IsRefusedNavigation(a)) << Ascii(a);
}

// Only what a game page needs passes: http:, https:, about:blank and javascript:,
// schemes in any case, after what browsers strip in front or drop inside.
TEST(NavigationPolicy, WebAddressesPass) {
    const wchar_t* const passed[] = {
        L"http://127.0.0.1:8731/page?title=x",
        L"https://game.quovinet.com/entergame_pc.php?sid=1",
        L"HTTP://game.quovinet.com/",
        L"HttpS://game.quovinet.com/",
        L"http:game.quovinet.com",
        L"about:blank",
        L"about:blank#top",
        L"about:blank?x",
        L"ABOUT:BLANK",
        L"about:Blank",
        L"javascript:void(0)",
        L"JavaScript:alert(1)",
        L"JAVASCRIPT:location='search-ms:x'",  // what the script does next is checked when it does it
        // The refused texts inside a web address are only text.
        L"http://host/file:///C:/x",
        L"http://host/?next=\\\\fileserver\\share",
        L"https://host/mk:@MSITStore:x.chm",
        L"http://host//double/slash",
        L"http://host/?q=search-ms:query%3Dx%26crumb%3Dlocation:%5C%5Chost%5Cshare",
        L"http://host/view-source:x",
        // What browsers strip or drop.
        L"  http://host/",
        L"\x01\x1f https://host/",
        L"ht\ttp://host/",
        L"h\r\nttps://host/",
        L"java\nscript:void(0)",
        L"\tabout:blank",
    };
    for (const wchar_t* a : passed) {
        EXPECT_FALSE(IsRefusedNavigation(a)) << Ascii(a);
        EXPECT_TRUE(IsAllowedNavigation(a)) << Ascii(a);
    }
}

// Everything else is refused: the application protocols that reach a program on
// the machine, in every spelling, and whatever is not a web address.
TEST(NavigationPolicy, ApplicationProtocolsAndEverythingElseAreRefused) {
    const std::wstring refused[] = {
        L"search-ms:query=report&crumb=location:\\\\attacker.example\\share&displayname=Documents",
        L"ms-msdt:/id PCWDiagnostic /skip force /param \"IT_BrowseForFile=x\"",
        L"shell:::{20D04FE0-3AEA-1069-A2D8-08002B30309D}",
        L"shell:startup",
        L"ms-settings:privacy-webcam",
        L"hcp://services/search?query=x",
        L"mhtml:http://example.com/page.mht!page.htm",
        L"view-source:http://example.com/",
        L"vbscript:msgbox(1)",
        L"ms-word:ofe|u|http://example.com/x.docx",
        L"mailto:service@quovinet.com",
        L"ftp://example.com/",
        L"data:text/html,<script>1</script>",
        L"about:home",
        L"about:",
        L"about:blankx",
        L"about:blan",
        // Upper and mixed case.
        L"SEARCH-MS:query=x",
        L"Ms-Msdt:/id PCWDiagnostic",
        L"SHELL:startup",
        L"MS-SETTINGS:",
        L"HCP://services",
        L"MHTML:http://example.com/x.mht!x",
        L"View-Source:http://example.com/",
        L"VBScript:msgbox(1)",
        // Percent-encoded: no scheme a browser would read, so nothing to let through.
        L"search%2Dms:query=x",
        L"search%2dms:query=x",
        L"%73earch-ms:query=x",
        L"ms%2Dmsdt:/id x",
        L"vbscript%3Amsgbox(1)",
        L"java%73cript:alert(1)",
        L"http%3A//example.com/",
        L"%68ttp://example.com/",
        // Spaces and control characters in front, tabs and line breaks inside.
        L" search-ms:query=x",
        L"\x01search-ms:query=x",
        L"\x1f\x08 ms-msdt:/id x",
        std::wstring(L"\0vbscript:msgbox(1)", 19),
        L"se\tarch-ms:query=x",
        L"vb\r\nscript:msgbox(1)",
        L"\t\nshell:startup",
        // Characters a browser does not strip stay part of what is no scheme.
        L"\x7fhttp://example.com/",
        L"\u3000http://example.com/",
        L"\u00a0https://example.com/",
        L"\ufeffhttp://example.com/",
        L"\u200bjavascript:alert(1)",
        L"\uff48ttp://example.com/",
        // Near misses of the four that pass.
        L"javascripts:x",
        L"javascript",
        L"httpx://example.com/",
        L"http-s://example.com/",
        L"https2://example.com/",
        // No scheme at all.
        L"",
        L"   ",
        L"entergame_pc.php?sid=1",
        L"/game/entergame_pc.php?sid=1",
        L"file",
        L"filex:y",
        L"file-not:x",
        L"verylongschemename:file:///C:/x",
        L":http://example.com/",
        L"1http://example.com/",
    };
    for (const std::wstring& a : refused) {
        EXPECT_TRUE(IsRefusedNavigation(a)) << Ascii(a);
        EXPECT_FALSE(IsAllowedNavigation(a)) << Ascii(a);
    }
}

// The log names a refused address by its scheme only, lower case, never by the
// rest of the address.
TEST(NavigationPolicy, RefusalsAreLoggedByTheirSchemeOnly) {
    struct Case {
        std::wstring address;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {L"search-ms:query=x&crumb=location:\\\\attacker\\share", L"search-ms:"},
        {L"SEARCH-MS:query=x", L"search-ms:"},
        {L" \x01Ms-Msdt:/id PCWDiagnostic", L"ms-msdt:"},
        {L"vb\tscript:msgbox(1)", L"vbscript:"},
        {L"view-source:http://example.com/secret?token=1", L"view-source:"},
        {L"file:///C:/Windows/win.ini", L"file:"},
        {L"\\\\fileserver\\share\\page.html", L"share path"},
        {L"//fileserver/share", L"share path"},
        {L"C:\\Windows\\win.ini", L"drive path"},
        {L"search%2Dms:query=x", L"no scheme"},
        {L"\u3000http://example.com/", L"no scheme"},
        {L"entergame_pc.php?sid=1", L"no scheme"},
        {L"", L"no scheme"},
        {L"a-very-long-scheme-name-of-forty-characters:x", L"a-very-long-scheme-name-of-forty...:"},
    };
    for (const Case& c : cases) EXPECT_EQ(RefusedSchemeText(c.address), c.logged) << Ascii(c.address);
}

// ---- the browser view with the stand-in ----

struct Owner {
    void OnWebNotify(unsigned code, NotifyWParam, NotifyLParam lParam) {
        if (code == WN_BEFORE_NAVIGATE) announced.push_back(reinterpret_cast<CBrowserView*>(lParam)->GetUrl());
        if (code == WN_DOCUMENT_COMPLETE) ++documents;
    }
    std::vector<std::wstring> announced;
    int documents = 0;
};

class HardenedView : public StandInViewTest<CBrowserView> {
protected:
    void SetUp() override {
        StandInViewTest::SetUp();
        if (HasFatalFailure()) return;
        CreateBlankView(owner);
    }
    void Click(const std::wstring& url) { SendStandIn(FindStandInWindow(view->m_hWnd), kStandInClick, url); }
    bool Fetched(const std::wstring& url) const { return lib->Has("fetch " + Ascii(url)); }

    Owner owner;
};

// The site's host and port, as a share name or a WebDAV address would carry them.
std::wstring SiteHostPort() { return SiteUrl(L"").substr(7); }

std::wstring SiteAuthorityAt() {
    std::wstring hp = SiteHostPort();
    return hp.replace(hp.find(L':'), 1, L"@");
}

// Each refused kind, aimed at the test site where the address can name it, so that
// a fetch that got through would be seen there too.
std::vector<std::wstring> RefusedAddresses() {
    const std::wstring at = SiteAuthorityAt();
    return {
        L"file://" + at + L"/DavWWWRoot/refused-file.html",
        L"\\\\" + at + L"\\DavWWWRoot\\refused-unc.html",
        L"res://ieframe.dll/refused-res.htm",
        L"mk:@MSITStore:" + SiteUrl(L"/refused-mk.chm") + L"::/a.htm",
        L"ms-its:" + SiteUrl(L"/refused-msits.chm") + L"::/a.htm",
    };
}

// The stand-in asks its site what IE asks once it has one; the answers are those of
// an OLE container that wants no ActiveX downloads and no dialogs.
TEST_F(HardenedView, SiteAnswersTheAmbientPropertiesIeAsksFor) {
    // DLCTL_DLIMAGES 0x10, DLCTL_VIDEOS 0x20, DLCTL_BGSOUNDS 0x40, DLCTL_NO_DLACTIVEXCTLS 0x400.
    EXPECT_TRUE(lib->Has("ambient dlcontrol 470"));
    EXPECT_TRUE(lib->Has("ambient usermode true"));
    EXPECT_TRUE(lib->Has("ambient silent true"));
    EXPECT_TRUE(lib->Has("ambient offline error 80020003"));  // DISP_E_MEMBERNOTFOUND

    win::ComPtr<IOleObject> control;
    ASSERT_EQ(view->QueryControl(control.Receive()), S_OK);
    win::ComPtr<IOleClientSite> site;
    ASSERT_EQ(control->GetClientSite(site.Receive()), S_OK);
    win::ComPtr<IDispatch> ambient;
    ASSERT_EQ(site.As(ambient), S_OK);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // Everything else a control or a page could ask for is not there.
    const DISPID others[] = {DISPID_UNKNOWN,
                             DISPID_VALUE,
                             1,
                             DISPID_AMBIENT_OFFLINEIFNOTCONNECTED,
                             DISPID_AMBIENT_USERAGENT,
                             DISPID_AMBIENT_UIDEAD,
                             DISPID_AMBIENT_DISPLAYNAME,
                             DISPID_AMBIENT_BACKCOLOR,
                             DISPID_AMBIENT_DLCONTROL + 1,
                             DISPID_AMBIENT_SILENT - 1};
    for (DISPID id : others) {
        VARIANT v;
        ::VariantInit(&v);
        EXPECT_EQ(ambient->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
                  DISP_E_MEMBERNOTFOUND)
            << id;
        EXPECT_EQ(v.vt, VT_EMPTY);
    }
    VARIANT v;
    ::VariantInit(&v);
    EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 0x470);
    EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_SILENT, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr,
                              nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_SILENT, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr,
                              nullptr),
              E_POINTER);
    // Nothing can be looked up by name, so a script finds no method on it.
    LPOLESTR name = const_cast<LPOLESTR>(L"AddFavorite");
    DISPID id = 0;
    EXPECT_EQ(ambient->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
    UINT count = 5;
    EXPECT_EQ(ambient->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

// A link to each refused kind is cancelled before the owner hears of it and before
// anything is fetched; an http link still goes.
TEST_F(HardenedView, LinksToLocalSchemesAreCancelledAndNotFetched) {
    const int siteBefore = SiteRequests("refused-");
    for (const std::wstring& url : RefusedAddresses()) {
        SCOPED_TRACE(Ascii(url));
        Click(url);
        EXPECT_TRUE(lib->Has("cancelled " + Ascii(url)));
        EXPECT_FALSE(Fetched(url));
    }
    EXPECT_TRUE(owner.announced.empty());
    EXPECT_TRUE(view->GetUrl().empty());

    const std::wstring web = SiteUrl(L"/page?title=still");
    Click(web);
    ASSERT_TRUE(PumpUntil([&] { return lib->Has("scroll no " + Ascii(web)); }));
    EXPECT_TRUE(Fetched(web));
    EXPECT_EQ(owner.announced, std::vector<std::wstring>{web});
    EXPECT_EQ(SiteRequests("refused-"), siteBefore);
}

// The same for frames of a page, which still completes around them.
TEST_F(HardenedView, FramesFromLocalSchemesAreCancelledAndNotFetched) {
    std::wstring frames;
    for (const std::wstring& url : RefusedAddresses()) {
        if (!frames.empty()) frames += L"%7C";
        for (wchar_t c : url) {
            wchar_t hex[4];
            ::wsprintfW(hex, L"%%%02X", static_cast<unsigned>(c));
            frames += hex;
        }
    }
    const std::wstring ok = SiteUrl(L"/page?title=inner");
    const std::wstring page = SiteUrl(L"/page?title=outer&frames=" + frames + L"%7C/page%3Ftitle%3Dinner");
    const int siteBefore = SiteRequests("refused-");
    ASSERT_TRUE(view->Navigate(page));
    ASSERT_TRUE(PumpUntil([&] { return owner.documents == 1; }));
    for (const std::wstring& url : RefusedAddresses()) {
        SCOPED_TRACE(Ascii(url));
        EXPECT_TRUE(lib->Has("cancelled " + Ascii(url)));
        EXPECT_FALSE(Fetched(url));
    }
    EXPECT_TRUE(Fetched(ok));
    EXPECT_EQ(owner.announced, (std::vector<std::wstring>{page, ok}));
    EXPECT_EQ(SiteRequests("refused-"), siteBefore);
}

// Application protocols a page may try, aimed at the test site where the address
// can name it, so that a fetch that got through would be seen there too.
std::vector<std::wstring> ApplicationAddresses(bool asWritten) {
    const std::wstring at = SiteAuthorityAt();
    std::vector<std::wstring> all = {
        L"search-ms:query=report&crumb=location:\\\\" + at + L"\\hostile-share&displayname=Documents",
        L"ms-msdt:/id PCWDiagnostic /skip force /param \"IT_BrowseForFile=" + SiteUrl(L"/hostile-msdt") + L"\"",
        L"shell:startup",
        L"ms-settings:privacy-webcam",
        L"hcp://services/search?query=hostile",
        L"mhtml:" + SiteUrl(L"/hostile-mhtml.mht") + L"!page.htm",
        L"view-source:" + SiteUrl(L"/hostile-source"),
        L"vbscript:msgbox(\"hostile\")",
        L"SEARCH-MS:query=hostile-upper",
        L"View-Source:" + SiteUrl(L"/hostile-source-upper"),
        L" \x01vbscript:msgbox(\"hostile\")",
        L"\tmhtml:" + SiteUrl(L"/hostile-tab.mht") + L"!x",
    };
    if (asWritten) {
        // What only an address handed over as it is can carry: a page's own links
        // and frames resolve these against the page, to the web.
        all.push_back(L"search%2Dms:query=hostile-encoded");
        all.push_back(L"%76iew-source:" + SiteUrl(L"/hostile-encoded"));
        all.push_back(L"java%73cript:alert(1)");
    }
    return all;
}

// Lines of the stand-in's journal that say it fetched, handed over or ran something.
int Reached(const StandInLibrary& lib) {
    return lib.Count("fetch ") + lib.Count("handover ") + lib.Count("script ");
}

// A link to an application protocol, in any spelling, is cancelled before the owner
// hears of it: nothing is fetched, handed to a program or run.
TEST_F(HardenedView, LinksToApplicationProtocolsAreCancelledAndReachNothing) {
    const int siteBefore = SiteRequests("hostile-");
    for (const std::wstring& url : ApplicationAddresses(true)) {
        SCOPED_TRACE(Ascii(url));
        const int reached = Reached(*lib);
        Click(url);
        EXPECT_TRUE(lib->Has("cancelled " + Ascii(url)));
        EXPECT_EQ(Reached(*lib), reached);
    }
    EXPECT_TRUE(owner.announced.empty());
    EXPECT_TRUE(view->GetUrl().empty());
    EXPECT_EQ(SiteRequests("hostile-"), siteBefore);
}

// The same for frames, which the page loads around them; and for scripts of the
// page and of a frame that send it there.
TEST_F(HardenedView, FramesAndScriptsWithApplicationProtocolsAreCancelledAndReachNothing) {
    std::wstring frames;
    for (const std::wstring& url : ApplicationAddresses(false)) {
        if (!frames.empty()) frames += L"%7C";
        for (wchar_t c : url) {
            wchar_t hex[4];
            ::wsprintfW(hex, L"%%%02X", static_cast<unsigned>(c));
            frames += hex;
        }
    }
    // A frame whose script sends it to a share, and a page whose script does the same.
    const std::wstring scripted = L"search-ms:query=x&crumb=location:\\\\" + SiteAuthorityAt() + L"\\hostile-script";
    PutSiteFile(L"hostile-frame.html",
                "<html><body><script>location.href = \"" + Ascii(scripted) + "-frame\";</script></body></html>");
    PutSiteFile(L"hostile-page.html", "<html><head><title>outer</title></head><body>"
                                      "<iframe src=\"/page?title=inner\"></iframe>"
                                      "<iframe src=\"/files/hostile-frame.html\"></iframe>"
                                      "<script>window.location = 'vbscript:msgbox(1)';</script></body></html>");
    const std::wstring page = SiteUrl(L"/page?title=outer&frames=" + frames + L"%7C/page%3Ftitle%3Dinner");
    const int siteBefore = SiteRequests("hostile-");
    ASSERT_TRUE(view->Navigate(page));
    ASSERT_TRUE(PumpUntil([&] { return owner.documents == 1; }));
    for (const std::wstring& url : ApplicationAddresses(false)) {
        SCOPED_TRACE(Ascii(url));
        EXPECT_TRUE(lib->Has("cancelled " + Ascii(url)));
    }
    // The page and its web frame, nothing else.
    EXPECT_EQ(Reached(*lib), 2);
    EXPECT_EQ(SiteRequests("hostile-"), siteBefore);

    const std::wstring withScripts = SiteUrl(L"/files/hostile-page.html");
    ASSERT_TRUE(view->Navigate(withScripts));
    ASSERT_TRUE(PumpUntil([&] { return owner.documents == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return lib->Has("cancelled vbscript:msgbox(1)"); }));
    EXPECT_TRUE(lib->Has("cancelled " + Ascii(scripted) + "-frame"));
    // The page and its two frames, nothing else.
    EXPECT_EQ(Reached(*lib), 5);
    EXPECT_EQ(view->GetLocationUrl(), withScripts);
}

// ---- the feature controls, in a process of their own ----

struct Feature {
    INTERNETFEATURELIST id;
    const char* name;
};
// What a WebBrowser host opts into; local-machine lockdown comes from the registry.
const Feature kExpected[] = {
    {FEATURE_OBJECT_CACHING, "object caching"},
    {FEATURE_ZONE_ELEVATION, "zone elevation"},
    {FEATURE_MIME_HANDLING, "MIME handling"},
    {FEATURE_MIME_SNIFFING, "MIME sniffing"},
    {FEATURE_WINDOW_RESTRICTIONS, "window restrictions"},
    {FEATURE_WEBOC_POPUPMANAGEMENT, "pop-up manager"},
    {FEATURE_BEHAVIORS, "behaviours"},
    {FEATURE_DISABLE_MK_PROTOCOL, "mk: blocked"},
    {FEATURE_SECURITYBAND, "security band"},
    {FEATURE_RESTRICT_ACTIVEXINSTALL, "ActiveX installs"},
    {FEATURE_RESTRICT_FILEDOWNLOAD, "file downloads"},
    {FEATURE_VALIDATE_NAVIGATE_URL, "navigation address check"},
    {FEATURE_HTTP_USERNAME_PASSWORD_DISABLE, "no user names in addresses"},
    {FEATURE_SAFE_BINDTOOBJECT, "safe bind to object"},
    {FEATURE_UNC_SAVEDFILECHECK, "UNC saved-file check"},
    {FEATURE_DISABLE_TELNET_PROTOCOL, "telnet: blocked"},
    {FEATURE_BLOCK_INPUT_PROMPTS, "script input prompts blocked"},
};

const wchar_t kLockdownKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_LOCALMACHINE_LOCKDOWN";
const wchar_t kProbeName[] = L"protections probe.exe";

long long ReadLockdown(const wchar_t* name) {
    win::RegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kLockdownKey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0, size = sizeof(value), type = 0;
    LONG r = ::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    return r == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(value) : -1;
}

void SetLockdown(const wchar_t* name, long long value) {
    win::RegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kLockdownKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                                nullptr),
              ERROR_SUCCESS);
    if (value < 0) {
        ::RegDeleteValueW(key.Get(), name);
        return;
    }
    DWORD data = static_cast<DWORD>(value);
    ::RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
}

bool AllEnabled() {
    for (const Feature& f : kExpected)
        if (::CoInternetIsFeatureEnabled(f.id, GET_FEATURE_FROM_PROCESS) != S_OK) return false;
    return true;
}

// Run by the next test from a renamed copy of this program: a process in which
// nothing has touched the feature controls yet.
TEST(BrowserProtectionsChild, DISABLED_SetBeforeTheFirstControl) {
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    auto lib = std::make_unique<StandInLibrary>();
    ASSERT_TRUE(lib->Registered());
    // Off before: the check below can fail.
    EXPECT_FALSE(AllEnabled());
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                    nullptr);
    {
        CBrowserView view;
        ASSERT_TRUE(view.Create(parent, {0, 0, 200, 100}, L"about:blank"));
        for (const Feature& f : kExpected)
            EXPECT_EQ(::CoInternetIsFeatureEnabled(f.id, GET_FEATURE_FROM_PROCESS), S_OK) << f.name;
        // The control found them so when it was created.
        unsigned long expected = 0;
        for (const Feature& f : kExpected) expected |= 1ul << f.id;
        unsigned long found = 0;
        for (const std::string& line : lib->Journal())
            if (line.rfind("features ", 0) == 0) found = std::stoul(line.substr(9), nullptr, 16);
        EXPECT_EQ(found & expected, expected) << std::hex << found;
        // The lockdown value this run found or wrote is the one in force.
        long long lockdown = ReadLockdown(kProbeName);
        EXPECT_GE(lockdown, 0);
        EXPECT_EQ(::CoInternetIsFeatureEnabled(FEATURE_LOCALMACHINE_LOCKDOWN, GET_FEATURE_FROM_PROCESS),
                  lockdown ? S_OK : S_FALSE);
        EXPECT_EQ(!!(found & (1ul << FEATURE_LOCALMACHINE_LOCKDOWN)), lockdown != 0);
        EXPECT_TRUE(ApplyBrowserProtections());
    }
    ::DestroyWindow(parent);
    PumpUntil([&] { return lib->LiveObjects() == 0; }, 5000);
    lib->Revoke();
    ::OleUninitialize();
    EXPECT_EQ(lib->Verdict(), "");
}

TEST(BrowserProtections, SetForTheProcessAndLockdownWrittenOnce) {
    const std::wstring copy = ProgramFolder() + kProbeName;
    ASSERT_TRUE(::CopyFileW(ThisProgram().c_str(), copy.c_str(), FALSE));
    auto runProbe = [&] {
        ChildProcess child;
        ASSERT_TRUE(child.Start(copy, ChildTestArguments(L"BrowserProtectionsChild.*")));
        EXPECT_EQ(child.Wait(30000), 0u);
    };
    SetLockdown(kProbeName, -1);
    runProbe();
    EXPECT_EQ(ReadLockdown(kProbeName), 1);

    // A value someone else chose, lockdown off, stays.
    SetLockdown(kProbeName, 0);
    runProbe();
    EXPECT_EQ(ReadLockdown(kProbeName), 0);

    SetLockdown(kProbeName, -1);
    win::RegKey emulation;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                        KEY_SET_VALUE, emulation.Receive()) == ERROR_SUCCESS)
        ::RegDeleteValueW(emulation.Get(), kProbeName);
    ::DeleteFileW(copy.c_str());
}

}  // namespace
