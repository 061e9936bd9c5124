/*
 * Sets up the drives of the secure-session tests and computes the values those tests expect. A
 * drive is specified, plugged into the simulator and then described to the SDK with the firmware
 * and serial number read back from the simulated state, so that both sides agree on its identity.
 * The log helpers share one filter that picks out vendor commands, and the session state is read
 * from the drive's folder, which lets a test compare the host's view with the drive's.
 */
#include "SessionTestSupport.h"

#include "SdkSimSupport.h"
#include "sim/Text.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstring>

namespace sstest {

std::unique_ptr<vorn::CUFDImpl> SessionTest::describeDrive(const wchar_t* id, wchar_t letter, bool classic) {
    sim::DriveState state;
    EXPECT_TRUE(m_sim->state(id, state));
    vorn::CDeviceParams params;
    sdktest::Families& f = sdktest::families();
    sdktest::describe(params, letter, classic ? static_cast<vorn::CVendorDeviceTraits*>(&f.vex) : &f.q7,
                      sim::fromUtf8(state.identity.firmware).c_str());
    params.setSerialNumber(sim::fromUtf8(state.identity.serial).c_str());
    std::unique_ptr<vorn::CUFDImpl> drive(new vorn::CUFDImpl(params));
    // Emptied last, so that commands sent while the drive was plugged or the device object built
    // do not show up in tests that compare the complete opcode list.
    m_sim->clearLog(id);
    return drive;
}

std::unique_ptr<vorn::CUFDImpl> SessionTest::classicDrive(const wchar_t* id, const char* firmware,
                                                          uint32_t configType) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
    driveDef.state.attentionAtAttach = false;
    driveDef.state.identity.firmware = firmware;
    // Type 3 leaves the default classic drive's configuration as it is.
    if (configType != 3) sim::setClassicConfiguration(driveDef, configType, 8192);
    const wchar_t letter = plugNew(driveDef);
    EXPECT_NE(letter, 0);
    return describeDrive(id, letter, true);
}

std::unique_ptr<vorn::CUFDImpl> SessionTest::smartDrive(const wchar_t* id, bool withService) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
    driveDef.state.attentionAtAttach = false;
    // A CD domain beside the data domain, for the CD owners' access.
    sim::Domain cd;
    cd.type = sim::kDomainCdRom;
    cd.lun = 1;
    cd.sectors = 4096;
    driveDef.state.domains.push_back(cd);
    const wchar_t letter = plugNew(driveDef);
    EXPECT_NE(letter, 0);
    // Saved before the device object is built, so the drive already lacks the service when the SDK
    // first talks to it.
    if (!withService) {
        sim::SessionState s;
        s.serviceEnabled = false;
        EXPECT_TRUE(sim::saveSessionState(m_sim->folder(id), s));
    }
    return describeDrive(id, letter, false);
}

sim::SessionState SessionTest::driveSession(const wchar_t* id) const {
    sim::SessionState s;
    EXPECT_TRUE(sim::loadSessionState(m_sim->folder(id), s));
    return s;
}

// The opcode is little-endian in CDB bytes 1 and 2 behind 0xFF: FF 8B 00 gives 0x8B. Other records
// give -1, which no 16-bit opcode can equal.
int vendorOpcodeOf(const sim::LogRecord& r) {
    if (r.op != "scsi" || r.cdb.size() < 3 || r.cdb[0] != 0xFF) return -1;
    return r.cdb[1] | (r.cdb[2] << 8);
}

std::vector<sim::LogRecord> SessionTest::vendorRecords(const wchar_t* id) const {
    std::vector<sim::LogRecord> out;
    for (const auto& r : m_sim->log(id))
        if (vendorOpcodeOf(r) >= 0) out.push_back(r);
    return out;
}

std::vector<int> SessionTest::vendorOpcodes(const wchar_t* id) const {
    std::vector<int> out;
    for (const auto& r : vendorRecords(id)) out.push_back(vendorOpcodeOf(r));
    return out;
}

// After a failed expectation the caller still gets a record, the last match or an empty one, so
// check sizes before indexing into it.
sim::LogRecord SessionTest::vendorRecord(const wchar_t* id, int opcode) const {
    std::vector<sim::LogRecord> found;
    for (const auto& r : vendorRecords(id))
        if (vendorOpcodeOf(r) == opcode) found.push_back(r);
    EXPECT_EQ(found.size(), 1u) << "opcode 0x" << std::hex << opcode;
    return found.empty() ? sim::LogRecord() : found.back();
}

// The key must hold at least 16 bytes, because the copy below does not check. A missing provider
// fails the test and returns an empty result.
Bytes aesEcbEncrypt(const Bytes& key16, const Bytes& data) {
    Bytes out = data;
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
        ADD_FAILURE() << "no AES provider";
        return Bytes();
    }
    struct {
        BLOBHEADER header;
        DWORD size;
        BYTE key[16];
    } blob = {{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_AES_128}, 16, {}};
    std::memcpy(blob.key, key16.data(), 16);
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptImportKey(provider, (const BYTE*)&blob, sizeof blob, 0, 0, &key));
    DWORD mode = CRYPT_MODE_ECB;
    EXPECT_TRUE(CryptSetKeyParam(key, KP_MODE, (const BYTE*)&mode, 0));
    DWORD n = (DWORD)out.size();
    // Final is FALSE, so no padding block is added and the output keeps the input's length; the
    // length must therefore be a multiple of 16.
    EXPECT_TRUE(CryptEncrypt(key, 0, FALSE, 0, out.data(), &n, (DWORD)out.size()));
    CryptDestroyKey(key);
    CryptReleaseContext(provider, 0);
    return out;
}

// The result has the length of a; where b is shorter, the remaining bytes stay zero.
Bytes xorOf(const Bytes& a, const Bytes& b) {
    Bytes out(a.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) out[i] = a[i] ^ b[i];
    return out;
}

Bytes q7HostExponent() {
    Bytes e;
    for (int i = 0; i < 16; ++i) e.insert(e.end(), {0x01, 0x00, 0x01, 0x00});
    return e;
}

// A 64-byte little-endian number: 65537 becomes 01 00 01 00 followed by 60 zero bytes.
Bytes wordNumber(unsigned long value) {
    Bytes n(64, 0);
    for (int i = 0; i < 4; ++i) n[i] = (unsigned char)(value >> (8 * i));
    return n;
}

}  // namespace sstest
