// The diagnostic log: its line text, the addresses it may show, its rotation, and
// the writer with several threads at once.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/UpgradeLog.h"
#include "net/VersionRules.h"
#include "state/Log.h"
#include "state/LogText.h"
#include "support/Process.h"
#include "support/Profile.h"

using namespace testing_support;

namespace {

TEST(LogText, LineHasTheStampAndStaysOneLine) {
    const LogStamp stamp = {2026, 3, 5, 9, 7, 2, 45};
    EXPECT_EQ(FormatLogLine(stamp, L"start: normal run"), "2026-03-05 09:07:02.045 start: normal run\r\n");
    EXPECT_EQ(FormatLogLine(stamp, L"a\r\nb\tc\x2028" L"d"),
              "2026-03-05 09:07:02.045 a\\u000D\\u000Ab\\u0009c\\u2028d\r\n");
    // UTF-8, as the file is read by anyone's editor.
    EXPECT_EQ(FormatLogLine(stamp, L"\u5347\u7EA7"), "2026-03-05 09:07:02.045 \xE5\x8D\x87\xE7\xBA\xA7\r\n");
    std::string longLine = FormatLogLine(stamp, std::wstring(5000, L'x'));
    EXPECT_EQ(longLine.size(), 24 + kLogTextLimit + 2);
    EXPECT_EQ(longLine.find('\n'), longLine.size() - 1);
}

// What could end a line or turn the text around on screen is written as \uXXXX: the
// C0 and C1 controls, DEL, the line and paragraph separators and the bidirectional
// marks, embeddings, overrides and isolates. Everything else stays as it is.
TEST(LogText, ControlAndBidiCharactersAreEscaped) {
    const LogStamp stamp = {2026, 3, 5, 9, 7, 2, 45};
    struct Case {
        std::wstring text;
        std::string shown;
    } cases[] = {
        {std::wstring(L"a\0b", 3), "a\\u0000b"},
        {L"\x1F\x20\x7E\x7F", "\\u001F \x7E\\u007F"},
        {L"next\x85line", "next\\u0085line"},
        {L"\x80\x9F\xA0", "\\u0080\\u009F\xC2\xA0"},
        {L"\x2028\x2029", "\\u2028\\u2029"},
        {L"file\x202Etxt.exe", "file\\u202Etxt.exe"},
        {L"\x202A\x202B\x202C\x202D", "\\u202A\\u202B\\u202C\\u202D"},
        {L"\x2066\x2067\x2068\x2069", "\\u2066\\u2067\\u2068\\u2069"},
        {L"\x200E\x200F\x061C", "\\u200E\\u200F\\u061C"},
        // A neighbour that is no control: an Arabic letter.
        {L"\x0628", "\xD8\xA8"},
        {L"C:\\Users\\x", "C:\\Users\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatLogLine(stamp, c.text), "2026-03-05 09:07:02.045 " + c.shown + "\r\n") << c.shown;
    }
    // An escaped text is still cut to its limit first, and stays one line.
    std::string line = FormatLogLine(stamp, std::wstring(5000, L'\x85'));
    EXPECT_EQ(line.size(), 24 + 6 * kLogTextLimit + 2);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// Format characters (general category Cf in UnicodeData.txt) hide text: each is
// written as \uXXXX, or \U00XXXXXX above the BMP. Their neighbours of other
// categories stay as they are.
TEST(LogText, FormatCharactersAreEscaped) {
    const LogStamp stamp = {2026, 3, 5, 9, 7, 2, 45};
    struct Case {
        const char* what;
        std::wstring text;
        std::string shown;
    } cases[] = {
        {"zero-width space, non-joiner, joiner", L"a\x200B\x200C\x200D" L"b", "a\\u200B\\u200C\\u200Db"},
        {"word joiner and invisible operators", L"\x2060\x2061\x2062\x2063\x2064",
         "\\u2060\\u2061\\u2062\\u2063\\u2064"},
        {"deprecated format controls", L"\x206A\x206F", "\\u206A\\u206F"},
        {"byte-order mark", L"\xFEFFstart", "\\uFEFFstart"},
        {"soft hyphen", L"pass\xADword", "pass\\u00ADword"},
        {"interlinear annotation marks", L"\xFFF9\xFFFA\xFFFB", "\\uFFF9\\uFFFA\\uFFFB"},
        {"Arabic, Syriac and Mongolian format characters", L"\x0600\x0605\x06DD\x070F\x0890\x0891\x08E2\x180E",
         "\\u0600\\u0605\\u06DD\\u070F\\u0890\\u0891\\u08E2\\u180E"},
        {"tag characters", L"\xDB40\xDC01\xDB40\xDC20\xDB40\xDC7F", "\\U000E0001\\U000E0020\\U000E007F"},
        {"a hidden tag text", L"ok\xDB40\xDC68\xDB40\xDC69", "ok\\U000E0068\\U000E0069"},
        {"Kaithi, Egyptian, shorthand and musical format characters",
         L"\xD804\xDCBD\xD804\xDCCD\xD80D\xDC30\xD80D\xDC3F\xD82F\xDCA0\xD82F\xDCA3\xD834\xDD73\xD834\xDD7A",
         "\\U000110BD\\U000110CD\\U00013430\\U0001343F\\U0001BCA0\\U0001BCA3\\U0001D173\\U0001D17A"},
        // Neighbours of other categories.
        {"not sign, before the soft hyphen", L"\xAC", "\xC2\xAC"},
        {"combining grapheme joiner", L"\x034F", "\xCD\x8F"},
        {"object replacement character", L"\xFFFC", "\xEF\xBF\xBC"},
        {"unassigned U+2065", L"\x2065", "\xE2\x81\xA5"},
        {"before and after the tags", L"\xDB40\xDC00\xDB40\xDC80", "\xF3\xA0\x80\x80\xF3\xA0\x82\x80"},
        {"a musical symbol beside its format characters", L"\xD834\xDD72\xD834\xDD7B",
         "\xF0\x9D\x85\xB2\xF0\x9D\x85\xBB"},
        {"an emoji", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatLogLine(stamp, c.text), "2026-03-05 09:07:02.045 " + c.shown + "\r\n") << c.what;
    // The same from UTF-16 text.
    EXPECT_EQ(FormatLogLine(stamp, std::u16string(u"a\u200Bb\U000E0041")), "2026-03-05 09:07:02.045 a\\u200Bb\\U000E0041\r\n");
}

// The start line's offset of local time from UTC, as ISO 8601 writes it.
TEST(LogText, UtcOffsetText) {
    struct Case {
        int minutesEast;
        const wchar_t* text;
    } cases[] = {
        {0, L"UTC+00:00"},    {480, L"UTC+08:00"},   {330, L"UTC+05:30"},  {345, L"UTC+05:45"},
        {-210, L"UTC-03:30"}, {-300, L"UTC-05:00"},  {-720, L"UTC-12:00"}, {840, L"UTC+14:00"},
        {-30, L"UTC-00:30"},
    };
    for (const Case& c : cases) EXPECT_EQ(UtcOffsetText(c.minutesEast), c.text) << c.minutesEast;
}

TEST(LogText, AddressesLoseQueryFragmentAndUserInfo) {
    struct Case {
        const wchar_t* url;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {L"http://127.0.0.1:8731/game/index.php?uid=orv&username=player1", L"http://127.0.0.1:8731/game/index.php"},
        {L"http://h/p#frag?x", L"http://h/p"},
        {L"http://h/p?x#frag", L"http://h/p"},
        {L"https://user:secret@h.example/login?a=1", L"https://h.example/login"},
        {L"http://h/a@b/c", L"http://h/a@b/c"},  // an "@" in the path is no user name
        {L"http://u@h", L"http://h"},
        {L"http://h/entergame_pc.php?sid=9&username=p", L"http://h/entergame_pc.php"},
        {L"about:blank", L"about:blank"},
        {L"", L""},
        {L"?only=query", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressWithoutQuery(c.url), c.shown) << c.url;
}

TEST(LogText, RotatesBeforeALineWouldPassTheLimit) {
    struct Case {
        std::uint64_t size, line;
        bool rotate;
    };
    const Case cases[] = {
        {0, 100, false},           {0, 300000, false},  // an empty file takes any line
        {262144 - 100, 100, false}, {262144 - 99, 100, true},
        {262144, 1, true},         {1, 262144, true},
    };
    for (const Case& c : cases) EXPECT_EQ(LogNeedsRotation(c.size, c.line), c.rotate) << c.size << "+" << c.line;
    EXPECT_EQ(kLogSizeLimit, 256u * 1024u);
    EXPECT_TRUE(LogNeedsRotation(10, 1, 10));
}

TEST(LogText, StatusAndDownloadTexts) {
    EXPECT_EQ(NavigateStatusText(404), L"HTTP 404");
    EXPECT_EQ(NavigateStatusText(static_cast<long>(0x800C0005)), L"error 0x800C0005");
    EXPECT_EQ(NavigateStatusText(0), L"error 0x00000000");
    EXPECT_EQ(DownloadFinishedText(3, -4, L"http://s/controller/istat.controller.php?ext_4=ABCDEF&ext_5=0123"),
              L"install report http://s/controller/istat.controller.php: HTTP error status");
    EXPECT_EQ(DownloadFinishedText(1, 0, L"http://d/Setup_Quoviorv.exe"), L"upgrade download http://d/Setup_Quoviorv.exe: ok");
    EXPECT_EQ(DownloadFinishedText(5, -2, L"http://s/x"), L"active report http://s/x: no connection");
    EXPECT_EQ(DownloadKindText(4), L"uninstall report");
    EXPECT_EQ(DownloadKindText(2), L"public address");
    EXPECT_EQ(DownloadKindText(0), L"version file");
    EXPECT_EQ(DownloadResultText(-8), L"larger than its limit");
    EXPECT_EQ(DownloadResultText(-99), L"result -99");
}

TEST(LogText, VersionCheckSaysWhy) {
    struct Case {
        const wchar_t* current;
        const wchar_t* last;
        int attempts;
        const wchar_t* range;
        const wchar_t* highest;  // the highest signed version seen before
        bool isSigned;
        const wchar_t* why;
    };
    const Case cases[] = {
        {L"2.0.0.1", L"", 1, L"", L"", true, L"signed, due: upgrade offered"},
        {L"2.0.0.1", L"", 1, L"", L"", false, L"not signed, not offered: newer, but without a valid signature"},
        {L"2.0.0.0", L"", 1, L"", L"", true, L"signed, not due: not newer than this launcher's 2000"},
        {L"2.0.1", L"", 1, L"", L"", false, L"not signed, not due: not newer than this launcher's 2000"},
        {L"v2.0.0.1", L"", 1, L"", L"", false, L"not signed, not due: no usable version"},
        {L"", L"", 1, L"", L"", false, L"not signed, not due: no usable version"},
        {L"2.0.0.1", L"2.0.0.2", 1, L"", L"", true, L"signed, not due: already started once (last upgrade \"2.0.0.2\")"},
        {L"2.0.0.1", L"2.0.0.0", 1, L"", L"", true, L"signed, due: upgrade offered"},
        {L"2.0.0.1", L"", 1, L"1990-1999,2001", L"", true, L"signed, not due: 2000 is outside the upgrade range"},
        {L"2.0.0.1", L"", 1, L"1990-2005", L"", true, L"signed, due: upgrade offered"},
        {L"2.0.0.10", L"", 1, L"", L"", true,
         L"signed, not due: malformed version, a part of more than one digit or more than four parts"},
        {L"2.0.0.1", L"2.0.0.1", 1, L"", L"", true,
         L"signed, due: the upgrade to \"2.0.0.1\" did not take, offered again (attempt 2 of 3)"},
        {L"2.0.0.1", L"2.0.0.1", 2, L"", L"", true,
         L"signed, due: the upgrade to \"2.0.0.1\" did not take, offered again (attempt 3 of 3)"},
        {L"2.0.0.1", L"2.0.0.1", 2, L"", L"", false, L"not signed, not offered: newer, but without a valid signature"},
        {L"2.0.0.1", L"2.0.0.1", 3, L"", L"", true,
         L"signed, not due: the upgrade to \"2.0.0.1\" did not take in 3 attempts, not offered again"},
        // An older signed file after a newer signed one was seen: a replay.
        {L"2.0.0.1", L"", 1, L"", L"2.0.0.2", true, L"signed, not offered: older than the signed \"2.0.0.2\" seen before"},
        {L"2.0.0.1", L"2.0.0.1", 1, L"", L"2.0.0.2", true,
         L"signed, not offered: older than the signed \"2.0.0.2\" seen before"},
        {L"2.0.0.1", L"", 1, L"", L"2.0.0.2", false, L"not signed, not offered: newer, but without a valid signature"},
        {L"2.0.0.0", L"", 1, L"", L"2.0.0.2", true, L"signed, not due: not newer than this launcher's 2000"},
        {L"2.0.0.1", L"", 1, L"", L"2.0.0.1", true, L"signed, due: upgrade offered"},
        {L"2.0.0.2", L"", 1, L"", L"2.0.0.1", true, L"signed, due: upgrade offered"},
        // One remembered malformed holds nothing back.
        {L"2.0.0.1", L"", 1, L"", L"2.0.0.10", true, L"signed, due: upgrade offered"},
    };
    for (const Case& c : cases) {
        const VersionDecision decision =
            DecideVersionFile(c.current, c.range, c.last, c.attempts, c.highest, c.isSigned, 2000);
        std::wstring text = VersionCheckText(decision);
        EXPECT_EQ(text, std::wstring(L"version check: file version \"") + c.current + L"\", " + c.why)
            << c.current << " " << c.highest;
        // The decision logged is the decision taken: signed, due, and not below the
        // highest signed version once this file is counted.
        bool offered = c.isSigned && IsOffered(DecideUpgrade(c.current, c.last, c.attempts, c.range, 2000)) &&
                       IsAtLeastHighestSigned(c.current, HighestSignedAfter(c.highest, c.current, c.isSigned));
        EXPECT_EQ(decision.Offered(), offered) << c.current << " " << c.highest;
        EXPECT_EQ(text.find(L"signed, due: ") != std::wstring::npos, offered) << c.current << " " << c.highest;
    }
    // The launcher named is the one decided for.
    EXPECT_EQ(VersionCheckText(DecideVersionFile(L"2.0.0.1", L"", L"", 1, L"", true, 2001)),
              L"version check: file version \"2.0.0.1\", signed, not due: not newer than this launcher's 2001");
    EXPECT_EQ(VersionCheckText(DecideVersionFile(L"2.0.0.2", L"1999", L"", 1, L"", true, 2001)),
              L"version check: file version \"2.0.0.2\", signed, not due: 2001 is outside the upgrade range");
}

// A scratch folder for log files.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"logtest\\";
        RemoveTree(m_folder);
        ::CreateDirectoryW(m_folder.c_str(), nullptr);
    }
    void TearDown() override { RemoveTree(m_folder); }
    static std::vector<std::string> Lines(const std::string& bytes) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(bytes.substr(start, end - start));
        EXPECT_EQ(start, bytes.size()) << "a line without its end";
        return lines;
    }
    std::wstring m_folder;
};

// Two threads write many lines at once: every line in the files is one whole line
// of one thread, in each thread's order, and none is lost.
TEST_F(LogFileTest, TwoThreadsWriteWholeLines) {
    const std::wstring path = m_folder + L"Tarnlet.log";
    const int perThread = 1200;
    {
        CLogFile log(path);
        auto writer = [&log](int id) {
            for (int i = 0; i < perThread; ++i)
                log.Write(L"thread " + std::to_wstring(id) + L" line " + std::to_wstring(i) + L" " +
                          std::wstring(120, static_cast<wchar_t>(L'a' + id)));
        };
        std::thread a(writer, 0), b(writer, 1);
        a.join();
        b.join();
        EXPECT_TRUE(log.Flush(30000));
    }
    // About 400 KB in all: the first part has moved to the ".1" file, once.
    std::string older = ReadFileBytes(path + L".1");
    std::string newer = ReadFileBytes(path);
    EXPECT_FALSE(older.empty());
    EXPECT_LE(older.size(), kLogSizeLimit);
    EXPECT_LE(newer.size(), kLogSizeLimit);
    std::vector<std::string> lines = Lines(older);
    for (const std::string& l : Lines(newer)) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u * perThread);
    const std::regex shape("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} thread ([01]) line (\\d+) ([ab]{120})");
    int next[2] = {0, 0};
    for (const std::string& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
        int id = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[id]++) << l;
        EXPECT_EQ(m[3].str(), std::string(120, static_cast<char>('a' + id)));
    }
    EXPECT_EQ(next[0], perThread);
    EXPECT_EQ(next[1], perThread);
}

// The ids of this process's threads now.
std::set<DWORD> OwnThreads() {
    std::set<DWORD> ids;
    win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    if (!snapshot || !::Thread32First(snapshot.Get(), &entry)) return ids;
    do {
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    } while (::Thread32Next(snapshot.Get(), &entry));
    return ids;
}

// The writer does not stay once everything is written, and a later line brings
// one back: both lines reach the file, in their order.
TEST_F(LogFileTest, WriterEndsWhenIdleAndALaterLineStartsAnother) {
    const std::wstring path = m_folder + L"Tarnlet.log";
    CLogFile log(path);
    const std::set<DWORD> before = OwnThreads();
    log.Write(L"first");
    ASSERT_TRUE(log.Flush(10000));
    std::vector<win::KernelHandle> started;
    std::vector<HANDLE> handles;
    for (DWORD id : OwnThreads()) {
        if (before.count(id)) continue;
        started.emplace_back(::OpenThread(SYNCHRONIZE, FALSE, id));
        if (started.back()) handles.push_back(started.back().Get());
    }
    ASSERT_FALSE(handles.empty()) << "no writer thread started";
    // The end of the writer is the event waited for; the limit only stops a hang.
    EXPECT_LT(::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 30000),
              WAIT_OBJECT_0 + handles.size());
    log.Write(L"second");
    ASSERT_TRUE(log.Flush(10000));
    EXPECT_TRUE(log.Close(10000));
    std::vector<std::string> lines = Lines(ReadFileBytes(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(24), "first");
    EXPECT_EQ(lines[1].substr(24), "second");
}

// While the writer is held no thread starts (the call that would start one has
// returned); each way out of the hold writes what waited, in its order, and the
// crash handler's way takes it out instead.
TEST_F(LogFileTest, HeldLinesWaitForTheReleaseAndLoseNothing) {
    enum class End { Release, Flush, Close, Take };
    const struct {
        End end;
        const char* name;
    } cases[] = {{End::Release, "release"}, {End::Flush, "flush"}, {End::Close, "close"}, {End::Take, "taken"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = m_folder + L"Tarnlet.log";
        ::DeleteFileW(path.c_str());
        CLogFile log(path);
        log.HoldWriter();
        const std::set<DWORD> before = OwnThreads();
        log.Write(L"first");
        log.Write(L"second");
        EXPECT_EQ(OwnThreads(), before) << "a writer started while held";
        std::vector<std::string> taken;
        switch (c.end) {
        case End::Release:
            log.ReleaseWriter();
            EXPECT_TRUE(log.Flush(10000));
            break;
        case End::Flush: EXPECT_TRUE(log.Flush(10000)); break;
        case End::Close: EXPECT_TRUE(log.Close(10000)); break;
        case End::Take:
            taken = log.TakeHeldLines();
            // Taken lines count as done: nothing waits for them.
            EXPECT_TRUE(log.Flush(0));
            EXPECT_TRUE(log.Close(10000));
            break;
        }
        std::vector<std::string> lines = c.end == End::Take ? taken : Lines(ReadFileBytes(path));
        if (c.end == End::Take) {
            EXPECT_FALSE(FileExists(path));
            for (std::string& l : lines) {
                ASSERT_GE(l.size(), 2u);
                EXPECT_EQ(l.substr(l.size() - 2), "\r\n");
                l.resize(l.size() - 2);
            }
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(24), "first");
        EXPECT_EQ(lines[1].substr(24), "second");
    }
    // Not held: nothing to take, and the line is written as ever.
    const std::wstring path = m_folder + L"Tarnlet.log";
    ::DeleteFileW(path.c_str());
    CLogFile log(path);
    log.Write(L"line");
    EXPECT_TRUE(log.TakeHeldLines().empty());
    EXPECT_TRUE(log.Flush(10000));
    ASSERT_EQ(Lines(ReadFileBytes(path)).size(), 1u);
}

// Run by the next test in processes of its own: writes lines to the log its
// environment names, each line on its own, as launchers ending at once do.
TEST(LogFileChild, DISABLED_WritesLines) {
    wchar_t path[MAX_PATH] = {}, id[16] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"TARNLET_LOG_CHILD_PATH", path, MAX_PATH), 0u);
    ASSERT_GT(::GetEnvironmentVariableW(L"TARNLET_LOG_CHILD_ID", id, 16), 0u);
    CLogFile log(path);
    for (int i = 0; i < 150; ++i) {
        log.Write(L"process " + std::wstring(id) + L" line " + std::to_wstring(i));
        ASSERT_TRUE(log.Flush(30000));
    }
}

// Several processes append to one file at once: every line of each is there,
// whole and in its order.
TEST_F(LogFileTest, ProcessesAppendingAtOnceLoseNoLine) {
    const std::wstring path = m_folder + L"Tarnlet.log";
    const int kProcesses = 6;
    const std::wstring self = ThisProgram();
    ::SetEnvironmentVariableW(L"TARNLET_LOG_CHILD_PATH", path.c_str());
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
        ::SetEnvironmentVariableW(L"TARNLET_LOG_CHILD_ID", std::to_wstring(i).c_str());
        children.emplace_back(new ChildProcess);
        ASSERT_TRUE(children.back()->Start(self, ChildTestArguments(L"LogFileChild.DISABLED_WritesLines")));
    }
    ::SetEnvironmentVariableW(L"TARNLET_LOG_CHILD_PATH", nullptr);
    ::SetEnvironmentVariableW(L"TARNLET_LOG_CHILD_ID", nullptr);
    for (auto& child : children) EXPECT_EQ(child->Wait(60000), 0u);
    const std::regex shape("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} process (\\d) line (\\d+)");
    std::vector<int> next(kProcesses, 0);
    for (const std::string& l : Lines(ReadFileBytes(path))) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
        int id = std::stoi(m[1]);
        ASSERT_LT(id, kProcesses);
        EXPECT_EQ(std::stoi(m[2]), next[id]++) << l;
    }
    for (int i = 0; i < kProcesses; ++i) EXPECT_EQ(next[i], 150) << "process " << i;
}

// At the limit the file moves to ".1", replacing the one before; neither grows
// past the limit.
TEST_F(LogFileTest, RotationKeepsTwoBoundedFiles) {
    const std::wstring path = m_folder + L"Tarnlet.log";
    WriteFileBytes(path + L".1", "an old rotated file\r\n");
    const std::uint64_t limit = 1000;
    CLogFile log(path, limit);
    // Each line is 24 + 76 + 2 = 102 bytes: nine fit in 1000.
    for (int i = 0; i < 25; ++i) {
        wchar_t text[16];
        std::swprintf(text, 16, L"%02d ", i);
        log.Write(text + std::wstring(73, L'x'));
    }
    ASSERT_TRUE(log.Flush(10000));
    std::vector<std::string> older = Lines(ReadFileBytes(path + L".1"));
    std::vector<std::string> newer = Lines(ReadFileBytes(path));
    // 25 lines: 9, then 9 (the ".1" now), then 7.
    ASSERT_EQ(older.size(), 9u);
    ASSERT_EQ(newer.size(), 7u);
    EXPECT_EQ(older.front().substr(24, 3), "09 ");
    EXPECT_EQ(newer.front().substr(24, 3), "18 ");
    EXPECT_EQ(newer.back().substr(24, 3), "24 ");
    EXPECT_EQ(ReadFileBytes(path).size(), 7u * 102u);
}

// A log that cannot be written: the calls return, nothing is created, and Flush
// reports the lines as given up rather than waiting for them.
TEST_F(LogFileTest, UnwritableLogChangesNothing) {
    const std::wstring path = m_folder + L"missing\\Tarnlet.log";
    CLogFile log(path);
    for (int i = 0; i < 100; ++i) log.Write(L"line");
    EXPECT_TRUE(log.Flush(10000));
    EXPECT_FALSE(FileExists(path));
    // A folder where the file should be.
    const std::wstring folder = m_folder + L"Tarnlet.log";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    CLogFile blocked(folder);
    blocked.Write(L"line");
    EXPECT_TRUE(blocked.Flush(10000));
    EXPECT_TRUE(blocked.Close(10000));
    blocked.Write(L"after close");  // dropped, no writer is started again
    EXPECT_TRUE(blocked.Flush(0));
}

}  // namespace
