#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpDownloader.h"
#include "state/Log.h"
#include "state/Paths.h"
#include "state/SysUtil.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Site.h"
#include "unit/Drain.h"

using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::SiteLog;
using testing_support::SiteRequests;
using testing_support::SiteUrl;

namespace {

// Which of a request's completions was told.
enum { DL_EVENT_STARTED = 1, DL_EVENT_PROGRESS = 2, DL_EVENT_FINISHED = 3 };

struct Event {
    int kind;
    int event;
    int value;      // the finished outcome's code
    intptr_t extra;  // the percent of a progress
    std::wstring target;  // the finished outcome's file
    DWORD tick;
    int status = 0;  // the finished outcome's HTTP status
};

// Collects every completion; thread-safe, as completions come from both workers.
class Journal {
public:
    // The request's three completions note their calls here, under its kind as it is now.
    void Attach(DownloadRequest& request) {
        const int kind = request.kind;
        request.onStarted = [this, kind] { Note(kind, DL_EVENT_STARTED, 0, 0); };
        request.onProgress = [this, kind](int percent) { Note(kind, DL_EVENT_PROGRESS, 0, percent); };
        request.onFinished = [this, kind](const DownloadOutcome& outcome) {
            Note(kind, DL_EVENT_FINISHED, outcome.code, 0, outcome.file, outcome.httpStatus);
        };
    }
    void Note(int kind, int event, int value, intptr_t extra, const std::wstring& target = L"", int status = 0) {
        Event e{kind, event, value, extra, target, ::GetTickCount(), status};
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(e);
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    int Count(int event) {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(std::count_if(m_events.begin(), m_events.end(),
                                              [&](const Event& e) { return e.event == event; }));
    }
    bool WaitFinished(int n, DWORD ms) {
        DWORD start = ::GetTickCount();
        while (Count(DL_EVENT_FINISHED) < n) {
            if (::GetTickCount() - start > ms) return false;
            ::Sleep(10);
        }
        return true;
    }
    Event Finished() {
        for (const Event& e : Events())
            if (e.event == DL_EVENT_FINISHED) return e;
        return Event{-1, -1, 1, 0, L"", 0, 0};
    }

private:
    // Guards m_events. WaitFinished and Finished go through Count and Events and must not take it
    // themselves, as std::mutex is not recursive and a second lock on the same thread would hang.
    std::mutex m_lock;
    std::vector<Event> m_events;
};

class HttpDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = GetTempFolder() + L"dltest-" + NewGuidString() + L"\\";
        ASSERT_TRUE(CreateFolderPath(m_folder.c_str()));
        ASSERT_TRUE(m_downloader.Start());
    }
    void TearDown() override {
        m_downloader.Stop();
        testing_support::RemoveTree(m_folder);
        testing_support::ClearSiteFiles();
    }
    void Queue(const std::wstring& url, const std::wstring& target, int kind = 0) {
        DownloadRequest request;
        request.url = url;
        request.target = target;
        request.kind = kind;
        m_journal.Attach(request);
        m_downloader.AddRequest(request);
    }
    // Files in the folder, names only.
    std::vector<std::wstring> Files() {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((m_folder + L"*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
        return names;
    }

    std::wstring m_folder;
    CHttpDownloader m_downloader;
    Journal m_journal;
};

// Byte i is i modulo 256: byte 255 is 0xFF and byte 256 is 0 again. Because the value depends on
// the position, a lost or repeated piece shows up in the comparison unless its length is a
// multiple of 256, and then the size check catches it.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

// The site's pattern of `savedSize` bytes in the file; -1: no file at all.
void ExpectSaved(const std::wstring& file, long long savedSize) {
    // Has to come before the casts below, where -1 would turn into the largest size_t.
    if (savedSize < 0) {
        EXPECT_FALSE(FileExists(file));
        return;
    }
    std::string saved = ReadFileBytes(file);
    // The size is compared on its own so that a failure prints both numbers. The content goes
    // through EXPECT_TRUE, which keeps thousands of raw bytes out of the message.
    EXPECT_EQ(saved.size(), static_cast<size_t>(savedSize));
    EXPECT_TRUE(saved == Pattern(static_cast<size_t>(savedSize)));
}

// None leaves the request's target empty, so nothing is saved and such rows carry a savedSize of
// -1 even when they succeed.
enum class Target { None, File };

struct ReplyCase {
    const char* what;
    std::wstring path;  // on the site, or a whole address
    Target target;
    int result;
    long long savedSize;  // -1: no file left
    int status;  // the outcome's HTTP status: 0 when no status line was read
};

TEST_F(HttpDownloaderTest, RepliesTable) {
    const ReplyCase cases[] = {
        {"no target, body with length", L"/bytes?n=5", Target::None, DL_OK, -1, 200},
        {"no target, chunked", L"/chunked?n=3000", Target::None, DL_OK, -1, 200},
        {"no target, 299", L"/status/299", Target::None, DL_OK, -1, 299},
        {"no target, 399", L"/status/399", Target::None, DL_OK, -1, 399},
        {"no target, 400", L"/status/400", Target::None, DL_ERR_HTTP, -1, 400},
        {"no target, 500", L"/status/500", Target::None, DL_ERR_HTTP, -1, 500},
        {"file, 30000 bytes", L"/bytes?n=30000", Target::File, DL_OK, 30000, 200},
        {"file, chunked has no length", L"/chunked?n=3000", Target::File, DL_ERR_HTTP, -1, 200},
        {"file, length 0", L"/bytes?n=0", Target::File, DL_OK, 0, 200},
        {"file, 404", L"/status/404", Target::File, DL_ERR_HTTP, -1, 404},
        {"file, 500", L"/status/500", Target::File, DL_ERR_HTTP, -1, 500},
        {"file, body shorter than announced", L"/short?announce=50000&send=100", Target::File, DL_ERR_READ, -1, 200},
        {"file, 4 GB announced", L"/short?announce=4294967295&send=100", Target::File, DL_ERR_READ, -1, 200},
        {"file, beyond 32 bits announced", L"/short?announce=99999999999&send=100", Target::File, DL_ERR_SIZE, -1, 200},
        {"file, nothing after the headers", L"/short?announce=10&send=0", Target::File, DL_ERR_READ, -1, 200},
        {"file, redirect to another host", L"/redirect?to=http://localhost:8731/bytes%3Fn%3D7", Target::File, DL_OK, 7, 200},
        {"file, redirect to a closed port", L"/redirect?to=http://127.0.0.1:1/x", Target::File, DL_ERR_CONNECT, -1, 0},
        // The site resets once it has read the request: the worker sees it while it
        // sends or while it reads the status line, and either way the request failed.
        {"file, connection reset", L"/reset", Target::File, DL_ERR_REQUEST, -1, 0},
        // Closed without a byte of reply, as a reset read as the end of the stream.
        {"no target, closed before the reply", L"/hangup", Target::None, DL_ERR_REQUEST, -1, 0},
        {"file, closed before the reply", L"/hangup", Target::File, DL_ERR_REQUEST, -1, 0},
        {"malformed status line", L"/badstatus", Target::File, DL_ERR_HTTP, -1, 0},
        {"not an address", L"not an address", Target::File, DL_ERR_CONNECT, -1, 0},
        {"empty address", L"", Target::File, DL_ERR_CONNECT, -1, 0},
        {"other scheme", L"ftp://127.0.0.1:8731/bytes?n=5", Target::File, DL_ERR_CONNECT, -1, 0},
    };
    int i = 0;
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Journal journal;
        std::wstring file = m_folder + L"case" + std::to_wstring(i++) + L".bin";
        DownloadRequest request;
        request.url = c.path.empty() || c.path[0] != L'/' ? c.path : SiteUrl(c.path);
        request.target = c.target == Target::File ? file : L"";
        journal.Attach(request);
        m_downloader.AddRequest(request);
        ASSERT_TRUE(journal.WaitFinished(1, 20000));
        Event finished = journal.Finished();
        EXPECT_EQ(finished.value, c.result);
        EXPECT_EQ(finished.status, c.status);
        // The file it was saved to, or would have been.
        EXPECT_EQ(finished.target, request.target);
        EXPECT_EQ(journal.Count(DL_EVENT_STARTED), 1);
        // The worker deletes a failed request's file after its callback has returned.
        if (c.savedSize < 0) { ASSERT_TRUE(DrainDownloader(m_downloader)); }
        ExpectSaved(file, c.savedSize);
    }
    // Nothing was left anywhere but the files of the successful cases.
    EXPECT_EQ(Files().size(), 3u);
}

// A request's limit on what it saves: a reply that announces more is not read at all,
// and whatever stood at the target before is gone. A reply can never bring more than
// it announced, and one that announces nothing is refused as before.
TEST_F(HttpDownloaderTest, SizeLimitRefusesLargerReplies) {
    struct Case {
        const char* what;
        std::wstring path;
        std::uint64_t limit;
        int result;
        long long savedSize;  // -1: no file left
    } cases[] = {
        {"exactly the limit", L"/bytes?n=1000&limit=same", 1000, DL_OK, 1000},
        {"one byte more", L"/bytes?n=1001", 1000, DL_ERR_SIZE, -1},
        {"the small limit", L"/bytes?n=65536", 65536, DL_OK, 65536},
        {"one byte past the small limit", L"/bytes?n=65537", 65536, DL_ERR_SIZE, -1},
        {"4 GB announced, 100 sent", L"/short?announce=4294967295&send=100", 65536, DL_ERR_SIZE, -1},
        {"2^32 + 10 announced, 10 sent", L"/short?announce=4294967306&send=10", 65536, DL_ERR_SIZE, -1},
        {"beyond 64 bits announced", L"/short?announce=99999999999999999999999&send=10", 65536, DL_ERR_SIZE, -1},
        {"the installer's limit plus one, 10 sent", L"/short?announce=268435457&send=10", 268435456, DL_ERR_SIZE, -1},
        {"the installer's limit, 10 sent", L"/short?announce=268435456&send=10", 268435456, DL_ERR_READ, -1},
        {"announces 10, sends 70000", L"/short?announce=10&send=70000", 65536, DL_OK, 10},
        {"chunked, 70000 bytes", L"/chunked?n=70000", 65536, DL_ERR_HTTP, -1},
        {"no limit of its own", L"/bytes?n=70000", 0, DL_OK, 70000},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Journal journal;
        std::wstring file = m_folder + L"limit" + std::to_wstring(i++) + L".bin";
        // An earlier download of the same name: a refused one leaves nothing of it.
        testing_support::WriteFileBytes(file, "older");
        int before = SiteRequests("");
        DownloadRequest request;
        request.url = SiteUrl(c.path);
        request.target = file;
        request.maxBytes = c.limit;
        journal.Attach(request);
        m_downloader.AddRequest(request);
        ASSERT_TRUE(journal.WaitFinished(1, 20000));
        EXPECT_EQ(journal.Finished().value, c.result);
        EXPECT_EQ(SiteRequests("") - before, 1);  // one attempt
        if (c.result == DL_ERR_SIZE) {
            EXPECT_EQ(journal.Count(DL_EVENT_PROGRESS), 0);  // nothing was read
        }
        // As above: a failed request's file goes after its callback has returned.
        if (c.savedSize < 0) { ASSERT_TRUE(DrainDownloader(m_downloader)); }
        ExpectSaved(file, c.savedSize);
    }
}

TEST_F(HttpDownloaderTest, NamesFromTheAddressStayInTheFolder) {
    testing_support::PutSiteFile(L"app.ini", "[version]\r\ncurrentversion=2.0.0.1\r\n");
    struct Case {
        std::wstring path;
        int result;
        std::wstring name;  // expected file name
    } cases[] = {
        {L"/files/app.ini", DL_OK, L"app.ini"},
        {L"/files/app.ini?v=1#f", DL_OK, L"app.ini"},
        {L"/bytes/data.bin?n=10", DL_OK, L"data.bin"},
        {L"/bytes/?n=10", DL_ERR_CREATE_FILE, L""},
        {L"/bytes/a:b?n=10", DL_ERR_CREATE_FILE, L""},
        {L"/bytes/con?n=10", DL_ERR_CREATE_FILE, L""},
        {L"/bytes/%2e%2e%5cevil?n=10", DL_OK, L"%2e%2e%5cevil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path);
        testing_support::RemoveTree(m_folder);
        CreateFolderPath(m_folder.c_str());
        Journal journal;
        DownloadRequest request;
        request.url = SiteUrl(c.path);
        request.target = m_folder.substr(0, m_folder.size() - 1);  // without the backslash
        request.nameFromUrl = 1;
        journal.Attach(request);
        m_downloader.AddRequest(request);
        ASSERT_TRUE(journal.WaitFinished(1, 10000));
        Event finished = journal.Finished();
        EXPECT_EQ(finished.value, c.result);
        std::vector<std::wstring> files = Files();
        if (c.result != DL_OK) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], c.name);
        EXPECT_EQ(finished.target, m_folder + files[0]);
    }
    // Nothing escaped into the parent folder.
    EXPECT_FALSE(FileExists(GetTempFolder() + L"evil"));
}

// Every request is a GET without a body: the site logs a body's length only for one
// that carries it.
TEST_F(HttpDownloaderTest, EveryRequestIsAGetWithoutABody) {
    const char* const markers[] = {"get=no-target", "get=file"};
    for (const char* marker : markers) {
        SCOPED_TRACE(marker);
        DownloadRequest request;
        request.url = SiteUrl(L"/bytes?n=1&" + std::wstring(marker, marker + strlen(marker)));
        if (std::string(marker) == "get=file") request.target = m_folder + L"get.bin";
        m_journal.Attach(request);
        int finished = m_journal.Count(DL_EVENT_FINISHED);
        m_downloader.AddRequest(request);
        ASSERT_TRUE(m_journal.WaitFinished(finished + 1, 10000));
        std::string line;
        for (const std::string& l : SiteLog())
            if (l.find(marker) != std::string::npos) line = l;
        EXPECT_NE(line.find("\"method\": \"GET\""), std::string::npos) << line;
        EXPECT_EQ(line.find("body_length"), std::string::npos) << line;
        EXPECT_EQ(line.find("Content-Type"), std::string::npos) << line;
    }
    for (const Event& e : m_journal.Events()) {
        if (e.event == DL_EVENT_FINISHED) { EXPECT_EQ(e.value, DL_OK); }
    }
}

// Both requests ask for the same address. If the second were answered from a cache, the site would
// have seen one request and the difference would be 1.
TEST_F(HttpDownloaderTest, EveryRequestBypassesTheCache) {
    int before = SiteRequests("same=cache");
    for (int i = 0; i < 2; ++i) Queue(SiteUrl(L"/bytes?n=10&same=cache"), m_folder + L"same.bin");
    ASSERT_TRUE(m_journal.WaitFinished(2, 10000));
    EXPECT_EQ(SiteRequests("same=cache") - before, 2);
    std::string line;
    for (const std::string& l : SiteLog())
        if (l.find("same=cache") != std::string::npos) line = l;
    // The count alone would not show how the cache was avoided, so the site's record of the
    // request must contain no-cache too.
    EXPECT_NE(line.find("no-cache"), std::string::npos) << line;
}

// A request that fails makes its one attempt and ends.
TEST_F(HttpDownloaderTest, FailedRequestMakesOneAttempt) {
    int before = SiteRequests("attempts=one");
    DownloadRequest request;
    request.url = SiteUrl(L"/status/500?attempts=one");
    m_journal.Attach(request);
    m_downloader.AddRequest(request);
    ASSERT_TRUE(m_journal.WaitFinished(1, 10000));
    EXPECT_EQ(m_journal.Finished().value, DL_ERR_HTTP);
    // Another attempt would have reached the site before these did.
    ASSERT_TRUE(DrainDownloader(m_downloader));
    EXPECT_EQ(SiteRequests("attempts=one") - before, 1);
    EXPECT_EQ(m_journal.Count(DL_EVENT_FINISHED), 1);
}

TEST_F(HttpDownloaderTest, ClosedPortFailsToConnect) {
    DownloadRequest request;
    request.url = L"http://127.0.0.1:1/app.ini";
    request.target = m_folder;
    request.nameFromUrl = 1;
    m_journal.Attach(request);
    m_downloader.AddRequest(request);
    ASSERT_TRUE(m_journal.WaitFinished(1, 15000));
    EXPECT_EQ(m_journal.Finished().value, DL_ERR_CONNECT);
    EXPECT_EQ(m_journal.Finished().status, 0);
    EXPECT_EQ(m_journal.Count(DL_EVENT_FINISHED), 1);
    EXPECT_TRUE(Files().empty());
}

TEST_F(HttpDownloaderTest, ProgressRisesToOneHundred) {
    // Sent in pieces of 7000, so 100000 bytes take fifteen of them; with the short delay between
    // pieces the worker has several occasions to report progress.
    Queue(SiteUrl(L"/bytes?n=100000&chunk=7000&delay=5"), m_folder + L"progress.bin");
    ASSERT_TRUE(m_journal.WaitFinished(1, 20000));
    EXPECT_EQ(m_journal.Finished().value, DL_OK);
    std::vector<int> percents;
    for (const Event& e : m_journal.Events())
        if (e.event == DL_EVENT_PROGRESS) percents.push_back(static_cast<int>(e.extra));
    ASSERT_GE(percents.size(), 2u);
    // is_sorted accepts equal neighbours, so the same percentage may be reported twice; a step
    // back fails.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GE(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(ReadFileBytes(m_folder + L"progress.bin") == Pattern(100000));
}

TEST_F(HttpDownloaderTest, StopDuringATransferLeavesNothing) {
    // 200 pieces at 50 ms each take about ten seconds, so after two progress events the transfer
    // is still far from its end when Stop is called.
    Queue(SiteUrl(L"/bytes?n=400000&chunk=2000&delay=50"), m_folder + L"partial.bin");
    DWORD start = ::GetTickCount();
    while (m_journal.Count(DL_EVENT_PROGRESS) < 2 && ::GetTickCount() - start < 10000) ::Sleep(10);
    ASSERT_GE(m_journal.Count(DL_EVENT_PROGRESS), 2);
    DWORD stopAt = ::GetTickCount();
    // A request cut off by Stop gets no finished event, unlike one that its client cancels. The
    // file must be gone as soon as Stop returns, so it is checked without waiting. TearDown calls
    // Stop a second time, which therefore has to accept a downloader that is already stopped.
    m_downloader.Stop();
    EXPECT_LT(::GetTickCount() - stopAt, 5000u);
    EXPECT_FALSE(m_downloader.IsStarted());
    EXPECT_EQ(m_journal.Count(DL_EVENT_FINISHED), 0);
    EXPECT_FALSE(FileExists(m_folder + L"partial.bin"));
}

// A client cancels one transfer halfway: that request ends as stopped, its file goes,
// and the worker goes on serving the next request.
TEST_F(HttpDownloaderTest, CancelEndsOneTransferAndLeavesNothing) {
    DownloadRequest request;
    request.url = SiteUrl(L"/bytes?n=400000&chunk=2000&delay=50&cancel=1");
    request.target = m_folder + L"cancelled.bin";
    request.kind = 7;
    m_journal.Attach(request);
    request.cancel = std::make_shared<CDownloadCancel>();
    std::shared_ptr<CDownloadCancel> cancel = request.cancel;
    m_downloader.AddRequest(request);
    DWORD start = ::GetTickCount();
    while (m_journal.Count(DL_EVENT_PROGRESS) < 2 && ::GetTickCount() - start < 10000) ::Sleep(10);
    ASSERT_GE(m_journal.Count(DL_EVENT_PROGRESS), 2);
    cancel->Cancel();
    ASSERT_TRUE(m_journal.WaitFinished(1, 10000));
    Event finished = m_journal.Finished();
    EXPECT_EQ(finished.kind, 7);
    EXPECT_EQ(finished.value, DL_STOPPED);
    int last = 0;
    for (const Event& e : m_journal.Events())
        if (e.event == DL_EVENT_PROGRESS) last = static_cast<int>(e.extra);
    EXPECT_LT(last, 100);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !FileExists(m_folder + L"cancelled.bin"); }, 5000));
    EXPECT_TRUE(m_downloader.IsStarted());

    // The other requests are not touched.
    Queue(SiteUrl(L"/bytes?n=10&after=cancel"), m_folder + L"after.bin", 8);
    ASSERT_TRUE(m_journal.WaitFinished(2, 10000));
    EXPECT_EQ(m_journal.Events().back().value, DL_OK);
    EXPECT_TRUE(ReadFileBytes(m_folder + L"after.bin") == Pattern(10));

    // Cancelled before a worker takes it: no attempt at all, and the same end.
    request.url = SiteUrl(L"/bytes?n=10&cancel=early");
    m_downloader.AddRequest(request);
    ASSERT_TRUE(m_journal.WaitFinished(3, 10000));
    EXPECT_EQ(m_journal.Events().back().value, DL_STOPPED);
    EXPECT_EQ(SiteRequests("cancel=early"), 0);
}

// A transfer blocked in the network: headers that never come, or a body that stops.
// Stop cancels it, and the worker returns by itself rather than being terminated.
TEST_F(HttpDownloaderTest, StopCancelsABlockedTransfer) {
    struct Case {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"no reply at all", L"/stall?seconds=60&blocked=reply"},
        {"the body stops", L"/slow?seconds=60&blocked=body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHttpDownloader downloader;
        ASSERT_TRUE(downloader.Start());
        Journal journal;
        const std::wstring file = m_folder + L"blocked.bin";
        DownloadRequest request;
        request.url = SiteUrl(c.path);
        request.target = file;
        journal.Attach(request);
        int before = SiteRequests("blocked=");
        downloader.AddRequest(request);
        // The site has the request; for the body, the file exists once the headers are in.
        ASSERT_TRUE(testing_support::WaitUntil([&] { return SiteRequests("blocked=") > before; }, 10000));
        if (c.path.find(L"body") != std::wstring::npos) {
            ASSERT_TRUE(testing_support::WaitUntil([&] { return FileExists(file); }, 10000));
        }
        downloader.Stop();
        EXPECT_EQ(downloader.TerminatedThreads(), 0);
        EXPECT_FALSE(downloader.IsStarted());
        EXPECT_EQ(journal.Count(DL_EVENT_FINISHED), 0);
        EXPECT_FALSE(FileExists(file));  // the worker itself deleted it
    }
}

// A completion that is running when Stop begins and asks for the workers again, the
// way the clients do before queueing ("if (!IsStarted()) Start()").
struct RestartDuringStop {
    CHttpDownloader* downloader;
    HANDLE entered;
    volatile LONG started;  // Start's answer: 1, 0, or -1 before the call
    void Finished() {
        ::SetEvent(entered);
        // Stop clears the started flag as it begins.
        testing_support::WaitUntil([&] { return !downloader->IsStarted(); }, 20000);
        ::InterlockedExchange(&started, downloader->Start() ? 1 : 0);
    }
};

TEST_F(HttpDownloaderTest, StartFromACallbackDuringStopIsRefused) {
    CHttpDownloader downloader;
    ASSERT_TRUE(downloader.Start());
    RestartDuringStop probe{&downloader, ::CreateEventW(nullptr, TRUE, FALSE, nullptr), -1};
    ASSERT_NE(probe.entered, nullptr);
    DownloadRequest request;
    request.url = SiteUrl(L"/bytes?n=1&restart=during-stop");
    request.onFinished = [&probe](const DownloadOutcome&) { probe.Finished(); };
    downloader.AddRequest(request);
    ASSERT_EQ(::WaitForSingleObject(probe.entered, 20000), WAIT_OBJECT_0);
    downloader.Stop();
    ::CloseHandle(probe.entered);
    EXPECT_EQ(probe.started, 0);
    // No second generation of threads outlives Stop.
    EXPECT_FALSE(downloader.IsStarted());
    EXPECT_EQ(downloader.TerminatedThreads(), 0);

    // Once Stop has returned, the worker starts again and serves requests.
    ASSERT_TRUE(downloader.Start());
    Journal journal;
    request.url = SiteUrl(L"/bytes?n=1&restart=after-stop");
    request.onFinished = nullptr;
    journal.Attach(request);
    downloader.AddRequest(request);
    ASSERT_TRUE(journal.WaitFinished(1, 10000));
    EXPECT_EQ(journal.Finished().value, DL_OK);
}

TEST_F(HttpDownloaderTest, StalledServerEndsWithinTheTimeout) {
    // Set after Start, in SetUp, and before the request is queued, so it has to apply to workers
    // that are already running.
    m_downloader.SetTimeout(2000);
    DWORD start = ::GetTickCount();
    Queue(SiteUrl(L"/stall?seconds=30"), m_folder + L"stall.bin");
    ASSERT_TRUE(m_journal.WaitFinished(1, 20000));
    EXPECT_NE(m_journal.Finished().value, DL_OK);
    // Between the 2-second timeout and the 30 seconds the site would stall: an end within 12
    // seconds must come from the timeout. The exact error is left open; it must merely not be
    // DL_OK.
    EXPECT_LT(::GetTickCount() - start, 12000u);
    EXPECT_FALSE(FileExists(m_folder + L"stall.bin"));
}

// Limits of time that a reply which keeps dripping (never still long enough for a
// read's own time-out) cannot outlast. Short limits here; the clients' real ones are
// held against the report run's dripping server.
struct TimeCase {
    const char* what;
    std::wstring path;
    int result;
    DWORD atLeastMs, atMostMs;  // when it ends, from the queueing
    long long savedSize;  // -1: no file left
};

void RunTimeCases(CHttpDownloader& downloader, const std::wstring& folder, const TimeCase* cases, size_t count,
                  const ReplyLimits& limits) {
    for (size_t i = 0; i < count; ++i) {
        const TimeCase& c = cases[i];
        SCOPED_TRACE(c.what);
        Journal journal;
        const std::wstring file = folder + L"time" + std::to_wstring(i) + L".bin";
        const std::string mark = "time=" + std::to_string(::GetTickCount()) + "-" + std::to_string(i);
        DownloadRequest request;
        request.url = SiteUrl(c.path + L"&" + std::wstring(mark.begin(), mark.end()));
        request.target = file;
        request.SetLimits(limits);
        journal.Attach(request);
        const DWORD start = ::GetTickCount();
        downloader.AddRequest(request);
        ASSERT_TRUE(journal.WaitFinished(1, 40000));
        const DWORD elapsed = journal.Finished().tick - start;
        EXPECT_EQ(journal.Finished().value, c.result);
        EXPECT_GE(elapsed, c.atLeastMs);
        EXPECT_LE(elapsed, c.atMostMs);
        // One attempt, which the limit ended.
        if (c.result == DL_ERR_TIMEOUT) { EXPECT_EQ(SiteRequests(mark), 1); }
        if (c.savedSize < 0) { ASSERT_TRUE(DrainDownloader(downloader)); }
        ExpectSaved(file, c.savedSize);
    }
}

TEST_F(HttpDownloaderTest, DrippingReplyEndsWithinItsWholeTime) {
    const ReplyLimits limits = {kTextReplyLimit, 3000, 0, 0};
    const TimeCase cases[] = {
        {"a byte a second", L"/drip?n=20&every=1000", DL_ERR_TIMEOUT, 2900, 6000, -1},
        {"headers that never come", L"/stall?seconds=30", DL_ERR_TIMEOUT, 2900, 6000, -1},
        {"a quick reply", L"/bytes?n=5000", DL_OK, 0, 3000, 5000},
    };
    RunTimeCases(m_downloader, m_folder, cases, sizeof(cases) / sizeof(cases[0]), limits);
}

// 1000 bytes a second over any 3 s. WinINet completes a read once its block of 10 KB
// is full (or the body ends), so the pace is seen block by block.
TEST_F(HttpDownloaderTest, ReplyBelowItsPaceFails) {
    const ReplyLimits limits = {0, 0, 3000, 3000};
    const TimeCase cases[] = {
        {"10 KB a second", L"/bytes?n=30000&chunk=1000&delay=100", DL_OK, 2500, 12000, 30000},
        {"a byte every tenth of a second", L"/drip?n=5000&every=100", DL_ERR_TIMEOUT, 2900, 5500, -1},
        // Thirty seconds' worth at once, then a drip: the window that fails is the
        // last 3 s, not the average since the start.
        {"a quick start, then a drip", L"/drip?n=40000&first=30720&every=500", DL_ERR_TIMEOUT, 2900, 5500, -1},
        {"headers that never come", L"/stall?seconds=30", DL_ERR_TIMEOUT, 2900, 5500, -1},
    };
    RunTimeCases(m_downloader, m_folder, cases, sizeof(cases) / sizeof(cases[0]), limits);
}

// The site sees the launcher's agent on every kind of request it makes.
TEST_F(HttpDownloaderTest, EveryKindOfRequestNamesTheAgent) {
    struct Case {
        const char* marker;
        bool target;
    } cases[] = {
        {"agent=get", false},
        {"agent=get-file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        Journal journal;
        DownloadRequest request;
        request.url = SiteUrl(L"/bytes?n=3&" + std::wstring(c.marker, c.marker + strlen(c.marker)));
        if (c.target) request.target = m_folder + L"agent.bin";
        journal.Attach(request);
        m_downloader.AddRequest(request);
        ASSERT_TRUE(journal.WaitFinished(1, 10000));
        EXPECT_EQ(journal.Finished().value, DL_OK);
        std::string line;
        for (const std::string& l : SiteLog())
            if (l.find(std::string(c.marker) + "\"") != std::string::npos) line = l;
        EXPECT_NE(line.find("\"User-Agent\": \"HTTPDownloader\""), std::string::npos) << line;
    }
}

// A target that cannot be created ends the request before anything of the body is
// read, with its own result, also when the body is empty.
TEST_F(HttpDownloaderTest, TargetThatCannotBeCreatedFailsAsSuch) {
    ASSERT_TRUE(CreateFolderPath((m_folder + L"a folder").c_str()));
    struct Case {
        const char* what;
        std::wstring path;
        std::wstring target;
    } cases[] = {
        {"a missing folder", L"/bytes?n=30000", m_folder + L"missing\\x.bin"},
        {"a missing folder, empty body", L"/bytes?n=0", m_folder + L"missing\\x.bin"},
        {"a folder", L"/bytes?n=30000", m_folder + L"a folder"},
        {"a folder, empty body", L"/bytes?n=0", m_folder + L"a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Journal journal;
        DownloadRequest request;
        request.url = SiteUrl(c.path);
        request.target = c.target;
        journal.Attach(request);
        m_downloader.AddRequest(request);
        ASSERT_TRUE(journal.WaitFinished(1, 10000));
        EXPECT_EQ(journal.Finished().value, DL_ERR_CREATE_FILE);
        EXPECT_EQ(journal.Count(DL_EVENT_PROGRESS), 0);
    }
    EXPECT_FALSE(FileExists(m_folder + L"missing"));
}

// The worker threads that served requests, each as a handle that the system signals
// once that thread has ended.
class ThreadProbe {
public:
    ~ThreadProbe() {
        for (HANDLE h : m_threads) ::CloseHandle(h);
    }
    void Started() {
        std::lock_guard<std::mutex> lock(m_lock);
        const DWORD id = ::GetCurrentThreadId();
        if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end()) {
            m_ids.push_back(id);
            m_threads.push_back(::OpenThread(SYNCHRONIZE, FALSE, id));
        }
    }
    void Queue(CHttpDownloader& downloader, const std::wstring& path) {
        DownloadRequest request;
        request.url = SiteUrl(path);
        request.onStarted = [this] { Started(); };
        request.onFinished = [this](const DownloadOutcome&) { ::InterlockedIncrement(&m_finished); };
        downloader.AddRequest(request);
    }
    bool WaitFinished(LONG n, DWORD ms) {
        return testing_support::WaitUntil([&] { return m_finished >= n; }, ms);
    }
    std::vector<HANDLE> Threads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }

private:
    std::mutex m_lock;
    std::vector<DWORD> m_ids;
    std::vector<HANDLE> m_threads;
    volatile LONG m_finished = 0;
};

// A worker with nothing to do for 2 s ends; the next request starts another.
TEST_F(HttpDownloaderTest, IdleWorkerEndsAndTheNextRequestStartsAnother) {
    ThreadProbe probe;
    probe.Queue(m_downloader, L"/bytes?n=1&idle=first");
    ASSERT_TRUE(probe.WaitFinished(1, 10000));
    const DWORD finished = ::GetTickCount();
    std::vector<HANDLE> threads = probe.Threads();
    ASSERT_EQ(threads.size(), 1u);
    ASSERT_NE(threads[0], nullptr);
    ASSERT_EQ(::WaitForSingleObject(threads[0], 10000), WAIT_OBJECT_0);
    const DWORD idled = ::GetTickCount() - finished;
    EXPECT_GE(idled, 1900u);
    EXPECT_LE(idled, 6000u);
    EXPECT_TRUE(m_downloader.IsStarted());

    probe.Queue(m_downloader, L"/bytes?n=1&idle=second");
    ASSERT_TRUE(probe.WaitFinished(2, 10000));
    threads = probe.Threads();
    ASSERT_EQ(threads.size(), 2u);  // served by a thread of its own
    EXPECT_EQ(::WaitForSingleObject(threads[1], 10000), WAIT_OBJECT_0);
    EXPECT_EQ(m_downloader.TerminatedThreads(), 0);
}

// Requests added just as the workers end, at moments spread over the end of their
// idle time (20 ms here), one or two at a time: each is served once.
struct RaceJournal {
    Journal journal;
    volatile LONG threads = 0;  // workers that served a request (ids may come again)
    void Attach(DownloadRequest& request) {
        journal.Attach(request);
        request.onStarted = [this, noted = request.onStarted] {
            static thread_local bool seen = false;
            if (!seen) {
                seen = true;
                ::InterlockedIncrement(&threads);
            }
            noted();
        };
    }
};

TEST_F(HttpDownloaderTest, RequestAddedAsAWorkerEndsIsServed) {
    CHttpDownloader downloader;
    downloader.SetIdleTime(20);
    ASSERT_TRUE(downloader.Start());
    RaceJournal race;
    Journal& journal = race.journal;
    int queued = 0;
    for (int round = 0; round < 300; ++round) {
        ::Sleep(static_cast<DWORD>(round % 40));
        const int count = round % 3 == 0 ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            DownloadRequest request;
            request.url = SiteUrl(L"/bytes?n=1&race=" + std::to_wstring(queued));
            request.kind = queued++;
            race.Attach(request);
            downloader.AddRequest(request);
        }
        ASSERT_TRUE(journal.WaitFinished(queued, 10000)) << "round " << round;
    }
    std::map<int, int> finished;
    for (const Event& e : journal.Events()) {
        if (e.event != DL_EVENT_FINISHED) continue;
        ++finished[e.kind];
        EXPECT_EQ(e.value, DL_OK);
    }
    EXPECT_EQ(finished.size(), static_cast<size_t>(queued));
    for (const auto& entry : finished) EXPECT_EQ(entry.second, 1) << entry.first;
    // The workers did end between the rounds: many threads took turns.
    EXPECT_GE(race.threads, 50);
    downloader.Stop();
    EXPECT_EQ(downloader.TerminatedThreads(), 0);
}

TEST_F(HttpDownloaderTest, TwoWorkersServeTwoRequestsAtOnce) {
    // Each takes over a second: two bytes a second apart.
    Queue(SiteUrl(L"/bytes?n=2&chunk=1&delay=1200&pair=1"), m_folder + L"one.bin", 1);
    Queue(SiteUrl(L"/bytes?n=2&chunk=1&delay=1200&pair=2"), m_folder + L"two.bin", 2);
    ASSERT_TRUE(m_journal.WaitFinished(2, 15000));
    std::vector<Event> events = m_journal.Events();
    // firstFinish begins at the largest DWORD so that the first finished event replaces it. One
    // worker alone would start the second request after the first had ended, and lastStart would
    // then not be below firstFinish.
    DWORD lastStart = 0, firstFinish = MAXDWORD;
    for (const Event& e : events) {
        if (e.event == DL_EVENT_STARTED) lastStart = std::max(lastStart, e.tick);
        if (e.event == DL_EVENT_FINISHED) {
            firstFinish = std::min(firstFinish, e.tick);
            EXPECT_EQ(e.value, DL_OK);
        }
    }
    EXPECT_LT(lastStart, firstFinish);  // the second began before the first ended
}

TEST_F(HttpDownloaderTest, ManyClientsEachRequestFinishesOnce) {
    const int kThreads = 4, kPerThread = 50;
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest can
        // go by reference, as the threads are joined before this function goes on.
        clients.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Numbers the requests without overlap: thread 0 has 0 to 49 and thread 3 has 150
                // to 199, so a lost or doubled request can be named.
                int kind = t * kPerThread + i;
                Queue(SiteUrl(L"/bytes?n=1&many=" + std::to_wstring(kind)), L"", kind);
            }
        });
    }
    for (std::thread& c : clients) c.join();
    ASSERT_TRUE(m_journal.WaitFinished(kThreads * kPerThread, 60000));
    ASSERT_TRUE(DrainDownloader(m_downloader));  // a duplicate would have ended by now
    std::map<int, int> started, finished;
    for (const Event& e : m_journal.Events()) {
        if (e.event == DL_EVENT_STARTED) ++started[e.kind];
        if (e.event == DL_EVENT_FINISHED) {
            ++finished[e.kind];
            EXPECT_EQ(e.value, DL_OK);
        }
    }
    // 200 different kinds have finished; the loop below then makes sure that none of them did so
    // twice.
    ASSERT_EQ(finished.size(), static_cast<size_t>(kThreads * kPerThread));
    for (const auto& entry : finished) {
        EXPECT_EQ(entry.second, 1) << entry.first;
        // For a kind with no started event, the map's operator[] adds a 0, so the comparison fails
        // instead of reading something invalid.
        EXPECT_EQ(started[entry.first], 1) << entry.first;
    }
}

TEST_F(HttpDownloaderTest, RequestCopyOutlivesTheClientsRecord) {
    {
        DownloadRequest request;
        request.url = SiteUrl(L"/bytes?n=3&copy=1");
        // What the completion holds goes with the client's record, but for the worker's copy.
        auto held = std::make_shared<std::wstring>(L"held by the completion");
        request.onFinished = [this, held](const DownloadOutcome& outcome) {
            m_journal.Note(0, DL_EVENT_FINISHED, *held == L"held by the completion" ? outcome.code : 1, 0);
        };
        m_downloader.AddRequest(request);
    }  // the client's record, and its completion's copy, are gone
    ASSERT_TRUE(m_journal.WaitFinished(1, 10000));
    EXPECT_EQ(m_journal.Finished().value, DL_OK);
}

// https: TLS with a certificate from the test CA, which this test adds to the
// prefix's trusted roots; a certificate nobody issued fails the attempt.
TEST_F(HttpDownloaderTest, HttpsNeedsATrustedCertificate) {
    std::string ca = testing_support::TestCaCertificate();
    ASSERT_FALSE(ca.empty());
    HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    ASSERT_NE(root, nullptr);
    // Replacing an existing entry lets the call succeed when an earlier run has already added the
    // same certificate.
    EXPECT_TRUE(::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                   reinterpret_cast<const BYTE*>(ca.data()),
                                                   static_cast<DWORD>(ca.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                   nullptr));
    ::CertCloseStore(root, 0);

    int untrustedBefore = SiteRequests("tls=untrusted");
    // Queued after the root has been added, since this certificate is accepted through that root
    // alone.
    Queue(testing_support::TrustedTlsUrl(L"/bytes?n=500&tls=trusted"), m_folder + L"trusted.bin", 1);
    ASSERT_TRUE(m_journal.WaitFinished(1, 20000));
    Queue(testing_support::UntrustedTlsUrl(L"/bytes?n=500&tls=untrusted"), m_folder + L"untrusted.bin", 2);
    ASSERT_TRUE(m_journal.WaitFinished(2, 20000));
    for (const Event& e : m_journal.Events()) {
        if (e.event != DL_EVENT_FINISHED) continue;
        // The connection itself is made, so a rejected certificate counts as a failed request and
        // not as DL_ERR_CONNECT.
        EXPECT_EQ(e.value, e.kind == 1 ? DL_OK : DL_ERR_REQUEST) << e.kind;
    }
    EXPECT_TRUE(ReadFileBytes(m_folder + L"trusted.bin") == Pattern(500));
    EXPECT_FALSE(FileExists(m_folder + L"untrusted.bin"));
    // The TLS handshake comes before any HTTP, so the request line must not have reached the site.
    EXPECT_EQ(SiteRequests("tls=untrusted") - untrustedBefore, 0);
}

// A client whose callback throws at one event, after noting the call.
struct Thrower {
    int throwAt;
    bool badAlloc;
    Journal journal;
    void Attach(DownloadRequest& request) {
        const int kind = request.kind;
        request.onStarted = [this, kind] {
            journal.Note(kind, DL_EVENT_STARTED, 0, 0);
            MaybeThrow(DL_EVENT_STARTED);
        };
        request.onProgress = [this, kind](int percent) {
            journal.Note(kind, DL_EVENT_PROGRESS, 0, percent);
            MaybeThrow(DL_EVENT_PROGRESS);
        };
        request.onFinished = [this, kind](const DownloadOutcome& outcome) {
            journal.Note(kind, DL_EVENT_FINISHED, outcome.code, 0, outcome.file, outcome.httpStatus);
            MaybeThrow(DL_EVENT_FINISHED);
        };
    }
    void MaybeThrow(int event) const {
        if (event != throwAt) return;
        if (badAlloc) throw std::bad_alloc();
        throw std::runtime_error("the client's callback gave up");
    }
};

// Run by the next test in processes of its own, as a throw that nothing catches
// ends the process: one worker, whose callback throws at the event the environment
// names, and which must then serve the next request as usual.
TEST(HttpDownloaderChild, DISABLED_CallbackThrows) {
    wchar_t at[8] = {}, what[32] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"TARNLET_DL_THROW_AT", at, 8), 0u);
    ASSERT_GT(::GetEnvironmentVariableW(L"TARNLET_DL_THROW_WHAT", what, 32), 0u);
    ASSERT_TRUE(CreateFolderPath(GetDataFolder().c_str()));
    LogStart(L"test");
    const std::wstring folder = GetTempFolder() + L"dlthrow-" + NewGuidString() + L"\\";
    ASSERT_TRUE(CreateFolderPath(folder.c_str()));
    CHttpDownloader downloader;
    downloader.m_nThreads = 1;  // the next request can only go to the same worker
    ASSERT_TRUE(downloader.Start());

    auto queue = [&](const std::wstring& path, const std::wstring& target, int kind,
                     const std::function<void(DownloadRequest&)>& attach) {
        DownloadRequest request;
        request.url = SiteUrl(path);
        request.target = target;
        request.kind = kind;
        attach(request);
        downloader.AddRequest(request);
    };
    Thrower thrower{_wtoi(at), std::wstring(what) == L"bad_alloc", {}};
    const std::wstring key = NewGuidString();
    const std::wstring file = folder + L"thrown.bin";
    queue(L"/bytes?n=30000&chunk=7000&throw=" + key, file, 4, [&](DownloadRequest& r) { thrower.Attach(r); });
    ASSERT_TRUE(thrower.journal.WaitFinished(1, 20000));
    ASSERT_TRUE(DrainDownloader(downloader));  // its end, file deletion included, is over

    const bool atFinish = thrower.throwAt == DL_EVENT_FINISHED;
    // The transfer itself went well when only its completion threw.
    EXPECT_EQ(thrower.journal.Finished().value, atFinish ? DL_OK : DL_ERR_WRITE);
    EXPECT_EQ(thrower.journal.Count(DL_EVENT_STARTED), 1);
    EXPECT_EQ(thrower.journal.Count(DL_EVENT_FINISHED), 1);
    const int progress = thrower.journal.Count(DL_EVENT_PROGRESS);
    const std::string mark(key.begin(), key.end());
    if (thrower.throwAt == DL_EVENT_STARTED) {
        EXPECT_EQ(progress, 0);
        EXPECT_EQ(SiteRequests(mark), 0);  // no attempt at all
    } else if (thrower.throwAt == DL_EVENT_PROGRESS) {
        EXPECT_EQ(progress, 1);
        EXPECT_EQ(SiteRequests(mark), 1);  // and none after it
    } else {
        EXPECT_GE(progress, 2);
        EXPECT_EQ(SiteRequests(mark), 1);
    }
    if (atFinish) {
        EXPECT_TRUE(ReadFileBytes(file) == Pattern(30000));
    } else {
        EXPECT_FALSE(FileExists(file));  // deleteOnFailure, as for any failure
    }

    Journal next;
    queue(L"/bytes?n=10&after=throw", folder + L"after.bin", 5, [&](DownloadRequest& r) { next.Attach(r); });
    ASSERT_TRUE(next.WaitFinished(1, 20000));
    EXPECT_EQ(next.Finished().value, DL_OK);
    EXPECT_EQ(next.Finished().kind, 5);
    EXPECT_TRUE(ReadFileBytes(folder + L"after.bin") == Pattern(10));
    downloader.Stop();
    EXPECT_EQ(downloader.TerminatedThreads(), 0);

    testing_support::RemoveTree(folder);
    // The log's last line, which the next test looks for: the child got this far.
    LogShutDown(0);
}

// Starts this same test program once for each pairing of event and exception type, then checks the
// exit code and the log that the child leaves. An exception that escaped a worker would end the
// child and not this run.
TEST(HttpDownloaderCallbackThrows, EndsItsRequestAndNotTheProcess) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Closes the message for the started and progress events. The finished rows end in "contained"
    // instead, because there the request already has its result and does not fail.
    const char* const failed = "; the request ends as failed";
    const struct {
        int at;
        const wchar_t* what;
        std::string logged;
    } cases[] = {
        {DL_EVENT_STARTED, L"bad_alloc", std::string("the started callback threw std::bad_alloc") + failed},
        {DL_EVENT_STARTED, L"runtime_error",
         std::string("the started callback threw the client's callback gave up") + failed},
        {DL_EVENT_PROGRESS, L"bad_alloc", std::string("the progress callback threw std::bad_alloc") + failed},
        {DL_EVENT_PROGRESS, L"runtime_error",
         std::string("the progress callback threw the client's callback gave up") + failed},
        {DL_EVENT_FINISHED, L"bad_alloc", "the finished callback threw std::bad_alloc; contained"},
        {DL_EVENT_FINISHED, L"runtime_error", "the finished callback threw the client's callback gave up; contained"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.at << ", " << std::string(c.what, c.what + wcslen(c.what)));
        // Must come before the child starts: the messages are searched for in the whole log, and
        // one left by an earlier case could satisfy the check.
        testing_support::CleanProfile();  // no log of an earlier case
        ::SetEnvironmentVariableW(L"TARNLET_DL_THROW_AT", std::to_wstring(c.at).c_str());
        ::SetEnvironmentVariableW(L"TARNLET_DL_THROW_WHAT", c.what);
        testing_support::ChildProcess child;
        // A test with the DISABLED_ prefix is skipped unless the first option is given; the filter
        // then leaves that one alone to run. The child inherits the environment as it is at this
        // moment, so the variables are set beforehand.
        ASSERT_TRUE(child.Start(self, L"--gtest_also_run_disabled_tests --gtest_filter=HttpDownloaderChild.DISABLED_CallbackThrows"));
        // Also makes sure that the log below is read after the child has ended. A googletest
        // program returns 0 when its tests passed, so failed checks in the child show up here.
        EXPECT_EQ(child.Wait(40000), 0u);  // its own checks passed, and it lived to tell
        const std::string log = ReadFileBytes(testing_support::DataFolder() + L"Tarnlet.log");
        // Kind 4 is the one the child gives its throwing request, so a message about the follow-up
        // request, kind 5, would not match.
        EXPECT_NE(log.find("download kind 4: " + c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("shut-down, exit code 0"), std::string::npos) << log;
    }
    ::SetEnvironmentVariableW(L"TARNLET_DL_THROW_AT", nullptr);
    ::SetEnvironmentVariableW(L"TARNLET_DL_THROW_WHAT", nullptr);
}

}  // namespace
