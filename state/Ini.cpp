#include "state/Ini.h"

#include <sddl.h>

#include <utility>

#include "state/Log.h"
#include "state/Paths.h"
#include "win/Lock.h"

namespace {

// Longer than any write takes; a launcher stuck past it loses its write, not the file.
constexpr DWORD kLockWaitMs = 10000;
// How often, and how far apart, a replacement is tried again while the file is open.
constexpr int kMoveAttempts = 10;
constexpr DWORD kMoveRetryMs = 50;
// A settings file with more sections than this is not rewritten (each is read
// through the profile functions, which parse the whole file every time).
constexpr size_t kMaxSections = 1000;
// Nor one whose section names or section exceed this many characters.
constexpr DWORD kMaxListChars = 16 * 1024 * 1024;

std::wstring IniFile(const std::wstring& file) { return file.empty() ? GetIniPath() : file; }

std::wstring FileName(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The user's SID as text, or empty.
std::wstring UserSid() {
    win::KernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return L"";
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return L"";
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return L"";
    win::LocalMemory<wchar_t*> text;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, text.Receive()))
        return L"";
    return std::wstring(text.Get());
}

// One mutex for all of the user's launchers, in every session: the roaming profile
// is the same in each. Should another user have taken the name, the session's own.
HANDLE CreateSettingsMutex() {
    std::wstring sid = UserSid();
    if (!sid.empty()) {
        HANDLE global = ::CreateMutexW(nullptr, FALSE, (L"Global\\QuoviTarnlet.Settings." + sid).c_str());
        if (global) return global;
    }
    return ::CreateMutexW(nullptr, FALSE, L"Local\\QuoviTarnlet.Settings");
}

// Made once and never closed: workers may read a file while the process ends.
HANDLE SettingsMutex() {
    static HANDLE mutex = CreateSettingsMutex();
    return mutex;
}

// A zero-separated list from one of the profile functions, read into a buffer that
// grows until the list fits; false when it does not fit the limit.
template <class Read>
bool ReadZeroList(Read read, std::vector<std::wstring>& out) {
    for (DWORD size = 4096; size <= kMaxListChars; size *= 4) {
        std::vector<wchar_t> buffer(size);
        DWORD n = read(buffer.data(), size);
        if (n + 2 < size) {
            out = SplitZeroList(buffer.data(), n);
            return true;
        }
    }
    return false;
}

// The encoding the profile functions use for a file, from its first bytes.
enum class Encoding { Ansi, Utf8Bom, Utf16Le, Utf16Be };

Encoding EncodingOf(const unsigned char* head, DWORD n) {
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) return Encoding::Utf16Le;
    if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) return Encoding::Utf16Be;
    if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return Encoding::Utf8Bom;
    return Encoding::Ansi;
}

std::string Encode(const std::wstring& text, Encoding encoding) {
    std::string bytes;
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
        bytes = encoding == Encoding::Utf16Le ? "\xFF\xFE" : "\xFE\xFF";
        for (wchar_t c : text) {
            char low = static_cast<char>(c & 0xFF), high = static_cast<char>((c >> 8) & 0xFF);
            bytes += encoding == Encoding::Utf16Le ? low : high;
            bytes += encoding == Encoding::Utf16Le ? high : low;
        }
        return bytes;
    }
    UINT codePage = encoding == Encoding::Utf8Bom ? CP_UTF8 : CP_ACP;
    if (encoding == Encoding::Utf8Bom) bytes = "\xEF\xBB\xBF";
    if (text.empty()) return bytes;
    int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return bytes;
    size_t at = bytes.size();
    bytes.resize(at + n);
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[at], n, nullptr, nullptr);
    return bytes;
}

// Failures noted before the log started wait here; never freed, as workers may
// note one while the process ends.
struct FailureNotes {
    win::CriticalSection lock;
    bool logging = false;
    std::vector<std::wstring> early;
};

FailureNotes& Notes() {
    static FailureNotes* notes = new FailureNotes;
    return *notes;
}

void NoteFailure(const std::wstring& text) {
    FailureNotes& notes = Notes();
    win::ScopedLock lock(notes.lock);
    if (notes.logging) {
        LogEvent(text);
    } else if (notes.early.size() < 16) {
        notes.early.push_back(text);
    }
}

}  // namespace

std::wstring GetIniString(std::wstring section, std::wstring key, std::wstring defaultValue, std::wstring file) {
    // Read also when the lock is not had: a read changes nothing.
    CIniLock lock;
    wchar_t buffer[260] = {};
    ::GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(), buffer, 260, IniFile(file).c_str());
    buffer[259] = 0;
    return buffer;
}

bool SetIniString(std::wstring section, std::wstring key, std::wstring value, std::wstring file) {
    CIniUpdate update(std::move(file));
    update.Set(section, key, value);
    return update.Commit();
}

int GetIniInt(std::wstring section, std::wstring key, int defaultValue, std::wstring file) {
    CIniLock lock;
    return static_cast<int>(::GetPrivateProfileIntW(section.c_str(), key.c_str(), defaultValue, IniFile(file).c_str()));
}

CIniLock::CIniLock() : m_held(false) {
    HANDLE mutex = SettingsMutex();
    if (!mutex) return;
    DWORD wait = ::WaitForSingleObject(mutex, kLockWaitMs);
    // An abandoned lock is ours now; the file is whole, as it is only ever replaced.
    m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

CIniLock::~CIniLock() {
    if (m_held) ::ReleaseMutex(SettingsMutex());
}

CIniUpdate::CIniUpdate(std::wstring file) : m_file(IniFile(file)) {}

std::optional<std::wstring> CIniUpdate::Find(const std::wstring& section, const std::wstring& key) const {
    // No value can equal both defaults.
    std::wstring first = GetIniString(section, key, L"\x01", m_file);
    if (first != L"\x01") return first;
    if (GetIniString(section, key, L"\x02", m_file) != L"\x02") return first;
    return std::nullopt;
}

std::wstring CIniUpdate::Get(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue) const {
    return Find(section, key).value_or(defaultValue);
}

void CIniUpdate::Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    m_changes.push_back(Change{section, key, value});
}

bool CIniUpdate::Commit() {
    if (m_committed) return false;
    m_committed = true;
    if (m_changes.empty()) return true;
    DWORD error = 0;
    const wchar_t* step = L"";
    if (Write(error, step)) return true;
    std::wstring keys;
    for (const Change& c : m_changes) keys += (keys.empty() ? L"[" : L", [") + c.section + L"] " + c.key;
    NoteFailure(L"settings: " + FileName(m_file) + L" " + keys + L" not saved (" + step + L", error " +
                std::to_wstring(error) + L")");
    return false;
}

bool CIniUpdate::Write(DWORD& error, const wchar_t*& step) {
    step = L"lock";
    if (!m_lock.Held()) {
        error = SettingsMutex() ? WAIT_TIMEOUT : ERROR_INVALID_HANDLE;
        return false;
    }
    // The file as the profile functions read it, with the changes made. One that is
    // there but cannot be read would read as empty: it is not written over.
    step = L"reading";
    Encoding encoding = Encoding::Ansi;
    bool exists = false;
    {
        win::KernelHandle file(::CreateFileW(m_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            exists = true;
            unsigned char head[3] = {};
            DWORD n = 0;
            if (!::ReadFile(file.Get(), head, sizeof(head), &n, nullptr)) {
                error = ::GetLastError();
                return false;
            }
            encoding = EncodingOf(head, n);
        } else {
            error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
        }
    }
    std::vector<IniSection> sections;
    if (exists) {
        std::vector<std::wstring> names;
        if (!ReadZeroList([&](wchar_t* b, DWORD n) { return ::GetPrivateProfileSectionNamesW(b, n, m_file.c_str()); },
                          names) ||
            names.size() > kMaxSections) {
            error = ERROR_FILE_TOO_LARGE;
            return false;
        }
        for (const std::wstring& name : names) {
            bool seen = false;
            for (const IniSection& s : sections) seen = seen || ::lstrcmpiW(s.name.c_str(), name.c_str()) == 0;
            if (seen) continue;  // the profile functions only ever find the first
            IniSection s{name, {}};
            if (!ReadZeroList([&](wchar_t* b, DWORD n) { return ::GetPrivateProfileSectionW(name.c_str(), b, n, m_file.c_str()); },
                              s.lines)) {
                error = ERROR_FILE_TOO_LARGE;
                return false;
            }
            sections.push_back(std::move(s));
        }
    }
    for (const Change& c : m_changes) SetIniValue(sections, c.section, c.key, c.value);
    const std::string bytes = Encode(RenderIni(sections), encoding);

    // A copy beside the file, flushed, then moved over it in one step.
    step = L"writing the copy";
    const std::wstring copy = m_file + L".tmp";
    ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(copy.c_str());
    win::KernelHandle out(::CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        error = ::GetLastError();
        return false;
    }
    DWORD written = 0;
    bool ok = ::WriteFile(out.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    if (ok) {
        step = L"flushing the copy";
        ok = ::FlushFileBuffers(out.Get()) != FALSE;
    }
    if (!ok) error = ::GetLastError();
    out.Reset();
    if (ok) {
        step = L"replacing the file";
        // Another program (a virus scanner, an editor) may have the file open for a
        // moment; the launchers' own reads hold the lock.
        for (int attempt = 0;; ++attempt) {
            ok = ::MoveFileExW(copy.c_str(), m_file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
            if (ok) break;
            error = ::GetLastError();
            if (attempt == kMoveAttempts || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) break;
            ::Sleep(kMoveRetryMs);
        }
    }
    if (!ok) {
        if (error == 0) error = ERROR_WRITE_FAULT;
        ::DeleteFileW(copy.c_str());
    }
    return ok;
}

void LogEarlierIniFailures() {
    FailureNotes& notes = Notes();
    win::ScopedLock lock(notes.lock);
    notes.logging = true;
    for (const std::wstring& text : notes.early) LogEvent(text);
    notes.early.clear();
}
