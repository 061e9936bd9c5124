// The classic CD service against simulated classic drives R7 ("4.300") and R8
// ("5.000"): availability and size by configuration type, a 4096-byte image
// burnt into the CD domain in the clear and behind a vendor key (the vendor
// session with the key pair the crypto service makes; R8 protects the blocks
// with the drive's device key), wrong credentials refused, images that are
// not whole 2048-byte blocks refused before anything is written.

#include "SessionTestSupport.h"
#include "StatusCallback.h"
#include "TestSupport.h"
#include "vex/CDImpl.h"
#include "vex/CryptoImpl.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using sstest::Bytes;

// Burns images through CCDImpl and judges each call by its status, by the commands in the
// simulator's log and by the bytes in the drive's image file. plug creates a drive, registers the
// services on it and makes it the current one; cdRegion and writeBuffers then read that drive
// through m_id. writeBuffers counts from the last clearLog, so a test clears the log before the
// calls it measures. Reports records what the configuration call hands to a status callback.
class Reports : public vorn::CStatusCallback {
public:
    void onDone(vorn::STATUS value) override {
        status = value;
        ++done;
    }
    void onError(vorn::STATUS value, const wchar_t*) override {
        status = value;
        ++errors;
    }
    int done = 0, errors = 0;
    // Stays -1 until a report arrives; done and errors tell which of the two callbacks brought it.
    vorn::STATUS status = -1;
};

class CDTest : public sstest::SessionTest, public testing::WithParamInterface<const char*> {
protected:
    // May be called several times in a test: m_id and m_drive move on to the newest drive, while
    // earlier drives stay alive in m_drives. The result is null when the drive or its CD service
    // is missing, so callers assert on it before use.
    vex::CCDImpl* plug(uint32_t type, const wchar_t* id = L"cd") {
        m_id = id;
        m_drives.push_back(classicDrive(id, GetParam(), type));
        m_drive = m_drives.back().get();
        // The null test comes first, so registerAPIs is not reached without a drive. EXPECT is
        // used because a fatal ASSERT cannot return from a function with a result.
        EXPECT_TRUE(m_drive != nullptr && sdktest::families().vex.registerAPIs(m_drive));
        return m_drive != nullptr ? dynamic_cast<vex::CCDImpl*>(m_drive->getService("CD API")) : nullptr;
    }
    // Reads the image file directly and not through the service, so a burn is checked
    // independently of the code that wrote it. The first CD domain counts; without one the test
    // fails and gets empty bytes.
    Bytes cdRegion(size_t length) {
        sim::DriveState s;
        EXPECT_TRUE(m_sim->state(m_id, s));
        for (size_t i = 0; i < s.domains.size(); ++i)
            if (s.domains[i].type == sim::kDomainCdRom)
                return simtest::readFileBytes(m_sim->imagePath(m_id), s.domainOffset(i), length);
        ADD_FAILURE() << "no CD domain";
        return Bytes();
    }
    int writeBuffers() {
        int n = 0;
        // The whole condition is added as 0 or 1, because += binds weaker than &&. The empty test
        // must stand before cdb[0], which would otherwise read past an empty command.
        for (const auto& r : m_sim->log(m_id)) n += r.op == "scsi" && !r.cdb.empty() && r.cdb[0] == 0x3B;
        return n;
    }
    std::wstring tempFile(const Bytes& data) {
        wchar_t folder[MAX_PATH], path[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // With the number 0 Windows picks a unique name and creates the file at once, which
        // reserves the name until the stream below overwrites it.
        GetTempFileNameW(folder, L"qcd", 0, path);
        // The stream is a temporary that dies at the end of this statement, so the data is flushed
        // and the file closed before the path is handed out.
        std::ofstream(std::string(path, path + wcslen(path)), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        m_files.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const auto& f : m_files) DeleteFileW(f.c_str());
        // The override replaces the base version, so the base has to be called explicitly for its
        // own cleanup.
        sstest::SessionTest::TearDown();
    }

    std::wstring m_id;
    vorn::CUFDImpl* m_drive = nullptr;
    // Owns the drives. When the vector grows only the pointers move, so m_drive and the service
    // pointers of earlier plug calls stay valid.
    std::vector<std::unique_ptr<vorn::CUFDImpl>> m_drives;
    std::vector<std::wstring> m_files;
};

TEST_P(CDTest, AvailabilityAndSizeFollowTheConfigurationType) {
    // Type 3 has no CD: asking for availability still succeeds and answers false, while asking for
    // the size is refused with the wrong-state status.
    const struct {
        uint32_t type;
        bool available;
        vorn::STATUS sizeStatus;
    } cases[] = {{1, true, vorn::kStatusOk}, {2, true, vorn::kStatusOk}, {3, false, vorn::kStatusWrongState}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::wstring id = L"av" + std::to_wstring(c.type);
        vex::CCDImpl* cd = plug(c.type, id.c_str());
        ASSERT_NE(cd, nullptr);
        // Starts as the opposite of the expected answer, so a call that leaves the variable
        // untouched fails.
        bool available = !c.available;
        ASSERT_EQ(cd->isCDAvailable(available), vorn::kStatusOk);
        EXPECT_EQ(available, c.available);
        unsigned long long size = 1;
        EXPECT_EQ(cd->getCDSize(size), c.sizeStatus);
        // The 1 from above must be replaced even on refusal, where the size becomes 0. The other
        // types have 8192 sectors of 512 bytes, which is 4194304 bytes.
        EXPECT_EQ(size, c.type == 3 ? 0u : 8192ull * 512);
    }
    unsigned long long size = 0;
    const bool gen5 = std::string(GetParam()) == "5.000";
    // Both sides are truth values: for 4.300 the call must answer not supported, for 5.000 it must
    // answer anything else. The drive asked is the last one plugged, of type 3.
    EXPECT_EQ(m_drives.back() != nullptr &&
                  dynamic_cast<vex::CCDImpl*>(m_drive->getService("CD API"))->getCDGeometrySize3Gen5(size) ==
                      vorn::kStatusNotSupported,
              !gen5);
}

TEST_P(CDTest, ImagesOfWholeBlocksAreBurntAndOthersRefusedBeforeWriting) {
    vex::CCDImpl* cd = plug(2);
    ASSERT_NE(cd, nullptr);
    const Bytes image = sdktest::pattern(4096, 21);
    m_sim->clearLog(m_id);
    ASSERT_EQ(cd->burnImageMemory(image.data(), 4096, nullptr, nullptr), vorn::kStatusOk);
    // One command carries one 2048-byte block, so 4096 bytes take two.
    EXPECT_EQ(writeBuffers(), 2);
    EXPECT_EQ(cdRegion(4096), image);

    // 5000 bytes are not whole blocks: nothing is written, from memory or a file.
    const Bytes odd = sdktest::pattern(5000, 22);
    m_sim->clearLog(m_id);
    // 5000 bytes are two blocks and 904 bytes over. The log is not cleared between the five
    // refusals, so the single zero count below covers them together.
    EXPECT_EQ(cd->burnImageMemory(odd.data(), 5000, nullptr, nullptr), vorn::kStatusWrongParameters);
    EXPECT_EQ(cd->burnImageFile(tempFile(odd).c_str(), nullptr, nullptr), vorn::kStatusWrongParameters);
    EXPECT_EQ(cd->burnImageMemory(nullptr, 4096, nullptr, nullptr), vorn::kStatusWrongParameters);
    EXPECT_EQ(cd->burnImageFile(L"", nullptr, nullptr), vorn::kStatusWrongParameters);
    EXPECT_EQ(cd->burnImageFile(L"C:\\no\\such\\image.iso", nullptr, nullptr), vorn::kStatusWrongParameters);
    EXPECT_EQ(writeBuffers(), 0);
    // The earlier image must still be there, which shows that the refused calls changed nothing on
    // the medium either.
    EXPECT_EQ(cdRegion(4096), image);

    // A file of whole blocks.
    const Bytes other = sdktest::pattern(6144, 23);
    ASSERT_EQ(cd->burnImageFile(tempFile(other).c_str(), nullptr, nullptr), vorn::kStatusOk);
    EXPECT_EQ(cdRegion(6144), other);

    // A raw sector must be whole.
    std::istringstream shortSector(std::string(2351, 'x'));
    // 2351 is one byte less than a raw CD sector of 2352 bytes. A short stream and a null buffer
    // are told apart by their status.
    EXPECT_EQ(cd->writeCDTrack(shortSector), vorn::kStatusBufferTooSmall);
    EXPECT_EQ(cd->writeCDTrackMemory(nullptr), vorn::kStatusWrongParameters);
}

TEST_P(CDTest, BehindAVendorKeyOnlyTheVendorsKeyPairBurns) {
    vex::CCDImpl* cd = plug(2);
    ASSERT_NE(cd, nullptr);
    auto* crypto = dynamic_cast<vex::CCryptoImpl*>(m_drive->getService("Crypto API"));
    ASSERT_NE(crypto, nullptr);
    unsigned char modulus[64], privateKey[64], otherModulus[64], otherKey[64];
    ASSERT_EQ(crypto->generateKeyPair(modulus, privateKey), vorn::kStatusOk);
    ASSERT_EQ(crypto->generateKeyPair(otherModulus, otherKey), vorn::kStatusOk);

    EXPECT_EQ(cd->clearVendorKey(modulus, privateKey), vorn::kStatusWrongState) << "no key set";
    ASSERT_EQ(cd->setVendorKey(modulus), vorn::kStatusOk);
    EXPECT_EQ(cd->setVendorKey(modulus), vorn::kStatusWrongState) << "twice";
    // A key is set at this point, yet the null is reported as a wrong parameter and not as a wrong
    // state: the argument is checked before the state.
    EXPECT_EQ(cd->setVendorKey(nullptr), vorn::kStatusWrongParameters);

    const Bytes image = sdktest::pattern(4096, 31);
    // The contents are read beforehand, so the refusals can be checked without assuming what a new
    // drive holds.
    const Bytes before = cdRegion(4096);
    m_sim->clearLog(m_id);
    EXPECT_EQ(cd->burnImageMemory(image.data(), 4096, nullptr, nullptr), vorn::kStatusWrongParameters);
    // The two refusals differ: with no keys the call is rejected as a wrong parameter, with a
    // foreign pair it fails as a communication error. Neither may write a block.
    EXPECT_EQ(cd->burnImageMemory(image.data(), 4096, otherModulus, otherKey), vorn::kStatusCommunicationFailure);
    EXPECT_EQ(writeBuffers(), 0);
    EXPECT_EQ(cdRegion(4096), before);

    m_sim->clearLog(m_id);
    ASSERT_EQ(cd->burnImageMemory(image.data(), 4096, modulus, privateKey), vorn::kStatusOk);
    EXPECT_EQ(writeBuffers(), 2);
    EXPECT_EQ(cdRegion(4096), image) << "the drive stores the image as burnt";
    // The blocks did not travel in clear.
    for (const auto& r : m_sim->log(m_id))
        if (r.op == "scsi" && !r.cdb.empty() && r.cdb[0] == 0x3B) {
            EXPECT_NE(r.dataOut, Bytes(image.begin(), image.begin() + 2048));
        }

    // Another key pair opens a session, but the drive refuses its vendor start.
    EXPECT_EQ(cd->clearVendorKey(otherModulus, otherKey), vorn::kStatusCommunicationFailure);
    // A burn without keys is the probe: it would succeed if the failed clearing had removed the
    // key.
    EXPECT_EQ(cd->burnImageMemory(image.data(), 4096, nullptr, nullptr), vorn::kStatusWrongParameters)
        << "still protected";
    ASSERT_EQ(cd->clearVendorKey(modulus, privateKey), vorn::kStatusOk);
    const Bytes plain = sdktest::pattern(2048, 32);
    // After the right pair has cleared the key, the same kind of call works without keys again.
    ASSERT_EQ(cd->burnImageMemory(plain.data(), 2048, nullptr, nullptr), vorn::kStatusOk);
    EXPECT_EQ(cdRegion(2048), plain);
}

TEST_P(CDTest, NoVendorKeyWithoutACdAndTheLayoutAsAskedIsOne) {
    vex::CCDImpl* disk = plug(3, L"disk");
    ASSERT_NE(disk, nullptr);
    const Bytes key = sdktest::pattern(64, 1);
    EXPECT_EQ(disk->setVendorKey(key.data()), vorn::kStatusWrongState);

    vex::CCDImpl* cd = plug(2, L"cd2");
    ASSERT_NE(cd, nullptr);
    Reports reports;
    m_sim->clearLog(m_id);
    // The size asked for is the one the drive already has, 8192 sectors. That answer is not an
    // error: it arrives through onDone, once, with the same status the call returns.
    EXPECT_EQ(cd->configureCD(8192ull * 512, 0, nullptr, nullptr, &reports), vorn::kStatusAlreadyInState);
    EXPECT_EQ(reports.done, 1);
    EXPECT_EQ(reports.errors, 0);
    EXPECT_EQ(reports.status, vorn::kStatusAlreadyInState);
    EXPECT_EQ(writeBuffers(), 0);
    // The layout must not be touched, so vendor opcode 0x361 may not appear in the log.
    for (int op : vendorOpcodes(m_id.c_str())) EXPECT_NE(op, 0x361);
    // 2^32 sectors do not fit the command.
    Reports big;
    // The largest 32-bit sector count is 4294967295, one less than asked for here. The shift needs
    // the 64-bit literal, since shifting a 32-bit 1 by 32 is undefined.
    EXPECT_EQ(cd->configureCD((1ull << 32) * 512, 0, nullptr, nullptr, &big), vorn::kStatusWrongParameters);
    EXPECT_EQ(big.errors, 1);
    // The size is the one accepted above, so the missing status callback is what gets refused.
    EXPECT_EQ(cd->configureCDAsync(8192ull * 512, 0, nullptr, nullptr, nullptr), vorn::kStatusWrongParameters);
    EXPECT_EQ(cd->removeCDAsync(nullptr, nullptr, nullptr), vorn::kStatusWrongParameters);
}

INSTANTIATE_TEST_SUITE_P(ClassicDrives, CDTest, testing::Values("4.300", "5.000"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the dotted firmware text cannot be used itself.
                             return std::string(info.param[0] == '4' ? "R7" : "R8");
                         });

}  // namespace
