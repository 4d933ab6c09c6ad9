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
#include "browser/BrowserView.h"
#include "browser/FeatureControls.h"
#include "browser/NavigationPolicy.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"
#include "win/Handles.h"

using namespace testing_support;

namespace {

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c < 0x80 ? c : '?');
    return s;
}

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
    for (const wchar_t* a : refused) EXPECT_TRUE(IsRefusedNavigation(a)) << Narrow(a);
}

TEST(NavigationPolicy, WebAddressesPass) {
    const wchar_t* const passed[] = {
        L"http://127.0.0.1:8731/page?title=x",
        L"https://game.quovinet.com/entergame_pc.php?sid=1",
        L"HTTP://game.quovinet.com/",
        L"about:blank",
        L"about:blank#top",
        L"about:home",
        L"javascript:void(0)",
        L"JavaScript:alert(1)",
        // The refused texts inside a web address are only text.
        L"http://host/file:///C:/x",
        L"http://host/?next=\\\\fileserver\\share",
        L"https://host/mk:@MSITStore:x.chm",
        L"http://host//double/slash",
        L"mailto:service@quovinet.com",
        L"",
        L"entergame_pc.php?sid=1",
        L"file",
        L"filex:y",
        L"file-not:x",
        L"verylongschemename:file:///C:/x",
    };
    for (const wchar_t* a : passed) EXPECT_FALSE(IsRefusedNavigation(a)) << Narrow(a);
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

class HardenedView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        lib = std::make_unique<StandInLibrary>();
        ASSERT_TRUE(lib->Registered());
        parent = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 480,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent);
        view = std::make_unique<CBrowserView>();
        ASSERT_TRUE(view->Create(parent, {0, 0, 600, 400}, L"about:blank"));
        view->m_notify.Add(&owner, &Owner::OnWebNotify);
        ASSERT_TRUE(PumpUntil([&] { return lib->Has("scroll no about:blank"); }));
    }
    void TearDown() override {
        view.reset();
        ::DestroyWindow(parent);
        PumpUntil([&] { return lib->LiveObjects() == 0; }, 5000);
        lib->Revoke();
        ::OleUninitialize();
        EXPECT_EQ(lib->Verdict(), "");
        lib.reset();
    }
    void Click(const std::wstring& url) { SendStandIn(FindStandInWindow(view->m_hWnd), kStandInClick, url); }
    bool Fetched(const std::wstring& url) const { return lib->Has("fetch " + Narrow(url)); }

    std::unique_ptr<StandInLibrary> lib;
    HWND parent = nullptr;
    Owner owner;
    std::unique_ptr<CBrowserView> view;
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
        SCOPED_TRACE(Narrow(url));
        Click(url);
        EXPECT_TRUE(lib->Has("cancelled " + Narrow(url)));
        EXPECT_FALSE(Fetched(url));
    }
    EXPECT_TRUE(owner.announced.empty());
    EXPECT_TRUE(view->GetUrl().empty());

    const std::wstring web = SiteUrl(L"/page?title=still");
    Click(web);
    ASSERT_TRUE(PumpUntil([&] { return lib->Has("scroll no " + Narrow(web)); }));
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
        SCOPED_TRACE(Narrow(url));
        EXPECT_TRUE(lib->Has("cancelled " + Narrow(url)));
        EXPECT_FALSE(Fetched(url));
    }
    EXPECT_TRUE(Fetched(ok));
    EXPECT_EQ(owner.announced, (std::vector<std::wstring>{page, ok}));
    EXPECT_EQ(SiteRequests("refused-"), siteBefore);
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
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring copy = ProgramFolder() + kProbeName;
    ASSERT_TRUE(::CopyFileW(self, copy.c_str(), FALSE));
    auto runProbe = [&] {
        ChildProcess child;
        ASSERT_TRUE(
            child.Start(copy, L"--gtest_also_run_disabled_tests --gtest_filter=BrowserProtectionsChild.*"));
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
