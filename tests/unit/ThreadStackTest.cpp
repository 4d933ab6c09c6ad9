// How much of its stack each of the launcher's own threads uses at its deepest call,
// against the reservation it is created with. Read from the thread's TEB and its
// stack: pages are zero until touched, so the lowest word that is not zero marks the
// deepest the thread has been.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "net/HttpDownloader.h"
#include "net/Signature.h"
#include "state/Ini.h"
#include "state/Log.h"
#include "state/Paths.h"
#include "state/SysUtil.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"

namespace {

// As state/Log.cpp creates its writer.
const size_t kLogWriterReservation = 64 * 1024;

struct ThreadBasics {
    LONG exitStatus;
    void* teb;
    void* clientId[2];
    ULONG_PTR affinity;
    LONG priority, basePriority;
};

// The bytes between the stack's base and the deepest word the thread has written.
size_t StackUsed(HANDLE thread) {
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const Query query =
        reinterpret_cast<Query>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread"));
    ThreadBasics basics = {};
    if (!query || query(thread, 0, &basics, sizeof(basics), nullptr) != 0 || !basics.teb) return 0;
    const NT_TIB* tib = static_cast<const NT_TIB*>(basics.teb);
    const DWORD* low = static_cast<const DWORD*>(tib->StackLimit);
    const DWORD* base = static_cast<const DWORD*>(tib->StackBase);
    const DWORD* p = low;
    while (p < base && *p == 0) ++p;
    return static_cast<size_t>(reinterpret_cast<const char*>(base) - reinterpret_cast<const char*>(p));
}

std::vector<DWORD> ThreadsOfThisProcess() {
    std::vector<DWORD> ids;
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snap, &entry); more; more = ::Thread32Next(snap, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
    ::CloseHandle(snap);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A completion deeper than the worker's deepest: the version check's INI reads,
// signature check and log line, the start of a process, and a modal message box (which
// once ran there too).
struct DeepCompletion {
    std::wstring ini;
    volatile LONG used = -1;
    void Finished() {
        GetIniString(L"version", L"currentversion", L"", ini);
        VerifyP256Signature(L"BARLeOauo3hFxvIQ2DXRgD3zFynuIiCgmPOlNk9QSlIx0T7SlNv31wvDob3g4nxRkd1oczbW3Pn03UI9tBha1FA=",
                            "2.0.0.1\n\n0000", L"AAAA");
        LogEvent(L"stack test: the deepest completion");
        ::MessageBoxW(nullptr, L"检测到最新版本[2.0.0.1]，确认更新！", L"stack test", MB_OK);
        STARTUPINFOW start = {};
        start.cb = sizeof(start);
        PROCESS_INFORMATION process = {};
        wchar_t command[] = L"cmd.exe /c exit 0";
        if (::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &start,
                             &process)) {
            ::WaitForSingleObject(process.hProcess, 20000);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
        ::InterlockedExchange(&used, static_cast<LONG>(StackUsed(::GetCurrentThread())));
    }
};

TEST(ThreadStacks, DownloadWorkersDeepestCallFitsWithAMargin) {
    testing_support::CleanProfile();
    ASSERT_TRUE(CreateFolderPath(GetDataFolder().c_str()));
    LogStart(L"test");
    DeepCompletion deep;
    deep.ini = GetDataFolder() + L"stack.ini";
    testing_support::WriteFileBytes(deep.ini, "[version]\r\ncurrentversion=2.0.0.1\r\n");
    CHttpDownloader downloader;
    ASSERT_TRUE(downloader.Start());
    DownloadRequest request;
    request.url = testing_support::SiteUrl(L"/bytes?n=30000&stack=deep");
    request.target = GetDataFolder() + L"stack.bin";
    request.onFinished = [&deep](const DownloadOutcome&) { deep.Finished(); };
    downloader.AddRequest(request);
    // The box comes up on the worker; OK closes it, as the player would.
    HWND box = nullptr;
    ASSERT_TRUE(testing_support::WaitUntil([&] { return (box = ::FindWindowW(L"#32770", L"stack test")) != nullptr; },
                                           20000));
    ::SendMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return deep.used >= 0; }, 30000));
    downloader.Stop();
    const size_t used = static_cast<size_t>(deep.used);
    std::printf("download worker: %u bytes of its %u-byte stack at its deepest\n", static_cast<unsigned>(used),
                static_cast<unsigned>(CHttpDownloader::kWorkerStackBytes));
    ::testing::Test::RecordProperty("worker_stack_used", static_cast<int>(used));
    EXPECT_GT(used, 4096u);  // the measure saw the calls
    EXPECT_LE(used * 4, CHttpDownloader::kWorkerStackBytes);
}

TEST(ThreadStacks, LogWritersDeepestCallFitsWithAMargin) {
    testing_support::CleanProfile();
    ASSERT_TRUE(CreateFolderPath(GetDataFolder().c_str()));
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    // A small limit, so that the writer also moves the file aside.
    CLogFile log(GetDataFolder() + L"stack.log", 4096);
    for (int i = 0; i < 200; ++i) log.Write(L"a line of the stack test, number " + std::to_wstring(i) + L" 日志");
    ASSERT_TRUE(log.Flush(20000));
    // The writer idles for a while after its last line: held still while it is read.
    std::vector<DWORD> added;
    const std::vector<DWORD> after = ThreadsOfThisProcess();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    HANDLE writer = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, added[0]);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(::SuspendThread(writer), static_cast<DWORD>(-1));
    const size_t used = StackUsed(writer);
    ::ResumeThread(writer);
    ::CloseHandle(writer);
    EXPECT_TRUE(testing_support::FileExists(GetDataFolder() + L"stack.log.1"));
    std::printf("log writer: %u bytes of its %u-byte stack at its deepest\n", static_cast<unsigned>(used),
                static_cast<unsigned>(kLogWriterReservation));
    ::testing::Test::RecordProperty("log_writer_stack_used", static_cast<int>(used));
    EXPECT_GT(used, 1024u);
    EXPECT_LE(used * 4, kLogWriterReservation);
}

}  // namespace
