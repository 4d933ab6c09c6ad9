// The login window in this process with the stand-in as its browser: what its tests
// do to it, whoever owns the form and its settings.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Pump.h"
#include "StandIn.h"
#include "StandInHost.h"
#include "forms/FormLogin.h"
#include "state/LaunchSettings.h"
#include "support/Site.h"

class LoginWindowTest : public StandInHostTest {
protected:
    virtual CFormLogin& Login() = 0;
    // The settings the login form reads its address from and writes the user name to.
    virtual LaunchSettings& Settings() = 0;

    // The login window on `page`, once its document has completed.
    void OpenLogin(const std::wstring& page) {
        Settings().m_strLoginUrl = testing_support::SiteUrl(page);
        Login().SetRect(0, 0, 1024, 651);
        ASSERT_TRUE(Login().Init());
        Login().Start();
        Login().OnAddressReady();
        bool loaded = PumpUntil([&] { return lib->Has("scroll no " + Narrow(testing_support::SiteUrl(page))); });
        std::string journal;
        for (const std::string& line : lib->Journal()) journal += line + "\n";
        ASSERT_TRUE(loaded) << journal;
    }
    static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
    void Click(const std::wstring& url) { SendStandIn(FindStandInWindow(Login().GetHwnd()), kStandInClick, url); }
};
