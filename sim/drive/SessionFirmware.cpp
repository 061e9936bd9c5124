#include "SessionFirmware.h"

#include "Models.h"
#include "SimBigNum.h"
#include "sim/SessionState.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

const size_t kNumber = 64;
const size_t kPrime = 32;

// Sense of a command that comes out of the session's order.
void sequenceError(ScsiResult& r) {
    checkCondition(r, kSenseIllegalRequest, 0x2C, 0x00);
}
// Sense of a host whose proof is wrong: access not authorised.
void hostRefused(ScsiResult& r) {
    checkCondition(r, kSenseIllegalRequest, 0x74, 0x71);
}
void invalidOpcode(ScsiResult& r) {
    checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
}

bool randomBytes(uint8_t* data, size_t length) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return false;
    BOOL ok = CryptGenRandom(provider, (DWORD)length, data);
    CryptReleaseContext(provider, 0);
    return ok != FALSE;
}

std::vector<uint8_t> bytesOf(const BigNum& n, size_t length) {
    std::vector<uint8_t> out(length);
    n.toBytes(out.data(), length);
    return out;
}

BigNum numberOf(const std::vector<uint8_t>& bytes) {
    return BigNum::fromBytes(bytes.data(), bytes.size());
}

const uint32_t kSmallPrimes[] = {3,  5,  7,  11, 13, 17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67, 71,
                                 73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163};

bool probablyPrime(const BigNum& c) {
    for (uint32_t sp : kSmallPrimes) {
        uint32_t rest = 0;
        BigNum::divWord(c, sp, rest);
        if (rest == 0) return false;
    }
    // Miller-Rabin with fixed small bases.
    BigNum one(1);
    BigNum cm1 = BigNum::sub(c, one);
    size_t s = 0;
    while (!cm1.bit(s)) ++s;
    BigNum r = cm1;
    for (size_t i = 0; i < s; ++i) {
        uint32_t rest = 0;
        r = BigNum::divWord(r, 2, rest);
    }
    const uint32_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
    for (uint32_t b : bases) {
        BigNum x = BigNum::modExp(BigNum(b), r, c);
        if (BigNum::compare(x, one) == 0 || BigNum::compare(x, cm1) == 0) continue;
        bool composite = true;
        for (size_t i = 1; i < s && composite; ++i) {
            x = BigNum::mod(BigNum::mul(x, x), c);
            if (BigNum::compare(x, cm1) == 0) composite = false;
            if (BigNum::compare(x, one) == 0) break;
        }
        if (composite) return false;
    }
    return true;
}

// A 256-bit prime with its two top bits set and gcd(e, p - 1) = 1 (e prime).
bool makePrime(uint32_t e, BigNum& prime) {
    uint8_t start[kPrime];
    if (!randomBytes(start, sizeof start)) return false;
    start[0] |= 1;
    start[kPrime - 1] |= 0xC0;
    BigNum c = BigNum::fromBytes(start, sizeof start);
    SecureZeroMemory(start, sizeof start);
    for (;;) {
        uint32_t rest = 0;
        BigNum::divWord(c, e, rest);
        if (rest != 1 && probablyPrime(c)) break;
        c = BigNum::add(c, BigNum(2));
    }
    if (c.bits() != kPrime * 8) return false;
    prime = c;
    return true;
}

// e^-1 mod m for a word e with gcd(e, m) = 1: (k * m + 1) / e for the k that
// makes it exact.
BigNum inverseOfWord(uint32_t e, const BigNum& m) {
    uint32_t mr = 0;
    BigNum::divWord(m, e, mr);
    uint32_t k = 1;
    while ((uint64_t(k) * mr + 1) % e != 0) ++k;
    uint32_t rest = 0;
    return BigNum::divWord(BigNum::add(BigNum::mulWord(m, k), BigNum(1)), e, rest);
}

bool makeKeys(uint32_t e, DriveKeys& keys) {
    BigNum p, q;
    do {
        if (!makePrime(e, p) || !makePrime(e, q)) return false;
    } while (BigNum::compare(p, q) == 0);
    if (BigNum::compare(p, q) < 0) std::swap(p, q);
    BigNum one(1);
    BigNum n = BigNum::mul(p, q);
    keys.modulus = bytesOf(n, kNumber);
    keys.exponent = bytesOf(BigNum(e), kNumber);
    keys.p = bytesOf(p, kPrime);
    keys.q = bytesOf(q, kPrime);
    keys.dp = bytesOf(inverseOfWord(e, BigNum::sub(p, one)), kPrime);
    keys.dq = bytesOf(inverseOfWord(e, BigNum::sub(q, one)), kPrime);
    keys.qinv = bytesOf(BigNum::modExp(q, BigNum::sub(p, BigNum(2)), p), kPrime);
    p.wipe();
    q.wipe();
    return true;
}

// x^d mod n through the CRT parts.
std::vector<uint8_t> privateOp(const DriveKeys& k, const std::vector<uint8_t>& input) {
    BigNum x = numberOf(input), p = numberOf(k.p), q = numberOf(k.q);
    BigNum m1 = BigNum::modExp(x, numberOf(k.dp), p);
    BigNum m2 = BigNum::modExp(x, numberOf(k.dq), q);
    BigNum m2p = BigNum::mod(m2, p);
    BigNum diff = BigNum::compare(m1, m2p) >= 0 ? BigNum::sub(m1, m2p) : BigNum::sub(BigNum::add(m1, p), m2p);
    BigNum h = BigNum::mod(BigNum::mul(diff, numberOf(k.qinv)), p);
    BigNum y = BigNum::add(m2, BigNum::mul(h, q));
    std::vector<uint8_t> out = bytesOf(y, kNumber);
    m1.wipe(), m2.wipe(), m2p.wipe(), diff.wipe(), h.wipe(), y.wipe(), p.wipe(), q.wipe();
    return out;
}

std::vector<uint8_t> publicOp(const std::vector<uint8_t>& input, const std::vector<uint8_t>& modulus,
                              const std::vector<uint8_t>& exponent) {
    return bytesOf(BigNum::modExp(numberOf(input), numberOf(exponent), numberOf(modulus)), kNumber);
}

// AES-128 in ECB over whole blocks, in place, through the system's
// cryptographic provider.
bool aesCrypt(const std::vector<uint8_t>& sessionKey, uint8_t* data, size_t length, bool decrypt) {
    if (sessionKey.size() < 16 || length % 16 != 0) return false;
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return false;
    struct {
        BLOBHEADER header;
        DWORD size;
        BYTE key[16];
    } blob = {{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_AES_128}, 16, {}};
    std::memcpy(blob.key, sessionKey.data(), 16);
    HCRYPTKEY key = 0;
    bool ok = CryptImportKey(provider, (const BYTE*)&blob, sizeof blob, 0, 0, &key) != FALSE;
    SecureZeroMemory(&blob, sizeof blob);
    if (ok) {
        DWORD mode = CRYPT_MODE_ECB;
        DWORD n = (DWORD)length;
        ok = CryptSetKeyParam(key, KP_MODE, (const BYTE*)&mode, 0) != FALSE;
        if (ok)
            ok = decrypt ? CryptDecrypt(key, 0, FALSE, 0, data, &n) != FALSE
                         : CryptEncrypt(key, 0, FALSE, 0, data, &n, (DWORD)length) != FALSE;
        CryptDestroyKey(key);
    }
    CryptReleaseContext(provider, 0);
    return ok;
}

bool aesDecrypt(const std::vector<uint8_t>& sessionKey, uint8_t* data, size_t length) {
    return aesCrypt(sessionKey, data, length, true);
}

bool dataOut(const ScsiRequest& q, ScsiResult& r, size_t length) {
    if (q.direction != kDataOut || q.dataLength < length) {
        phaseError(r);
        return false;
    }
    r.transferred = (uint32_t)length;
    return true;
}

std::vector<uint8_t> received(const ScsiRequest& q, size_t offset, size_t length) {
    return std::vector<uint8_t>(q.data + offset, q.data + offset + length);
}

// A fresh random number below every 512-bit modulus with its top bit set.
std::vector<uint8_t> secretNumber() {
    std::vector<uint8_t> n(kNumber);
    randomBytes(n.data(), n.size());
    n[kNumber - 1] &= 0x7F;
    return n;
}

std::vector<uint8_t> xorOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> out(kNumber);
    for (size_t i = 0; i < kNumber; ++i) out[i] = a[i] ^ b[i];
    return out;
}

// The steps both families share. The drive's reply to a step is `replyOut`.
enum class Step {
    DeviceKey,      // 0x101 / 0x81
    HostKey,        // 0x102 / 0x82
    HostChallenge,  // 0x103 / 0x83
    DeviceProof,    // 0x104 / 0x84
    DeviceChallenge,
    HostProof,
    HostSecret,
    DeviceSecret,
    Terminate,
};

class Session {
public:
    Session(DriveContext& ctx, uint32_t driveExponent) : m_ctx(ctx), m_exponent(driveExponent) {
        loadSessionState(ctx.folder, m_state);
        if (m_state.generation != ctx.power.generation) {
            m_state.closeSession();
            m_state.generation = ctx.power.generation;
        }
    }
    ~Session() { m_state.closeSession(); }

    SessionState& state() { return m_state; }
    void save() { saveSessionState(m_ctx.folder, m_state); }

    bool keys() {
        std::vector<uint8_t> wanted = bytesOf(BigNum(m_exponent), kNumber);
        if (m_state.keys.present() && m_state.keys.exponent == wanted) return true;
        return makeKeys(m_exponent, m_state.keys);
    }

    // One step; `hostExponent` is the host's exponent for the classic family
    // (the smart drive receives it with the host's key).
    void run(Step step, const ScsiRequest& q, ScsiResult& r, size_t hostKeyLength) {
        SessionState& s = m_state;
        switch (step) {
            case Step::DeviceKey: {
                if (!keys()) {
                    checkCondition(r, kSenseHardwareError, 0x44, 0x00);
                    return;
                }
                s.closeSession();
                std::vector<uint8_t> key = s.keys.modulus;
                if (hostKeyLength == 128) key.insert(key.end(), s.keys.exponent.begin(), s.keys.exponent.end());
                vendorReply(q, r, key.data(), (uint32_t)key.size());
                break;
            }
            case Step::HostKey:
                if (!s.keys.present()) return sequenceError(r);
                if (!dataOut(q, r, hostKeyLength)) return;
                s.closeSession();
                s.hostModulus = received(q, 0, kNumber);
                s.hostExponent =
                    hostKeyLength == 128 ? received(q, kNumber, kNumber) : bytesOf(BigNum(m_exponent), kNumber);
                if (!(s.hostModulus[kNumber - 1] & 0x80) || !(s.hostModulus[0] & 1) ||
                    BigNum::compare(numberOf(s.hostExponent), BigNum(1)) <= 0) {
                    s.closeSession();
                    return hostRefused(r);
                }
                s.stage = kStageHostKey;
                break;
            case Step::HostChallenge:
                // Outside a session's key exchange a bare challenge is signed.
                if (s.stage != kStageHostKey) {
                    if (!keys()) return checkCondition(r, kSenseHardwareError, 0x44, 0x00);
                    s.closeSession();
                }
                if (!dataOut(q, r, kNumber)) return;
                s.hostChallengeAnswer = privateOp(s.keys, received(q, 0, kNumber));
                s.stage = kStageDeviceProof;
                break;
            case Step::DeviceProof:
                if (s.stage != kStageDeviceProof) return sequenceError(r);
                vendorReply(q, r, s.hostChallengeAnswer.data(), kNumber);
                s.hostChallengeAnswer.clear();
                break;
            case Step::DeviceChallenge:
                if (s.stage != kStageDeviceProof) return sequenceError(r);
                s.deviceChallenge = secretNumber();
                vendorReply(q, r, s.deviceChallenge.data(), kNumber);
                s.stage = kStageHostChallenge;
                break;
            case Step::HostProof: {
                if (s.stage != kStageHostChallenge) return sequenceError(r);
                if (!dataOut(q, r, kNumber)) return;
                std::vector<uint8_t> back = publicOp(received(q, 0, kNumber), s.hostModulus, s.hostExponent);
                if (back != s.deviceChallenge) {
                    ++s.refusedHosts;
                    s.closeSession();
                    return hostRefused(r);
                }
                s.stage = kStageHostProved;
                break;
            }
            case Step::HostSecret:
                if (s.stage != kStageHostProved) return sequenceError(r);
                if (!dataOut(q, r, kNumber)) return;
                s.hostSecret = privateOp(s.keys, received(q, 0, kNumber));
                s.stage = kStageHostSecret;
                break;
            case Step::DeviceSecret: {
                if (s.stage != kStageHostSecret) return sequenceError(r);
                s.deviceSecret = secretNumber();
                std::vector<uint8_t> sent = publicOp(s.deviceSecret, s.hostModulus, s.hostExponent);
                vendorReply(q, r, sent.data(), kNumber);
                s.sessionKey = xorOf(s.deviceSecret, s.hostSecret);
                s.stage = kStageOpen;
                break;
            }
            case Step::Terminate:  // ends whatever is open, also nothing
                s.closeSession();
                break;
        }
    }

private:
    DriveContext& m_ctx;
    uint32_t m_exponent;
    SessionState m_state;
};

bool classicSessions(const DriveState& s) {
    return std::atof(s.identity.firmware.c_str()) >= 4.3 - 1e-9 && s.classic.type == 1;
}

}  // namespace

bool classicSessionCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    static const int kOpcodes[] = {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107,
                                   0x108, 0x109, 0x110, 0x352, 0xBB8, 0x350, 0x351};
    bool known = false;
    for (int op : kOpcodes) known = known || op == opcode;
    if (!known) return false;
    // Sessions run at every firmware and in every configuration type, with
    // exponent 3 from 4.3 and 65537 below.
    const bool from43 = std::atof(ctx.state.identity.firmware.c_str()) >= 4.3 - 1e-9;
    Session session(ctx, from43 ? 3 : 65537);
    SessionState& s = session.state();
    if (opcode >= 0x101 && opcode <= 0x109) {
        session.run(Step(opcode - 0x101), q, r, kNumber);
    } else if (opcode == 0x350 && s.stage != kStageOpen &&
               (ctx.state.classic.type == 1 || ctx.state.classic.type == 2)) {
        // Outside a session the CD layouts take the vendor key in clear.
        if (!dataOut(q, r, kNumber)) return true;
        s.vendorKey = received(q, 0, kNumber);
        ctx.state.classic.vendorKeySet = true;
        ctx.stateChanged = true;
    } else if (s.stage != kStageOpen) {
        sequenceError(r);
    } else if (opcode == 0xBB8 && ctx.state.classic.vendorKeySet && s.hostModulus != s.vendorKey) {
        // Behind a vendor key only its holder opens a vendor session.
        ++s.refusedHosts;
        s.closeSession();
        hostRefused(r);
    } else if (opcode == 0x351 && ctx.state.classic.vendorKeySet && s.access != 0xBB8) {
        sequenceError(r);
    } else if (opcode == 0x350) {
        if (!dataOut(q, r, kNumber)) return true;
        std::vector<uint8_t> key = received(q, 0, kNumber);
        if (!aesDecrypt(s.sessionKey, key.data(), key.size())) {
            checkCondition(r, kSenseHardwareError, 0x44, 0x00);
            return true;
        }
        s.vendorKey = key;
        SecureZeroMemory(key.data(), key.size());
        ctx.state.classic.vendorKeySet = true;
        ctx.stateChanged = true;
    } else if (opcode == 0x351) {
        s.vendorKey.clear();
        ctx.state.classic.vendorKeySet = false;
        ctx.stateChanged = true;
    } else {
        s.access = (uint32_t)opcode;
    }
    session.save();
    return true;
}

bool smartSessionCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    if (opcode < 0x81 || opcode > 0x8B) return false;
    Session session(ctx, 65537);
    SessionState& s = session.state();
    if (!s.serviceEnabled) {
        invalidOpcode(r);
        return true;
    }
    const uint8_t* params = q.cdb + 3;
    if (opcode <= 0x89) {
        session.run(Step(opcode - 0x81), q, r, 2 * kNumber);
    } else if (opcode == 0x8A) {  // session type: the started access, 0 without
        uint8_t data[4] = {};
        putLe32(data, s.stage == kStageOpen ? s.access : 0);
        vendorReply(q, r, data, sizeof data);
    } else {  // 0x8B: domain in byte 0, type in bytes 1 to 4
        uint32_t type = le32(params + 1);
        if (s.stage != kStageOpen) return sequenceError(r), true;
        const DriveState& st = ctx.state;
        uint8_t wantedType = type == 2 ? kDomainCdRom : type == 3 ? kDomainData : 0;
        if (params[0] >= st.domains.size() || wantedType == 0 || st.domains[params[0]].type != wantedType) {
            checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
            return true;
        }
        s.access = type;
        s.accessDomain = params[0];
    }
    session.save();
    return true;
}

namespace {

// The part of a command's data that travels encrypted in a session, and the
// access it needs: in a private-area access 0xA2 only its digest (bytes 4 to
// 19), the others all of it; in a CD-owner access 0x42's blocks to a locked
// CD domain.
bool sessionProtected(const DriveContext& ctx, int opcode, const ScsiRequest& q, size_t& offset, size_t& length,
                      uint32_t& access) {
    const size_t dataLength = q.dataLength;
    access = 3;
    switch (opcode) {
        case 0x42: {
            const uint8_t domain = q.cdb[3];
            access = 2;
            offset = 0;
            length = dataLength;
            return domain < ctx.state.domains.size() && ctx.state.domains[domain].type == kDomainCdRom &&
                   (ctx.state.domains[domain].flags & 0x0008) != 0;
        }
        case 0xA2:
            offset = 4;
            length = 16;
            return dataLength >= 20;
        case 0xA4:
        case 0xA6:
        case 0xA7:
        case 0xC0:
        case 0xC2:
            offset = 0;
            length = dataLength;
            return true;
        default:
            return false;
    }
}

// The session key of an access of the type started on the command's domain.
bool accessSessionKey(DriveContext& ctx, const ScsiRequest& q, uint32_t access, std::vector<uint8_t>& key) {
    SessionState s;
    if (!loadSessionState(ctx.folder, s) || !s.serviceEnabled || s.generation != ctx.power.generation ||
        s.stage != kStageOpen || s.access != access || s.accessDomain != q.cdb[3])
        return false;
    key = s.sessionKey;
    s.closeSession();
    return key.size() >= 16;
}

}  // namespace

bool classicSessionsRun(const DriveState& state) {
    return classicSessions(state);
}

bool classicVendorSessionKey(DriveContext& ctx, std::vector<uint8_t>& key) {
    SessionState s;
    if (!loadSessionState(ctx.folder, s) || s.generation != ctx.power.generation || s.stage != kStageOpen ||
        s.access != 0xBB8 || s.sessionKey.size() < 16)
        return false;
    key.assign(s.sessionKey.begin(), s.sessionKey.begin() + 16);
    return true;
}

bool classicAes(const std::vector<uint8_t>& key, uint8_t* data, size_t length, bool decrypt) {
    return aesCrypt(key, data, length, decrypt);
}

bool classicSessionEncrypt(DriveContext& ctx, std::vector<uint8_t>& data) {
    SessionState s;
    if (data.empty() || data.size() % 16 != 0 || !loadSessionState(ctx.folder, s) ||
        s.generation != ctx.power.generation || s.stage != kStageOpen || s.access != 0x352 || s.sessionKey.size() < 16)
        return false;
    return aesCrypt(s.sessionKey, data.data(), data.size(), false);
}

bool classicSessionDataIn(DriveContext& ctx, const ScsiRequest& q, std::vector<uint8_t>& plain) {
    if (q.direction != kDataOut || q.data == nullptr || q.dataLength == 0 || q.dataLength % 16 != 0) return false;
    SessionState s;
    if (!loadSessionState(ctx.folder, s) || s.generation != ctx.power.generation || s.stage != kStageOpen ||
        s.access != 0x352 || s.sessionKey.size() < 16)
        return false;
    plain.assign(q.data, q.data + q.dataLength);
    const bool ok = aesCrypt(s.sessionKey, plain.data(), plain.size(), true);
    s.closeSession();
    if (!ok) {
        SecureZeroMemory(plain.data(), plain.size());
        plain.clear();
    }
    return ok;
}

bool smartSessionDataIn(DriveContext& ctx, int opcode, const ScsiRequest& q, std::vector<uint8_t>& plain) {
    size_t offset = 0, length = 0;
    uint32_t access = 0;
    if (q.direction != kDataOut || q.data == nullptr || !sessionProtected(ctx, opcode, q, offset, length, access) ||
        length % 16 != 0)
        return false;
    std::vector<uint8_t> key;
    if (!accessSessionKey(ctx, q, access, key)) return false;
    plain.assign(q.data, q.data + q.dataLength);
    const bool ok = aesCrypt(key, plain.data() + offset, length, true);
    SecureZeroMemory(key.data(), key.size());
    if (!ok) {
        SecureZeroMemory(plain.data(), plain.size());
        plain.clear();
    }
    return ok;
}

void smartSessionDataOut(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    if (opcode != 0xC1 || q.direction != kDataIn || r.transferred == 0 || r.transferred % 16 != 0) return;
    std::vector<uint8_t> key;
    if (!accessSessionKey(ctx, q, 3, key)) return;
    aesCrypt(key, q.data, r.transferred, false);
    SecureZeroMemory(key.data(), key.size());
}

}  // namespace sim
