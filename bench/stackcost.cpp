// What a thread's stack reservation costs in resident memory: starts N threads that
// only wait, with the reservation given (KB; 0: the exe's default), and prints the
// Unix pid and two marks on stdout, with a pause after each, so that a script can
// read /proc/<pid>/status before the threads start and while they wait:
//   wine stackcost.exe 256 32   (then VmRSS after "after" less VmRSS after "before")
// Under Wine the Windows pid is no Unix pid: the script finds the process by name.
#include <windows.h>
#include <process.h>

#include <cstdio>
#include <cstdlib>

namespace {

HANDLE g_go;

unsigned __stdcall Idle(void*) {
    ::WaitForSingleObject(g_go, INFINITE);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned size = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) * 1024 : 0;
    int n = argc > 2 ? std::atoi(argv[2]) : 32;
    if (n < 1 || n > 64) n = 32;
    const unsigned flags = size ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
    g_go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::printf("before\n");
    std::fflush(stdout);
    ::Sleep(1500);
    HANDLE threads[64];
    int started = 0;
    for (int i = 0; i < n; ++i) {
        threads[started] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, size, Idle, nullptr, flags, nullptr));
        if (threads[started]) ++started;
    }
    ::Sleep(500);
    std::printf("after %d threads\n", started);
    std::fflush(stdout);
    ::Sleep(1500);
    ::SetEvent(g_go);
    ::WaitForMultipleObjects(started, threads, TRUE, INFINITE);
    return 0;
}
