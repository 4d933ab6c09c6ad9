// INI files, read through the system's profile functions, or, on a path longer than
// theirs, by a reader of the same rules. An empty file argument means the settings
// file Tarnlet.ini in the data folder.
//
// Every write happens under one named mutex that the user's launchers in the session
// share (a name that is the user's own), and replaces the file whole: the new text
// goes to a copy beside it, is flushed, and is moved over the file. A write that
// fails (full disk, folder not writable) leaves the file as it was. The lock is
// waited for briefly: one that another process holds delays a start by less than a
// second; reads then go on without it (they see an old or a new file, never a mix)
// and a write that could not have it is logged and tried again with the next write.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "state/IniText.h"

std::wstring GetIniString(std::wstring section, std::wstring key, std::wstring defaultValue, std::wstring file);
// Writes one key; false when the file was left as it was (the failure is logged).
bool SetIniString(std::wstring section, std::wstring key, std::wstring value, std::wstring file);
int GetIniInt(std::wstring section, std::wstring key, int defaultValue, std::wstring file);

// Holds the lock of the INI files for one scope. Reads take it too: the profile
// functions hold the file open while they read, and a file held open cannot be
// replaced. Taken again by the same thread, it is held once more.
class CIniLock {
public:
    enum class Use { Read, Write };
    explicit CIniLock(Use use = Use::Write);
    ~CIniLock();
    CIniLock(const CIniLock&) = delete;
    CIniLock& operator=(const CIniLock&) = delete;
    // False when it could not be had in time (or at all).
    bool Held() const { return m_held; }

private:
    bool m_held;
};

// A read-modify-write of one INI file, holding the lock while it lives: what it
// reads cannot change before its writes are in. Reads see the file as it was when
// the update began; Commit writes every Set at once.
class CIniUpdate {
public:
    explicit CIniUpdate(std::wstring file);
    CIniUpdate(const CIniUpdate&) = delete;
    CIniUpdate& operator=(const CIniUpdate&) = delete;

    // The key's value as GetIniString reads it, or nothing when the key is missing.
    std::optional<std::wstring> Find(const std::wstring& section, const std::wstring& key) const;
    std::wstring Get(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue) const;
    void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    // Writes what was set (nothing to write is a success); false when the file was
    // left as it was, also when the lock could not be had in time. Once only.
    bool Commit();

    struct Change {
        std::wstring section, key, value;
    };

private:
    bool Write(const std::vector<Change>& changes, DWORD& error, const wchar_t*& step);

    const std::wstring m_file;
    CIniLock m_lock;
    bool m_committed = false;
    std::vector<Change> m_changes;
};

// Writes the changes that are still waiting for the lock (before the process ends);
// false when some are still not saved.
bool WritePendingIniChanges();

// Write failures that came before the log's start line (the settings are written
// during static construction) go to the log now; later ones go there at once.
void LogEarlierIniFailures();
