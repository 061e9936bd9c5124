/*
 * Prepares the simulated smart drive for the service tests and computes the bytes they expect.
 * Settings go into the simulator's stored state, and a drive object is then built from that state.
 * Services are registered while the object is built, so a service table has to be saved before
 * makeDevice() runs. The AES helper uses the system's provider, which keeps the expected values
 * independent of the SDK's own cryptography.
 */
#include "Q7ServiceTestSupport.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstring>

namespace q7test {

const wchar_t kId[] = L"q7";

void Q7ServiceTest::configureArea(const Bytes& digest, uint32_t sectors, uint32_t maxAttempts) {
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    ASSERT_FALSE(state.domains.empty());
    state.domains[0].privateSectors = sectors;
    ASSERT_TRUE(m_sim->setState(kId, state));
    // The stored state is read, changed and written back whole, so fields other than the digest
    // and the attempt limit keep their values.
    sim::SmartState smart = smartState();
    smart.areas[0].digest = digest;
    smart.areas[0].maxAttempts = maxAttempts;
    setSmartState(smart);
}

sim::SmartState Q7ServiceTest::smartState() const {
    sim::SmartState s;
    sim::loadSmartState(m_sim->folder(kId), s);
    return s;
}

void Q7ServiceTest::setSmartState(const sim::SmartState& state) {
    ASSERT_TRUE(sim::saveSmartState(m_sim->folder(kId), state));
}

std::unique_ptr<vorn::CUFDImpl> Q7ServiceTest::driveWithTable(const sim::ServiceTable& table) {
    sim::DriveState existing;
    // Only the plugged drive is wanted here. The object is dropped because its services were
    // registered before the new table was saved.
    if (!m_sim->state(kId, existing)) smartDrive(kId).reset();
    EXPECT_TRUE(sim::saveServiceTable(m_sim->folder(kId), table));
    return makeDevice();
}

std::unique_ptr<vorn::CUFDImpl> Q7ServiceTest::makeDevice() {
    sim::DriveState state;
    EXPECT_TRUE(m_sim->state(kId, state));
    vorn::CDeviceParams params;
    sdktest::describe(params, m_sim->letter(kId, 0), &sdktest::families().q7,
                      sim::fromUtf8(state.identity.firmware).c_str());
    params.setSerialNumber(sim::fromUtf8(state.identity.serial).c_str());
    std::unique_ptr<vorn::CUFDImpl> drive(new vorn::CUFDImpl(params));
    // Clearing comes after construction, so sent() starts empty for the test.
    m_sim->clearLog(kId);
    return drive;
}

sim::ServiceRecord serviceRecord(uint16_t type, uint16_t version, const Bytes& fields) {
    sim::ServiceRecord r;
    r.type = type;
    r.version = version;
    r.fields = fields;
    return r;
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

vorn::CDomainAddress addressOf(unsigned char index) {
    vorn::CDomainAddress address = {};
    address.domainIndex = index;
    return address;
}

Bytes aesEcbDecrypt(const Bytes& key16, const Bytes& data) {
    Bytes out = data;
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
        ADD_FAILURE() << "no AES provider";
        return Bytes();
    }
    // CryptImportKey expects this layout for a plain key: the header, the key length, then the key
    // bytes.
    struct {
        BLOBHEADER header;
        DWORD size;
        BYTE key[16];
    } blob = {{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_AES_128}, 16, {}};
    // Exactly 16 bytes are copied, so the key has to be at least that long.
    std::memcpy(blob.key, key16.data(), 16);
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptImportKey(provider, (const BYTE*)&blob, sizeof blob, 0, 0, &key));
    // The provider starts in CBC mode. ECB has to be set for each block to decrypt on its own.
    DWORD mode = CRYPT_MODE_ECB;
    EXPECT_TRUE(CryptSetKeyParam(key, KP_MODE, (const BYTE*)&mode, 0));
    DWORD n = (DWORD)out.size();
    // The final flag is FALSE, so no padding is checked or removed and the length must be a
    // multiple of 16.
    EXPECT_TRUE(CryptDecrypt(key, 0, FALSE, 0, out.data(), &n));
    CryptDestroyKey(key);
    CryptReleaseContext(provider, 0);
    return out;
}

Bytes sessionKey16(const sim::SessionState& state) {
    return state.sessionKey.size() >= 16 ? Bytes(state.sessionKey.begin(), state.sessionKey.begin() + 16) : Bytes();
}

}  // namespace q7test
