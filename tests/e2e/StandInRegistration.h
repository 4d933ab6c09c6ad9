// Registers the stand-in control for CLSID_WebBrowser in the prefix's registry, so
// that the real launcher hosts it, and has it journal to a file. The machine's
// registration is replaced for the test's lifetime and then put back; a test killed
// before that is mended by the next one (support/Registration.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "E2E.h"
#include "StandIn.h"
#include "driver/Driver.h"
#include "support/Process.h"
#include "support/Profile.h"
#include "support/Registration.h"

class StandInRegistration {
public:
    StandInRegistration() {
        m_registered = testing_support::ReplaceWebBrowserRegistration(testing_support::ProgramFolder() + L"standin.dll");
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_log = std::wstring(temp) + L"standin-journal.log";
        ::DeleteFileW(m_log.c_str());
        ::SetEnvironmentVariableW(L"TARNLET_STANDIN_LOG", m_log.c_str());
    }
    ~StandInRegistration() {
        if (m_registered) testing_support::RestoreWebBrowserRegistration();
        ::SetEnvironmentVariableW(L"TARNLET_STANDIN_LOG", nullptr);
    }
    StandInRegistration(const StandInRegistration&) = delete;
    StandInRegistration& operator=(const StandInRegistration&) = delete;

    // The journal the launcher's stand-in controls wrote.
    std::vector<std::string> Journal() const {
        std::vector<std::string> lines;
        std::string all = testing_support::ReadFileBytes(m_log);
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }
    // The faults the stand-in recorded, without their "fault " prefix.
    std::vector<std::string> Faults() const {
        std::vector<std::string> faults;
        for (const std::string& l : Journal())
            if (l.rfind("fault ", 0) == 0) faults.push_back(l.substr(6));
        return faults;
    }
    // Empty when every launcher that hosted the stand-in ended with nothing of it
    // alive and no fault; read after the processes have ended.
    std::string Verdict() const { return StandInVerdict(Journal(), Faults(), true); }
    // Ends a launcher that is still running as it would end for a player (1225 to its
    // windows), so that the records of its shut-down exist: a killed one leaves none.
    // Its exit code; 0 when it had ended already.
    static DWORD EndLauncher(testing_support::ChildProcess& launcher, DWORD timeoutMs) {
        if (!launcher.Running()) return 0;
        for (const driver::WindowInfo& w : driver::FindWindows(e2e::kClass, launcher.Pid()))
            driver::Post(w.hwnd, e2e::WM_CLOSELAUNCHER);
        return launcher.Wait(timeoutMs);
    }
    bool HasPrefix(const std::string& prefix) const {
        for (const std::string& l : Journal())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : Journal()) n += l == line;
        return n;
    }
    bool Has(const std::string& line) const {
        for (const std::string& l : Journal())
            if (l == line) return true;
        return false;
    }

private:
    bool m_registered = false;
    std::wstring m_log;
};
