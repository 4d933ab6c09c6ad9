// What the built program carries: its strings, icon, version and manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "E2E.h"
#include "support/Process.h"

using namespace testing_support;
using namespace e2e;

namespace {

// Maps the built launcher as data, so its resources can be read without running its code. SetUp
// opens the module before each test and TearDown releases it. In between, the tests read through
// that one handle, either with LoadStringW or by copying a whole resource into a string with Raw
// and searching its bytes.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = ::LoadLibraryExW(LauncherPath().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_TRUE(module);
    }
    // Runs even when the assertion in SetUp has failed, hence the null check.
    void TearDown() override {
        if (module) ::FreeLibrary(module);
    }
    // A resource that is not found gives an empty string, which callers must treat as a failure.
    std::string Raw(const wchar_t* type, const wchar_t* name) {
        HRSRC r = ::FindResourceW(module, name, type);
        if (!r) return std::string();
        HGLOBAL g = ::LoadResource(module, r);
        return std::string(static_cast<const char*>(::LockResource(g)), ::SizeofResource(module, r));
    }
    HMODULE module = nullptr;
};

TEST_F(ResourcesTest, StringsIconAndVersion) {
    wchar_t text[100] = {};
    ASSERT_GT(::LoadStringW(module, 103, text, 100), 0);
    EXPECT_STREQ(text, L"QuoviOrvane");
    // Stops on 0, since the buffer could still hold the first string.
    ASSERT_GT(::LoadStringW(module, 109, text, 100), 0);
    EXPECT_STREQ(text, L"QuoviTarnlet");
    EXPECT_FALSE(Raw(RT_GROUP_ICON, MAKEINTRESOURCEW(151)).empty());

    std::string version = Raw(RT_VERSION, MAKEINTRESOURCEW(1));
    // Three 16-bit fields (6 bytes) and the 16-character key with its terminator (32) make 38,
    // padded to 40.
    ASSERT_GE(version.size(), 40u + sizeof(VS_FIXEDFILEINFO));
    // The fixed part follows the "VS_VERSION_INFO" header, aligned to 4 bytes.
    const char* p = version.data();
    const char* end = p + version.size();
    const VS_FIXEDFILEINFO* fixed = nullptr;
    for (const char* q = p; q + sizeof(VS_FIXEDFILEINFO) <= end; q += 4) {
        auto* f = reinterpret_cast<const VS_FIXEDFILEINFO*>(q);
        if (f->dwSignature == 0xFEEF04BD) {
            fixed = f;
            break;
        }
    }
    ASSERT_NE(fixed, nullptr);
    // Major and minor sit in the high and low words: 0x00020000 is 2.0, and with the zero below,
    // 2.0.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
}

TEST_F(ResourcesTest, ManifestRunsAsInvokerOnSupportedWindows) {
    std::string manifest = Raw(RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);  // Windows 10/11
    EXPECT_NE(manifest.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos);  // Windows 7
    // Unaware of display scaling: every position is in fixed pixels and the page
    // area is 603 by 344, so the system scales the whole window evenly.
    EXPECT_NE(manifest.find(">false</dpiAware>"), std::string::npos);
    EXPECT_NE(manifest.find(">unaware</dpiAwareness>"), std::string::npos);
    // An empty manifest would also pass these two absence checks; the searches above rule that
    // out.
    EXPECT_EQ(manifest.find(">true</dpiAware>"), std::string::npos);
    EXPECT_EQ(manifest.find("PerMonitor"), std::string::npos);
}

}  // namespace
