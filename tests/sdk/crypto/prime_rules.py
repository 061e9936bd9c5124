"""The primes and prime searches of the SDK's RSA key generation, transcribed
from their rules into Python's integers. Shared by crosscheck.py and
make_fixtures.py.
"""

SMALL_PRIMES = [p for p in range(2, 256) if all(p % d for d in range(2, int(p ** 0.5) + 1))]


def first_primes(count):
    limit = 70000
    sieve = bytearray([1]) * limit
    sieve[0:2] = b"\0\0"
    for i in range(2, int(limit ** 0.5) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(sieve[i * i::i]))
    return [i for i in range(limit) if sieve[i]][:count]


SIEVE_PRIMES = first_primes(6527)
BASES = SIEVE_PRIMES[:10]


def is_probable_prime(n, rng, rounds=40):
    """Miller-Rabin with random bases drawn from rng."""
    if n < 2:
        return False
    for p in SMALL_PRIMES:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(rounds):
        a = rng.randrange(2, n - 1)
        y = pow(a, d, n)
        if y in (1, n - 1):
            continue
        for _ in range(s - 1):
            y = y * y % n
            if y == n - 1:
                break
        else:
            return False
    return True


# The searches, transcribed from their rules.

def simple_search(start, e):
    c = start | 1
    while True:
        if any(c % p == 0 for p in SMALL_PRIMES) or (e > 1 and (c - 1) % e == 0):
            c += 2
            continue
        if all(pow(b, c - 1, c) == 1 for b in BASES):
            return c
        c += 2


def miller_rabin(c):
    r, s = c - 1, 0
    while r % 2 == 0:
        r //= 2
        s += 1
    for b in BASES:
        y = pow(b, r, c)
        if y in (1, c - 1):
            continue
        reached = False
        for _ in range(s - 1):
            y = y * y % c
            if y == c - 1:
                reached = True
                break
            if y == 1:
                break
        if not reached:
            return False
    return True


def strong_search(start, e):
    c = start | 1
    tested = 0
    while tested < 100:
        if any(c % p == 0 for p in SIEVE_PRIMES) or (c - 1) % e == 0:
            c += 2
            continue
        tested += 1
        if miller_rabin(c):
            return c
        c += 2
    return None
