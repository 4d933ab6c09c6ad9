// What a test can ask of the stand-in WebBrowser control (standin.dll). Load the
// DLL and look these up with GetProcAddress, or use StandInLibrary below.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// WM_COPYDATA codes the stand-in's windows (class kStandInViewClass, a child of the
// host) understand, so that another process can drive them too.
constexpr ULONG_PTR kStandInClick = 1;        // lpData: a wide address; navigates as a click on a link would
constexpr ULONG_PTR kStandInStop = 2;         // the Stop button
constexpr ULONG_PTR kStandInContextMenu = 3;  // a right click: asks the UI handler for ShowContextMenu
constexpr ULONG_PTR kStandInExternal = 4;     // the page reads window.external
// lpData: a wide address; a right click on a link to it, then "open in new window"
// if the UI handler lets the menu show.
constexpr ULONG_PTR kStandInOpenInNewWindow = 5;
constexpr wchar_t kStandInViewClass[] = L"StandInBrowserView";

// The stand-in's CLSID is the WebBrowser control's.
// {8856F961-340A-11D0-A96B-00C04FD705A2}
constexpr CLSID kClsidWebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};

// In-process use: loads standin.dll from the test programs' folder and registers
// it for CLSID_WebBrowser in this process for the object's lifetime.
class StandInLibrary {
public:
    StandInLibrary();
    ~StandInLibrary();
    StandInLibrary(const StandInLibrary&) = delete;
    StandInLibrary& operator=(const StandInLibrary&) = delete;

    bool Registered() const { return m_cookie != 0; }
    // Withdraws the registration (before COM is shut down).
    void Revoke();
    // What the host did to the controls, one line each, oldest first.
    std::vector<std::string> Journal() const;
    bool Has(const std::string& line) const;
    int Count(const std::string& prefix) const;
    void Reset() const;
    // Stand-in COM objects alive (controls, documents, frames, elements).
    long LiveObjects() const;
    // What a host did wrong (objects alive at COM shut-down, a UI handler released
    // after its host had gone, a sink left advised, activation out of order), one
    // line each; empty when nothing was.
    std::vector<std::string> Faults() const;
    // How events carry their arguments: NavigateError's status as 0 VT_I4, 1 VT_UI4,
    // 2 VT_ERROR or 3 VT_I4 by reference; NavigateComplete2's address by reference.
    void SetEventForms(int statusForm, bool urlByRef) const;
    // The order of NewWindow2 and NewWindow3: 0 NewWindow2 first (the default), 1
    // NewWindow3 first, 2 NewWindow3 alone, 3 NewWindow2 alone.
    void SetNewWindowOrder(int order) const;
    // Empty when the stand-in saw no fault and COM was shut down with none of its
    // objects alive; otherwise what went wrong.
    std::string Verdict() const;
    void ConsumeAccelerators(bool consume) const;
    void FailCreate(bool fail) const;

private:
    template <class F>
    F Proc(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(m_dll, name)));
    }
    HMODULE m_dll = nullptr;
    DWORD m_cookie = 0;
};

// The same judgement over a journal a launcher process wrote (its "fault" lines and
// its shut-down records), read after the process has ended.
std::string StandInVerdict(const std::vector<std::string>& journal, const std::vector<std::string>& faults,
                           bool processEnded);

// Sends a stand-in window one of the WM_COPYDATA codes above.
LRESULT SendStandIn(HWND standInWindow, ULONG_PTR code, const std::wstring& text = L"");
// The stand-in's view window inside a host window (or its descendants).
HWND FindStandInWindow(HWND host);
