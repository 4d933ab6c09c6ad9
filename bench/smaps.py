#!/usr/bin/env python3
"""Groups two copies of /proc/PID/smaps (bench.py --smaps) by kind of mapping and
prints the resident memory (kB) of each kind in both and the difference; with -v,
the mappings that differ most. Usage: smaps.py EXE A.smaps B.smaps [-v]"""
import os
import re
import sys


def read(path):
    maps = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                lo, hi = (int(x, 16) for x in fields[0].split("-"))
                maps.append({"lo": lo, "hi": hi, "path": fields[5] if len(fields) > 5 else "", "perm": fields[1],
                             "rss": 0, "anon": 0})
            elif fields and fields[0] == "Rss:" and maps:
                maps[-1]["rss"] += int(fields[1])
            elif fields and fields[0] == "Anonymous:" and maps:
                maps[-1]["anon"] += int(fields[1])
    stacks = []
    sp = path[:-len(".smaps")] + ".stacks"
    if os.path.exists(sp):
        with open(sp) as f:
            for line in f:
                if "-" in line:
                    lo, hi = line.strip().split("-")
                    stacks.append((int(lo, 16), int(hi, 16)))
    return maps, stacks


def image_range(exe):
    with open(exe, "rb") as f:
        head = f.read(4096)
    pe = int.from_bytes(head[0x3C:0x40], "little")
    opt = pe + 24
    base = int.from_bytes(head[opt + 28:opt + 32], "little")
    size = int.from_bytes(head[opt + 56:opt + 60], "little")
    return base, base + size


def kind(m, images, stacks):
    path, lo, hi = m["path"], m["lo"], m["hi"]
    low = os.path.basename(path).lower()
    for name, (b, e) in images.items():
        if low == name or (not path and b <= lo < e):
            return "image " + name
    if not path and any(lo < top and bottom < hi for bottom, top in stacks):
        return "thread stacks"
    if "SYSV" in path:
        return "window surfaces (SYSV)"
    if path == "[heap]":
        return "Unix heap"
    if re.search(r"\.(dll|drv|exe|sys|ocx)$", low):
        return "Wine's DLLs"
    if ".so" in low:
        return "Unix libraries"
    if path.startswith("/"):
        return "other files"
    if path:
        return path
    return "anonymous"


def group(path, exes):
    maps, stacks = read(path)
    images = {}
    for exe in exes:
        images[os.path.basename(exe).lower()] = image_range(exe)
    totals = {}
    for m in maps:
        k = kind(m, images, stacks)
        totals[k] = totals.get(k, 0) + m["rss"]
        m["kind"] = k
    return totals, maps


def main():
    args = [a for a in sys.argv[1:] if a != "-v"]
    exes, a, b = args[:-2], args[-2], args[-1]
    ta, ma = group(a, exes)
    tb, mb = group(b, exes)
    print("%-28s %8s %8s %8s" % ("kind (RSS kB)", "A", "B", "A-B"))
    for k in sorted(set(ta) | set(tb), key=lambda k: -(ta.get(k, 0) - tb.get(k, 0))):
        print("%-28s %8d %8d %+8d" % (k, ta.get(k, 0), tb.get(k, 0), ta.get(k, 0) - tb.get(k, 0)))
    print("%-28s %8d %8d %+8d" % ("total", sum(ta.values()), sum(tb.values()), sum(ta.values()) - sum(tb.values())))
    if "-v" in sys.argv:
        # File-backed mappings by name, anonymous ones by size and permissions.
        def key(m):
            return (m["kind"], os.path.basename(m["path"]) if m["path"] else "%s %dk" % (m["perm"], (m["hi"] - m["lo"]) // 1024))
        sa, sb = {}, {}
        for m in ma:
            sa[key(m)] = sa.get(key(m), 0) + m["rss"]
        for m in mb:
            sb[key(m)] = sb.get(key(m), 0) + m["rss"]
        diffs = sorted(set(sa) | set(sb), key=lambda k: -abs(sa.get(k, 0) - sb.get(k, 0)))
        for k in diffs[:40]:
            print("  %-60s %7d %7d %+7d" % (" ".join(k)[:60], sa.get(k, 0), sb.get(k, 0), sa.get(k, 0) - sb.get(k, 0)))


if __name__ == "__main__":
    main()
