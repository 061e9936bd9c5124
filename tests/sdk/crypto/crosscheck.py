#!/usr/bin/env python3
"""Cross-checks the SDK's AES-128, MD5 and RSA primitives against OpenSSL and
Python's own integers.

Runs the Windows program CryptoOracle under Wine (through scripts/wine-run)
with cases chosen here, then checks every answer independently:
  AES-128 ECB      openssl enc -aes-128-ecb -nopad, both directions
  MD5              hashlib
  modexp, x^3      pow(x, e, n), numbers read little-endian
  private op       pow(x, d, n), and OpenSSL's raw RSA (pkeyutl, no padding)
  key pairs        n = p*q, bit 511, p > q, CRT identities, openssl prime
  prime searches   a transcription of the search rules in Python

usage: crosscheck.py WINE_RUN ORACLE_EXE
"""

import hashlib
import math
import os
import random
import subprocess
import sys
import tempfile

from prime_rules import simple_search, strong_search

rng = random.Random(int.from_bytes(os.urandom(8), "little"))
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def le(value, size):
    return value.to_bytes(size, "little").hex()


def num(text):
    return int.from_bytes(bytes.fromhex(text), "little")


def words(value, count):
    return le(value, 4 * count)


def openssl_prime(value):
    out = subprocess.run(["openssl", "prime", "-hex", format(value, "x")], capture_output=True, text=True)
    return "is prime" in out.stdout and "not prime" not in out.stdout


def openssl_aes(key, data, decrypt):
    cmd = ["openssl", "enc", "-aes-128-ecb", "-nopad", "-nosalt", "-K", key.hex()]
    if decrypt:
        cmd.insert(2, "-d")
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout


# --- Cases ---

cases = []  # (line, checker(answer_fields))


def case(line, checker):
    cases.append((line, checker))


def aes_cases():
    fixed = [
        ("000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff"),
        ("2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a"),
    ]
    pairs = [(bytes.fromhex(k), bytes.fromhex(d)) for k, d in fixed]
    for _ in range(24):
        pairs.append((os.urandom(16), os.urandom(16 * rng.randrange(1, 65))))
    for key, data in pairs:
        def enc(ans, key=key, data=data):
            check(bytes.fromhex(ans[0]) == openssl_aes(key, data, False), "aes-enc %s" % key.hex())
        def dec(ans, key=key, data=data):
            check(bytes.fromhex(ans[0]) == openssl_aes(key, data, True), "aes-dec %s" % key.hex())
        case("aes-enc %s %s" % (key.hex(), data.hex()), enc)
        case("aes-dec %s %s" % (key.hex(), data.hex()), dec)


def md5_cases():
    for length in [0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000] + [rng.randrange(0, 3000) for _ in range(8)]:
        data = os.urandom(length)
        case("md5 %s" % (data.hex() or "-"),
             lambda ans, data=data: check(ans[0] == hashlib.md5(data).hexdigest(), "md5 of %d bytes" % len(data)))


def modexp_cases():
    moduli = [rng.getrandbits(512) | (1 << 511) | 1 for _ in range(3)]
    moduli.append(rng.getrandbits(300) | 1)                # leading zero words
    moduli.append((1 << 512) - 1)                          # largest odd number
    moduli.append(3)
    pattern16 = sum(0x00010001 << (32 * i) for i in range(16))
    for n in moduli:
        xs = [0, 1, 2, n - 1, n, n + 1, (1 << 512) - 1] + [rng.getrandbits(512) for _ in range(3)]
        xs = [x for x in xs if 0 <= x < (1 << 512)]
        exps = [(3, 1), (65537, 1), (rng.getrandbits(32) | 1, 1), (1, 1), (3, 16), (rng.getrandbits(40), 4),
                (rng.getrandbits(512) | (1 << 511), 16), (pattern16, 16)]
        for x in xs:
            for e, w in exps:
                if e >> (32 * w):
                    continue
                line = "modexp %s %s %s" % (le(x, 64), le(n, 64), words(e, w))
                case(line, lambda ans, x=x, e=e, n=n, w=w: check(
                    num(ans[0]) == pow(x, e, n), "modexp x=%x e=%x/%d n=%x" % (x, e, w, n)))
            case("exp3 %s %s" % (le(x, 64), le(n, 64)),
                 lambda ans, x=x, n=n: check(num(ans[0]) == pow(x, 3, n), "exp3 x=%x n=%x" % (x, n)))


def der_rsa_key(n, e, d, p, q, dp, dq, qinv):
    conf = "asn1=SEQUENCE:key\n[key]\nv=INTEGER:0\n" + "".join(
        "%s=INTEGER:0x%X\n" % (name, value)
        for name, value in [("n", n), ("e", e), ("d", d), ("p", p), ("q", q), ("dp", dp), ("dq", dq), ("qi", qinv)])
    with tempfile.TemporaryDirectory() as tmp:
        conf_path = os.path.join(tmp, "key.conf")
        der_path = os.path.join(tmp, "key.der")
        with open(conf_path, "w") as f:
            f.write(conf)
        subprocess.run(["openssl", "asn1parse", "-genconf", conf_path, "-out", der_path, "-noout"], check=True,
                       capture_output=True)
        with open(der_path, "rb") as f:
            return f.read()


def openssl_raw_decrypt(der, c):
    with tempfile.TemporaryDirectory() as tmp:
        key_path = os.path.join(tmp, "key.der")
        in_path = os.path.join(tmp, "in.bin")
        with open(key_path, "wb") as f:
            f.write(der)
        with open(in_path, "wb") as f:
            f.write(c.to_bytes(64, "big"))
        out = subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey", key_path, "-keyform", "DER", "-in", in_path,
                              "-pkeyopt", "rsa_padding_mode:none"], capture_output=True)
        if out.returncode != 0:
            return None
        return int.from_bytes(out.stdout, "big")


followups = []  # second-round cases built from generated keys


def check_crt_key(ans, e, words_e):
    if ans[0] == "fail":
        check(False, "genkey-crt e=%x failed" % e)
        return
    n = num(ans[0])
    key = bytes.fromhex(ans[1])
    p, q, qinv, dp, dq = (int.from_bytes(key[32 * i:32 * i + 32], "little") for i in range(5))
    what = "genkey-crt e=%x n=%x" % (e, n)
    check(n == p * q, what + ": n = p*q")
    check(n >> 511 == 1, what + ": bit 511")
    check(p > q, what + ": p > q")
    check(p >> 254 == 3 and q >> 254 == 3, what + ": two top bits of the primes")
    check(openssl_prime(p) and openssl_prime(q), what + ": openssl prime")
    check(qinv * q % p == 1, what + ": qinv")
    check(math.gcd(e, p - 1) == 1 and math.gcd(e, q - 1) == 1, what + ": gcd(e, p-1)")
    check(dp * e % (p - 1) == 1 and dq * e % (q - 1) == 1, what + ": dp, dq")
    phi = (p - 1) * (q - 1)
    d = pow(e, -1, phi)
    der = der_rsa_key(n, e, d, p, q, dp, dq, qinv) if e < (1 << 64) else None
    for _ in range(3):
        x = rng.randrange(n)
        c = pow(x, e, n)
        def round_trip(a, x=x, what=what):
            check(num(a[0]) == x, what + ": CRT round trip")
        followups.append(("process-crt %s %s" % (le(c, 64), key.hex()), round_trip))
        followups.append(("process-plain %s %s %s" % (le(c, 64), le(d, 64), le(n, 64)), round_trip))
        followups.append(("modexp %s %s %s" % (le(x, 64), le(n, 64), words(e, words_e)),
                          lambda a, c=c, what=what: check(num(a[0]) == c, what + ": public op")))
        if der is not None:
            y = rng.randrange(n)
            expected = openssl_raw_decrypt(der, y)
            check(expected is not None, what + ": openssl raw RSA")
            followups.append(("process-crt %s %s" % (le(y, 64), key.hex()),
                              lambda a, expected=expected, what=what: check(num(a[0]) == expected,
                                                                            what + ": equals openssl raw RSA")))


def check_plain_key(ans, e):
    if ans[0] == "fail":
        check(False, "genkey-plain failed")
        return
    n, d = num(ans[0]), num(ans[1])
    what = "genkey-plain e=%d n=%x" % (e, n)
    check(n >> 511 == 1, what + ": bit 511")
    # Factor n from e and d, then check the primes and d itself.
    k = e * d - 1
    p = None
    for g in range(2, 200):
        t = k
        while t % 2 == 0:
            t //= 2
            x = pow(g, t, n)
            if x != 1 and x != n - 1 and pow(x, 2, n) == 1:
                p = math.gcd(x - 1, n)
                break
        if p:
            break
    check(p is not None and 1 < p < n, what + ": factors from d")
    if p:
        q = n // p
        check(p * q == n and openssl_prime(p) and openssl_prime(q), what + ": primes")
        check(p >> 254 == 3 and q >> 254 == 3, what + ": two top bits of the primes")
        check((p - 1) % e != 0 and (q - 1) % e != 0, what + ": e does not divide p-1")
        check(d == pow(e, -1, (p - 1) * (q - 1)), what + ": d = e^-1 mod phi")
    for _ in range(3):
        x = rng.randrange(n)
        followups.append(("process-plain %s %s %s" % (le(pow(x, e, n), 64), le(d, 64), le(n, 64)),
                          lambda a, x=x, what=what: check(num(a[0]) == x, what + ": round trip")))


def key_cases():
    pattern16 = sum(0x00010001 << (32 * i) for i in range(16))
    for e, w in [(65537, 1), (pattern16, 16), (3, 1), (65537, 16)]:
        case("genkey-crt %s" % words(e, w), lambda ans, e=e, w=w: check_crt_key(ans, e, w))
    for _ in range(2):
        case("genkey-plain %s" % words(3, 1), lambda ans: check_plain_key(ans, 3))
    case("genkey-plain %s" % words(65537, 1), lambda ans: check_plain_key(ans, 65537))


def search_cases():
    def start():
        return rng.getrandbits(256) | (3 << 254)
    for e in [3, 65537]:
        for _ in range(3):
            s = start()
            expected = simple_search(s, e)
            case("simple-search %s %s" % (le(s, 32), words(e, 1)),
                 lambda ans, s=s, e=e, expected=expected: check(num(ans[0]) == expected,
                                                                "simple-search %x e=%d" % (s, e)))
    # A prime p with e | p - 1 is passed over.
    s = start()
    while True:
        p = simple_search(s, 0)
        if (p - 1) % 3 == 0:
            break
        s = p + 2
    expected = simple_search(p, 3)
    check(expected != p, "python transcription skips p = 1 mod 3")
    case("simple-search %s %s" % (le(p, 32), words(3, 1)),
         lambda ans, p=p, expected=expected: check(num(ans[0]) == expected, "simple-search skips p = 1 mod 3"))

    pattern16 = sum(0x00010001 << (32 * i) for i in range(16))
    for e, w in [(65537, 1), (pattern16, 16)]:
        for _ in range(2):
            s = start()
            expected = strong_search(s, e)
            case("strong-search %s %s" % (le(s, 32), words(e, w)),
                 lambda ans, s=s, e=e, expected=expected: check(
                     (ans[0] == "fail" and expected is None) or (expected is not None and num(ans[0]) == expected),
                     "strong-search %x e=%x" % (s, e)))
    # A multi-word e that divides p - 1: the odd part of p - 1.
    p = strong_search(start(), 1 << 600) or 0
    odd = p - 1
    while odd % 2 == 0:
        odd //= 2
    expected = strong_search(p, odd)
    check(expected != p, "python transcription skips p with e | p - 1")
    case("strong-search %s %s" % (le(p, 32), words(odd, 16)),
         lambda ans, p=p, expected=expected: check(num(ans[0]) == expected if expected else ans[0] == "fail",
                                                   "strong-search skips p with a multi-word e | p - 1"))


def run_oracle(wine_run, oracle, batch):
    text = "".join(line + "\n" for line, _ in batch)
    out = subprocess.run([wine_run, oracle], input=text, capture_output=True, text=True, timeout=600)
    lines = [l.strip() for l in out.stdout.splitlines() if l.strip()]
    if out.returncode != 0 or len(lines) != len(batch):
        sys.stderr.write(out.stderr[-4000:])
        failures.append("oracle exit %d, %d answers for %d cases" % (out.returncode, len(lines), len(batch)))
        return
    for (line, checker), answer in zip(batch, lines):
        if answer == "error":
            failures.append("oracle refused: " + line[:80])
            continue
        try:
            checker(answer.split())
        except (ValueError, ZeroDivisionError, IndexError) as error:
            failures.append("%s: %s" % (line[:40], error))


def main():
    wine_run, oracle = sys.argv[1], sys.argv[2]
    aes_cases()
    md5_cases()
    modexp_cases()
    key_cases()
    search_cases()
    run_oracle(wine_run, oracle, cases)
    if followups:
        run_oracle(wine_run, oracle, list(followups))
    total = len(cases) + len(followups)
    for f in failures[:40]:
        print("FAIL:", f)
    print("%d cases, %d failures" % (total, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
