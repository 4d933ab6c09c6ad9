/*
 * Checks the telemetry code by calling it in-process and comparing its results with fixed values,
 * from raw drive words and reply files up to the finished statistics URLs. The helpers here only
 * reshape values or start processes. The parts meet in the machine id, which joins processor text,
 * disk serial and MAC address and is then digested into the fingerprint. Many tests act on the
 * real machine: they change this process's affinity, write registry keys under HKEY_LOCAL_MACHINE,
 * start copies of a helper program and put files in the temp folder. They therefore need the
 * rights to do so, and what one leaves behind can change the outcome of the next.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <string>
#include <vector>

#include "state/Ini.h"
#include "state/StringUtil.h"
#include "state/SysUtil.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Registration.h"
#include "telemetry/Environment.h"
#include "telemetry/MachineId.h"
#include "telemetry/Md5.h"
#include "telemetry/ReplyText.h"
#include "telemetry/SerialDecoders.h"
#include "unit/InProcessProfile.h"

using testing_support::ChildProcess;
using testing_support::MachineKeys;
using testing_support::ProgramFolder;
using testing_support::WriteFileBytes;

namespace {

// ToHexString gets only a pointer, so the length of 16 bytes is understood on both sides and gives
// 32 digits. The text's own size is passed to the digest, so a zero byte inside it would count
// like any other.
std::wstring Md5Hex(const std::string& text) {
    std::array<unsigned char, 16> d = Md5Digest(text.data(), text.size());
    return ToHexString(d.data());
}

// Upper-case digits are refused: fingerprints are lower-case, unlike the GUID of a new install
// record, which is upper-case.
bool IsLowerHex32(const std::wstring& s) {
    if (s.size() != 32) return false;
    for (wchar_t c : s)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    return true;
}

// MD5 appends one marker byte and an 8-byte length, and works in blocks of 64 bytes. 55 characters
// just fit one block (55 + 1 + 8 = 64), 56 push the length into a second block, and 64 fill a
// block so that the padding takes one of its own.
TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        std::string in;
        const wchar_t* digest;
    } cases[] = {
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the padding boundary.
        {std::string(55, 'a'), L"ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), L"3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), L"014842d480b571495a4a0363793f7367"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.in), c.digest) << c.in.size();
}

TEST(SerialDecoders, IdentifySerialDropsEverySpace) {
    // "  WD-W CC1 23  " as identify words: high byte first.
    const char text[20] = {' ', ' ', 'W', 'D', '-', 'W', ' ', 'C', 'C', '1', ' ', '2', '3', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    unsigned short words[10];
    // Two characters go into each word, the first in the upper half: 'W' (0x57) and 'D' (0x44) at
    // i = 1 give 0x5744.
    for (int i = 0; i < 10; ++i)
        words[i] = static_cast<unsigned short>(static_cast<unsigned char>(text[2 * i]) << 8 |
                                               static_cast<unsigned char>(text[2 * i + 1]));
    // Spaces go wherever they stand, not just at the ends: the inner ones in "W CC1 23" vanish
    // too, leaving 9 of the 20 characters.
    EXPECT_EQ(DecodeIdentifySerial(words), L"WD-WCC123");

    // A zero byte ends the text; a byte above 0x7F widens as a signed char.
    unsigned short stop[10] = {0x4142, 0x0043, 0x4445};
    // 0x4142 gives "AB"; the upper half of 0x0043 is zero and ends the text, so neither the 'C' in
    // its lower half nor the word after it is read.
    EXPECT_EQ(DecodeIdentifySerial(stop), L"AB");
    unsigned short high[10] = {0x41E9};
    // 0x41 is 'A'. 0xE9 as a signed char is -23, which becomes 0xFFE9 in a 16-bit wchar_t, not
    // 0x00E9.
    EXPECT_EQ(DecodeIdentifySerial(high), std::wstring(L"A") + static_cast<wchar_t>(0xFFE9));
    unsigned short full[10];
    for (unsigned short& w : full) w = 0x5A5A;
    // None of the ten words holds a zero byte, so decoding has to stop by count, after 20
    // characters.
    EXPECT_EQ(DecodeIdentifySerial(full), std::wstring(20, L'Z'));
}

// The text is read in groups of four hex digits, two bytes each, and the second byte comes out
// first. "41424344" splits into 4142 and 4344, giving "BA" and "DC". In "574433" the last group is
// just "33": its missing second byte reads as 0 and is skipped, so '3' follows "DW".
TEST(SerialDecoders, HexSerialSwapsPairsAndSkipsZeroAndSpace) {
    struct Case {
        const char* text;
        std::wstring serial;
    } cases[] = {
        {"", L""},
        {"41424344", L"BADC"},        // each group: its last pair, then its first
        {"2041", L"A"},               // 0x20 skipped
        {"00413042", L"AB0"},         // 0x00 skipped
        {"574433", L"DW3"},           // a short last group reads its missing digits as 0
        {"4X41", L"A@"},              // a non-digit counts as 0: "4X" is 0x40
        {"e9", std::wstring(1, static_cast<wchar_t>(0xFFE9))},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeHexSerial(c.text), c.serial) << c.text;
    // A null pointer counts as empty text.
    EXPECT_EQ(DecodeHexSerial(nullptr), L"");
}

// The characters at positions 0, 4, 8 and so on are kept and the three after each are ignored. A
// space at a kept position is dropped, as at position 4 of the second text, so the result can be
// shorter than the number of groups.
TEST(SerialDecoders, MediaSerialTakesEveryFourthCharacter) {
    EXPECT_EQ(DecodeMediaSerial("A...B...C..."), L"ABC");
    EXPECT_EQ(DecodeMediaSerial("A... ...C"), L"AC");
    EXPECT_EQ(DecodeMediaSerial(""), L"");
    EXPECT_EQ(DecodeMediaSerial("Z"), L"Z");
}

// The arguments are buffer, size and offset. Text runs from the offset to a zero byte or the
// buffer's end, and an offset at or beyond the size gives empty text. The last offset is near the
// 32-bit limit: adding 16 to it gives 0, so a bounds check that adds to the offset first could be
// fooled.
TEST(SerialDecoders, TextInBufferStaysInside) {
    const unsigned char buffer[8] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'};
    EXPECT_EQ(TextInBuffer(buffer, 8, 0), "ab");
    EXPECT_EQ(TextInBuffer(buffer, 8, 3), "cdefg");  // no terminator: up to the end
    EXPECT_EQ(TextInBuffer(buffer, 8, 8), "");
    EXPECT_EQ(TextInBuffer(buffer, 8, 0xFFFFFFF0u), "");
}

// The digest for "abc" is the one the MD5 test expects for three bytes, so the wide id is hashed
// with one byte per character here, not as six bytes of UTF-16.
TEST(Fingerprint, EmptyMachineIdIsTheDigestOfNothing) {
    EXPECT_EQ(FingerprintOfMachineId(L""), L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FingerprintOfMachineId(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
}

TEST(Fingerprint, ThisMachineIsStable) {
    std::wstring first = GetMachineFingerprint();
    EXPECT_TRUE(IsLowerHex32(first)) << first;
    EXPECT_EQ(GetMachineFingerprint(), first);
    wchar_t id[128];
    GetMachineId(id);
    // The processor text takes 35 characters when present, so this bound leaves at most 75 for the
    // disk serial and the MAC address.
    EXPECT_LE(wcslen(id), 110u);
    // The fingerprint has to be reproducible from the id alone, with nothing else mixed in.
    EXPECT_EQ(FingerprintOfMachineId(id), first);
}

// The first expectation holds only while no processor id has been obtained in this process,
// because a result once obtained is kept, as the end of the test shows.
TEST(Fingerprint, RestrictedAffinityHasNoProcessorPart) {
    HANDLE self = ::GetCurrentProcess();
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(self, &process, &system));
    // Clearing the lowest set bit leaves zero when there is just one: 0x1 & 0x0 is 0, while 0xF &
    // 0xE is 0xE.
    if ((system & (system - 1)) == 0) GTEST_SKIP() << "one processor: nothing to restrict";

    // Takes processor 0 away from the process, for example 0xF becomes 0xE.
    ASSERT_TRUE(::SetProcessAffinityMask(self, system & ~static_cast<DWORD_PTR>(1)));
    CHardwareInfo restricted = {};
    wchar_t cpu[36] = {};
    // Without processor 0 the call reports failure instead of giving the text of another
    // processor.
    EXPECT_FALSE(GetCpuIdString(restricted, cpu));
    wchar_t id[128];
    GetMachineId(id);  // disk serial and MAC only
    // The mask set here is the system's, not the one the process began with, which is why the
    // later check compares against the system mask.
    ASSERT_TRUE(::SetProcessAffinityMask(self, system));

    CHardwareInfo full = {};
    ASSERT_TRUE(GetCpuIdString(full, cpu));
    std::wstring text = cpu;
    // Four groups of 8 hex digits and three dashes: 4 * 8 + 3 = 35, which with the terminator
    // fills the buffer of 36.
    ASSERT_EQ(text.size(), 35u);
    for (size_t i = 0; i < text.size(); ++i) {
        // Each group and its dash span 9 characters, so the dashes stand at 8, 17 and 26.
        if (i % 9 == 8)
            EXPECT_EQ(text[i], L'-');
        else
            EXPECT_TRUE(std::iswxdigit(text[i]) && !std::iswlower(text[i])) << i;
    }
    // The affinity was put back, and the whole id now starts with the processor.
    DWORD_PTR after = 0;
    ::GetProcessAffinityMask(self, &after, &system);
    EXPECT_EQ(after, system);
    wchar_t withCpu[128];
    GetMachineId(withCpu);
    // The id read under restriction is exactly the tail of the full one: the processor text goes
    // in front with no separator, and its absence leaves the other parts unchanged.
    EXPECT_EQ(std::wstring(withCpu), text + id);

    // Cached: a later restriction no longer matters.
    ASSERT_TRUE(::SetProcessAffinityMask(self, system & ~static_cast<DWORD_PTR>(1)));
    // A fresh, zeroed object shows that the kept text lives outside CHardwareInfo.
    CHardwareInfo again = {};
    wchar_t cached[36] = {};
    EXPECT_TRUE(GetCpuIdString(again, cached));
    EXPECT_EQ(std::wstring(cached), text);
    ::SetProcessAffinityMask(self, system);
}

// Gives 12 upper-case digits without separators, the form GetMacAddress is expected to return.
// With its terminator it fits the 16 characters.
std::wstring MacText(const IP_ADAPTER_INFO& a) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%02X%02X%02X%02X%02X%02X", a.Address[0], a.Address[1], a.Address[2], a.Address[3],
                  a.Address[4], a.Address[5]);
    return text;
}

// The preferred adapter is the first wired PCI one; without one, the first listed.
TEST(Fingerprint, MacOfThePciAdapterOrElseTheFirst) {
    // With no buffer and a size of 0 the call just reports the bytes needed; a size still 0 means
    // that there is nothing to list.
    ULONG size = 0;
    ::GetAdaptersInfo(nullptr, &size);
    if (size == 0) GTEST_SKIP() << "no network adapters";
    // The adapter records live in this buffer, so the pointers collected below and the reference
    // to the last adapter are valid only as long as it is.
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    ASSERT_EQ(::GetAdaptersInfo(list, &size), static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<const IP_ADAPTER_INFO*> adapters;
    for (const IP_ADAPTER_INFO* a = list; a; a = a->Next) adapters.push_back(a);

    wchar_t mac[16] = {};
    ASSERT_TRUE(GetMacAddress(mac));
    EXPECT_EQ(std::wstring(mac), MacText(*adapters[0]));  // nothing here is marked PCI

    // Mark the last adapter as a PCI device in the network class key.
    const IP_ADAPTER_INFO& last = *adapters.back();
    std::wstring name(last.AdapterName, last.AdapterName + strlen(last.AdapterName));
    // The adapter's name is a subkey of the network class key, and its Connection subkey holds the
    // device's instance id. The cleanup cuts the 11 characters of "\Connection" off again, so the
    // adapter's subkey is deleted with what is below it.
    std::wstring key = L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
                       name + L"\\Connection";
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The part before the first backslash of an instance id names the bus, which is what marks the
    // adapter as PCI.
    const wchar_t pnp[] = L"PCI\\VEN_8086&DEV_100E";
    ::RegSetValueExW(h, L"PnpInstanceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(pnp), sizeof(pnp));
    ::RegCloseKey(h);
    // The mark alone is not enough: an adapter that is not of the Ethernet type is still refused.
    EXPECT_EQ(IsPciAdapter(last), last.Type == MIB_IF_TYPE_ETHERNET);
    // Cleared so that the address from the first call cannot pass for the result of the second.
    std::fill(std::begin(mac), std::end(mac), L'\0');
    ASSERT_TRUE(GetMacAddress(mac));
    EXPECT_EQ(std::wstring(mac), MacText(last.Type == MIB_IF_TYPE_ETHERNET ? last : *adapters[0]));
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.substr(0, key.size() - 11).c_str());
}

TEST(PublicAddressReply, Table) {
    struct Case {
        const char* what;
        std::string reply;
        bool found;
        const char* address;
    } cases[] = {
        {"plain", "Your IP address is [1.2.3.4]", true, "1.2.3.4"},
        {"CRLF", "<html>\r\nIP: [10.0.0.7]\r\n</html>\r\n", true, "10.0.0.7"},
        {"0x1A ends the text", "junk\x1A" "IP [9.9.9.9]", false, ""},
        {"before 0x1A", "IP [8.8.8.8]\x1A" "IP [9.9.9.9]", true, "8.8.8.8"},
        {"a line without IP is passed over", "[5.5.5.5]\nIP [6.6.6.6]", true, "6.6.6.6"},
        {"] before [", "IP ] x [7.7.7.7", true, "7.7.7.7"},
        {"] before [ with CRLF", "IP ] x [7.7.7.7\r\nmore", true, "7.7.7.7"},
        {"empty address", "IP []", false, ""},
        {"empty address stops the search", "IP []\nIP [1.1.1.1]", false, ""},
        {"IP and address on different lines", "IP\n[3.3.3.3]", false, ""},
        {"several addresses: the first", "IP [1.1.1.1] [2.2.2.2]", true, "1.1.1.1"},
        {"brackets without address", "IP [ ] ", true, " "},
        {"lower-case ip", "ip [4.4.4.4]", false, ""},
        {"empty", "", false, ""},
        {"only line feeds", "\n\n\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string address;
        EXPECT_EQ(FindPublicAddress(c.reply, address), c.found);
        // What the output holds after a failed search is left open, so callers must go by the
        // return value.
        if (c.found) {
            EXPECT_EQ(address, c.address);
        }
    }
}

TEST(PublicAddressReply, FromFiles) {
    std::wstring folder = GetTempFolder();
    std::wstring address;
    // A missing file is an ordinary failure, reported as false.
    EXPECT_FALSE(ReadPublicAddressReply(folder + L"no-such-reply", address));

    WriteFileBytes(folder + L"reply-ok", "<b>IP</b>: [203.0.113.9]\r\n");
    ASSERT_TRUE(ReadPublicAddressReply(folder + L"reply-ok", address));
    EXPECT_EQ(address, L"203.0.113.9");

    std::string binary;
    // 131 is odd, so any 256 successive values of i give each byte value once, including zero,
    // line feed and 0x1A.
    for (int i = 0; i < 100000; ++i) binary += static_cast<char>((i * 131) & 0xFF);
    WriteFileBytes(folder + L"reply-binary", binary);
    address.clear();
    ReadPublicAddressReply(folder + L"reply-binary", address);  // any outcome, no crash

    // A huge reply: only the first MiB is looked at.
    std::string huge = "IP [1.2.3.4]\n" + std::string(3 << 20, 'x');
    WriteFileBytes(folder + L"reply-huge", huge);
    // The address is in the first line, so the 3 MiB after it must not make the whole reply fail.
    ASSERT_TRUE(ReadPublicAddressReply(folder + L"reply-huge", address));
    EXPECT_EQ(address, L"1.2.3.4");
    WriteFileBytes(folder + L"reply-late", std::string(2 << 20, 'x') + "\nIP [1.2.3.4]\n");
    // Here 2 MiB stand before the address, which puts it beyond the part that is read.
    EXPECT_FALSE(ReadPublicAddressReply(folder + L"reply-late", address));
    for (const wchar_t* f : {L"reply-ok", L"reply-binary", L"reply-huge", L"reply-late"})
        ::DeleteFileW((folder + f).c_str());
}

class InstallRecord : public InProcessProfileTest {};

TEST_F(InstallRecord, CreatedOnceOnAFreshProfile) {
    std::wstring guid, time;
    // Starts at a value the record does not use, so that the 0 checked below must have been
    // written by the call.
    int type = -1;
    LoadInstallRecord(guid, time, type);
    ASSERT_EQ(guid.size(), 32u);
    for (wchar_t c : guid) EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << guid;
    // The form is "2026-12-18 09:10:11": 19 characters, with a dash at index 4 and a colon at
    // index 13.
    EXPECT_EQ(time.size(), 19u);
    EXPECT_EQ(time[4], L'-');
    EXPECT_EQ(time[13], L':');
    EXPECT_EQ(type, 0);
    // The GUID must also be in the profile, since later runs take it from there.
    EXPECT_EQ(GetIniString(L"Install", L"GUID", L"", L""), guid);

    std::wstring guid2, time2;
    // A newly made GUID would differ, so equality shows that the second call read the stored
    // record.
    LoadInstallRecord(guid2, time2, type);
    EXPECT_EQ(guid2, guid);
    EXPECT_EQ(time2, time);
}

// A stored GUID comes back as it is, with its dashes and braces, although a GUID made here has
// neither. Reshaping it would give an existing installation a second identity.
TEST_F(InstallRecord, ValuesOfOtherProgramsAreUsedUnchanged) {
    for (const wchar_t* stored : {L"{6B29FC40-CA47-1067-B31D-00DD010662DA}", L"6B29FC40-CA47-1067-B31D-00DD010662DA"}) {
        SetIniString(L"Install", L"GUID", stored, L"");
        SetIniString(L"Install", L"InstallType", L"1", L"");
        std::wstring guid, time;
        int type = 0;
        LoadInstallRecord(guid, time, type);
        EXPECT_EQ(guid, stored);
        EXPECT_EQ(type, 1);
    }
}

// -1 means that no probe hit. This and the tests below need a machine that has none of the listed
// keys or processes.
TEST(InternetCafe, NothingOnACleanPrefix) { EXPECT_EQ(DetectInternetCafe(), -1); }

// The probe table as the product must have it: kind, target and code, in order.
struct ExpectedProbe {
    // True when the target is a key path below HKEY_LOCAL_MACHINE, false when it is the name of a
    // running process.
    bool registry;
    const wchar_t* target;
    // Reported when this probe hits. Codes are not positions: 0 and 20 occur twice, and some
    // numbers are left out.
    int code;
};
// A second copy of the table, independent of kCafeProbes, so a change to a probe has to be made in
// both places. Order matters because the first hit decides the code.
const ExpectedProbe kExpectedProbes[] = {
    {true, L"SOFTWARE\\Hintsoft\\PubwinClient", 0},
    {true, L"SOFTWARE\\Hintsoft\\pubwin", 0},
    {true, L"SOFTWARE\\Sicent\\wx2004Clt", 1},
    {true, L"SOFTWARE\\MpSoft\\smenu", 2},
    {true, L"SOFTWARE\\Microsoft\\jingzu", 4},
    {true, L"SOFTWARE\\iCafe8", 6},
    {true, L"SOFTWARE\\Goyoo\\i8desk", 7},
    {true, L"SOFTWARE\\Hintsoft1\\XunShanPro", 8},
    {true, L"SOFTWARE\\SyncExpertNetBar", 9},
    {true, L"SOFTWARE\\EYOOCLIENTSTATUS", 11},
    {true, L"SOFTWARE\\Richtech", 12},
    {true, L"SOFTWARE\\杭州顺网信息技术有限公司\\网维大师蝌蚪娱乐平台", 14},
    {true, L"SOFTWARE\\Sicent\\WxAdv", 15},
    {true, L"SOFTWARE\\Grabsun\\Netsense", 16},
    {false, L"娱乐中心.exe", 17},
    {false, L"网吧游戏外挂总管管理器.exe", 19},
    {false, L"QQmenu.exe", 20},
    {false, L"Txwu.exe", 20},
    {false, L"网吧游戏管理专家2006.exe", 21},
    {false, L"connetbar.exe", 22},
    {true, L"SOFTWARE\\MpSoft\\scon", 24},
    {false, L"wbc.exe", 26},
    {false, L"sunflowerTools.exe", 27},
    {true, L"SOFTWARE\\MpSoft\\VOD", 30},
    {false, L"LBSserver.exe", 31},
    {true, L"\\QvodNetBar\\install", 32},
    {false, L"TLnbLdr.exe", 33},
    {false, L"DeepinStatus.exe", 35},
    {true, L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\网升游戏更新客户端", 36},
    {true, L"\\SOFTWARE\\yileyoo.com", 37},
};

TEST(InternetCafe, TableHasTheThirtyProbesInOrder) {
    // Asserted before the loop, which indexes both tables with the same i.
    ASSERT_EQ(std::size(kCafeProbes), std::size(kExpectedProbes));
    for (size_t i = 0; i < std::size(kExpectedProbes); ++i) {
        const ExpectedProbe& e = kExpectedProbes[i];
        SCOPED_TRACE(testing::Message() << "probe " << i + 1);
        EXPECT_EQ(kCafeProbes[i].registry, e.registry);
        // Wrapped in a string so that the texts are compared and not the two pointers.
        EXPECT_EQ(std::wstring(kCafeProbes[i].target), e.target);
        EXPECT_EQ(kCafeProbes[i].code, e.code);
    }
}

// A running process of exactly this name, from a copy of the recorder.
class NamedProcess {
public:
    // A new folder for each object keeps copies with the same name apart. The copy is started only
    // if copying worked; otherwise m_started is false.
    explicit NamedProcess(const std::wstring& name)
        : m_folder(GetTempFolder() + L"cafe-" + NewGuidString() + L"\\") {
        ::CreateDirectoryW(m_folder.c_str(), nullptr);
        std::wstring copy = m_folder + name;
        m_started = ::CopyFileW((ProgramFolder() + L"recorder.exe").c_str(), copy.c_str(), FALSE) &&
                    m_child.Start(copy, L"/linger");
    }
    // The order matters: Windows does not delete the program file of a running process, so the
    // child must have ended before its folder is removed.
    ~NamedProcess() {
        m_child.Kill();
        m_child.Wait(5000);
        testing_support::RemoveTree(m_folder);
    }
    // The constructor reports no failure by itself, so check this before relying on the process.
    bool Started() const { return m_started; }

private:
    std::wstring m_folder;
    ChildProcess m_child;
    bool m_started = false;
};

// Each target found alone gives its code. The three registry paths that begin with a
// backslash never open (RegOpenKeyExW refuses them), so the key they name gives -1.
TEST(InternetCafe, EachProbeGivesItsCode) {
    for (const ExpectedProbe& probe : kExpectedProbes) {
        SCOPED_TRACE(testing::Message() << probe.target);
        // Each round must begin with no hit, so a key or process left from the round before shows
        // up here and not as a wrong code later.
        ASSERT_EQ(DetectInternetCafe(), -1);
        if (probe.registry) {
            bool backslash = probe.target[0] == L'\\';
            // Local to the round, as is the process in the other branch: their traces have to be
            // gone when the next round expects -1.
            MachineKeys keys;
            keys.Create(backslash ? probe.target + 1 : probe.target);
            HKEY key = nullptr;
            // Proves that the key exists under its path without the leading backslash. The -1
            // expected below then comes from the path as the table writes it, not from a missing
            // key.
            ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, backslash ? probe.target + 1 : probe.target, 0,
                                      KEY_QUERY_VALUE, &key),
                      ERROR_SUCCESS);
            ::RegCloseKey(key);
            EXPECT_EQ(DetectInternetCafe(), backslash ? -1 : probe.code);
        } else {
            NamedProcess process(probe.target);
            ASSERT_TRUE(process.Started());
            // A started process may not be listed at once, so detection is asked only after the
            // name has appeared.
            ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::ProcessRunning(probe.target); }, 10000));
            EXPECT_EQ(DetectInternetCafe(), probe.code);
        }
    }
    EXPECT_EQ(DetectInternetCafe(), -1);
}

// The first key is the sixth entry of the table and the second key is the second entry. With both
// present the earlier entry decides, although its key was created last.
TEST(InternetCafe, FirstHitInTableOrderWins) {
    MachineKeys keys;
    keys.Create(L"SOFTWARE\\iCafe8");
    EXPECT_EQ(DetectInternetCafe(), 6);
    keys.Create(L"SOFTWARE\\Hintsoft\\pubwin");
    EXPECT_EQ(DetectInternetCafe(), 0);
}

// Case and length both count: "QQmenu.exe" gives 20, while "qqmenu.exe" and the longer
// "QQmenu.exe.bak" match no entry.
TEST(InternetCafe, ProcessNamesMatchExactly) {
    struct Case {
        const wchar_t* name;
        int code;
    } cases[] = {{L"QQmenu.exe", 20}, {L"qqmenu.exe", -1}, {L"娱乐中心.exe", 17}, {L"QQmenu.exe.bak", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        // A folder each: names that differ in case are one file to the file system.
        std::wstring folder = GetTempFolder() + L"cafe-" + NewGuidString() + L"\\";
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        std::wstring copy = folder + c.name;
        ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"recorder.exe").c_str(), copy.c_str(), FALSE));
        ChildProcess child;
        ASSERT_TRUE(child.Start(copy, L"/linger"));
        // The wait comes first in the condition, so a case that expects -1 also gets time for its
        // process to appear. Its running out is then accepted, while a case with a code fails.
        EXPECT_TRUE(testing_support::WaitUntil([&] { return IsProcessRunning(c.name); }, 3000) || c.code == -1);
        EXPECT_EQ(DetectInternetCafe(), c.code);
        child.Kill();
        // Detection is asked again next, and the folder is removed after that; both need the
        // process to have ended.
        child.Wait(5000);
        EXPECT_EQ(DetectInternetCafe(), -1);
        testing_support::RemoveTree(folder);
    }
}

// An empty value keeps its parameter, as "&ext_3=" shows, and the cafe flag becomes ext_6: 1 for
// true, 2 for false.
TEST(StatQuery, OrdinaryValuesGiveTheTemplateByteForByte) {
    StatValues v;
    v.eventCode = 3;
    v.refer = L"ref01";
    v.uid = L"";
    v.guid = L"6B29FC40CA471067B31D00DD010662DA";
    v.fingerprint = L"d41d8cd98f00b204e9800998ecf8427e";
    v.internetCafe = false;
    v.userIp = L"203.0.113.9";
    v.launcherVersion = 2000;
    const std::wstring head = L"http://s/controller/istat.controller.php?item=5207wuc2hd&platform=quovinet&game_id=205";
    EXPECT_EQ(ComposeStatUrl(L"http://s", L"5207wuc2hd", v),
              head + L"&ext_1=3&ext_2=ref01&ext_3=&ext_4=6B29FC40CA471067B31D00DD010662DA"
                     L"&ext_5=d41d8cd98f00b204e9800998ecf8427e&ext_6=2&user_ip=203.0.113.9&browser_type=2000");
    // The same object is used again, so refer, uid, fingerprint and launcher version carry over
    // from the first URL.
    v.eventCode = 6;
    v.internetCafe = true;
    v.userIp = L"error";
    v.guid = L"6B29FC40-CA47-1067-B31D-00DD010662DA";
    // The uninstall URL is the ordinary one with position and ext_7 added at the end. The text
    // "error" goes out as the address unchanged.
    EXPECT_EQ(ComposeUninstallStatUrl(L"http://s", L"5207wuc2hd", v, 2, L"20200102"),
              head + L"&ext_1=6&ext_2=ref01&ext_3=&ext_4=6B29FC40-CA47-1067-B31D-00DD010662DA"
                     L"&ext_5=d41d8cd98f00b204e9800998ecf8427e&ext_6=1&user_ip=error&browser_type=2000"
                     L"&position=2&ext_7=20200102");
}

TEST(StatQuery, HostileValuesCannotAddParameters) {
    StatValues v;
    v.eventCode = 5;
    v.refer = L"a&ext_1=9#x";
    v.uid = L"用户 1";
    v.guid = L"{GUID}";
    v.userIp = L"1.2.3.4&user_ip=5";
    v.launcherVersion = 2000;
    std::wstring url = ComposeStatUrl(L"http://s", L"5207wuc2hd", v);
    // Reserved characters are percent-encoded: '&' as %26, '=' as %3D, '#' as %23. Other text is
    // encoded as UTF-8 first, so each of the two Chinese characters takes three bytes.
    EXPECT_NE(url.find(L"&ext_2=a%26ext_1%3D9%23x&ext_3=%E7%94%A8%E6%88%B7%201&ext_4=%7BGUID%7D&"), std::wstring::npos)
        << url;
    EXPECT_NE(url.find(L"&user_ip=1.2.3.4%26user_ip%3D5&"), std::wstring::npos) << url;
    // A bare '#' would begin the fragment, and the parameters after it would not reach the server.
    EXPECT_EQ(url.find(L'#'), std::wstring::npos);
    size_t amps = 0;
    for (wchar_t c : url) amps += c == L'&';
    // One each for platform, game_id, user_ip and browser_type and six for ext_1 to ext_6; item
    // follows the '?'. An unescaped '&' in a value would raise the count.
    EXPECT_EQ(amps, 10u);
}

// The position is 1 when the install time falls on the given day and 2 otherwise, also when no
// time is known. The date is the day part without its dashes, and a short one is not padded:
// "2020-1" gives "20201".
TEST(StatQuery, UninstallPositionAndDate) {
    EXPECT_EQ(UninstallPosition(L"2026-12-18 09:10:11", L"2026-12-18"), 1);
    EXPECT_EQ(UninstallPosition(L"2026-12-17 09:10:11", L"2026-12-18"), 2);
    EXPECT_EQ(UninstallPosition(L"", L"2026-12-18"), 2);
    EXPECT_EQ(InstallDate(L"2020-01-02 03:04:05"), L"20200102");
    EXPECT_EQ(InstallDate(L"2020-1"), L"20201");
    EXPECT_EQ(InstallDate(L""), L"");
}

}  // namespace
