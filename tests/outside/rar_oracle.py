#!/usr/bin/env python3
"""Records what lsar (the unar package) says about every RAR sample: for each entry its name,
size, CRC-32, kind (f file, d folder, l link), whether it is enciphered, and the verdict of
"lsar -t" (ok, fail, or - when lsar gave none). Names lsar could not read are left out. The RAR tests compare the engine with this
record, so the slow oracle runs only when the samples change:

    python3 tests/outside/rar_oracle.py ../shared/testdata/rar > tests/fixtures/rar/lsar-oracle.tsv
"""
import json
import os
import re
import subprocess
import sys


def first_volumes(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".rar"):
            continue
        m = re.search(r"\.part0*(\d+)\.rar$", name)
        if m and m.group(1) != "1":
            continue
        yield name


def run(args):
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    return p.stdout.decode("utf-8", "replace")


def main():
    folder = sys.argv[1]
    print("# archive\tname\tsize\tcrc\tkind\tencrypted\tverdict")
    for name in first_volumes(folder):
        path = os.path.join(folder, name)
        try:
            listing = json.loads(run(["lsar", "-j", path]))
        except ValueError:
            listing = {"lsarContents": []}
        verdicts = {}
        for line in run(["lsar", "-t", path]).splitlines()[1:]:
            m = re.match(r"(.*?)\.\.\. (.*)$", line)
            if not m:
                continue
            result = m.group(2).strip()
            verdicts[m.group(1).rstrip("/")] = "ok" if result == "OK." else ("-" if result in ("", "Unknown.") else "fail")
        for e in listing.get("lsarContents", []):
            entry = e.get("XADFileName", "")
            if any(ord(c) < 0x20 for c in entry):
                continue  # a name lsar could not read (enciphered headers)
            kind = "d" if e.get("XADIsDirectory") else ("l" if e.get("XADIsLink") else "f")
            crc = e.get("RARCRC32", e.get("RAR5CRC32"))
            crc = "%08x" % crc if isinstance(crc, int) and kind == "f" else "-"
            size = e.get("XADFileSize", 0)
            enc = 1 if e.get("XADIsEncrypted") else 0
            verdict = verdicts.get(entry, "-")
            print("\t".join([name, entry, str(size), crc, kind, str(enc), verdict]))


if __name__ == "__main__":
    main()
