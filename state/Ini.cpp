#include "state/Ini.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "state/Log.h"
#include "state/Paths.h"
#include "win/Lock.h"

namespace {

// While the lock has not been found held elsewhere, it is waited for this long: far
// longer than any write takes.
constexpr DWORD kLockWaitMs = 500;
// Once a wait has ended with the lock held elsewhere (a hung or a hostile process),
// reads go on at once and writes wait this long, until the lock is had again.
constexpr DWORD kBusyWriteWaitMs = 100;
// How often, and how far apart, a replacement is tried again while the file is open.
constexpr int kMoveAttempts = 10;
constexpr DWORD kMoveRetryMs = 50;
// A settings file with more sections than this is not rewritten (each is read
// through the profile functions, which parse the whole file every time).
constexpr size_t kMaxSections = 1000;
// Nor one whose section names or section exceed this many characters.
constexpr DWORD kMaxListChars = 16 * 1024 * 1024;
// Nor, on the own reader's path, a file larger than this.
constexpr DWORD kMaxFileBytes = 16 * 1024 * 1024;

std::wstring IniFile(const std::wstring& file) { return file.empty() ? GetIniPath() : file; }

std::wstring FileName(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The profile functions cut a longer path and then cannot open the file.
bool ProfileFunctionsReach(const std::wstring& path) { return path.size() < MAX_PATH; }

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

// The user's TOKEN_USER, or empty.
std::vector<unsigned char> UserToken() {
    win::KernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

// The session's mutex for the user's launchers, made with the user as its owner and
// only entry; null when there is none to be had. A name that exists already is used
// only when its owner is the user: another user could have made it to hold it.
HANDLE CreateSettingsMutex() {
    const std::vector<unsigned char> user = UserToken();
    win::LocalMemory<wchar_t*> sidText;
    PSID sid = user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    if (!sid || !::ConvertSidToStringSidW(sid, sidText.Receive())) {
        NoteFailure(L"settings: no settings lock (the user's SID cannot be read, error " +
                    std::to_wstring(::GetLastError()) + L")");
        return nullptr;
    }
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
    std::vector<unsigned char> aclBuffer(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(aclBuffer.data());
    SECURITY_DESCRIPTOR sd;
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION) || !::AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) || !::SetSecurityDescriptorOwner(&sd, sid, FALSE) ||
        !::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)) {
        NoteFailure(L"settings: no settings lock (its security cannot be set, error " + std::to_wstring(::GetLastError()) + L")");
        return nullptr;
    }
    SECURITY_ATTRIBUTES sa = {sizeof(sa), &sd, FALSE};
    const std::wstring name = std::wstring(L"Local\\QuoviTarnlet.Settings.") + sidText.Get();
    win::KernelHandle mutex(::CreateMutexW(&sa, FALSE, name.c_str()));
    if (!mutex) {
        NoteFailure(L"settings: no settings lock (" + name + L", error " + std::to_wstring(::GetLastError()) + L")");
        return nullptr;
    }
    PSID owner = nullptr;
    win::LocalMemory<PSECURITY_DESCRIPTOR> described;
    DWORD result = ::GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                     nullptr, described.Receive());
    if (result != ERROR_SUCCESS || !owner || !::EqualSid(owner, sid)) {
        NoteFailure(L"settings: no settings lock (" + name + L" belongs to another user" +
                    (result != ERROR_SUCCESS ? L", error " + std::to_wstring(result) : std::wstring()) + L")");
        return nullptr;
    }
    return mutex.Release();
}

// Made once and never closed: workers may read a file while the process ends.
HANDLE SettingsMutex() {
    static HANDLE mutex = CreateSettingsMutex();
    return mutex;
}

// The process's own threads take turns here before the mutex, so that the bound on
// its wait is spent only on other processes. Never freed, as SettingsMutex.
win::CriticalSection& ThreadTurns() {
    static win::CriticalSection* turns = new win::CriticalSection;
    return *turns;
}

// Whether the last wait for the lock ended with it held elsewhere, and whether the
// log was told so; guarded by ThreadTurns.
bool s_lockBusy = false;
bool s_toldBusy = false;

// Writes that could not have the lock, per file, waiting for the next write; guarded
// by ThreadTurns.
struct PendingWrite {
    std::wstring file;
    std::vector<CIniUpdate::Change> changes;
};

std::vector<PendingWrite>& Pending() {
    static std::vector<PendingWrite>* pending = new std::vector<PendingWrite>;
    return *pending;
}

std::vector<CIniUpdate::Change> TakePending(const std::wstring& file) {
    std::vector<PendingWrite>& all = Pending();
    for (size_t i = 0; i < all.size(); ++i) {
        if (::lstrcmpiW(all[i].file.c_str(), file.c_str()) != 0) continue;
        std::vector<CIniUpdate::Change> changes = std::move(all[i].changes);
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
        return changes;
    }
    return {};
}

// Keeps the changes for the file's next write; a later value of a key replaces an
// earlier one.
void KeepPending(const std::wstring& file, const std::vector<CIniUpdate::Change>& changes) {
    std::vector<CIniUpdate::Change> kept = TakePending(file);
    for (const CIniUpdate::Change& c : changes) {
        bool replaced = false;
        for (CIniUpdate::Change& k : kept) {
            if (::lstrcmpiW(k.section.c_str(), c.section.c_str()) == 0 && ::lstrcmpiW(k.key.c_str(), c.key.c_str()) == 0) {
                k.value = c.value;
                replaced = true;
            }
        }
        if (!replaced) kept.push_back(c);
    }
    Pending().push_back(PendingWrite{file, std::move(kept)});
}

// The encoding the profile functions use for a file, from its first bytes.
enum class Encoding { Ansi, Utf8Bom, Utf16Le, Utf16Be };

Encoding EncodingOf(const unsigned char* head, DWORD n) {
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) return Encoding::Utf16Le;
    if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) return Encoding::Utf16Be;
    if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return Encoding::Utf8Bom;
    return Encoding::Ansi;
}

std::wstring Decode(const std::string& bytes, Encoding encoding) {
    std::wstring text;
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            text += static_cast<wchar_t>(encoding == Encoding::Utf16Le ? a | (b << 8) : (a << 8) | b);
        }
        return text;
    }
    const size_t skip = encoding == Encoding::Utf8Bom ? 3 : 0;
    if (bytes.size() <= skip) return text;
    const UINT codePage = encoding == Encoding::Utf8Bom ? CP_UTF8 : CP_ACP;
    const int size = static_cast<int>(bytes.size() - skip);
    int n = ::MultiByteToWideChar(codePage, 0, bytes.data() + skip, size, nullptr, 0);
    if (n <= 0) return text;
    text.resize(n);
    ::MultiByteToWideChar(codePage, 0, bytes.data() + skip, size, &text[0], n);
    return text;
}

// The whole file, read with one call; false with the error when it is there but
// cannot be read (a missing file is empty, and `exists` false).
bool ReadWholeFile(const std::wstring& path, std::string& bytes, bool& exists, DWORD& error) {
    bytes.clear();
    exists = false;
    win::KernelHandle file(::CreateFileW(LongPathForm(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    exists = true;
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.Get(), &size)) {
        error = ::GetLastError();
        return false;
    }
    if (size.QuadPart > kMaxFileBytes) {
        error = ERROR_FILE_TOO_LARGE;
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        error = ::GetLastError();
        return false;
    }
    bytes.resize(read);
    return true;
}

// A file the profile functions cannot reach, read by the same rules; an unreadable
// one reads as missing.
std::vector<IniSection> ReadOwn(const std::wstring& path) {
    std::string bytes;
    bool exists = false;
    DWORD error = 0;
    if (!ReadWholeFile(path, bytes, exists, error)) return {};
    const unsigned char* head = reinterpret_cast<const unsigned char*>(bytes.data());
    return ParseIni(Decode(bytes, EncodingOf(head, static_cast<DWORD>(bytes.size()))));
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

}  // namespace

std::wstring GetIniString(std::wstring section, std::wstring key, std::wstring defaultValue, std::wstring file) {
    // Read also when the lock is not had: a read changes nothing.
    CIniLock lock(CIniLock::Use::Read);
    const std::wstring path = IniFile(file);
    if (!ProfileFunctionsReach(path)) return FindIniValue(ReadOwn(path), section, key).value_or(defaultValue);
    // The profile function cuts a value to its buffer and then gives size - 1: such a
    // read is made again with a larger one, so that a long login address stays whole.
    for (DWORD size = 512;; size = std::min(size * 4, kMaxListChars)) {
        std::vector<wchar_t> buffer(size);
        DWORD n = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(), size,
                                             path.c_str());
        if (n + 1 < size || size >= kMaxListChars) return std::wstring(buffer.data(), std::min<DWORD>(n, size - 1));
    }
}

bool SetIniString(std::wstring section, std::wstring key, std::wstring value, std::wstring file) {
    CIniUpdate update(std::move(file));
    update.Set(section, key, value);
    return update.Commit();
}

int GetIniInt(std::wstring section, std::wstring key, int defaultValue, std::wstring file) {
    CIniLock lock(CIniLock::Use::Read);
    const std::wstring path = IniFile(file);
    if (!ProfileFunctionsReach(path)) {
        std::optional<std::wstring> value = FindIniValue(ReadOwn(path), section, key);
        return value ? IniIntValue(*value, defaultValue) : defaultValue;
    }
    return static_cast<int>(::GetPrivateProfileIntW(section.c_str(), key.c_str(), defaultValue, path.c_str()));
}

CIniLock::CIniLock(Use use) : m_held(false) {
    ::EnterCriticalSection(ThreadTurns().Native());
    HANDLE mutex = SettingsMutex();
    if (!mutex) return;
    const DWORD limit = !s_lockBusy ? kLockWaitMs : use == Use::Read ? 0 : kBusyWriteWaitMs;
    const DWORD start = ::GetTickCount();
    const DWORD wait = ::WaitForSingleObject(mutex, limit);
    // An abandoned lock is ours now; the file is whole, as it is only ever replaced.
    m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    s_lockBusy = !m_held;
    if (!m_held && !s_toldBusy) {
        s_toldBusy = true;
        NoteFailure(L"settings: the settings lock is held by another process (waited " +
                    std::to_wstring(::GetTickCount() - start) + L" ms, wait " + std::to_wstring(wait) +
                    L"); settings are read without it, and a write that cannot have it waits for the next one");
    }
}

CIniLock::~CIniLock() {
    if (m_held) ::ReleaseMutex(SettingsMutex());
    ::LeaveCriticalSection(ThreadTurns().Native());
}

CIniUpdate::CIniUpdate(std::wstring file) : m_file(IniFile(file)) {}

std::optional<std::wstring> CIniUpdate::Find(const std::wstring& section, const std::wstring& key) const {
    if (!ProfileFunctionsReach(m_file)) {
        return FindIniValue(ReadOwn(m_file), section, key);
    }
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
    // Earlier writes that could not have the lock go first, so that this one's win.
    std::vector<Change> changes = m_lock.Held() ? TakePending(m_file) : std::vector<Change>();
    const size_t earlier = changes.size();
    if (changes.empty() && m_changes.empty()) return true;
    changes.insert(changes.end(), m_changes.begin(), m_changes.end());
    DWORD error = 0;
    const wchar_t* step = L"";
    if (Write(changes, error, step)) {
        if (earlier) NoteFailure(L"settings: " + FileName(m_file) + L" has the " + std::to_wstring(earlier) +
                                 L" earlier changes that waited for the lock");
        return true;
    }
    std::wstring keys;
    for (const Change& c : changes) keys += (keys.empty() ? L"[" : L", [") + c.section + L"] " + c.key;
    const bool locked = !m_lock.Held();
    // One that only lacked the lock is tried again with the next write.
    if (locked && SettingsMutex()) KeepPending(m_file, changes);
    NoteFailure(L"settings: " + FileName(m_file) + L" " + keys + L" not saved (" + step + L", error " +
                std::to_wstring(error) + L")" + (locked && SettingsMutex() ? L"; kept for the next write" : L""));
    return false;
}

bool CIniUpdate::Write(const std::vector<Change>& changes, DWORD& error, const wchar_t*& step) {
    step = L"lock";
    if (!m_lock.Held()) {
        error = SettingsMutex() ? WAIT_TIMEOUT : ERROR_INVALID_HANDLE;
        return false;
    }
    // The file as the profile functions read it, with the changes made. One that is
    // there but cannot be read would read as empty: it is not written over.
    step = L"reading";
    std::string bytes;
    bool exists = false;
    if (!ReadWholeFile(m_file, bytes, exists, error)) return false;
    const Encoding encoding =
        EncodingOf(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    std::vector<IniSection> sections;
    if (exists && !ProfileFunctionsReach(m_file)) {
        sections = ParseIni(Decode(bytes, encoding));
    } else if (exists) {
        std::vector<std::wstring> names;
        if (!ReadZeroList([&](wchar_t* b, DWORD n) { return ::GetPrivateProfileSectionNamesW(b, n, m_file.c_str()); },
                          names) ||
            names.size() > kMaxSections) {
            error = ERROR_FILE_TOO_LARGE;
            return false;
        }
        // Lines before the first section are kept, as the profile functions keep them.
        IniSection nameless{L"", {}};
        if (!ReadZeroList([&](wchar_t* b, DWORD n) { return ::GetPrivateProfileSectionW(L"", b, n, m_file.c_str()); },
                          nameless.lines)) {
            error = ERROR_FILE_TOO_LARGE;
            return false;
        }
        if (!nameless.lines.empty()) sections.push_back(std::move(nameless));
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
    if (sections.size() > kMaxSections) {
        error = ERROR_FILE_TOO_LARGE;
        return false;
    }
    for (const Change& c : changes) SetIniValue(sections, c.section, c.key, c.value);
    const std::string text = Encode(RenderIni(sections), encoding);

    // A copy beside the file, flushed, then moved over it in one step.
    step = L"writing the copy";
    const std::wstring copy = LongPathForm(m_file + L".tmp");
    const std::wstring target = LongPathForm(m_file);
    ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(copy.c_str());
    win::KernelHandle out(::CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        error = ::GetLastError();
        return false;
    }
    DWORD written = 0;
    bool ok = ::WriteFile(out.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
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
            ok = ::MoveFileExW(copy.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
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

bool WritePendingIniChanges() {
    std::vector<std::wstring> files;
    {
        CIniLock lock(CIniLock::Use::Read);
        for (const PendingWrite& p : Pending()) files.push_back(p.file);
    }
    bool ok = true;
    for (const std::wstring& file : files) ok = CIniUpdate(file).Commit() && ok;
    return ok;
}

void LogEarlierIniFailures() {
    FailureNotes& notes = Notes();
    win::ScopedLock lock(notes.lock);
    notes.logging = true;
    for (const std::wstring& text : notes.early) LogEvent(text);
    notes.early.clear();
}
