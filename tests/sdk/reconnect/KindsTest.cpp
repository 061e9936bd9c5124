// The nine kinds without a drive: their counts by platform type, the counting
// of removals and arrivals on a device object, kind 12's arrivals decided by
// the number of units, the data word, the creator table, and kind 17's
// reading of fixture sectors.

#include "DeviceTestSupport.h"
#include "PlatformType.h"
#include "Q7TransparentReconnect.h"
#include "SDKUtils.h"
#include "TransparentReconnectKinds.h"
#include "TransparentReconnectRegisterFactory.h"
#include "UFDImpl.h"

#include <gtest/gtest.h>

#include <cstring>

using vorn::CDeviceParams;
using vorn::CPlatformType;
using vorn::CTransparentReconnect;

namespace {

// Letter masks use bit n for the nth letter from A, so E is bit 4 (0x10), F is 0x20 and G is 0x40;
// E | F is 0x30.
const unsigned int E = 1u << 4;
const unsigned int F = 1u << 5;
const unsigned int G = 1u << 6;

// Ticks are 32-bit and start again at 0, so the order follows the distance modulo 2^32. From
// 0xFFFFFFF0 to 5 is 21 ticks forward, hence 5 is the later one; a plain >= would get both of the
// last two checks wrong.
TEST(ReconnectTicks, ComparisonsSurviveTheWrap) {
    EXPECT_TRUE(vorn::tickNotBefore(1000, 1000));
    EXPECT_TRUE(vorn::tickNotBefore(1001, 1000));
    EXPECT_FALSE(vorn::tickNotBefore(999, 1000));
    EXPECT_TRUE(vorn::tickNotBefore(5, 0xFFFFFFF0u));
    EXPECT_FALSE(vorn::tickNotBefore(0xFFFFFFF0u, 5));
}

// In the counted rows the arrivals equal the number of letters: E gives 1, E | F gives 2, E | F |
// G gives 3. The removals are 1 except on Windows 98 SE with type flags 1, where two letters give
// 2; the same letters with type flags 4 give 1 there.
TEST(ReconnectCounts, DetachAttach) {
    struct Case {
        int platform;
        unsigned int typeFlags;
        unsigned int letters;
        // The expected result of countsOf: false means that the platform has no counts for this
        // kind, as for the Windows 2000 and Windows 98 rows without a later release or service
        // pack.
        bool counted;
        int removals;
        int arrivals;
    };
    const Case cases[] = {
        {CPlatformType::E_PLATFORM_WINXP_SP2, 1, E | F, true, 1, 2},
        {CPlatformType::E_PLATFORM_WIN2K_SP4, 1, E, true, 1, 1},
        {CPlatformType::E_PLATFORM_WINME, 1, E | F | G, true, 1, 3},
        {CPlatformType::E_PLATFORM_WIN98SE, 1, E | F, true, 2, 2},
        {CPlatformType::E_PLATFORM_WIN98SE, 4, E | F, true, 1, 2},
        {CPlatformType::E_PLATFORM_WIN2K_SP3, 3, E | F, true, 1, 2},
        {CPlatformType::E_PLATFORM_WIN2K, 1, E | F, false, 0, 0},
        {CPlatformType::E_PLATFORM_WIN98, 1, E | F, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both counts restart at 0 for each row, so that the rows without counts cannot pass or
        // fail on numbers left by the row before.
        int removals = 0;
        int arrivals = 0;
        EXPECT_EQ(c.counted, vorn::CTransparentReconnectDetachAttach::countsOf(c.platform, c.typeFlags, c.letters,
                                                                               removals, arrivals))
            << c.platform;
        EXPECT_EQ(c.removals, removals) << c.platform;
        EXPECT_EQ(c.arrivals, arrivals) << c.platform;
    }
}

// All calls here share the two output variables, and successive calls mostly expect different
// numbers, so a count that a call failed to write would show as the previous one. After a refusal
// (false) the counts are not looked at.
TEST(ReconnectCounts, AfterSetCDCDEjectAndSwapToDisk) {
    const unsigned int withCD = vorn::CSDKUtils::CONFIG_WITH_CD;
    int removals = 0;
    int arrivals = 0;
    using Kind13 = vorn::CTransparentReconnectDetachAttachAfterSetCD;
    EXPECT_TRUE(Kind13::countsOf(CPlatformType::E_PLATFORM_WINXP_SP2, withCD, E | F, removals, arrivals));
    EXPECT_EQ(1, removals);
    EXPECT_EQ(2, arrivals);
    // Windows 98 SE turns the XP counts around: 2 removals and 1 arrival for the same two letters,
    // here with 0 in place of the CD configuration.
    EXPECT_TRUE(Kind13::countsOf(CPlatformType::E_PLATFORM_WIN98SE, 0, E | F, removals, arrivals));
    EXPECT_EQ(2, removals);
    EXPECT_EQ(1, arrivals);
    EXPECT_FALSE(Kind13::countsOf(CPlatformType::E_PLATFORM_WINME, withCD, E, removals, arrivals));

    using Kind14 = vorn::CTransparentReconnectCDEject;
    // The bool tells an administrator's eject from a limited user's. On XP an administrator sees 1
    // removal whatever stays, and a limited user one per letter, so E | F | G gives 3; on Windows
    // 98 SE the two letters give 2 for the administrator and 1 for the limited user.
    EXPECT_TRUE(Kind14::countsOf(CPlatformType::E_PLATFORM_WINXP_SP2, true, E | F, removals, arrivals));
    EXPECT_EQ(1, removals);
    EXPECT_EQ(1, arrivals);
    EXPECT_TRUE(Kind14::countsOf(CPlatformType::E_PLATFORM_WIN98SE, true, E | F, removals, arrivals));
    EXPECT_EQ(2, removals);
    EXPECT_TRUE(Kind14::countsOf(CPlatformType::E_PLATFORM_WINXP_SP2, false, E | F | G, removals, arrivals));
    EXPECT_EQ(3, removals);
    EXPECT_TRUE(Kind14::countsOf(CPlatformType::E_PLATFORM_WIN98SE, false, E | F, removals, arrivals));
    EXPECT_EQ(1, removals);

    using Kind17 = vorn::CTransparentReconnectSwapToDisk;
    EXPECT_TRUE(Kind17::countsOf(CPlatformType::E_PLATFORM_VISTA, withCD, removals, arrivals));
    EXPECT_EQ(1, removals);
    EXPECT_EQ(2, arrivals);
    // Two separate reasons for a refusal: first the configuration is not the one with a CD
    // although the platform is accepted, then the platform is not accepted although the
    // configuration is.
    EXPECT_FALSE(Kind17::countsOf(CPlatformType::E_PLATFORM_VISTA, vorn::CSDKUtils::CONFIG_SECURE, removals, arrivals));
    EXPECT_FALSE(Kind17::countsOf(CPlatformType::E_PLATFORM_WINME, withCD, removals, arrivals));
}

// The range includes its lower end and excludes its upper one: 4.700 pauses and 5.000 does not.
// 4.70E checks that a version with a letter in it still falls inside the range.
TEST(ReconnectCounts, Kind13PausesThePollOnlyFrom470UpTo500) {
    using Kind13 = vorn::CTransparentReconnectDetachAttachAfterSetCD;
    EXPECT_TRUE(Kind13::pausesPoll(vorn::CVersion(L"4.700")));
    EXPECT_TRUE(Kind13::pausesPoll(vorn::CVersion(L"4.70E")));
    EXPECT_TRUE(Kind13::pausesPoll(vorn::CVersion(L"4.990")));
    EXPECT_FALSE(Kind13::pausesPoll(vorn::CVersion(L"4.600")));
    EXPECT_FALSE(Kind13::pausesPoll(vorn::CVersion(L"5.000")));
    EXPECT_FALSE(Kind13::pausesPoll(vorn::CVersion(L"4.300")));
}

// A drive of the fake family with a number of units.
class UnitTraits : public devtest::FakeTraits {
public:
    // The query is counted before the answer is decided, so a failed query shows in lunQueries
    // too. On failure count is left as the caller passed it.
    vorn::STATUS getLunsNum(vorn::CUFDImpl*, unsigned int& count) override {
        ++lunQueries;
        if (!answers) return vorn::kStatusCommunicationFailure;
        count = units;
        return vorn::kStatusOk;
    }
    unsigned int units = 2;
    // Set to false to make the unit query fail, as for a drive that cannot be read yet; a test can
    // switch it back in the middle of a run.
    bool answers = true;
    int lunQueries = 0;
};

// Builds the record of one event, and serves for removals as well as arrivals. It sets no version;
// a test that needs one in the event sets it on the result.
CDeviceParams arrivalOf(const wchar_t* serial, unsigned int letters, unsigned int typeFlags) {
    CDeviceParams params = devtest::record(serial, letters);
    params.setTypeFlags(typeFlags);
    return params;
}

// Follows one run from the removal, which empties the device object, through two arrivals that
// fill it again. status returns true just once, on the arrival that reaches the expected count.
TEST(ReconnectStatus, KindNineOnXPWithTwoLettersCompletesOnTheSecondArrival) {
    CDeviceParams record = devtest::record(L"ST-9", E | F);
    record.setVersion(vorn::CVersion(L"4.300"));
    vorn::CUFDImpl device(record);
    vorn::CTransparentReconnectDetachAttach reconnection(nullptr, &device, 40, 0, 1, nullptr, nullptr);
    // The counts come from the running system, and the steps below are written for one removal and
    // two arrivals, so the test stops here if they differ.
    ASSERT_EQ(1, reconnection.expectedRemovals());
    ASSERT_EQ(2, reconnection.expectedArrivals());

    // The removal event names no letters, yet the device object must lose both of its own: with
    // one removal expected, this one stands for the whole drive.
    CDeviceParams removal = arrivalOf(L"ST-9", 0, CDeviceParams::TYPE_REMOVABLE);
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::REMOVAL, removal, 0));
    // Emptied for the return: letters, type flags and version.
    EXPECT_TRUE(reconnection.removalsDone());
    EXPECT_EQ(0u, device.driveLetters());
    EXPECT_EQ(0u, device.typeFlags());
    EXPECT_EQ(vorn::CVersion(), device.version());
    // A further removal is an extra event.
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::REMOVAL, removal, 0));
    // The count stays at the expected 1, so an extra removal neither adds to it nor disturbs the
    // emptied device object.
    EXPECT_EQ(1, reconnection.removalsSeen());

    // Each arrival brings one letter and the device object gathers them: 0x10 from the first and
    // 0x20 from the second make 0x30.
    CDeviceParams first = arrivalOf(L"ST-9", E, CDeviceParams::TYPE_REMOVABLE);
    CDeviceParams second = arrivalOf(L"ST-9", F, CDeviceParams::TYPE_REMOVABLE);
    // Just the second arrival carries a version, so the checks after each arrival can tell an
    // empty version from one taken over from the event.
    second.setVersion(vorn::CVersion(L"4.300"));
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::ARRIVAL, first, GetTickCount()));
    // An arrival without a version leaves it to be read again.
    EXPECT_EQ(vorn::CVersion(), device.version());
    EXPECT_TRUE(reconnection.status(CTransparentReconnect::ARRIVAL, second, GetTickCount()));
    EXPECT_EQ(E | F, device.driveLetters());
    EXPECT_EQ(unsigned(CDeviceParams::TYPE_REMOVABLE), device.typeFlags());
    EXPECT_EQ(vorn::CVersion(L"4.300"), device.version());
    // Complete: a later arrival is extra and completes nothing.
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::ARRIVAL, second, GetTickCount()));
    EXPECT_EQ(2, reconnection.arrivalsSeen());
}

TEST(ReconnectStatus, KindFourteenKeepsTheVolumesThatStayed) {
    if (!vorn::CSDKUtils::isAdmin()) GTEST_SKIP() << "an administrator's counts";
    // An administrator's CD eject: only the CD's volume (F) leaves and comes
    // back; the removable volume (E) keeps its letter and interface.
    CDeviceParams record = devtest::record(L"ST-14", E | F);
    // The device object starts with both type flags, so that the removal of the CD's volume can be
    // seen to take away one flag and leave the other.
    record.setTypeFlags(CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM);
    record.setVersion(vorn::CVersion(L"4.700"));
    vorn::CUFDImpl device(record);
    vorn::CTransparentReconnectCDEject reconnection(nullptr, &device, 20, 0, 1, nullptr, nullptr);
    // These are an administrator's counts on systems other than Windows 98 SE, which shows 2
    // removals for the same eject; the test stops there instead of running on wrong steps.
    ASSERT_EQ(1, reconnection.expectedRemovals());
    ASSERT_EQ(1, reconnection.expectedArrivals());

    CDeviceParams cd = arrivalOf(L"ST-14", F, CDeviceParams::TYPE_CDROM);
    cd.setVersion(vorn::CVersion(L"4.700"));
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::REMOVAL, cd, 0));
    // What stayed is the device's set without what the removal named: letters 0x30 without 0x20
    // leave 0x10, and the type flags lose the CD's. The arrival is then joined to this remainder,
    // which is how both letters are back after one arrival.
    EXPECT_EQ(E, reconnection.stayedLetters());
    EXPECT_EQ(unsigned(CDeviceParams::TYPE_REMOVABLE), reconnection.stayedTypeFlags());
    EXPECT_TRUE(reconnection.status(CTransparentReconnect::ARRIVAL, cd, GetTickCount()));
    EXPECT_EQ(E | F, device.driveLetters());
    EXPECT_EQ(unsigned(CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM), device.typeFlags());
    EXPECT_EQ(vorn::CVersion(L"4.700"), device.version());
}

// This kind cannot know its arrivals at the start. It asks the drive for its units once the HID
// interface is back and then expects one arrival per unit and one more for that interface.
TEST(ReconnectStatus, KindTwelveExpectsTheUnitsAndTheHIDInterface) {
    UnitTraits traits;
    vorn::CUFDImpl device(devtest::record(L"ST-12", E, &traits));
    // Creating the device object may already have registered APIs, so the later check compares
    // with this starting number and not with 0.
    const int registrations = traits.registrations;
    vorn::CQ7TransparentReconnectNonAdmin reconnection(&device, 100, nullptr);
    EXPECT_EQ(12, reconnection.kind());
    // Here 0 means that the count is still open, not that no arrival is needed; the arrivals below
    // must not complete the run while it stays 0.
    EXPECT_EQ(0, reconnection.expectedArrivals());
    EXPECT_EQ(0, reconnection.removeOnFailure());
    EXPECT_EQ(nullptr, reconnection.handle());

    CDeviceParams removal = arrivalOf(L"ST-12", 0, CDeviceParams::TYPE_REMOVABLE);
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::REMOVAL, removal, 0));
    // A volume first: not complete while the HID interface is missing.
    CDeviceParams volume = arrivalOf(L"ST-12", E, CDeviceParams::TYPE_REMOVABLE);
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::ARRIVAL, volume, GetTickCount()));
    // The units are not asked for before the HID interface has arrived, so a volume that comes
    // first causes no query.
    EXPECT_EQ(0, traits.lunQueries);
    // The HID interface: its APIs are registered anew; the units cannot be
    // read yet, so the count stays open.
    traits.answers = false;
    CDeviceParams hid = arrivalOf(L"ST-12", 0, CDeviceParams::TYPE_HID);
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::ARRIVAL, hid, GetTickCount()));
    EXPECT_EQ(0, reconnection.expectedArrivals());
    EXPECT_EQ(registrations + 1, traits.registrations);
    // The next arrival asks again: two units and the HID interface, 3.
    traits.answers = true;
    CDeviceParams second = arrivalOf(L"ST-12", F, CDeviceParams::TYPE_REMOVABLE);
    // This is the third arrival, after the volume E and the HID interface. The query now gives 2
    // units, 2 + 1 = 3 arrivals are expected and 3 have been seen, so the run completes on the
    // very event that settled the count.
    EXPECT_TRUE(reconnection.status(CTransparentReconnect::ARRIVAL, second, GetTickCount()));
    EXPECT_EQ(3, reconnection.expectedArrivals());
    // One query failed and one was answered; the earlier volume added none.
    EXPECT_EQ(2, traits.lunQueries);
    EXPECT_EQ(E | F, device.driveLetters());
}

// The arrivals sit in bits 8 to 15 of the data word: 0x0000030A holds 3 there. The count comes
// from the word even though the device has just two letters, while the removals stay at 1.
TEST(ReconnectStatus, TheDataWordSetsTheArrivalsAndTheWriteProtectionKind) {
    vorn::CUFDImpl device(devtest::record(L"ST-DW", E | F));
    const unsigned long threeArrivals = 0x0000030A;
    vorn::CQ7TransparentReconnect ten(nullptr, &device, 60, 0, 1, nullptr, &threeArrivals);
    EXPECT_EQ(3, ten.expectedArrivals());
    EXPECT_EQ(threeArrivals, ten.dataWord());
    EXPECT_EQ(1, ten.expectedRemovals());

    vorn::CQ7TransparentReconnect plain(nullptr, &device, 60, 0, 1, nullptr, nullptr);
    // With no data word passed, the default is 0x100, which holds 1 in the arrivals' bits.
    EXPECT_EQ(0x100ul, plain.dataWord());

    // Kind 11 and its write-protection forms expect every letter back.
    vorn::CQ7TransparentReconnectDetachAttach eleven(nullptr, &device, 60, 0, 1, nullptr, &threeArrivals);
    // The same word that gave kind 10 three arrivals is not used for the count here: the two
    // letters E and F decide it.
    EXPECT_EQ(2, eleven.expectedArrivals());
    // Bit 16 selects the kind: 0x00010100 has it set and gives 16, while 0x0000030A has it clear
    // and gives 15. A null word counts as clear.
    const unsigned long protectedWord = 0x00010100;
    vorn::CQ7TransparentReconnectWriteProtection set(nullptr, &device, 60, 0, 1, nullptr, &protectedWord);
    vorn::CQ7TransparentReconnectWriteProtection cleared(nullptr, &device, 60, 0, 1, nullptr, &threeArrivals);
    vorn::CQ7TransparentReconnectWriteProtection none(nullptr, &device, 60, 0, 1, nullptr, nullptr);
    EXPECT_EQ(16, set.kind());
    EXPECT_EQ(15, cleared.kind());
    EXPECT_EQ(15, none.kind());
    EXPECT_EQ(2, set.expectedArrivals());
}

TEST(ReconnectCreators, EveryKindHasItsCreator) {
    const vorn::TransparentReconnectRegisterFactory factory;
    // The kinds run from 9 to 17 without a gap; the checks on 8 and 18 hold both ends of the
    // range.
    for (int kind = 9; kind <= 17; ++kind) EXPECT_NE(nullptr, factory.find(kind)) << kind;
    EXPECT_EQ(nullptr, factory.find(8));
    EXPECT_EQ(nullptr, factory.find(18));
    EXPECT_EQ(9u, factory.creators().size());
    // One creator serves both write-protection kinds.
    EXPECT_EQ(factory.find(15), factory.find(16));
}

// Sector fixtures for kind 17's volume-serial search.
struct Sector {
    // Starts as all zeros, so whatever a test does not write is absent: no file system text, no
    // partition entry and no signature.
    unsigned char bytes[512] = {};
    // Copies the characters without the closing zero, as the fields on disk have none. Nothing
    // checks the range, so offset plus length must stay within 512.
    void text(int offset, const char* value) { std::memcpy(bytes + offset, value, std::strlen(value)); }
    // Writes the low byte first, the order in which these sectors hold their numbers: 63 becomes
    // 3F 00 00 00. The offset may be at most 508.
    void word(int offset, unsigned long value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    // The two bytes that must end a sector for its partition table to count.
    void signature() {
        bytes[510] = 0x55;
        bytes[511] = 0xAA;
    }
};

using Kind17 = vorn::CTransparentReconnectSwapToDisk;

// FAT12 and FAT16 have their type text at 54 and their serial at 39; FAT32 has them at 82 and 67.
// The first two are both reported as type 1, FAT32 as 11. No signature is written, so the text
// alone identifies the sector.
TEST(SwapToDiskSectors, BootSectorsByTheirFileSystemTypeFields) {
    struct Case {
        int offset;
        const char* field;
        int type;
    };
    const Case cases[] = {{54, "FAT12   ", 1}, {54, "FAT16   ", 1}, {82, "FAT32   ", 11}};
    for (const Case& c : cases) {
        Sector boot;
        boot.text(c.offset, c.field);
        // Both serial places are filled with different values, so reading the one of the other
        // file system shows as a wrong serial.
        boot.word(39, 0x1234ABCD);
        boot.word(67, 0x5678EF01);
        // 99 and true are deliberately wrong starting values: the checks pass only if the call
        // itself writes 0 and false for a boot sector.
        unsigned long start = 99;
        bool table = true;
        EXPECT_EQ(c.type, Kind17::partitionType(boot.bytes, start, table)) << c.field;
        EXPECT_FALSE(table);
        EXPECT_EQ(0ul, start);
        EXPECT_EQ(c.type == 1 ? 0x1234ABCDul : 0x5678EF01ul, Kind17::volumeSerial(boot.bytes, c.type)) << c.field;
    }
}

TEST(SwapToDiskSectors, OnlyTheEightByteFieldsCount) {
    // "FAT" followed by no zero, and a FAT text off the field: neither is a
    // boot sector, and without a valid table there is no type.
    Sector loose;
    loose.text(54, "FATXXXXX");
    // This text begins at 90, eight bytes past the start of the FAT32 field at 82, so a search of
    // the whole sector would find it and a look at the field does not.
    loose.text(90, "FAT16   ");
    unsigned long start = 0;
    bool table = false;
    EXPECT_EQ(0, Kind17::partitionType(loose.bytes, start, table));
    EXPECT_FALSE(table);
    Sector full;
    // With every other byte an F there is no zero anywhere, so a search that waits for a
    // terminator would run past the 512 bytes. The last two bytes are not the signature either, so
    // the sector is no table.
    std::memset(full.bytes, 'F', sizeof(full.bytes));
    full.text(54, "FAT");
    EXPECT_EQ(0, Kind17::partitionType(full.bytes, start, table));
}

// The first entry begins at 446: its status is there, its type at 446 + 4 = 450, its ending head
// at 451 and its start sector at 446 + 8 = 454. The start of 63 must come back unchanged.
TEST(SwapToDiskSectors, PartitionTablesGiveTheFirstEntrysTypeAndStart) {
    struct Case {
        unsigned char type;
        // Where the serial of this partition type is found in its boot sector; -1 stands for a
        // type without a known place, whose serial must come back as 0.
        int serialOffset;
    };
    const Case cases[] = {{1, 39}, {4, 39}, {6, 39}, {14, 39}, {11, 67}, {12, 67}, {7, -1}};
    for (const Case& c : cases) {
        Sector mbr;
        mbr.bytes[446] = 0x80;
        mbr.bytes[450] = c.type;
        mbr.bytes[451] = 0x01;
        mbr.word(454, 63);
        mbr.signature();
        unsigned long start = 0;
        bool table = false;
        EXPECT_EQ(c.type, Kind17::partitionType(mbr.bytes, start, table)) << int(c.type);
        EXPECT_TRUE(table);
        EXPECT_EQ(63ul, start);
        // A second sector, since the table and the serial are on different ones: the table gives
        // the type and the start, and the boot sector found at that start holds the serial.
        Sector boot;
        boot.word(39, 0x11111111);
        boot.word(67, 0x22222222);
        const unsigned long expected = c.serialOffset == 39 ? 0x11111111ul : c.serialOffset == 67 ? 0x22222222ul : 0;
        EXPECT_EQ(expected, Kind17::volumeSerial(boot.bytes, c.type)) << int(c.type);
    }
}

// Each row spoils one thing in an otherwise valid table: the signature is missing, the status is
// 0x7F instead of 0x80, or the ending head is 0. Each alone must be enough to refuse the type 6
// that the entry names.
TEST(SwapToDiskSectors, InvalidTablesGiveNoType) {
    struct Case {
        unsigned char status;
        unsigned char head;
        bool signature;
    };
    const Case cases[] = {{0x80, 1, false}, {0x7F, 1, true}, {0x80, 0, true}};
    for (const Case& c : cases) {
        Sector mbr;
        mbr.bytes[446] = c.status;
        mbr.bytes[450] = 6;
        mbr.bytes[451] = c.head;
        mbr.word(454, 63);
        if (c.signature) mbr.signature();
        unsigned long start = 0;
        // Starts as true so that the check proves the call clears it.
        bool table = true;
        EXPECT_EQ(0, Kind17::partitionType(mbr.bytes, start, table));
        EXPECT_FALSE(table);
    }
}

}  // namespace
