#include <gtest/gtest.h>

#include "app/InstanceRules.h"

namespace {

TEST(InstanceRules, WhichStartsWaitAndWhatTheyDo) {
    struct Case {
        const wchar_t* commandLine;
        bool takesPart;
        bool bringsForward;
    };
    const Case cases[] = {
        {L"\"C:\\Quovi\\QuoviTarnlet.exe\"", true, true},
        {L"\"C:\\Quovi\\QuoviTarnlet.exe\" /autorun", true, false},
        {L"\"C:\\Quovi\\QuoviTarnlet.exe\" /setupsucc", false, true},
        {L"\"C:\\Quovi\\QuoviTarnlet.exe\" /uninstallsucc", false, true},
        {L"\"C:\\Quovi\\QuoviTarnlet.exe\" /setupsuccess", false, true},  // found inside a longer word
        {L"\"C:\\Quovi\\QuoviTarnlet.exe\" /SETUPSUCC", true, true},      // case-sensitive, as the modes
        {L"\"C:\\Quovi\\QuoviTarnlet.exe\" /AUTORUN", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(TakesPartInSingleInstance(c.commandLine), c.takesPart);
        EXPECT_EQ(BringsRunningLauncherForward(c.commandLine), c.bringsForward);
    }
}

TEST(InstanceRules, TheGameWindowComesFirst) {
    struct Case {
        bool game, progress, login;
        ForwardTarget target;
    };
    const Case cases[] = {
        {true, true, true, ForwardTarget::Game},
        {true, false, false, ForwardTarget::Game},
        {false, true, false, ForwardTarget::Progress},
        {false, true, true, ForwardTarget::Progress},
        {false, false, true, ForwardTarget::Login},
        {false, false, false, ForwardTarget::None},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseForwardTarget(c.game, c.progress, c.login), c.target);
}

}  // namespace
