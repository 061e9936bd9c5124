#!/usr/bin/env python3
"""Cross-checks the classic crypto service's encryption token, run by the
simulated drive, against OpenSSL: token type 0 is AES-128-ECB under the key's
first 16 bytes, types 1 and 2 are DES-EDE3-ECB under the 24-byte key, both
without padding.

Runs VexCryptoOracle under Wine (through scripts/wine-run) with cases of one
piece, of several 512-byte pieces and of random sizes, then decrypts
OpenSSL's ciphertexts through the service: every answer must equal OpenSSL's,
and the decryption must give the plain text back.

usage: crosscheck_token.py WINE_RUN ORACLE_EXE
"""

import os
import random
import subprocess
import sys

rng = random.Random(int.from_bytes(os.urandom(8), "little"))


def openssl(token_type, key, data, decrypt):
    cipher, k = ("-aes-128-ecb", key[:16]) if token_type == 0 else ("-des-ede3", key)
    cmd = ["openssl", "enc", cipher, "-nopad", "-nosalt", "-K", k.hex()]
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
    cases = [(0, 512), (0, 1024), (0, 512 * rng.randrange(3, 8))]
    for t in (1, 2):
        cases += [(t, 24), (t, 512), (t, 1000), (t, 8 * rng.randrange(1, 300))]
    cases = [(t, os.urandom(24), os.urandom(n)) for t, n in cases]
    lines = ["enc %d %s %s" % (t, k.hex(), d.hex()) for t, k, d in cases]
    lines += ["dec %d %s %s" % (t, k.hex(), openssl(t, k, d, False).hex()) for t, k, d in cases]
    answers = run_oracle(wine_run, oracle, lines)
    failures = []
    for i, (t, key, data) in enumerate(cases):
        if answers[i] == "error" or bytes.fromhex(answers[i]) != openssl(t, key, data, False):
            failures.append("type %d: encrypt %d bytes" % (t, len(data)))
        back = answers[len(cases) + i]
        if back == "error" or bytes.fromhex(back) != data:
            failures.append("type %d: decrypt %d bytes" % (t, len(data)))
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (2 * len(cases) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
