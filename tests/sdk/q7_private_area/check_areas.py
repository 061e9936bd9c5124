#!/usr/bin/env python3
"""Checks the private-area images that the configure tests cut from the
simulated drive: each area holds one partition (sfdisk) inside its own
bounds, its FAT file system is clean (fsck.fat -n), fills the partition and
carries the expected label (mtools).

usage: check_areas.py IMAGE_DIR   (IMAGE_DIR/manifest.txt: name<TAB>label or -)
"""
import os
import re
import subprocess
import sys

failures = []


def fail(name, message):
    failures.append(name)
    print(f"FAIL {name}: {message}")


def run(args):
    return subprocess.run(args, capture_output=True, text=True)


def check(folder, name, label):
    image = os.path.join(folder, name + ".img")
    size = os.path.getsize(image) // 512
    dump = run(["sfdisk", "--dump", image])
    lines = [l for l in dump.stdout.splitlines() if "start=" in l]
    if dump.returncode != 0 or len(lines) != 1:
        return fail(name, f"sfdisk finds {len(lines)} partitions:\n{dump.stdout}{dump.stderr}")
    fields = dict(re.findall(r"(\w+)=\s*(\w+)", lines[0]))
    start, length = int(fields["start"]), int(fields["size"])
    if start == 0 or start + length > size:
        return fail(name, f"partition {start}+{length} outside the area of {size} sectors")
    part = os.path.join(folder, name + ".part")
    with open(image, "rb") as src, open(part, "wb") as dst:
        src.seek(start * 512)
        left = length * 512
        while left > 0:
            chunk = src.read(min(left, 1 << 22))
            if not chunk:
                break
            dst.write(chunk)
            left -= len(chunk)
        dst.truncate(length * 512)
    r = run(["fsck.fat", "-n", "-v", part])
    out = r.stdout + r.stderr
    if r.returncode != 0:
        fail(name, f"fsck.fat exit {r.returncode}:\n{out}")
    elif "warning" in out.lower():
        fail(name, f"fsck.fat warns:\n{out}")
    with open(part, "rb") as f:
        boot = f.read(512)
    sectors = int.from_bytes(boot[19:21], "little") or int.from_bytes(boot[32:36], "little")
    if sectors != length:
        fail(name, f"file system of {sectors} sectors in a partition of {length}")
    os.remove(part)
    listing = run(["mdir", "-i", f"{image}@@{start * 512}", "::"])
    if listing.returncode != 0:
        fail(name, f"mdir failed: {listing.stderr}")
    elif label != "-" and not re.search(rf"Volume in drive : is {re.escape(label)}\s*$", listing.stdout, re.M):
        fail(name, f"mdir does not show label {label!r}:\n{listing.stdout}")
    elif label == "-" and "has no label" not in listing.stdout:
        fail(name, f"mdir shows a label:\n{listing.stdout}")
    if name not in failures:
        print(f"ok   {name}: partition {start}+{length}, label {label}")


def main():
    folder = sys.argv[1]
    entries = [l.rstrip("\n").split("\t") for l in open(os.path.join(folder, "manifest.txt")) if l.strip()]
    if not entries:
        fail("manifest", "no images")
    for name, label in entries:
        check(folder, name, label)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
