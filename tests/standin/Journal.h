// The stand-in's process-wide record: what the host did (the journal), what it did
// wrong (the faults), and the switches a test sets through the exports.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace standin {

extern HINSTANCE g_module;
extern LONG g_live;  // stand-in COM objects alive
extern bool g_consumeAccelerators;
extern bool g_failCreate;
// How events carry their arguments: IE passes some in more than one form.
extern int g_statusForm;  // NavigateError's status: 0 VT_I4, 1 VT_UI4, 2 VT_ERROR, 3 VT_I4 by reference
extern bool g_urlByRef;   // NavigateComplete2's address as a BSTR by reference
// The order of the new-window events: 0 NewWindow2 then NewWindow3, 1 NewWindow3
// then NewWindow2, 2 NewWindow3 alone, 3 NewWindow2 alone.
extern int g_newWindowOrder;
extern CRITICAL_SECTION g_journalLock;
extern std::vector<std::string> g_journal;
extern std::vector<std::string> g_faults;

std::string Utf8(const std::wstring& w);
std::wstring Wide(const std::string& s);
std::string Hex(unsigned long v);
BSTR Bstr(const std::wstring& s);
// A property getter's answer: a copy of the text for the caller, S_OK.
HRESULT GiveBstr(BSTR* out, const std::wstring& s);
std::wstring VariantString(const VARIANT* v);

// One journal line; with TARNLET_STANDIN_LOG set (a Windows path) also appended there,
// so that a test in another process can read it.
void Note(const std::string& line);
// What the host did wrong: kept apart from the journal and journaled as "fault ...".
void Fault(const std::string& text);
// A reference count used beyond its end is the host's fault, and would corrupt
// memory in IE: the test process stops at once, naming the interface.
[[noreturn]] void RefCountAbuse(const char* what, const char* iface);
// Lines for a caller's buffer, each ending in a newline; the size a buffer needs
// for all of them comes back.
int CopyLines(const std::vector<std::string>& lines, char* buffer, int size);

}  // namespace standin
