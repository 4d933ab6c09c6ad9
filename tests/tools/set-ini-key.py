"""Sets one key of an INI file, keeping the rest: set-ini-key.py FILE SECTION KEY VALUE.

For the launcher's settings file in a Wine prefix (ANSI text, CR LF lines)."""
import re
import sys

path, section, key, value = sys.argv[1:5]
try:
    with open(path, encoding="latin-1", newline="") as f:
        lines = f.read().splitlines()
except FileNotFoundError:
    lines = []
out, current, done = [], None, False
for line in lines:
    header = re.match(r"\s*\[(.*)\]\s*$", line)
    if header:
        if current is not None and current.lower() == section.lower() and not done:
            out.append(key + "=" + value)
            done = True
        current = header.group(1)
    elif current is not None and current.lower() == section.lower() and \
            line.split("=", 1)[0].strip().lower() == key.lower():
        if not done:
            out.append(key + "=" + value)
            done = True
        continue
    out.append(line)
if not done:
    if current is None or current.lower() != section.lower():
        out.append("[" + section + "]")
    out.append(key + "=" + value)
with open(path, "w", encoding="latin-1", newline="") as f:
    f.write("\r\n".join(out) + "\r\n")
