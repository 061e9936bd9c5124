#!/usr/bin/env python3
"""Checks the account ids that AccountIdOracle prints under Wine against
OpenSSL's SHA-1 of the texts' UTF-16LE bytes, folded to 14 bytes, and checks
that the host's id is the same in two processes.

usage: crosscheck.py WINE_RUN ORACLE_EXE
"""

import os
import random
import subprocess
import sys


def expected(text):
    data = text.encode("utf-16-le")
    digest = subprocess.run(["openssl", "dgst", "-sha1", "-binary"], input=data,
                            capture_output=True, check=True).stdout
    ident = bytearray(digest[:14])
    for i in range(14, len(digest)):
        ident[i - 14] ^= digest[i]
    return ident.hex()


def run(wine_run, oracle, args):
    out = subprocess.run([wine_run, oracle] + args, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        sys.exit("oracle failed (%d): %s" % (out.returncode, out.stderr[-2000:]))
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


def main():
    wine_run, oracle = sys.argv[1], sys.argv[2]
    rng = random.Random(int.from_bytes(os.urandom(8), "little"))
    alphabet = "abcXYZ0189/-.l\u00e9\u4e3b"
    texts = ["/user/HOST/1l/00-11-22-33-44-55", "/user/HOST/1l/00-11-22-33-44-56"]
    for _ in range(10):
        texts.append("".join(rng.choice(alphabet) for _ in range(rng.randrange(1, 90))))
    args = [t.encode("utf-16-le").hex() for t in texts]
    answers = run(wine_run, oracle, args + ["host"])
    failures = []
    if len(answers) != len(texts) + 1:
        sys.exit("expected %d lines, got %r" % (len(texts) + 1, answers))
    for text, answer in zip(texts, answers):
        if answer != expected(text):
            failures.append("%r: %s != %s" % (text, answer, expected(text)))
    host = answers[-1]
    if len(host) != 28:
        failures.append("host id %r is not 14 bytes" % host)
    again = run(wine_run, oracle, ["host"])
    if again != [host]:
        failures.append("host id differs between processes: %s %r" % (host, again))
    if failures:
        print("\n".join(failures))
        return 1
    print("%d ids match OpenSSL; host id stable across processes" % len(texts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
