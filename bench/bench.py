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
SETTLE = 3.0  # seconds before a memory reading: a download worker ends after 2 s idle
STEADY = 1.0  # and then until the thread count has held this long
SLOW_PAGE_S = 5  # the login page's delay at the site for the slow-page start

# The goals, by the measure that takes them: (row, goal). A goal whose row a measure
# does not give (it failed, or a peer is missing) is "not measured", and fails.
START_WINDOW = "Start until the login window exists"
START_SYSTEM = "Start until the login window exists, against the floor with the launcher's system DLLs"
SLOW_PAGE = "Start until the skin is on the screen, the login page %d s late" % SLOW_PAGE_S
PAGE = "Start until the login page is in place (stand-in control)"
RSS_PAGE = "Memory (RSS) with the login page in place, less bench/floor with COM, the request and the stand-in"
RSS_TRIPS = "Memory (RSS) after 20 trips to the game window, less the same floor after the same trips"
RSS_GROWTH = "Growth (RSS) over the 20 trips, less Wine's window surfaces"
THREADS = "Threads with the login page in place and the version check done"
DOWNLOAD = "200 MB download on loopback: CHttpDownloader"
SHUT_IDLE = "Shut-down (WM_CLOSELAUNCHER), idle"
SHUT_BUSY = "Shut-down (WM_CLOSELAUNCHER), a request in flight"
PROBES = "Fingerprint and internet-café probes, once"
SIZE_EXE = "Size: QuoviTarnlet.exe (release)"
SIZE_SETUP = "Size: installer"
GOALS = {
    "window": [(START_WINDOW, "≤ 1.10×"), (START_SYSTEM, "≤ 1.05×")],
    "slowpage": [(SLOW_PAGE, "≤ 1.3×")],
    "page": [(PAGE, "≤ 0.5×")],
    "memory": [(RSS_PAGE, "≤ 1.0 MB"), (RSS_TRIPS, "≤ 2.0 MB"), (RSS_GROWTH, "≤ 0.5 MB"), (THREADS, "≤ 3")],
    "download": [(DOWNLOAD, "≤ 1.1×")],
    "shutdown": [(SHUT_IDLE, "≤ +300 ms"), (SHUT_BUSY, "≤ +1000 ms")],
    "probes": [(PROBES, "≤ 50 ms")],
    "sizes": [(SIZE_EXE, "≤ 3 MB"), (SIZE_SETUP, "≤ 1.5 MB")],
}
GOAL = dict(row for rows in GOALS.values() for row in rows)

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
        # its settings file; built by scripts/bench with the test site as the game's
        # site, whose entries the launcher takes over http.
        release = os.path.join(self.root, "build", "bench", "release", "bin", "QuoviTarnlet.exe")
        self.launcher_build = "release" if os.path.exists(release) else "dev"
        self.launcher_exe = release if os.path.exists(release) else os.path.join(self.bin, "QuoviTarnlet.exe")
        self.launcher = win_path(self.launcher_exe)
        self.floor = win_path(os.path.join(self.bin, "floor.exe"))
        self.chromium = shutil.which("chromium")
        self.xdotool = shutil.which("xdotool")
        self.curl = shutil.which("curl")
        self.smaps_dir = args.smaps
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

    def keep_smaps(self, pid, name, cls):
        """With --smaps DIR, a copy of /proc/PID/smaps as DIR/<name>-<round>.smaps and
        its threads' stack ranges beside it (.stacks), to group the mappings afterwards
        (bench/smaps.py)."""
        if not self.smaps_dir:
            return
        os.makedirs(self.smaps_dir, exist_ok=True)
        base = os.path.join(self.smaps_dir, "%s-%d" % (name, getattr(self, "round", 0)))
        try:
            shutil.copyfile("/proc/%d/smaps" % pid, base + ".smaps")
        except OSError:
            return
        with open(base + ".stacks", "w") as f:
            f.write("".join("%x-%x\n" % r for r in self.stack_ranges(cls)))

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
        """Each mapping of a process from /proc/PID/smaps: (start, end, path or "", PSS in kB, RSS in kB)."""
        found = []
        try:
            with open("/proc/%d/smaps" % pid) as f:
                for line in f:
                    fields = line.split()
                    if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                        lo, hi = (int(x, 16) for x in fields[0].split("-"))
                        found.append([lo, hi, fields[5] if len(fields) > 5 else "", 0, 0])
                    elif fields and fields[0] == "Pss:" and found:
                        found[-1][3] += int(fields[1])
                    elif fields and fields[0] == "Rss:" and found:
                        found[-1][4] += int(fields[1])
        except OSError:
            return []
        return found

    @classmethod
    def surface_kb(cls, pid):
        """PSS of the X shared-memory images behind Wine's window surfaces (SYSV mappings)."""
        return sum(pss for _, _, path, pss, _ in cls.mappings(pid) if "SYSV" in path)

    @classmethod
    def surface_rss_kb(cls, pid):
        """The same images' resident memory, each page counted whole."""
        return sum(rss for _, _, path, _, rss in cls.mappings(pid) if "SYSV" in path)

    @staticmethod
    def settle(pid):
        """SETTLE seconds, then until the process's thread count has held for STEADY
        seconds (ten at most): the start's requests and paints are done, and threads
        that end when idle have ended."""
        time.sleep(SETTLE)
        try:
            count, since = len(os.listdir("/proc/%d/task" % pid)), time.monotonic()
            deadline = since + 10
            while time.monotonic() - since < STEADY and time.monotonic() < deadline:
                time.sleep(0.1)
                now = len(os.listdir("/proc/%d/task" % pid))
                if now != count:
                    count, since = now, time.monotonic()
        except OSError:
            pass

    @classmethod
    def pss_by_mapping(cls, pid, top=6):
        """The mappings that hold most of a process's PSS, in kB."""
        totals = {}
        for _, _, path, pss, _ in cls.mappings(pid):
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
        for lo, _, path, _, _ in found:
            if os.path.basename(path).lower() == self.STANDIN_DLL:
                size = self.image_range(path)
                standin = (lo, lo + size[1] - size[0]) if size else None
                break
        for lo, hi, path, pss, _ in found:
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

    def add(self, measure, ours, peer_name, peer, figure, met=None, unit="ms"):
        """A row of the table. A row with a goal (GOALS) needs met True or False: None
        there, or no figure, is "not measured", which fails; figure then says why."""
        goal = GOAL.get(measure)
        if ours is None:
            met = None
        self.rows.append((measure, ours, peer_name, peer, figure, goal, met if goal else None, unit))

    def not_measured(self, measure, why):
        self.add(measure, None, "—", None, why)

    def measure_start_window(self):
        def once():
            return self.paired(lambda: float(self.drv("window", self.launcher, "QuoviTarnlet")["ms"]),
                               lambda: float(self.drv("window", self.floor, "BenchFloor")["ms"]))
        ours, floor = self.repeat(once)
        ratio = statistics.median(ours) / statistics.median(floor)
        self.add(START_WINDOW, ours, "bench/floor", floor, "%.2f×" % ratio, ratio <= 1.10)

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
        self.add(START_SYSTEM, ours2, "bench/floor with the shell's folder lookup before its window",
                 system, "%.2f×" % ratio2, ratio2 <= 1.05)
        self.notes.append(
            "Wine's loader for the system DLLs the launcher needs before its window (shell32 with shlwapi and "
            "shcore for the data folder's path; COM and OLE, with ole32, combase and rpcrt4, start once the window "
            "exists; on Windows these are mapped in nearly every process already): bench/floor with them "
            "(BENCH_FLOOR_SYSTEM) %.0f ms against "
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
        self.add(SLOW_PAGE, ours, "bench/floor (its window on the screen)", floor, "%.2f×" % ratio, ratio <= 1.3)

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
            self.add(PAGE, ours, "chromium --app", None, missing + ": no ratio", None)
            return
        chromium_times = samples[1]
        ratio = statistics.median(ours) / statistics.median(chromium_times)
        self.add(PAGE, ours, "chromium --app (page title)", chromium_times, "%.2f×" % ratio, ratio <= 0.5)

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
        kB), read as long after the window as the launcher's is after its page; the
        variant with all three also after the launcher's 20 trips ("all:after")."""
        def read(pid, kinds):
            self.settle(pid)
            return (self.pss_kb(pid), self.thread_names(pid),
                    self.pss_breakdown(pid, floor_exe, self.stack_ranges("BenchFloor")) if kinds else None,
                    self.rss_kb(pid))

        def reading(env, kinds, trips=False):
            os.environ.update(env)
            try:
                self.drv("hold", self.floor, "BenchFloor", "window")
                pid = self.linux_pid("floor.exe")
                first = read(pid, kinds)
                if trips:
                    self.keep_smaps(pid, "floor-all", "BenchFloor")
                if not trips:
                    return first, None
                try:
                    self.drv("trips", "20", "BenchFloor")
                except RuntimeError:
                    return first, None
                return first, read(pid, False)
            finally:
                self.drv("close", "BenchFloor")
                for k in env:
                    os.environ.pop(k, None)

        readings = {}
        for name, env in self.FLOOR_VARIANTS:
            (readings[name], after), (readings[name + ":plain"], _) = self.paired(
                lambda: reading(env, True, name == "all"), lambda: reading({}, False))
            if after:
                readings[name + ":after"] = after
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
            "as the downloader makes it (BENCH_FLOOR_WININET: %s, asynchronous, on a worker thread that then ends) "
            "%s, of which %s are its %d threads beyond the floor's (%s) at the idle-thread cost and %s WinINet's "
            "DLLs and data; the stand-in control created with CoCreateInstance, hosted in place in a child window "
            "as large as the launcher's view and sent to the login page, which its view paints (BENCH_FLOOR_STANDIN, "
            "with COM and OLE, whose share is taken off) %s, of which its DLL's image %s; all "
            "three together %s (%s less than the three alone: what they share, such as wininet.dll, which the "
            "request and the control's fetch both load). Threads at the reading (the last run): the floor %d, %s."
            % (self.cell(ole, "MB"), VERSION_PATH, self.cell(inet, "MB"), self.cell(inet_threads, "MB"),
               threads(last, "wininet") - threads(last, "wininet:plain"),
               ", ".join(last["wininet"][1][threads(last, "wininet:plain"):]), self.cell(inet_data, "MB"),
               self.cell(standin, "MB"), self.cell(standin_dll, "MB"), self.cell(whole, "MB"),
               self.cell(overlap, "MB"), threads(last, "all:plain"),
               ", ".join("%s %d" % (n, threads(last, n)) for n, _ in self.FLOOR_VARIANTS)))
        # Without Wine's and the stand-in's shares: the plain floor and ours.
        with_floor = mb(lambda r: r["launcher"] - share(r, "all") - further_threads(r) * per_thread)
        self.add("Memory (PSS) with the login page in place, less the measured shares of Wine and the stand-in",
                 with_floor, "ours (the launcher less bench/floor with all three variants and the idle-thread cost "
                 "of its further threads)", ours, "ours %.2f MB" % statistics.median(ours), unit="MB")
        med_all = dict((k, statistics.median(r["all"][2][k] for r in rounds)) for k in self.BREAKDOWN)
        med_ours = dict((k, statistics.median(b[k] for b in launcher_kinds)) for k in self.BREAKDOWN)
        self.notes.append(
            "What is ours: the launcher's PSS less the floor's, less the share of the variant with all three, and "
            "less the idle-thread cost (%.2f MB) of the launcher's threads beyond that variant's (%s: the variant's "
            "own threads, its worker and Wine's WinINet threads, are inside its share, so only the further ones "
            "count again): %s, and with the plain floor %s. The stand-in's view in place (its window, and the "
            "page painted with the fonts its text needs) is in its share, as the variant hosts it. The same "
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

    def wait_for_site(self, text, seconds=20):
        """Until the site's log holds the text (a request has reached it)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with open(self.site_log, encoding="utf-8", errors="replace") as f:
                if text in f.read():
                    return True
            time.sleep(0.05)
        return False

    def measure_memory(self):
        details = {}

        def read(cls, pid):
            """One reading once the process has settled: PSS and RSS (kB), and the same
            of the window surfaces' images alone."""
            self.settle(pid)
            return {"pss": self.pss_kb(pid), "rss": self.rss_kb(pid), "surface_pss": self.surface_kb(pid),
                    "surface_rss": self.surface_rss_kb(pid), "threads": self.thread_names(pid)}

        def trips(cls, pid, entry, exe, kinds):
            """Readings with the first window in place and after 20 trips; at the first,
            the breakdown by kind."""
            first = read(cls, pid)
            self.keep_smaps(pid, cls, cls)
            kinds.append(self.pss_breakdown(pid, exe, self.stack_ranges(cls)))
            if details.get("trips_failed"):  # once failed, not waited for in every run
                return first, None
            try:
                # The launcher's log marks the end of each trip: its login page loaded again.
                log = win_path(os.path.join(self.profile_dir(), "Tarnlet.log"))
                self.drv("trips", "20", cls, *([entry, log] if entry else []))
            except RuntimeError as e:  # the readings at the page still count
                details["trips_failed"] = " ".join(str(e).split())
                return first, None
            return first, read(cls, pid)

        launcher_exe = self.launcher_exe
        floor_exe = os.path.join(self.bin, "floor.exe")

        def once():
            open(self.site_log, "w").close()
            self.drv("hold", self.launcher, "QuoviTarnlet", "page")
            pid = self.linux_pid("QuoviTarnlet.exe")
            # The version check done: its request has reached the site.
            if not self.wait_for_site(VERSION_PATH):
                self.drv("close", "QuoviTarnlet")
                raise RuntimeError("the launcher's version check did not reach the site")
            services, names = self.wine_services_kb({pid})
            details["services"] = (services, names)
            ours = trips("QuoviTarnlet", pid, ENTRY_URL, launcher_exe, details.setdefault("kinds", []))
            details["mappings"] = self.pss_by_mapping(pid)  # after the trips; before them in the next run's note
            self.drv("close", "QuoviTarnlet")
            self.drv("hold", self.floor, "BenchFloor", "window")
            fpid = self.linux_pid("floor.exe")
            floor = trips("BenchFloor", fpid, None, floor_exe, details.setdefault("floor_kinds", []))
            details["floor_mappings"] = self.pss_by_mapping(fpid)
            self.drv("close", "BenchFloor")
            variants = self.floor_variants(floor_exe)
            chromium = 0
            if not self.chromium_missing():
                proc, profile, _ = self.start_chromium()
                time.sleep(SETTLE)
                chromium = sum(self.pss_kb(p) for p in self.tree(proc.pid))
                self.stop_chromium(proc, profile)
            if self.round > 0:
                variants.update(launcher=ours[0]["pss"], launcher_threads=len(ours[0]["threads"]),
                                floor=floor[0]["pss"], floor_threads=len(floor[0]["threads"]),
                                launcher_rss=ours[0]["rss"], floor_rss=floor[0]["rss"],
                                readings=(ours, floor), chromium=chromium)
                details.setdefault("rounds", []).append(variants)
            return ()

        self.repeat(once)
        rounds = details["rounds"]
        per_thread = self.thread_cost_kb()

        def mb(f):
            return [f(r) / 1024 for r in rounds]

        def at(r, who, when, key):
            """who: 0 the launcher, 1 the floor; when: 0 at the first window, 1 after the trips."""
            return r["readings"][who][when][key]

        # The trips, where every run made them; else the readings at the page alone.
        tripped = all(r["readings"][0][1] and r["readings"][1][1] and r.get("all:after") for r in rounds)
        why = "the trips failed: %s" % details.get("trips_failed", "bench/floor with all three made none")

        # PSS: figures without a goal. Shared pages are split among the processes that map
        # them, so PSS moves with what else runs on the machine.
        before, f_before = mb(lambda r: at(r, 0, 0, "pss")), mb(lambda r: at(r, 1, 0, "pss"))
        self.add("Memory (PSS) with the login page in place", before, "bench/floor", f_before,
                 "%.1f×" % (statistics.median(before) / statistics.median(f_before)), unit="MB")
        if not self.chromium_missing():
            chromium = mb(lambda r: r["chromium"])
            self.add("Memory (PSS) with the login page in place, vs chromium", before, "chromium, all its processes",
                     chromium, "%.2f×" % (statistics.median(before) / statistics.median(chromium)), unit="MB")
        if tripped:
            after, f_after = mb(lambda r: at(r, 0, 1, "pss")), mb(lambda r: at(r, 1, 1, "pss"))
            self.add("Memory (PSS) after 20 trips to the game window and back", after,
                     "bench/floor, 20 trips to a work-area window", f_after,
                     "%.1f×" % (statistics.median(after) / statistics.median(f_after)), unit="MB")
            growth = [a - b for a, b in zip(after, before)]
            f_growth = [a - b for a, b in zip(f_after, f_before)]
            self.add("Growth (PSS) over the 20 trips", growth, "bench/floor, the same trips", f_growth,
                     "largest %.2f MB" % max(growth), unit="MB")

        # RSS, each page counted whole: the goals. The launcher less bench/floor doing what
        # its start does with the system (COM, the version request, the stand-in control),
        # read in the same run; after the trips, that floor after the same 20 trips.
        rss, all_rss = mb(lambda r: at(r, 0, 0, "rss")), mb(lambda r: r["all"][3])
        ours = [a - b for a, b in zip(rss, all_rss)]
        self.add(RSS_PAGE, rss, "bench/floor with COM, the request and the stand-in", all_rss,
                 "%.2f MB" % statistics.median(ours), statistics.median(ours) <= 1.0, "MB")
        if tripped:
            rss_after, all_after = mb(lambda r: at(r, 0, 1, "rss")), mb(lambda r: r["all:after"][3])
            ours_after = [a - b for a, b in zip(rss_after, all_after)]
            self.add(RSS_TRIPS, rss_after, "the same floor after 20 trips to a work-area window", all_after,
                     "%.2f MB" % statistics.median(ours_after), statistics.median(ours_after) <= 2.0, "MB")
            # Wine's window surfaces: what bench/floor grows by over the same trips, each
            # one work-area window opened and closed, as the launcher's game window is.
            rss_growth = [a - b for a, b in zip(rss_after, rss)]
            surfaces = mb(lambda r: at(r, 1, 1, "rss") - at(r, 1, 0, "rss"))
            own_growth = [g - s for g, s in zip(rss_growth, surfaces)]
            self.add(RSS_GROWTH, rss_growth, "bench/floor's growth over the same trips (Wine's window surfaces)",
                     surfaces, "%.2f MB" % statistics.median(own_growth), statistics.median(own_growth) <= 0.5, "MB")
        else:
            self.not_measured(RSS_TRIPS, why)
            self.not_measured(RSS_GROWTH, why)
        counts = [float(len(at(r, 0, 0, "threads"))) for r in rounds]
        self.add(THREADS, counts, "bench/floor with COM, the request and the stand-in",
                 [float(len(r["all"][1])) for r in rounds], "%.0f" % statistics.median(counts),
                 statistics.median(counts) <= 3, "threads")
        if tripped:
            self.notes.append(
                "Memory goals in resident memory (RSS of `/proc/PID/smaps_rollup`, medians of the runs): the launcher "
                "less bench/floor with COM, the version request and the stand-in control, read in the same run, %s "
                "with the page in place and %s after 20 trips (that floor after the same trips); the launcher's "
                "growth over the trips %s, of which bench/floor's growth over the same trips (Wine's window surfaces: "
                "its X11 driver keeps the shared-memory image of the last work-area window) %s, so %s of its own. "
                "The X shared-memory images (SYSV mappings) alone grew by %s in the launcher and %s in the floor."
                % (self.cell(ours, "MB"), self.cell(ours_after, "MB"), self.cell(rss_growth, "MB"),
                   self.cell(surfaces, "MB"), self.cell(own_growth, "MB"),
                   self.cell(mb(lambda r: at(r, 0, 1, "surface_rss") - at(r, 0, 0, "surface_rss")), "MB"),
                   self.cell(mb(lambda r: at(r, 1, 1, "surface_rss") - at(r, 1, 0, "surface_rss")), "MB")))

            def own_pss(who):
                return mb(lambda r: (at(r, who, 1, "pss") - at(r, who, 1, "surface_pss")) -
                          (at(r, who, 0, "pss") - at(r, who, 0, "surface_pss")))
            own, f_own = own_pss(0), own_pss(1)
            self.notes.append("PSS grew over the 20 trips by %s in the launcher and %s in bench/floor; less the "
                              "window surfaces' images (SYSV), %s and %s."
                              % (self.cell(growth, "MB"), self.cell(f_growth, "MB"), self.cell(own, "MB"),
                                 self.cell(f_own, "MB")))
        else:
            self.notes.append("Memory in resident memory (RSS, medians of the runs): the launcher less bench/floor with "
                              "COM, the version request and the stand-in control %s with the page in place; no "
                              "figures after the trips (%s)." % (self.cell(ours, "MB"), why))
        services, names = details["services"]
        self.notes.append("Wine's own processes of the prefix (%s) held %.1f MB PSS besides the launcher; a Windows "
                          "user does not pay them, so they are not in the launcher's figure."
                          % (", ".join(names), services / 1024))
        self.notes.append("Where the launcher's PSS goes at the end of the run (largest mappings; SYSV are the X "
                          "shared-memory images of Wine's window surfaces): " +
                          ", ".join("%s %.1f MB" % (n, kb / 1024) for n, kb in details["mappings"]) + "; bench/floor's: " +
                          ", ".join("%s %.1f MB" % (n, kb / 1024) for n, kb in details["floor_mappings"]) + ".")
        self.notes.append("The same by kind with the page in place (medians; thread stacks: each thread's mapping "
                          "from /proc/PID/smaps, found by the stack range in its TEB): the launcher: " +
                          self.breakdown_text(details["kinds"]) + "; bench/floor: " +
                          self.breakdown_text(details["floor_kinds"]) + ".")
        threads = rounds[-1]["readings"][0][0]["threads"]
        wine_threads = [t for t in threads if t.startswith("wine_")]
        self.notes.append("Threads with the page in place, when the memory is read (the last run): %d (%s). One idle "
                          "thread costs %.2f MB of PSS under this Wine (bench/floor with four idle threads against "
                          "none), about a page or two of stack on Windows: %.1f MB of the launcher's PSS is that "
                          "cost, %.1f MB of it for Wine's own WinINet threads."
                          % (len(threads), ", ".join(threads), per_thread / 1024,
                             max(len(threads) - 1, 0) * per_thread / 1024, len(wine_threads) * per_thread / 1024))
        pss_ours = self.note_shares(rounds, per_thread, details["kinds"][1:])
        if tripped:
            # After the trips: the floor's own figure after the same trips, with what is
            # ours at the page and what ours grew by beyond the floor's growth (both less
            # Wine's window-surface images, which the floor keeps too).
            ours_after = [o + g - fg for o, g, fg in zip(pss_ours, own, f_own)]
            with_floor = [fa + oa for fa, oa in zip(f_after, ours_after)]
            self.add("Memory (PSS) after 20 trips, less the measured shares of Wine and the stand-in", with_floor,
                     "ours at the page and its growth beyond the floor's (bench/floor after the same trips is the "
                     "rest)", ours_after, "ours %.2f MB" % statistics.median(ours_after), unit="MB")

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
        self.add(DOWNLOAD, ours, "plain WinINet loop, same block size", loop, "%.2f×" % ratio, ratio <= 1.1)
        if self.curl:
            self.add("200 MB download on loopback: CHttpDownloader vs curl", ours, "curl", curl,
                     "%.2f×" % (statistics.median(ours) / statistics.median(curl)))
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
        self.add(SHUT_IDLE, idle, "bench/floor", floor, "%+.0f ms" % d_idle, d_idle <= 300)
        self.add(SHUT_BUSY, busy, "bench/floor", floor, "%+.0f ms" % d_busy, d_busy <= 1000)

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
        exe = self.launcher_exe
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

    STACK_RESERVATIONS = (64, 256, 1024, 0)  # KB; 0: the exe's default
    STACK_THREADS = 16

    def stack_cost_kb(self, reservation):
        """bench/stackcost: RSS (kB) per idle thread with that stack reservation."""
        proc = subprocess.Popen(["wine", os.path.join(self.bin, "stackcost.exe"), str(reservation),
                                 str(self.STACK_THREADS)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        pid, before, after, started = None, None, None, 0
        try:
            for line in proc.stdout:
                # Each mark is followed by a pause: read at once.
                if line.startswith("before"):
                    pid = self.linux_pid("stackcost.exe")
                    before = self.rss_kb(pid)
                elif line.startswith("after") and pid:
                    after = self.rss_kb(pid)
                    started = int(line.split()[1])
            proc.wait(60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if not before or not after or started != self.STACK_THREADS:
            raise RuntimeError("stackcost %d: no reading" % reservation)
        return (after - before) / float(started)

    def stack_margins(self):
        """The deepest call of a download worker and of the log writer, in bytes, and
        their reservations: the ThreadStacks tests, run in the bench's prefix."""
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", os.path.join(self.bin, "unit_net_tests.exe"), "--gtest_filter=ThreadStacks.*"],
                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, timeout=300)
            out.seek(0)
            text = out.read().decode("utf-8", "replace")
        # The tests start from a clean profile: the bench's settings back.
        self.write_settings()
        found = {}
        for m in re.finditer(r"^(download worker|log writer): (\d+) bytes of its (\d+)-byte stack", text, re.M):
            found[m.group(1)] = (int(m.group(2)), int(m.group(3)))
        passed = re.search(r"\[  PASSED  \] 2 tests", text) is not None
        return found, passed

    def measure_stacks(self):
        def once():
            return tuple(self.stack_cost_kb(kb) for kb in self.STACK_RESERVATIONS)
        costs = self.repeat(once)
        for kb, cost in zip(self.STACK_RESERVATIONS, costs):
            self.add("Resident memory of one idle thread, stack reserved %s (bench/stackcost, %d threads)"
                     % ("%d KB" % kb if kb else "at the exe's default", self.STACK_THREADS), cost, "—", None,
                     "%.0f KB" % statistics.median(cost), unit="KB")
        found, passed = self.stack_margins()
        for name in ("download worker", "log writer"):
            if name not in found:
                self.add("Stack at the deepest call: %s (the ThreadStacks test)" % name, None, "its reservation", None,
                         "not read (the ThreadStacks tests did not print it)", unit="KB")
                continue
            used, reserved = found[name]
            self.add("Stack at the deepest call: %s (the ThreadStacks test)" % name, [used / 1024.0],
                     "its reservation", [reserved / 1024.0], "%.1f× margin" % (reserved / float(used)), unit="KB")
        self.notes.append("Stacks: a thread's resident cost by its stack reservation is bench/stackcost's RSS with "
                          "%d idle threads less before them, per thread; the deepest calls are the ThreadStacks "
                          "tests of unit_net_tests.exe, run in the bench's prefix (%s), which read the lowest word "
                          "written in the thread's stack: the download worker through a completion with the version "
                          "check's reads, the signature check, a log line, a message box and a process start; the "
                          "log writer through 200 lines and the file moved aside."
                          % (self.STACK_THREADS, "both passed" if passed else "not both passed"))

    def measure_probes(self):
        def once():
            v = self.drv("probes")
            return float(v["ms"]), float(v["fingerprint_ms"]), float(v["cafe_ms"])
        total, fp, cafe = self.repeat(once)
        m = statistics.median(total)
        self.add(PROBES, total, "—", None,
                 "fingerprint %.1f ms, café %.1f ms" % (statistics.median(fp), statistics.median(cafe)), m <= 50)

    def measure_sizes(self):
        exe = os.path.join(self.root, "build", "release", "bin", "QuoviTarnlet.exe")
        if os.path.exists(exe):
            size = os.path.getsize(exe)
            self.add(SIZE_EXE, [size / MB], "—", None, "%d bytes" % size, size <= 3 * MB, "MB")
        else:
            self.not_measured(SIZE_EXE, "not built")
        installers = []
        for top, _, files in os.walk(os.path.join(self.root, "build", "release")):
            installers += [os.path.join(top, n) for n in files if n == "Setup_Quoviorv.exe"]
        if installers:
            size = os.path.getsize(installers[0])
            self.add(SIZE_SETUP, [size / MB], "—", None, "%d bytes" % size, size <= 1.5 * MB, "MB")
        else:
            self.not_measured(SIZE_SETUP, "no installer in the release build")

    # ---- the table ----

    @staticmethod
    def cell(samples, unit):
        if not samples:
            return "—"
        fmt = "%.0f" if unit in ("ms", "KB", "threads") else "%.2f" if unit == "MB" else "%.1f"
        m = statistics.median(samples)
        if len(samples) == 1:
            return (fmt % m) + " " + unit
        return "%s %s (%s–%s)" % (fmt % m, unit, fmt % min(samples), fmt % max(samples))

    def table(self):
        lines = ["| Measure | Launcher: median (min–max) | Paired with | Pair: median (min–max) | Ratio | Goal | |",
                 "|---|---|---|---|---|---|---|"]
        for measure, ours, peer_name, peer, figure, goal, met, unit in self.rows:
            verdict = "" if not goal else "met" if met is True else "**missed**" if met is False else "**not measured**"
            lines.append("| %s | %s | %s | %s | %s | %s | %s |" % (
                measure, self.cell(ours, unit), peer_name, self.cell(peer, unit), figure, goal or "—", verdict))
        return "\n".join(lines)

    def verdicts(self):
        """One line per goal: the goal, the figure and pass or fail. A goal that was not
        measured fails."""
        lines = []
        for measure, ours, _, _, figure, goal, met, _ in self.rows:
            if not goal:
                continue
            if met is None:
                lines.append("FAIL: %s: not measured (%s); goal %s" % (measure, figure, goal))
            else:
                lines.append("%s: %s: %s; goal %s" % ("PASS" if met else "FAIL", measure, figure, goal))
        failed = sum(1 for line in lines if line.startswith("FAIL"))
        lines.append("%d goals: %d passed, %d failed" % (len(lines), len(lines) - failed, failed))
        return lines

    def report(self):
        head = ("%s, %d cores (load average %.1f when the run began), %d runs after one warm-up run each; "
                "the launcher's %s build" % (datetime.date.today().isoformat(), os.cpu_count() or 0, self.load,
                                              self.runs, self.launcher_build))
        body = [head, "", self.table(), "", "Verdicts:", ""]
        body += ["    " + v for v in self.verdicts()]
        body += [""] + ["- " + n for n in self.notes]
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
    ap.add_argument("--smaps", help="a folder for a copy of each process's /proc/PID/smaps at the memory readings")
    ap.add_argument("--only", help="comma-separated measures: window,slowpage,page,memory,download,shutdown,probes,"
                    "modules,stacks,sizes")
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
                ("modules", b.measure_modules), ("stacks", b.measure_stacks),
                ("sizes", b.measure_sizes)]
    only = set(args.only.split(",")) if args.only else None
    for name, measure in measures:
        if only and name not in only:
            continue
        print("measuring: " + name, file=sys.stderr, flush=True)
        begun = time.monotonic()
        try:
            measure()
        except Exception as e:  # the rest still runs; this measure's goals are not measured
            print("%s failed: %s" % (name, e), file=sys.stderr, flush=True)
            b.notes.append("The %s measure failed: %s" % (name, " ".join(str(e).split())))
        given = {row[0] for row in b.rows}
        for row, _ in GOALS.get(name, []):
            if row not in given:
                b.not_measured(row, "the %s measure gave no figure" % name)
        print("  %s took %.0f s" % (name, time.monotonic() - begun), file=sys.stderr, flush=True)
    text = b.report()
    print(text)
    if args.write:
        write_doc(args.root, text)


if __name__ == "__main__":
    main()
