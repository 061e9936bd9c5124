#!/usr/bin/env python3
"""Prints the SDK's crypto costs (bench_sdk_crypto under Wine) beside OpenSSL's
for the same sizes on this machine.

usage: compare.py BUILD_DIR
The figures are those of BUILD_DIR's build type; configure a build directory
with -DCMAKE_BUILD_TYPE=Release for optimised figures.
OpenSSL's private and public 512-bit operations come from `openssl speed
rsa512`; its 512-bit key generation is timed through libcrypto
(RSA_generate_key_ex) with ctypes; AES-128-ECB and MD5 from `openssl speed`.
"""

import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import time


def sdk_figures(build):
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
    exe = os.path.join(build, "tests", "sdk", "crypto", "bench", "bench_sdk_crypto.exe")
    env = dict(os.environ)
    env.setdefault("QH_WINE_ROOT", os.path.join(build, "wine"))
    out = subprocess.run([os.path.join(root, "scripts", "wine-run"), exe], capture_output=True, text=True, env=env,
                         check=True).stdout
    figures = {}
    for line in out.splitlines():
        m = re.match(r"(.+): ([0-9.]+) us", line.strip())
        if m:
            figures[m.group(1)] = float(m.group(2))
    return figures


def openssl_rsa():
    out = subprocess.run(["openssl", "speed", "-seconds", "2", "rsa512"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"rsa\s+512 bits\s+([0-9.]+)s\s+([0-9.]+)s", line.strip())
        if m:
            return float(m.group(1)) * 1e6, float(m.group(2)) * 1e6
    return None, None


def openssl_throughput(algorithm, evp=False):
    cmd = ["openssl", "speed", "-seconds", "1", "-bytes", "65536"] + (["-evp"] if evp else []) + [algorithm]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.lower().startswith(algorithm.lower()):
            value = line.split()[-1]
            return float(value.rstrip("k")) * 1000  # bytes per second
    return None


def openssl_keygen(runs=50):
    name = ctypes.util.find_library("crypto")
    if not name:
        return None
    lib = ctypes.CDLL(name)
    lib.RSA_new.restype = ctypes.c_void_p
    lib.BN_new.restype = ctypes.c_void_p
    lib.BN_set_word.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.RSA_generate_key_ex.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
    lib.RSA_free.argtypes = [ctypes.c_void_p]
    lib.BN_free.argtypes = [ctypes.c_void_p]
    e = lib.BN_new()
    lib.BN_set_word(e, 65537)
    start = time.perf_counter()
    for _ in range(runs):
        rsa = lib.RSA_new()
        if lib.RSA_generate_key_ex(rsa, 512, e, None) != 1:
            return None
        lib.RSA_free(rsa)
    lib.BN_free(e)
    return (time.perf_counter() - start) * 1e6 / runs


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.getcwd(), "build")
    sdk = sdk_figures(build)
    sign, verify = openssl_rsa()
    keygen = openssl_keygen()
    aes = openssl_throughput("aes-128-ecb", evp=True)
    md5 = openssl_throughput("md5")
    per_64k = lambda rate: rate and 65536 / rate * 1e6
    rows = [
        ("512-bit private op (CRT)", sdk.get("rsa512 private CRT (e=65537 key)"), sign),
        ("512-bit private op (plain d)", sdk.get("rsa512 private plain (e=3 key)"), None),
        ("512-bit public op e=65537", sdk.get("rsa512 public e=65537"), verify),
        ("512-bit public op e=3", sdk.get("rsa512 public e=3"), None),
        ("512-bit public op 16-word e", sdk.get("rsa512 public 16-word e"), None),
        ("512-bit key pair, CRT e=65537", sdk.get("rsa512 keygen CRT e=65537"), keygen),
        ("512-bit key pair, CRT 16-word e", sdk.get("rsa512 keygen CRT 16-word e"), None),
        ("512-bit key pair, plain e=3", sdk.get("rsa512 keygen plain e=3"), None),
        ("AES-128-ECB, 64 KiB", sdk.get("aes128 ecb encrypt 64 KiB"), per_64k(aes)),
        ("MD5, 64 KiB", sdk.get("md5 64 KiB"), per_64k(md5)),
    ]
    print("%-34s %14s %14s" % ("operation", "SDK (us)", "OpenSSL (us)"))
    for name, ours, theirs in rows:
        fmt = lambda v: "%14.1f" % v if v else "%14s" % "-"
        print("%-34s %s %s" % (name, fmt(ours), fmt(theirs)))
    build_type = ""
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        for line in open(cache):
            if line.startswith("CMAKE_BUILD_TYPE:"):
                build_type = line.split("=", 1)[1].strip()
    print("SDK: %s build, 32-bit, under Wine, portable C++; OpenSSL: native, with assembly." % (build_type or "default"))


if __name__ == "__main__":
    main()
