#!/usr/bin/env python3
"""Checks the images that the Windows formatter tests wrote, with independent
tools: sfdisk and fdisk read the partition table, fsck.fat checks each file
system (before and after mtools wrote to it), minfo and mdir read the boot
sector and the label, mcopy copies a file in and out, mkfs.fat lays out the
same FAT12/16 file systems for comparison, and the boot code is compared with
its assembly source.

usage: check_images.py IMAGE_DIR BOOTCODE_SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

failures = []


def fail(name, message):
    failures.append(f"{name}: {message}")
    print(f"FAIL {name}: {message}")


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def extract(image, offset_sectors, out):
    """Copies the partition to its own sparse file, data extents only."""
    with open(image, "rb") as src, open(out, "wb") as dst:
        size = os.fstat(src.fileno()).st_size
        start = offset_sectors * 512
        dst.truncate(size - start)
        pos = start
        while pos < size:
            try:
                data = os.lseek(src.fileno(), pos, os.SEEK_DATA)
            except OSError:
                break
            hole = os.lseek(src.fileno(), data, os.SEEK_HOLE)
            src.seek(data)
            dst.seek(data - start)
            left = hole - data
            while left > 0:
                chunk = src.read(min(left, 1 << 22))
                dst.write(chunk)
                left -= len(chunk)
            pos = hole


def le(b, at, n):
    return int.from_bytes(b[at:at + n], "little")


def read_sector(path, lba):
    with open(path, "rb") as f:
        f.seek(lba * 512)
        return f.read(512)


def check_partition_table(name, image, start, size, ptype, boot):
    dump = run(["sfdisk", "--dump", image])
    if dump.returncode != 0:
        return fail(name, f"sfdisk --dump failed: {dump.stderr}")
    lines = [l for l in dump.stdout.splitlines() if "start=" in l]
    if len(lines) != 1:
        return fail(name, f"sfdisk finds {len(lines)} partitions:\n{dump.stdout}")
    fields = dict(re.findall(r"(\w+)=\s*(\w+)", lines[0]))
    if int(fields["start"]) != start or int(fields["size"]) != size:
        fail(name, f"sfdisk: start {fields['start']} size {fields['size']}, expected {start} {size}")
    if int(fields["type"], 16) != ptype:
        fail(name, f"sfdisk: type {fields['type']}, expected {ptype:x}")
    if ("bootable" in lines[0]) != (boot == 0x80):
        fail(name, f"sfdisk: bootable flag wrong in {lines[0]}")
    listing = run(["fdisk", "-l", image])
    if listing.returncode != 0 or not re.search(rf"{re.escape(image)}1\s+\*?\s*{start}\s+{start + size - 1}\s",
                                                 listing.stdout):
        fail(name, f"fdisk -l does not show {start}-{start + size - 1}:\n{listing.stdout}")


def fsck(name, path, when):
    r = run(["fsck.fat", "-n", "-v", path])
    out = r.stdout + r.stderr
    if r.returncode != 0:
        fail(name, f"fsck.fat {when} exit {r.returncode}:\n{out}")
    return out


def check_file_system(name, image, offset, bits, spc, label, work):
    part = os.path.join(work, name + ".part")
    extract(image, offset, part)
    boot = read_sector(part, 0)
    out = fsck(name, part, "after format")
    m = re.search(r"(\d+) bytes per cluster", out)
    if not m or int(m.group(1)) != spc * 512:
        fail(name, f"fsck.fat: cluster size {m and m.group(1)}, expected {spc * 512}")
    # fsck.fat tells FAT12 from FAT16 by the number of clusters, as Windows does.
    m = re.search(r"(\d+)-bit FAT", out) or re.search(r"FAT(\d+)", out)
    got = None
    if bits == 32:
        got = 32 if le(boot, 22, 2) == 0 else None
    else:
        clusters = re.search(r"(\d+) data clusters", out)
        if clusters:
            n = int(clusters.group(1))
            got = 12 if n <= 4084 else 16
    if got != bits:
        fail(name, f"file system is FAT{got}, expected FAT{bits}:\n{out}")
    if "warning" in out.lower() and bits != 32:
        fail(name, f"fsck.fat warns:\n{out}")
    clusters = re.search(r"(\d+) data clusters", out)
    if bits == 32 and clusters and int(clusters.group(1)) < 65525:
        # Tools that tell the kind by the count (mtools) would refuse it.
        fail(name, f"FAT32 with {clusters.group(1)} clusters, fewer than 65525:\n{out}")
    if bits == 32 and "warning" in out.lower():
        fail(name, f"fsck.fat warns:\n{out}")

    target = f"{image}@@{offset * 512}"
    info = run(["minfo", "-i", target, "::"])
    m = re.search(r"cluster size:\s*(\d+) sectors", info.stdout)
    if info.returncode != 0 or not m or int(m.group(1)) != spc:
        fail(name, f"minfo: {info.stdout}{info.stderr}")
    listing = run(["mdir", "-i", target, "::"])
    if listing.returncode != 0:
        fail(name, f"mdir failed: {listing.stderr}")
    elif label and not re.search(rf"Volume in drive : is {re.escape(label)}\s*$", listing.stdout, re.M):
        fail(name, f"mdir does not show label {label!r}:\n{listing.stdout}")
    elif not label and "has no label" not in listing.stdout:
        fail(name, f"mdir shows a label:\n{listing.stdout}")

    # A file of a few clusters and one in a new folder, copied in and out.
    payload = os.path.join(work, name + ".in")
    with open(payload, "wb") as f:
        f.write(os.urandom(spc * 512 * 3 + 123))
    steps = [["mcopy", "-i", target, payload, "::/DATA.BIN"], ["mmd", "-i", target, "::/SUB"],
             ["mcopy", "-i", target, payload, "::/SUB/INNER.BIN"]]
    for step in steps:
        r = run(step)
        if r.returncode != 0:
            return fail(name, f"{' '.join(step[:1])} failed: {r.stderr}")
    for inside in ["::/DATA.BIN", "::/SUB/INNER.BIN"]:
        back = os.path.join(work, name + ".out")
        r = run(["mcopy", "-n", "-i", target, inside, back])
        if r.returncode != 0 or open(back, "rb").read() != open(payload, "rb").read():
            fail(name, f"{inside} does not come back as written: {r.stderr}")
        os.remove(back)
    os.remove(payload)
    extract(image, offset, part)
    out = fsck(name, part, "after mtools wrote to it")
    if "DATA.BIN" not in run(["fsck.fat", "-n", "-l", part]).stdout:
        fail(name, "fsck.fat -l does not list DATA.BIN")
    os.remove(part)
    return boot


def compare_with_mkfs(name, boot, bits, spc, work):
    """mkfs.fat with the same cluster size, one reserved sector, 512 root
    entries and two FATs must come to the same FAT size."""
    total = le(boot, 19, 2) or le(boot, 32, 4)
    ref = os.path.join(work, name + ".mkfs")
    with open(ref, "wb") as f:
        f.truncate(total * 512)
    r = run(["mkfs.fat", "-F", str(bits), "-s", str(spc), "-S", "512", "-R", "1", "-f", "2", "-r", "512",
             "-a", "--invariant", ref])
    if r.returncode != 0:
        fail(name, f"mkfs.fat: {r.stdout}{r.stderr}")
    else:
        theirs = le(read_sector(ref, 0), 22, 2)
        ours = le(boot, 22, 2)
        if ours != theirs:
            fail(name, f"{ours} sectors per FAT where mkfs.fat takes {theirs}")
    os.remove(ref)


def check_boot_code(name, image, offset, superfloppy, bits, built):
    if not superfloppy:
        mbr = read_sector(image, 0)
        loader = open(os.path.join(built, "mbr.bin"), "rb").read()
        if mbr[:len(loader)] != loader or any(mbr[len(loader):446]):
            fail(name, "bytes 0-445 of sector 0 are not the assembled boot loader")
        if mbr[510:512] != b"\x55\xaa":
            fail(name, "no MBR signature")
    boot = read_sector(image, offset)
    code_at = 90 if bits == 32 else 62
    template = open(os.path.join(built, "fat32.bin" if bits == 32 else "fat16.bin"), "rb").read()
    if boot[:3] != template[:3] or boot[code_at:510] != template[code_at:510]:
        fail(name, "boot sector code is not the assembled one")


def main():
    images, source, work = sys.argv[1:4]
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    built = os.path.join(work, "bootcode")
    r = run(["sh", os.path.join(source, "build.sh"), built])
    if r.returncode != 0:
        fail("bootcode", r.stderr)
    manifest = os.path.join(images, "manifest.txt")
    entries = [l.rstrip("\n").split("\t") for l in open(manifest) if l.strip()]
    if not entries:
        fail("manifest", "no images")
    for name, superfloppy, start, size, ptype, boot, bits, spc, label in entries:
        superfloppy, start, size, ptype, boot, bits, spc = (int(x) for x in
                                                            (superfloppy, start, size, ptype, boot, bits, spc))
        label = "" if label in ("-", "<empty>") else label
        # mtools writes to the image: work on a copy so that the check can run again.
        image = os.path.join(work, name + ".img")
        extract(os.path.join(images, name + ".img"), 0, image)
        if not superfloppy:
            check_partition_table(name, image, start, size, ptype, boot)
        offset = 0 if superfloppy else start
        bootsector = check_file_system(name, image, offset, bits, spc, label, work)
        if bootsector and bits != 32 and le(bootsector, 19, 2) + le(bootsector, 32, 4) == size:
            compare_with_mkfs(name, bootsector, bits, spc, work)
        check_boot_code(name, image, offset, superfloppy, bits, built)
        os.remove(image)
        if not any(f.startswith(name + ":") for f in failures):
            print(f"ok   {name}")
    print(f"{len(entries) - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
