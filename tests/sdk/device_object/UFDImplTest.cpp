// The device object: API registry with owned clones, the buffer queries, the
// same-device test and the merge of a new arrival.

#include "UFDImpl.h"

#include "../common/LogCapture.h"
#include "RightsMode.h"
#include "TestTraits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qh::test {
// The one definition of the counter. It stands in a source file because the header is included by
// several test files, and a definition there would clash at link time.
int CountedAPI::s_live = 0;
}

namespace {

using qh::test::CountedAPI;
using qh::test::MockTraits;
using testing::_;
using testing::Invoke;
using testing::NiceMock;
using testing::Return;
using vorn::CDeviceParams;
using vorn::CUFDImpl;

// Without traits the device has nobody to register APIs for it, which gives the tests an empty
// registry to start from.
CDeviceParams record(const wchar_t* serial, unsigned int letters = 0, vorn::CVendorDeviceTraits* traits = nullptr) {
    CDeviceParams params;
    params.setSerialNumber(serial);
    params.setDriveLetters(letters);
    params.setTraits(traits);
    return params;
}

// Follows a clone through its whole life: registered during construction, handed the device, found
// by name and deleted with the device.
TEST(UFDImplAPIs, ConstructionLetsTheTraitsRegisterAndDestructionDeletesTheClones) {
    // The counter covers the whole process, so an object left over from an earlier test would
    // falsify the counts below.
    ASSERT_EQ(0, CountedAPI::s_live);
    MockTraits traits;
    CUFDImpl* created = nullptr;
    // Set before the device is made, because the constructor itself calls registerAPIs.
    EXPECT_CALL(traits, registerAPIs(_)).WillOnce(Invoke([&created](CUFDImpl* device) {
        created = device;
        device->addAPI(CountedAPI("Utils API", 1));
        device->addAPI(CountedAPI("Deposit API", 2));
        return true;
    }));
    {
        CUFDImpl device(record(L"AA00112233445566", 0, &traits));
        EXPECT_EQ(&device, created);
        EXPECT_EQ(2u, device.apis().size());
        EXPECT_EQ(2, CountedAPI::s_live);  // the stack objects are gone; the clones live
        auto* utils = dynamic_cast<CountedAPI*>(device.getService("Utils API"));
        ASSERT_NE(nullptr, utils);
        EXPECT_EQ(1, utils->tag());
        EXPECT_EQ(&device, utils->getData());
        EXPECT_EQ(nullptr, device.getService("Twin API"));
    }
    EXPECT_EQ(0, CountedAPI::s_live);
}

// The first object registered under a name wins; a second with the same name is not stored. The
// registry works on clones, so the caller keeps its own objects and they are not given the drive.
TEST(UFDImplAPIs, AddKeepsTheFirstObjectOfANameAndTheCallersObject) {
    CUFDImpl device(record(L"AA00112233445566"));
    CountedAPI first("Utils API", 1);
    CountedAPI second("Utils API", 2);
    device.addAPI(first);
    device.addAPI(second);

    auto* registered = dynamic_cast<CountedAPI*>(device.getService("Utils API"));
    ASSERT_NE(nullptr, registered);
    EXPECT_NE(&first, registered);
    EXPECT_EQ(1, registered->tag());
    // One call came from the first add and one from the second, which found the name taken and
    // passed the drive to the registered clone again.
    EXPECT_EQ(2, registered->setDataCalls());  // given the drive again by the second add
    EXPECT_EQ(nullptr, first.getData());       // the caller's objects are untouched
    EXPECT_EQ(nullptr, second.getData());
    EXPECT_EQ(1u, device.apis().size());
}

// Upper and lower case and a trailing blank make a different name. Both near misses are tried
// while the right name is registered.
TEST(UFDImplAPIs, NamesCompareBytewise) {
    CUFDImpl device(record(L"AA00112233445566"));
    device.addAPI(CountedAPI("Utils API", 1));
    EXPECT_EQ(nullptr, device.getService("utils API"));
    EXPECT_EQ(nullptr, device.getService("Utils API "));
    EXPECT_NE(nullptr, device.getService("Utils API"));
}

TEST(UFDImplAPIs, NotifyChangedRegistersAgain) {
    MockTraits traits;
    // One call comes from the constructor and one from notifyChanged.
    EXPECT_CALL(traits, registerAPIs(_)).Times(2).WillRepeatedly(Return(true));
    CUFDImpl device(record(L"AA00112233445566", 0, &traits));
    device.notifyChanged();

    // Without traits the notification has nothing to call and must leave the registry empty.
    CUFDImpl withoutTraits(record(L"BB"));
    withoutTraits.notifyChanged();
    EXPECT_EQ(0u, withoutTraits.apis().size());
}

// The length goes in as the size of the buffer and comes out as the size needed, in characters
// including the terminator: "AB" needs 3. A short buffer answers 500 and is not written to. A null
// buffer or a length of 0 answers 100 and leaves the length as it was.
TEST(UFDImplBuffers, SerialNumber) {
    CUFDImpl device(record(L"AB"));
    wchar_t buffer[8];
    // The filler shows later whether a failed call wrote to the buffer.
    std::wmemset(buffer, L'#', 8);

    unsigned int length = 1;
    EXPECT_EQ(500, device.getSerialNumber(buffer, length));
    EXPECT_EQ(3u, length);
    EXPECT_EQ(L'#', buffer[0]);

    length = 5;
    EXPECT_EQ(100, device.getSerialNumber(nullptr, length));
    EXPECT_EQ(5u, length);
    length = 0;
    EXPECT_EQ(100, device.getSerialNumber(buffer, length));
    EXPECT_EQ(0u, length);

    length = 8;
    EXPECT_EQ(0, device.getSerialNumber(buffer, length));
    EXPECT_EQ(3u, length);
    EXPECT_STREQ(L"AB", buffer);

    // Exactly enough room, terminator included, is accepted.
    length = 3;
    EXPECT_EQ(0, device.getSerialNumber(buffer, length));
}

// For version 1.11 both version queries answer 501 and change neither the length nor the output,
// so "9.99" is still there and prints as 9.990.
TEST(UFDImplBuffers, VersionOf111IsNotSupported) {
    CDeviceParams params = record(L"AB");
    params.setVersion(vorn::CVersion(L"1.11"));
    CUFDImpl device(params);
    wchar_t buffer[8];
    std::wmemset(buffer, L'#', 8);
    unsigned int length = 8;
    EXPECT_EQ(501, device.getVersion(buffer, length));
    EXPECT_EQ(8u, length);
    EXPECT_EQ(L'#', buffer[0]);

    vorn::CVersion value(L"9.99");
    EXPECT_EQ(501, device.getVersionValue(value));
    EXPECT_EQ(L"9.990", value.toString());
}

TEST(UFDImplBuffers, VersionText) {
    CDeviceParams params = record(L"AB");
    params.setVersion(vorn::CVersion(L"4.70E"));
    CUFDImpl device(params);
    wchar_t buffer[8];
    // "4.700E" has six characters and needs a seventh for the terminator, so 6 is one too few. The
    // failed call sets the length to 7, and the next call succeeds with that value unchanged.
    unsigned int length = 6;
    EXPECT_EQ(500, device.getVersion(buffer, length));
    EXPECT_EQ(7u, length);
    EXPECT_EQ(0, device.getVersion(buffer, length));
    EXPECT_STREQ(L"4.700E", buffer);
    EXPECT_EQ(100, device.getVersion(nullptr, length));

    vorn::CVersion value;
    EXPECT_EQ(0, device.getFirmwareVersion(value));
    EXPECT_TRUE(value == vorn::CVersion(L"4.70E"));
}

// The default version, 0.000, means that the version has not been read yet. Without traits there
// is no way to read it, so the default text is returned as a success.
TEST(UFDImplBuffers, VersionNotReadYetWithoutTraitsIsItsText) {
    CUFDImpl device(record(L"AB"));
    wchar_t buffer[8];
    unsigned int length = 8;
    EXPECT_EQ(0, device.getVersion(buffer, length));
    EXPECT_STREQ(L"0.000", buffer);
}

TEST(UFDImplBuffers, VersionNotReadYetIsReadThroughTheTraits) {
    MockTraits traits;
    EXPECT_CALL(traits, registerAPIs(_)).WillRepeatedly(Return(true));
    CUFDImpl device(record(L"AB", 0, &traits));
    // setFwVersion returns only a status; the version arrives by being stored in the device.
    // WillOnce also makes a second read fail the test.
    EXPECT_CALL(traits, setFwVersion(&device)).WillOnce(Invoke([](CUFDImpl* d) {
        d->setVersion(vorn::CVersion(L"4.30"));
        return 0;
    }));
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    wchar_t buffer[8];
    unsigned int length = 8;
    EXPECT_EQ(0, device.getVersion(buffer, length));
    EXPECT_STREQ(L"4.300", buffer);
    EXPECT_TRUE(log.contains(L"CUFDImpl::getVersion - taken device version 4.300 by private command"));
    // Known now: the second query does not read again (the mock allows one call).
    EXPECT_EQ(0, device.getVersion(buffer, length));
}

// The status of the read is passed on as it is, and the length still says 8 and not a size needed.
TEST(UFDImplBuffers, AFailedVersionReadIsReturned) {
    MockTraits traits;
    EXPECT_CALL(traits, registerAPIs(_)).WillRepeatedly(Return(true));
    CUFDImpl device(record(L"AB", 0, &traits));
    EXPECT_CALL(traits, setFwVersion(&device)).WillOnce(Return(200));
    wchar_t buffer[8];
    unsigned int length = 8;
    EXPECT_EQ(200, device.getVersion(buffer, length));
    EXPECT_EQ(8u, length);
}

// Rights, the composite mark and the form of the version decide together. For a limited user
// "1.000" with its zero third decimal is read again and becomes "4.315". An administrator gets the
// stored version without any read.
TEST(UFDImplBuffers, ALimitedUsersCompositeDriveReadsAShortVersionAgain) {
    MockTraits traits;
    EXPECT_CALL(traits, registerAPIs(_)).WillRepeatedly(Return(true));
    CDeviceParams params = record(L"AB", 0, &traits);
    params.setVersion(vorn::CVersion(L"1.000"));  // the volume's revision, no third decimal
    params.composite(true);
    CUFDImpl device(params);
    const bool limited = qh::test::runsAsLimitedUser();
    // Set after construction and before the query. With limited rights exactly one read is
    // demanded; otherwise a read is an error.
    EXPECT_CALL(traits, setFwVersion(&device)).Times(limited ? 1 : 0).WillRepeatedly(Invoke([](CUFDImpl* d) {
        d->setVersion(vorn::CVersion(L"4.315"));
        return 0;
    }));
    wchar_t buffer[8];
    unsigned int length = 8;
    EXPECT_EQ(0, device.getVersion(buffer, length));
    EXPECT_STREQ(limited ? L"4.315" : L"1.000", buffer);
}

// A letter takes four characters, such as E, colon, backslash and a terminator, and one more
// terminator ends the list: two letters need 2 * 4 + 1 = 9.
TEST(UFDImplBuffers, DriveLetters) {
    CUFDImpl device(record(L"AB", (1u << 4) | (1u << 5)));  // E and F
    wchar_t buffer[16];
    std::wmemset(buffer, L'#', 16);

    unsigned int length = 8;
    EXPECT_EQ(500, device.getDriveLetters(buffer, length));
    EXPECT_EQ(9u, length);
    EXPECT_EQ(L'#', buffer[0]);
    // Here a null buffer with length 0 asks for the size and answers 500, unlike the serial number
    // query, which answers 100. The first call sets the length to 9, so the same null buffer is an
    // error in the second.
    length = 0;
    EXPECT_EQ(500, device.getDriveLetters(nullptr, length));
    EXPECT_EQ(9u, length);
    EXPECT_EQ(100, device.getDriveLetters(nullptr, length));

    length = 16;
    EXPECT_EQ(0, device.getDriveLetters(buffer, length));
    EXPECT_EQ(9u, length);
    const wchar_t expected[9] = {L'E', L':', L'\\', 0, L'F', L':', L'\\', 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, buffer, sizeof(expected)));
    // The tenth character still holds the filler, so nothing was written past the list.
    EXPECT_EQ(L'#', buffer[9]);

    CUFDImpl none(record(L"CD"));
    // A drive without letters answers 103 and still leaves an empty string, for which one
    // character is enough.
    length = 1;
    EXPECT_EQ(103, none.getDriveLetters(buffer, length));
    EXPECT_EQ(L'\0', buffer[0]);

    // Bits 0 to 25 are set, so all 26 letters need 26 * 4 + 1 = 105 characters. Z is the last and
    // starts at 25 * 4 = 100; the closing terminator is at 104.
    CUFDImpl all(record(L"EF", (1u << 26) - 1));
    wchar_t big[105];
    length = 105;
    EXPECT_EQ(0, all.getDriveLetters(big, length));
    EXPECT_EQ(L'Z', big[100]);
    EXPECT_EQ(L'\0', big[104]);
}

// An equal serial or a shared drive letter makes two records the same device. The main paths count
// when the other record has no serial: the fourth row has an equal path but a different serial and
// does not match.
TEST(UFDImplSameDevice, SerialLettersOrPaths) {
    CUFDImpl device(record(L"AA00112233445566", 1u << 4));
    device.setPath(L"\\\\.\\E:", 0);

    const struct {
        const wchar_t* serial;
        unsigned int letters;
        const wchar_t* path;
        bool same;
    } cases[] = {
        {L"AA00112233445566", 0, L"", true},        // same serial
        {L"aa00112233445566", 0, L"", false},       // serials compare case-sensitively
        {L"BB00112233445566", 1u << 4, L"", true},  // a shared letter
        {L"BB00112233445566", 1u << 5, L"\\\\.\\E:", false},
        {L"", 1u << 5, L"\\\\.\\e:", true},  // no serial: the main paths, ignoring case
        {L"", 1u << 5, L"\\\\.\\F:", false},
        {L"", 0, L"", false},  // no serial and no path match nothing
    };
    for (const auto& c : cases) {
        CDeviceParams other = record(c.serial, c.letters);
        other.setPath(c.path, 0);
        EXPECT_EQ(c.same, device.isSameDevice(other)) << std::wstring(c.serial).size() << " " << c.letters;
    }
}

// merge returns true when the arrival is a different drive. The device object stays, but its
// letters are replaced and not joined, and the old traits' APIs give way to those registered by
// the new traits.
TEST(UFDImplMerge, ADifferentSerialReplacesIdentityAndAPIs) {
    MockTraits oldTraits, newTraits;
    EXPECT_CALL(oldTraits, registerAPIs(_)).WillOnce(Invoke([](CUFDImpl* d) {
        d->addAPI(CountedAPI("Utils API", 1));
        return true;
    }));
    CUFDImpl device(record(L"AA00112233445566", 1u << 4, &oldTraits));
    ASSERT_NE(nullptr, device.getService("Utils API"));

    CDeviceParams arrival = record(L"CC00112233445566", 1u << 6, &newTraits);
    arrival.setVersion(vorn::CVersion(L"4.30"));
    arrival.setStatus(0);
    // Set before the merge, since merge makes the call, and tied to this device's address because
    // the object is reused.
    EXPECT_CALL(newTraits, registerAPIs(&device)).WillOnce(Invoke([](CUFDImpl* d) {
        d->addAPI(CountedAPI("Deposit API", 2));
        return true;
    }));
    EXPECT_TRUE(device.merge(arrival));
    EXPECT_EQ(L"CC00112233445566", device.serialNumber());
    EXPECT_EQ(1u << 6, device.driveLetters());
    EXPECT_EQ(&newTraits, device.traits());
    EXPECT_EQ(0, device.getStatus());
    EXPECT_EQ(nullptr, device.getService("Utils API"));
    ASSERT_NE(nullptr, device.getService("Deposit API"));
    EXPECT_EQ(&device, device.getService("Deposit API")->getData());
    // The clone of the old API has been deleted and one clone of the new API lives.
    EXPECT_EQ(1, CountedAPI::s_live);
}

// merge returns false when the serial is already known. Letters and type flags are then joined, so
// 1 and 4 give 5, while the status is taken from the arrival.
TEST(UFDImplMerge, TheSameSerialJoinsTheArrival) {
    CDeviceParams known = record(L"AA00112233445566", 1u << 4);
    known.setVersion(vorn::CVersion(L"1.000"));
    known.setTypeFlags(1);
    known.setStatus(300);
    CUFDImpl device(known);

    CDeviceParams arrival = record(L"AA00112233445566", 1u << 5);
    arrival.setTypeFlags(4);
    arrival.setStatus(0);
    arrival.setVersion(vorn::CVersion(L"4.315"));
    arrival.setPath(L"\\\\?\\hid#arrival", 4);
    // With limited rights getPath(4) answers the main path, so the main path is given the same
    // text.
    if (qh::test::runsAsLimitedUser()) arrival.setPath(L"\\\\?\\hid#arrival", 0);

    EXPECT_FALSE(device.merge(arrival));
    EXPECT_EQ((1u << 4) | (1u << 5), device.driveLetters());
    EXPECT_EQ(0, device.getStatus());
    EXPECT_EQ(5u, device.typeFlags());
    EXPECT_STREQ(L"\\\\?\\hid#arrival", device.getPath(4));
    if (qh::test::runsAsLimitedUser()) {
        // A limited user's drive that is not composite takes the arrival's version.
        EXPECT_EQ(L"4.315", device.version().toString());
    } else {
        EXPECT_EQ(L"1.000", device.version().toString());
    }
}

// An empty main path is filled by the first arrival. A second arrival with another path shows
// whether a path that is already set gets replaced.
TEST(UFDImplMerge, AnEmptyMainPathIsTakenFromTheArrival) {
    CUFDImpl device(record(L"AA00112233445566"));
    CDeviceParams arrival = record(L"AA00112233445566");
    arrival.setPath(L"\\\\.\\G:", 0);  // type flags 0: kind 0 is also the arrival's own kind
    EXPECT_FALSE(device.merge(arrival));
    EXPECT_STREQ(L"\\\\.\\G:", device.getPath(0));

    CDeviceParams later = record(L"AA00112233445566");
    later.setTypeFlags(4);
    later.setPath(L"\\\\.\\H:", 0);
    device.merge(later);
    // An administrator keeps the main path it has; a limited user's main path is the HID path, which the HID
    // arrival brings.
    EXPECT_STREQ(qh::test::runsAsLimitedUser() ? L"\\\\.\\H:" : L"\\\\.\\G:", device.getPath(0));
}

// Type flags 5 combine 1 and 4, so there is no single kind whose path could be copied. The merge
// logs an assertion, keeps the path it has and still takes over the flags.
TEST(UFDImplMerge, AnArrivalOnSeveralInterfacesCopiesNoPath) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    CUFDImpl device(record(L"AA00112233445566"));
    device.setPath(L"\\\\?\\hid#kept", 4);
    CDeviceParams arrival = record(L"AA00112233445566");
    arrival.setTypeFlags(5);
    log.clear();
    device.merge(arrival);
    EXPECT_STREQ(L"\\\\?\\hid#kept", device.getPath(4));
    EXPECT_EQ(5u, device.typeFlags());
    EXPECT_TRUE(log.contains(L"vex_assert --- [false]"));
}

}  // namespace
