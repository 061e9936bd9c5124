#!/usr/bin/env python3
"""Cross-checks the simulated smart drive's 3DES engine, reached through the
SDK's crypto service, against OpenSSL's des-ede3 (ECB, no padding).

Runs Q7CryptoOracle under Wine (through scripts/wine-run) with encryption
cases of 8, 488, 496 and 976 bytes and random sizes, then decrypts OpenSSL's
ciphertexts through the service: every answer must equal OpenSSL's, and the
decryption must give the plain text back.

usage: crosscheck_3des.py WINE_RUN ORACLE_EXE
"""

import os
import random
import subprocess
import sys

rng = random.Random(int.from_bytes(os.urandom(8), "little"))


def openssl_des_ede3(key, data, decrypt):
    cmd = ["openssl", "enc", "-des-ede3", "-nopad", "-nosalt", "-K", key.hex()]
    if decrypt:
        cmd.insert(2, "-d")
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout


def run_oracle(wine_run, oracle, lines):
    text = "".join(line + "\n" for line in lines)
    out = subprocess.run([wine_run, oracle], input=text, capture_output=True, text=True, timeout=600)
    answers = [l.strip() for l in out.stdout.splitlines() if l.strip()]
    if out.returncode != 0 or len(answers) != len(lines):
        sys.stderr.write(out.stderr[-4000:])
        raise SystemExit("oracle exit %d, %d answers for %d cases" % (out.returncode, len(answers), len(lines)))
    return answers


def main():
    wine_run, oracle = sys.argv[1], sys.argv[2]
    sizes = [8, 488, 496, 976] + [8 * rng.randrange(1, 200) for _ in range(6)]
    cases = [(os.urandom(24), os.urandom(n)) for n in sizes]
    lines = ["enc %s %s" % (k.hex(), d.hex()) for k, d in cases]
    lines += ["dec %s %s" % (k.hex(), openssl_des_ede3(k, d, False).hex()) for k, d in cases]
    answers = run_oracle(wine_run, oracle, lines)
    failures = []
    for i, (key, data) in enumerate(cases):
        if answers[i] == "error" or bytes.fromhex(answers[i]) != openssl_des_ede3(key, data, False):
            failures.append("encrypt %d bytes" % len(data))
        back = answers[len(cases) + i]
        if back == "error" or bytes.fromhex(back) != data:
            failures.append("decrypt %d bytes" % len(data))
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (2 * len(cases) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
