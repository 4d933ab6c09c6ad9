#!/usr/bin/env python3
"""Runs every benchmark of the launcher against its floor or peer, in one run on
this machine, and prints a table of medians (min and max) with ratios.

scripts/bench sets up what this needs (build, Wine prefix, display, test site)
and calls it; --write also puts the table into docs/performance.md.
"""
import argparse
import datetime
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SITE = "http://127.0.0.1:8731"
LOGIN_PATH = "/game/index.php"
VERSION_PATH = "/Quovi/orv/official/app.ini"
LOGIN_TITLE = "QuoviOrvane login"  # the title of the test site's login page
ENTRY_URL = SITE + "/game/entergame_pc.php?sid=1&server=s1"
DOWNLOAD_BYTES = 200 * 1024 * 1024
DOWNLOAD_URL = SITE + "/bytes?n=%d" % DOWNLOAD_BYTES
MB = 1024 * 1024
LARGE_BLOCK = 64 * 1024
SETTLE = 2.0  # seconds before a memory reading
SLOW_PAGE_S = 5  # the login page's delay at the site for the slow-page start
BEGIN = "<!-- bench:begin -->"
END = "<!-- bench:end -->"


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Bench:
    def __init__(self, args):
        self.root = args.root
        self.work = args.work
        self.runs = args.runs
        self.bin = os.path.join(self.root, "build", "dev", "bin")
        self.prefix = os.environ["WINEPREFIX"]
        self.site_log = os.environ["TARNLET_SITE_LOG"]
        # The launcher as shipped: the release build (optimised, no debug sections,
        # which Wine would read into memory), with the test site's addresses from
        # its settings file.
        release = os.path.join(self.root, "build", "release", "bin", "QuoviTarnlet.exe")
        self.launcher_build = "release" if os.path.exists(release) else "dev"
        self.launcher = win_path(release if os.path.exists(release) else os.path.join(self.bin, "QuoviTarnlet.exe"))
        self.floor = win_path(os.path.join(self.bin, "floor.exe"))
        self.chromium = shutil.which("chromium")
        self.xdotool = shutil.which("xdotool")
        self.curl = shutil.which("curl")
        self.rows = []
        self.notes = []
        self.load = os.getloadavg()[0]

    # ---- running things ----

    def drv(self, *args, check=True):
        """One benchdrv command under Wine; its key=value line as a dict."""
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", os.path.join(self.bin, "benchdrv.exe")] + list(args),
                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            out.seek(0)
            text = out.read().decode("utf-8", "replace")
        values = {}
        for line in text.splitlines():
            for m in re.finditer(r"(\w+)=(\S+)", line):
                values[m.group(1)] = m.group(2)
        if check and ("error" in values or "ms" not in values and "standin" not in values and "closed" not in values):
            raise RuntimeError("benchdrv %s: %s" % (" ".join(args), text.strip()))
        return values

    def profile_dir(self):
        users = os.path.join(self.prefix, "drive_c", "users")
        user = os.environ.get("USER") or "root"
        if not os.path.isdir(os.path.join(users, user)):
            user = [u for u in os.listdir(users) if u.lower() != "public"][0]
        return os.path.join(users, user, "AppData", "Roaming", "Quovi", "orv")

    def write_settings(self, version_check=None):
        folder = self.profile_dir()
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "Tarnlet.ini")
        # RunCount above 1: no first-run report in the measured runs.
        lines = ["[Common]", "GameLoginUrl=" + SITE + LOGIN_PATH, "RunCount=100",
                 "VersionCheck=" + (version_check or SITE + VERSION_PATH)]
        with open(path, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")

    def wine_processes(self):
        """Linux pid -> command line of every process of this prefix."""
        found = {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
                if ("WINEPREFIX=" + self.prefix).encode() not in env:
                    continue
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            except OSError:
                continue
            found[int(pid)] = cmd
        return found

    def linux_pid(self, exe_name):
        for pid, cmd in self.wine_processes().items():
            if exe_name.lower() in cmd.lower() and "benchdrv" not in cmd.lower():
                return pid
        raise RuntimeError("no Linux process for " + exe_name)

    @staticmethod
    def rollup_kb(pid, *fields):
        """The sum of some fields of /proc/PID/smaps_rollup, in kB."""
        total = 0
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.split(":")[0] in fields:
                        total += int(line.split()[1])
        except OSError:
            pass
        return total

    @classmethod
    def pss_kb(cls, pid):
        return cls.rollup_kb(pid, "Pss")

    @classmethod
    def rss_kb(cls, pid):
        """Every resident page counted whole: unlike PSS (and private memory), it does
        not depend on how many other processes of the machine map the same pages."""
        return cls.rollup_kb(pid, "Rss")

    @staticmethod
    def mappings(pid):
        """Each mapping of a process from /proc/PID/smaps: (start, end, path or "", PSS in kB)."""
        found = []
        try:
            with open("/proc/%d/smaps" % pid) as f:
                for line in f:
                    fields = line.split()
                    if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                        lo, hi = (int(x, 16) for x in fields[0].split("-"))
                        found.append([lo, hi, fields[5] if len(fields) > 5 else "", 0])
                    elif fields and fields[0] == "Pss:" and found:
                        found[-1][3] += int(fields[1])
        except OSError:
            return []
        return found

    @classmethod
    def surface_kb(cls, pid):
        """PSS of the X shared-memory images behind Wine's window surfaces (SYSV mappings)."""
        return sum(pss for _, _, path, pss in cls.mappings(pid) if "SYSV" in path)

    @classmethod
    def pss_by_mapping(cls, pid, top=6):
        """The mappings that hold most of a process's PSS, in kB."""
        totals = {}
        for _, _, path, pss in cls.mappings(pid):
            name = os.path.basename(path) if path else "[anonymous]"
            totals[name] = totals.get(name, 0) + pss
        return sorted(totals.items(), key=lambda kv: -kv[1])[:top]

    @staticmethod
    def image_range(exe):
        """The address range the exe's image takes at its preferred base (ImageBase,
        SizeOfImage of its PE header), or None."""
        try:
            with open(exe, "rb") as f:
                head = f.read(4096)
            pe = int.from_bytes(head[0x3C:0x40], "little")
            optional = pe + 24
            base = int.from_bytes(head[optional + 28:optional + 32], "little")
            size = int.from_bytes(head[optional + 56:optional + 60], "little")
            return base, base + size
        except (OSError, ValueError):
            return None

    def stack_ranges(self, cls):
        """Each thread's stack (reserved end to base) in the process of the class's window."""
        v = self.drv("stacks", cls, check=False)
        ranges = []
        for r in v.get("stacks", "").split(","):
            if "-" in r:
                lo, hi = r.split("-")
                ranges.append((int(lo, 16), int(hi, 16)))
        return ranges

    BREAKDOWN = ("the exe's image", "thread stacks", "Wine's DLLs", "the stand-in control's DLL", "Unix libraries",
                 "window surfaces (SYSV)", "Unix heap", "theme, fonts, code pages", "other anonymous memory")
    STANDIN_DLL = "standin.dll"  # the test part registered for CLSID_WebBrowser (tests/CMakeLists.txt)

    def pss_breakdown(self, pid, exe, stacks):
        """PSS (kB) by kind of mapping. A thread's mapping holds its Windows stack and,
        above it, the stack Wine runs the thread's system calls on; any anonymous
        mapping that overlaps a stack counts as the thread's. The exe's image is its
        file's mappings and anything anonymous in its address range (Wine copies
        sections that it cannot map from the file); the stand-in control's DLL, a test
        part, likewise, and not among Wine's DLLs."""
        image = self.image_range(exe)
        name = os.path.basename(exe).lower()
        totals = dict((k, 0) for k in self.BREAKDOWN)
        found = self.mappings(pid)
        # The stand-in's DLL alike, at the base where it was loaded (its first mapping).
        standin = None
        for lo, _, path, _ in found:
            if os.path.basename(path).lower() == self.STANDIN_DLL:
                size = self.image_range(path)
                standin = (lo, lo + size[1] - size[0]) if size else None
                break
        for lo, hi, path, pss in found:
            low = os.path.basename(path).lower()
            if low == name or (not path and image and image[0] <= lo < image[1]):
                kind = "the exe's image"
            elif low == self.STANDIN_DLL or (not path and standin and standin[0] <= lo < standin[1]):
                kind = "the stand-in control's DLL"
            elif not path and any(lo < top and bottom < hi for bottom, top in stacks):
                kind = "thread stacks"
            elif "SYSV" in path:
                kind = "window surfaces (SYSV)"
            elif path == "[heap]":
                kind = "Unix heap"
            elif re.search(r"\.(dll|drv|exe|sys|ocx)$", low):
                kind = "Wine's DLLs"
            elif ".so" in low:
                kind = "Unix libraries"
            elif path.startswith("/"):
                kind = "theme, fonts, code pages"
            else:
                kind = "other anonymous memory"
            totals[kind] += pss
        return totals

    def breakdown_text(self, samples):
        """Medians of several breakdowns, in MB, largest first."""
        med = dict((k, statistics.median(b[k] for b in samples)) for k in self.BREAKDOWN)
        return ", ".join("%s %.2f MB" % (k, med[k] / 1024) for k in sorted(self.BREAKDOWN, key=lambda k: -med[k]))

    def wine_services_kb(self, exclude):
        total = 0
        names = []
        for pid, cmd in self.wine_processes().items():
            low = cmd.lower()
            # Windows programs of the prefix and its server; not our harness.
            if pid in exclude or "benchdrv" in low or "tdriver" in low:
                continue
            if ".exe" not in low and "wineserver" not in low:
                continue
            total += self.pss_kb(pid)
            exe = [w for w in cmd.replace("\\", "/").split(" ") if w.lower().endswith(".exe") or "wineserver" in w]
            names.append(os.path.basename(exe[0]) if exe else cmd)
        return total, sorted(set(names))

    # ---- chromium ----

    def chromium_command(self, profile):
        cmd = [self.chromium]
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
        cmd += ["--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run", "--disable-gpu", "--disable-quic", "--no-default-browser-check",
                "--user-data-dir=" + profile, "--app=" + SITE + LOGIN_PATH]
        return cmd

    def title_shown(self):
        return subprocess.run([self.xdotool, "search", "--name", "^" + LOGIN_TITLE + "$"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def start_chromium(self):
        """Starts chromium on the login page; (process, profile, ms to the page's title)."""
        profile = tempfile.mkdtemp(prefix="chromium-", dir=self.work)
        start = time.monotonic()
        proc = subprocess.Popen(self.chromium_command(profile), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = start + 60
        while not self.title_shown():
            if proc.poll() is not None or time.monotonic() > deadline:
                self.stop_chromium(proc, profile)
                raise RuntimeError("chromium did not show the page")
            time.sleep(0.002)
        return proc, profile, (time.monotonic() - start) * 1000

    def stop_chromium(self, proc, profile):
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
        # Leftover children of the session.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        shutil.rmtree(profile, ignore_errors=True)

    @staticmethod
    def tree(root):
        children = {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % pid) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(pid))
        out, todo = [], [root]
        while todo:
            p = todo.pop()
            out.append(p)
            todo += children.get(p, [])
        return out

    def chromium_missing(self):
        missing = [n for n, p in (("chromium", self.chromium), ("xdotool", self.xdotool)) if not p]
        return ", ".join(missing) + " not installed" if missing else None

    # ---- runs ----

    def repeat(self, measure):
        """One warm-up run, discarded, then self.runs runs; measure() returns a tuple of samples."""
        self.round = 0
        measure()
        samples = []
        for i in range(self.runs):
            self.round = i + 1
            samples.append(measure())
        return [list(s) for s in zip(*samples)]

    def paired(self, first, second):
        """Runs both, in turns first or second, each after a pause: the end of one
        program (Wine tidying up after it) must not slow the start of the next."""
        results = {}
        for name, f in ((("a", first), ("b", second)) if self.round % 2 == 0 else (("b", second), ("a", first))):
            time.sleep(0.5)
            results[name] = f()
        return results["a"], results["b"]

    def add(self, measure, ours, peer_name, peer, ratio, goal, met, unit="ms"):
        self.rows.append((measure, ours, peer_name, peer, ratio, goal, met, unit))

    def measure_start_window(self):
        def once():
            return self.paired(lambda: float(self.drv("window", self.launcher, "QuoviTarnlet")["ms"]),
                               lambda: float(self.drv("window", self.floor, "BenchFloor")["ms"]))
        ours, floor = self.repeat(once)
        ratio = statistics.median(ours) / statistics.median(floor)
        self.add("Start until the login window exists", ours, "bench/floor", floor, "%.2f×" % ratio, "≤ 1.15×",
                 ratio <= 1.15)

        # The same against the floor with the system DLLs the launcher loads before its
        # window (BENCH_FLOOR_SYSTEM): what of the start is Wine's loader, and what ours.
        def system_floor():
            os.environ["BENCH_FLOOR_SYSTEM"] = "1"
            try:
                return float(self.drv("window", self.floor, "BenchFloor")["ms"])
            finally:
                os.environ.pop("BENCH_FLOOR_SYSTEM", None)

        def once_system():
            launcher, system = self.paired(lambda: float(self.drv("window", self.launcher, "QuoviTarnlet")["ms"]),
                                           system_floor)
            time.sleep(0.5)
            return launcher, system, float(self.drv("window", self.floor, "BenchFloor")["ms"])
        ours2, system, plain = self.repeat(once_system)
        ratio2 = statistics.median(ours2) / statistics.median(system)
        self.add("Start until the login window exists, against the floor with the launcher's system DLLs", ours2,
                 "bench/floor with COM, OLE and the shell's folder lookup before its window", system,
                 "%.2f×" % ratio2, "shown", None)
        self.notes.append(
            "Wine's loader for the system DLLs the launcher needs before its window (ole32 with combase and rpcrt4 "
            "for COM and OLE, shell32 with shlwapi and shcore for the data folder's path; on Windows these are "
            "mapped in nearly every process already): bench/floor with them (BENCH_FLOOR_SYSTEM) %.0f ms against "
            "%.0f ms without, in the same runs, so %.0f ms of the launcher's start is that share; the launcher "
            "against that floor %.2f×."
            % (statistics.median(system), statistics.median(plain),
               statistics.median(system) - statistics.median(plain), ratio2))

    def measure_start_slow_page(self):
        """Start until the skin is on the screen while the site holds the login page back."""
        reply = os.path.join(os.environ["TARNLET_SITE_FILES"], "index.php.reply")
        with open(reply, "w") as f:
            f.write("delay %d" % SLOW_PAGE_S)
        try:
            def once():
                return self.paired(lambda: float(self.drv("shown", self.launcher, "QuoviTarnlet")["ms"]),
                                   lambda: float(self.drv("shown", self.floor, "BenchFloor")["ms"]))
            ours, floor = self.repeat(once)
        finally:
            os.remove(reply)
        ratio = statistics.median(ours) / statistics.median(floor)
        self.add("Start until the skin is on the screen, the login page %d s late" % SLOW_PAGE_S, ours,
                 "bench/floor (its window on the screen)", floor, "%.2f×" % ratio, "≤ 1.3×", ratio <= 1.3)

    def measure_start_page(self):
        missing = self.chromium_missing()

        def chromium():
            proc, profile, ms = self.start_chromium()
            self.stop_chromium(proc, profile)
            return ms

        def once():
            launcher = lambda: float(self.drv("page", self.launcher)["ms"])
            if missing:
                return (launcher(),)
            return self.paired(launcher, chromium)
        samples = self.repeat(once)
        ours = samples[0]
        if missing:
            self.add("Start until the login page is in place (stand-in control)", ours, "chromium --app",
                     None, missing, "≤ 0.5×", None)
            return
        chromium_times = samples[1]
        ratio = statistics.median(ours) / statistics.median(chromium_times)
        self.add("Start until the login page is in place (stand-in control)", ours, "chromium --app (page title)",
                 chromium_times, "%.2f×" % ratio, "≤ 0.5×", ratio <= 0.5)

    @staticmethod
    def thread_names(pid):
        names = []
        for t in sorted(os.listdir("/proc/%d/task" % pid)):
            try:
                with open("/proc/%d/task/%s/comm" % (pid, t)) as f:
                    names.append(f.read().strip())
            except OSError:
                pass
        return names

    def thread_cost_kb(self):
        """PSS that one idle thread adds under this Wine: bench/floor with four idle
        threads against none, medians of the runs."""
        def floor_pss(threads):
            os.environ["BENCH_FLOOR_THREADS"] = str(threads)
            try:
                self.drv("hold", self.floor, "BenchFloor", "window")
                pid = self.linux_pid("floor.exe")
                time.sleep(SETTLE)
                return self.pss_kb(pid)
            finally:
                self.drv("close", "BenchFloor")
                os.environ.pop("BENCH_FLOOR_THREADS", None)
        samples = [(floor_pss(4) - floor_pss(0)) / 4.0 for _ in range(self.runs)]
        return statistics.median(samples)

    # bench/floor doing, besides its window, what the launcher's start does with the
    # system (and the stand-in control), each alone and all together.
    FLOOR_VARIANTS = (
        ("ole", {"BENCH_FLOOR_OLE": "1"}),
        ("wininet", {"BENCH_FLOOR_WININET": SITE + VERSION_PATH}),
        ("standin", {"BENCH_FLOOR_OLE": "1", "BENCH_FLOOR_STANDIN": SITE + LOGIN_PATH}),
        ("all", {"BENCH_FLOOR_OLE": "1", "BENCH_FLOOR_WININET": SITE + VERSION_PATH,
                 "BENCH_FLOOR_STANDIN": SITE + LOGIN_PATH}),
    )

    def floor_variants(self, floor_exe):
        """Each floor variant read beside a plain floor, the two in turns: name and
        name + ":plain" -> (PSS in kB, thread names, breakdown by kind or None, RSS in
        kB), read as long after the window as the launcher's is after its page."""
        def reading(env, kinds):
            os.environ.update(env)
            try:
                self.drv("hold", self.floor, "BenchFloor", "window")
                pid = self.linux_pid("floor.exe")
                time.sleep(SETTLE)
                return (self.pss_kb(pid), self.thread_names(pid),
                        self.pss_breakdown(pid, floor_exe, self.stack_ranges("BenchFloor")) if kinds else None,
                        self.rss_kb(pid))
            finally:
                self.drv("close", "BenchFloor")
                for k in env:
                    os.environ.pop(k, None)

        readings = {}
        for name, env in self.FLOOR_VARIANTS:
            readings[name], readings[name + ":plain"] = self.paired(lambda: reading(env, True),
                                                                    lambda: reading({}, False))
        return readings

    def note_shares(self, rounds, per_thread, launcher_kinds):
        """The shares of the launcher's PSS that the floor variants measure, and what is
        left of it: ours."""
        def mb(f):
            return [f(r) / 1024 for r in rounds]

        def threads(r, name):
            return len(r[name][1])

        def share(r, name, at=0):
            return r[name][at] - r[name + ":plain"][at]

        def further_threads(r):
            """The launcher's threads beyond the floor's, less the variant's with all three beyond its floor's."""
            return r["launcher_threads"] - r["floor_threads"] - (threads(r, "all") - threads(r, "all:plain"))

        ole = mb(lambda r: share(r, "ole"))
        inet = mb(lambda r: share(r, "wininet"))
        inet_threads = mb(lambda r: (threads(r, "wininet") - threads(r, "wininet:plain")) * per_thread)
        inet_data = [a - b for a, b in zip(inet, inet_threads)]
        standin = mb(lambda r: share(r, "standin") - share(r, "ole"))
        standin_dll = mb(lambda r: r["standin"][2]["the stand-in control's DLL"])
        whole = mb(lambda r: share(r, "all"))
        overlap = [o + i + c - w for o, i, c, w in zip(ole, inet, standin, whole)]
        extra = mb(lambda r: further_threads(r) * per_thread)
        ours = mb(lambda r: r["launcher"] - r["floor"] - share(r, "all") - further_threads(r) * per_thread)
        # An idle thread's cost is its stack's zero pages, which only it maps: the same in RSS.
        ours_rss = mb(lambda r: r["launcher_rss"] - r["floor_rss"] - share(r, "all", 3) -
                      further_threads(r) * per_thread)
        whole_rss = mb(lambda r: share(r, "all", 3))
        last = rounds[-1]
        self.notes.append(
            "Shares of the launcher's PSS measured with bench/floor, each variant against a plain floor read beside "
            "it in the same run (medians, min–max): COM and OLE as the launcher starts them (BENCH_FLOOR_OLE: "
            "CoInitialize, OleInitialize, the browser view's urlmon feature controls) %s; one WinINet request made "
            "as the downloader makes it (BENCH_FLOOR_WININET: %s, asynchronous, on a worker thread that then idles) "
            "%s, of which %s are its %d threads beyond the floor's (%s) at the idle-thread cost and %s WinINet's "
            "DLLs and data; the stand-in control created with CoCreateInstance and sent to the login page, unhosted "
            "(BENCH_FLOOR_STANDIN, with COM and OLE, whose share is taken off) %s, of which its DLL's image %s; all "
            "three together %s (%s less than the three alone: what they share, such as wininet.dll, which the "
            "request and the control's fetch both load). Threads at the reading (the last run): the floor %d, %s."
            % (self.cell(ole, "MB"), VERSION_PATH, self.cell(inet, "MB"), self.cell(inet_threads, "MB"),
               threads(last, "wininet") - threads(last, "wininet:plain"),
               ", ".join(last["wininet"][1][threads(last, "wininet:plain"):]), self.cell(inet_data, "MB"),
               self.cell(standin, "MB"), self.cell(standin_dll, "MB"), self.cell(whole, "MB"),
               self.cell(overlap, "MB"), threads(last, "all:plain"),
               ", ".join("%s %d" % (n, threads(last, n)) for n, _ in self.FLOOR_VARIANTS)))
        # The goal's figure without Wine's and the stand-in's shares: the plain floor and ours.
        with_floor = mb(lambda r: r["launcher"] - share(r, "all") - further_threads(r) * per_thread)
        self.add("Memory (PSS) with the login page in place, less the measured shares of Wine and the stand-in",
                 with_floor, "ours (the launcher less bench/floor with all three variants and the idle-thread cost "
                 "of its further threads)", ours, "ours %.2f MB" % statistics.median(ours), "≤ 18 MB",
                 statistics.median(with_floor) <= 18, "MB")
        med_all = dict((k, statistics.median(r["all"][2][k] for r in rounds)) for k in self.BREAKDOWN)
        med_ours = dict((k, statistics.median(b[k] for b in launcher_kinds)) for k in self.BREAKDOWN)
        self.notes.append(
            "What is ours: the launcher's PSS less the floor's, less the share of the variant with all three, and "
            "less the idle-thread cost (%.2f MB) of the launcher's threads beyond that variant's (%s: the variant's "
            "own threads, its worker and Wine's WinINet threads, are inside its share, so only the further ones "
            "count again): %s, and with the plain floor %s. The stand-in's view in place (its window and "
            "painting, which need a hosting site) is not in its share, so this remainder still holds it. The same "
            "in resident memory (RSS, each page counted whole, so that it does not move with the other processes "
            "of the machine that map the same libraries, as PSS and private memory do): %s, the variant with all "
            "three %s above its floor. By kind, the launcher less the variant with all three (PSS, medians): %s."
            % (statistics.median(extra), ", ".join("%d" % further_threads(r) for r in rounds),
               self.cell(ours, "MB"), self.cell(mb(lambda r: r["launcher"] - share(r, "all") -
                                                   further_threads(r) * per_thread), "MB"),
               self.cell(ours_rss, "MB"), self.cell(whole_rss, "MB"),
               ", ".join("%s %+.2f MB" % (k, (med_ours[k] - med_all[k]) / 1024)
                         for k in sorted(self.BREAKDOWN, key=lambda k: -(med_ours[k] - med_all[k])))))
        return ours

    def measure_memory(self):
        details = {}

        def trips(cls, pid, entry, exe, kinds, threads):
            """PSS (kB) with the first window in place and after 20 trips, each also
            without the window surfaces' images; at the first, the breakdown by kind
            and the threads."""
            time.sleep(SETTLE)  # the start's requests, threads and paints settle
            first = self.pss_kb(pid), self.surface_kb(pid)
            details.setdefault("rss", {})[cls] = self.rss_kb(pid)
            threads.append(self.thread_names(pid))
            kinds.append(self.pss_breakdown(pid, exe, self.stack_ranges(cls)))
            self.drv("trips", "20", cls, *([entry] if entry else []))
            time.sleep(SETTLE)
            last = self.pss_kb(pid), self.surface_kb(pid)
            return first[0], last[0], first[0] - first[1], last[0] - last[1]

        launcher_exe = os.path.join(self.root, "build", self.launcher_build, "bin", "QuoviTarnlet.exe")
        floor_exe = os.path.join(self.bin, "floor.exe")

        def once():
            self.drv("hold", self.launcher, "QuoviTarnlet", "page")
            pid = self.linux_pid("QuoviTarnlet.exe")
            services, names = self.wine_services_kb({pid})
            details["services"] = (services, names)
            details["mappings"] = self.pss_by_mapping(pid)
            ours = trips("QuoviTarnlet", pid, ENTRY_URL, launcher_exe, details.setdefault("kinds", []),
                         details.setdefault("threads", []))
            details["mappings_after"] = self.pss_by_mapping(pid)
            self.drv("close", "QuoviTarnlet")
            self.drv("hold", self.floor, "BenchFloor", "window")
            fpid = self.linux_pid("floor.exe")
            time.sleep(SETTLE)
            details["floor_mappings"] = self.pss_by_mapping(fpid)
            floor = trips("BenchFloor", fpid, None, floor_exe, details.setdefault("floor_kinds", []),
                          details.setdefault("floor_threads", []))
            self.drv("close", "BenchFloor")
            variants = self.floor_variants(floor_exe)
            if self.round > 0:
                variants.update(launcher=ours[0], launcher_threads=len(details["threads"][-1]), floor=floor[0],
                                floor_threads=len(details["floor_threads"][-1]),
                                launcher_rss=details["rss"]["QuoviTarnlet"], floor_rss=details["rss"]["BenchFloor"])
                details.setdefault("variants", []).append(variants)
            chromium = 0
            if not self.chromium_missing():
                proc, profile, _ = self.start_chromium()
                time.sleep(SETTLE)
                chromium = sum(self.pss_kb(p) for p in self.tree(proc.pid))
                self.stop_chromium(proc, profile)
            mb = [v / 1024 for v in ours + floor]
            return mb + [mb[1] - mb[0], mb[3] - mb[2], mb[5] - mb[4], mb[7] - mb[6], chromium / 1024]

        (before, after, _, _, f_before, f_after, _, _,
         growth, growth_own, f_growth, f_growth_own, chromium) = self.repeat(once)
        per_thread = self.thread_cost_kb()
        m_before = statistics.median(before)
        self.add("Memory (PSS) with the login page in place", before, "bench/floor", f_before,
                 "%.1f×" % (m_before / statistics.median(f_before)), "≤ 18 MB", m_before <= 18, "MB")
        if not self.chromium_missing():
            self.add("Memory (PSS) with the login page in place, vs chromium", before,
                     "chromium, all its processes", chromium,
                     "%.2f×" % (m_before / statistics.median(chromium)), "—", None, "MB")
        self.add("Memory (PSS) after 20 trips to the game window and back", after,
                 "bench/floor, 20 trips to a work-area window", f_after,
                 "%.1f×" % (statistics.median(after) / statistics.median(f_after)), "≤ 22 MB",
                 statistics.median(after) <= 22, "MB")
        m = statistics.median(growth)
        self.add("Growth over the 20 trips", growth, "bench/floor, the same trips", f_growth,
                 "largest %.2f MB" % max(growth), "≤ 1 MB", m <= 1, "MB")
        m = statistics.median(growth_own)
        self.add("Growth over the 20 trips, less Wine's window-surface images", growth_own,
                 "bench/floor, the same", f_growth_own, "largest %.2f MB" % max(growth_own), "≤ 1 MB", m <= 1, "MB")
        services, names = details["services"]
        self.notes.append("Wine's own processes of the prefix (%s) held %.1f MB PSS besides the launcher; a Windows "
                          "user does not pay them, so they are not in the launcher's figure."
                          % (", ".join(names), services / 1024))
        self.notes.append("Where the launcher's PSS goes with the page in place (largest mappings; SYSV are the X "
                          "shared-memory images of Wine's window surfaces): " +
                          ", ".join("%s %.1f MB" % (n, kb / 1024) for n, kb in details["mappings"]) + ".")
        self.notes.append("The same by kind (medians; thread stacks: each thread's mapping from /proc/PID/smaps, "
                          "found by the stack range in its TEB): the launcher: " + self.breakdown_text(details["kinds"]) +
                          "; bench/floor: " + self.breakdown_text(details["floor_kinds"]) + ".")
        self.notes.append("The floor's, for comparison: " +
                          ", ".join("%s %.1f MB" % (n, kb / 1024) for n, kb in details["floor_mappings"]) + ".")
        self.notes.append("The launcher's after the 20 trips: " +
                          ", ".join("%s %.1f MB" % (n, kb / 1024) for n, kb in details["mappings_after"]) + ".")
        threads = details.get("threads", [[]])[-1]
        wine_threads = [t for t in threads if t.startswith("wine_")]
        self.notes.append("Threads with the page in place, when the PSS is read: %d (%s). One idle thread costs %.2f MB of PSS under this "
                          "Wine (bench/floor with four idle threads against none), about a page or two of stack "
                          "on Windows: %.1f MB of the launcher's figure is that cost, %.1f MB of it for Wine's own "
                          "WinINet threads."
                          % (len(threads), ", ".join(threads), per_thread / 1024,
                             max(len(threads) - 1, 0) * per_thread / 1024, len(wine_threads) * per_thread / 1024))
        ours = self.note_shares(details["variants"], per_thread, details["kinds"][1:])
        # After the trips: the floor's own figure after the same trips, with what is ours
        # at the page and what ours grew by beyond the floor's growth (both less Wine's
        # window-surface images, which the floor keeps too).
        ours_after = [o + g - fg for o, g, fg in zip(ours, growth_own, f_growth_own)]
        with_floor = [fa + oa for fa, oa in zip(f_after, ours_after)]
        self.add("Memory (PSS) after 20 trips, less the measured shares of Wine and the stand-in", with_floor,
                 "ours at the page and its growth beyond the floor's (bench/floor after the same trips is the rest)",
                 ours_after, "ours %.2f MB" % statistics.median(ours_after), "≤ 22 MB",
                 statistics.median(with_floor) <= 22, "MB")

    def measure_download(self):
        # Into memory (tmpfs) where there is one: the disk's write-back would time the
        # disk, not the client.
        folder = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else self.work
        target = os.path.join(folder, "tarnlet-bench-%d.bin" % os.getpid())

        def timed_curl():
            start = time.monotonic()
            subprocess.run([self.curl, "-s", "-f", "-o", target, DOWNLOAD_URL], check=True)
            ms = (time.monotonic() - start) * 1000
            return ms

        def client(name, *block):
            if os.path.exists(target):
                os.remove(target)
            if name == "curl":
                ms = timed_curl()
                size = os.path.getsize(target)
            else:
                v = self.drv("download", name, DOWNLOAD_URL, win_path(target), *block)
                ms, size = float(v["ms"]), int(v["bytes"])
            if size != DOWNLOAD_BYTES:
                raise RuntimeError("%s saved %d bytes" % (name, size))
            return ms

        def once():
            return (client("downloader"), client("loop"), (client("curl") if self.curl else 0.0),
                    client("loop", str(LARGE_BLOCK)))

        ours, loop, curl, large = self.repeat(once)
        if os.path.exists(target):
            os.remove(target)
        ratio = statistics.median(ours) / statistics.median(loop)
        self.add("200 MB download on loopback: CHttpDownloader", ours, "plain WinINet loop, same block size", loop,
                 "%.2f×" % ratio, "≤ 1.1×", ratio <= 1.1)
        if self.curl:
            self.add("200 MB download on loopback: CHttpDownloader vs curl", ours, "curl", curl,
                     "%.2f×" % (statistics.median(ours) / statistics.median(curl)), "shown", None)
        self.notes.append("The plain WinINet loop with %d KB blocks instead of 10 KB: %s (each read is a socket "
                          "read through Wine's server, so the block count sets the pace)."
                          % (LARGE_BLOCK // 1024, self.cell(large, "ms")))

    def measure_shutdown(self):
        log = win_path(self.site_log)
        counter = [0]

        def launcher(stall):
            counter[0] += 1
            open(self.site_log, "w").close()
            if stall:
                self.write_settings(SITE + "/stall?seconds=20")
                v = self.drv("shutdown", self.launcher, "QuoviTarnlet", "page", log, "/stall")
            else:
                self.write_settings()
                v = self.drv("shutdown", self.launcher, "QuoviTarnlet", "page", log, VERSION_PATH)
            return float(v["ms"])

        def once():
            idle = launcher(False)
            busy = launcher(True)
            floor = float(self.drv("shutdown", self.floor, "BenchFloor", "window")["ms"])
            return idle, busy, floor

        idle, busy, floor = self.repeat(once)
        self.write_settings()
        f = statistics.median(floor)
        d_idle = statistics.median(idle) - f
        d_busy = statistics.median(busy) - f
        self.add("Shut-down (WM_CLOSELAUNCHER), idle", idle, "bench/floor", floor, "%+.0f ms" % d_idle,
                 "≤ +300 ms", d_idle <= 300)
        self.add("Shut-down (WM_CLOSELAUNCHER), a request in flight", busy, "bench/floor", floor,
                 "%+.0f ms" % d_busy, "≤ +1000 ms", d_busy <= 1000)

    def imports(self, exe):
        """The DLLs that the exe's import table names (loaded before its entry point)."""
        objdump = shutil.which("i686-w64-mingw32-objdump")
        if not objdump or not os.path.exists(exe):
            return None
        out = subprocess.run([objdump, "-p", exe], capture_output=True, text=True).stdout
        return {m.group(1).lower() for m in re.finditer(r"DLL Name: (\S+)", out)}

    def load_trace(self, exe, cls):
        """One start of the program under Wine's +loaddll and +module channels, whose
        time stamps count on GetTickCount's clock, as benchdrv's ticks do: each DLL's
        load, and the phases until the first window, in ms from CreateProcess."""
        env = dict(os.environ, WINEDEBUG="+timestamp,+pid,+loaddll,+module")
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", os.path.join(self.bin, "benchdrv.exe"), "modules", exe, cls],
                           stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=env)
            out.seek(0)
            text = out.read().decode("utf-8", "replace")
        ticks = re.search(r"start_tick=(\d+) window_tick=(\d+)", text)
        if not ticks:
            return None
        start, window = int(ticks.group(1)) / 1000.0, int(ticks.group(2)) / 1000.0
        name = exe.split("\\")[-1].lower()
        loads, process, mapped, started = {}, None, None, None
        for m in re.finditer(r"^(\d+\.\d+):(\w+):\w+:trace:(loaddll|module):(\w+) (.*)$", text, re.M):
            stamp, pid, channel, rest = float(m.group(1)), m.group(2), m.group(3), m.group(5)
            if channel == "loaddll":
                path = re.match(r'Loaded L"([^"]+)"', rest)
                if not path:
                    continue
                dll = path.group(1).split("\\\\")[-1].lower()
                if process is None and dll == name:
                    process, mapped = pid, stamp
                elif pid == process and stamp <= window:
                    loads[dll] = (stamp - start) * 1000.0
            elif pid == process and "PROCESS_ATTACH" in rest and "RETURN" in rest and stamp <= window:
                started = stamp
        if mapped is None or started is None:
            return None
        return {"loads": loads, "mapped": (mapped - start) * 1000.0, "started": (started - start) * 1000.0,
                "window": (window - start) * 1000.0}

    def median_trace(self, exe, cls):
        runs = [t for t in (self.load_trace(exe, cls) for _ in range(self.runs)) if t]
        if not runs:
            return None
        names = set.intersection(*(set(r["loads"]) for r in runs))
        med = {k: statistics.median(r[k] for r in runs) for k in ("mapped", "started", "window")}
        med["loads"] = {m: statistics.median(r["loads"][m] for r in runs) for m in names}
        return med

    def measure_modules(self):
        """What is loaded when the first window exists, ours beside Wine's, and when."""
        def listing(exe, cls):
            v = self.drv("modules", exe, cls)
            return v.get("modules", "").lower().split(","), int(v.get("threads", "0"))
        self.drv("modules", self.launcher, "QuoviTarnlet", check=False)  # warm-up
        ours, our_threads = listing(self.launcher, "QuoviTarnlet")
        floor, floor_threads = listing(self.floor, "BenchFloor")
        exe = os.path.join(self.root, "build", self.launcher_build, "bin", "QuoviTarnlet.exe")
        imported = self.imports(exe) or set()
        extra = [m for m in ours[1:] if m not in floor]
        direct = [m for m in extra if m in imported]
        pulled = [m for m in extra if m not in imported]
        trace = self.median_trace(self.launcher, "QuoviTarnlet")
        floor_trace = self.median_trace(self.floor, "BenchFloor")
        times = trace["loads"] if trace else {}
        def stamp(m):
            return "%s (%.0f ms)" % (m, times[m]) if m in times else m
        self.notes.append("Modules when the login window first exists, in load order: the launcher %d, bench/floor %d. "
                          "Beyond the floor's: imported by QuoviTarnlet.exe, %s; loaded by Wine for those, %s "
                          "(each at its load, in ms from CreateProcess)."
                          % (len(ours), len(floor), ", ".join(stamp(m) for m in direct) or "none",
                             ", ".join(stamp(m) for m in pulled) or "none"))
        if trace and floor_trace:
            def phases(t):
                return ("the exe mapped at %.0f ms, every DLL loaded and started (Wine's loader, with its display "
                        "driver and theme) by %.0f ms, the window at %.0f ms"
                        % (t["mapped"], t["started"], t["window"]))
            self.notes.append("From CreateProcess to the first window (Wine's +loaddll and +module time stamps, "
                              "medians): the launcher: %s, so %.0f ms of its own start-up; bench/floor: %s, so "
                              "%.0f ms." % (phases(trace), trace["window"] - trace["started"], phases(floor_trace),
                                            floor_trace["window"] - floor_trace["started"]))
        self.notes.append("Threads when the first window exists: the launcher %d, bench/floor %d."
                          % (our_threads, floor_threads))

    def measure_probes(self):
        def once():
            v = self.drv("probes")
            return float(v["ms"]), float(v["fingerprint_ms"]), float(v["cafe_ms"])
        total, fp, cafe = self.repeat(once)
        m = statistics.median(total)
        self.add("Fingerprint and internet-café probes, once", total, "—", None,
                 "fingerprint %.1f ms, café %.1f ms" % (statistics.median(fp), statistics.median(cafe)),
                 "≤ 50 ms", m <= 50)

    def measure_sizes(self):
        exe = os.path.join(self.root, "build", "release", "bin", "QuoviTarnlet.exe")
        if os.path.exists(exe):
            size = os.path.getsize(exe)
            self.add("Size: QuoviTarnlet.exe (release)", [size / MB], "—", None, "%d bytes" % size, "≤ 3 MB",
                     size <= 3 * MB, "MB")
        else:
            self.add("Size: QuoviTarnlet.exe (release)", None, "—", None, "not built", "≤ 3 MB", None, "MB")
        installers = []
        for top, _, files in os.walk(os.path.join(self.root, "build", "release")):
            installers += [os.path.join(top, n) for n in files if n == "Setup_Quoviorv.exe"]
        if installers:
            size = os.path.getsize(installers[0])
            self.add("Size: installer", [size / MB], "—", None, "%d bytes" % size, "≤ 1.5 MB", size <= 1.5 * MB, "MB")
        else:
            self.add("Size: installer", None, "—", None, "no installer on this branch", "≤ 1.5 MB", None, "MB")

    # ---- the table ----

    @staticmethod
    def cell(samples, unit):
        if not samples:
            return "—"
        fmt = "%.0f" if unit == "ms" else "%.2f" if unit == "MB" else "%.1f"
        m = statistics.median(samples)
        if len(samples) == 1:
            return (fmt % m) + " " + unit
        return "%s %s (%s–%s)" % (fmt % m, unit, fmt % min(samples), fmt % max(samples))

    def table(self):
        lines = ["| Measure | Launcher: median (min–max) | Paired with | Pair: median (min–max) | Ratio | Goal | |",
                 "|---|---|---|---|---|---|---|"]
        for measure, ours, peer_name, peer, ratio, goal, met, unit in self.rows:
            verdict = "met" if met is True else "**missed**" if met is False else ""
            lines.append("| %s | %s | %s | %s | %s | %s | %s |" % (
                measure, self.cell(ours, unit), peer_name, self.cell(peer, unit), ratio, goal, verdict))
        return "\n".join(lines)

    def report(self):
        head = ("%s, %d cores (load average %.1f when the run began), %d runs after one warm-up run each; "
                "the launcher's %s build" % (datetime.date.today().isoformat(), os.cpu_count() or 0, self.load,
                                              self.runs, self.launcher_build))
        body = [head, "", self.table(), ""]
        body += ["- " + n for n in self.notes]
        return "\n".join(body) + "\n"


def write_doc(root, text):
    path = os.path.join(root, "docs", "performance.md")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    block = BEGIN + "\n" + text + END
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
        if BEGIN in old and END in old:
            new = old[:old.index(BEGIN)] + block + old[old.index(END) + len(END):]
        else:
            new = old.rstrip("\n") + "\n\n" + block + "\n"
    else:
        new = ("# Performance\n\n`scripts/bench` measures the launcher under Wine and Xvfb against its floor "
               "and its peers; `scripts/bench --write` puts the table below.\n\n" + block + "\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write(new)
    print("wrote " + path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--write", action="store_true")
    ap.add_argument("--only", help="comma-separated measures: window,slowpage,page,memory,download,shutdown,probes,"
                    "modules,sizes")
    args = ap.parse_args()
    if args.runs < 5 and args.write:
        sys.exit("--write needs at least 5 runs")
    b = Bench(args)
    # A stripped copy (scripts/bench): the debug build's sections are not the control's.
    b.drv("standin", win_path(os.path.join(b.root, "build", "bench", "standin.dll")))
    b.write_settings()
    measures = [("window", b.measure_start_window), ("slowpage", b.measure_start_slow_page),
                ("page", b.measure_start_page), ("memory", b.measure_memory),
                ("download", b.measure_download), ("shutdown", b.measure_shutdown), ("probes", b.measure_probes),
                ("modules", b.measure_modules),
                ("sizes", b.measure_sizes)]
    only = set(args.only.split(",")) if args.only else None
    for name, measure in measures:
        if only and name not in only:
            continue
        print("measuring: " + name, file=sys.stderr, flush=True)
        measure()
    text = b.report()
    print(text)
    if args.write:
        write_doc(args.root, text)


if __name__ == "__main__":
    main()
