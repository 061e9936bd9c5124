// Smart-drive service objects and the service handle.

#include "ServiceImpl.h"

#include "Mutex.h"
#include "TestTraits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using qh::test::TestService;
using vorn::CDeviceParams;
using vorn::CService;
using vorn::CServiceImpl;
using vorn::CUFDImpl;

// The number is written in lower case without padding, so 0x1A becomes "0x1a" and 0 becomes "0x0".
// The text is also the key under which a drive's service is looked up, so a change of format would
// break the lookup by name.
TEST(ServiceName, IsTheTypeInLowerCaseHex) {
    EXPECT_EQ("Service ID = 0x4", CServiceImpl::makeServiceName(4));
    EXPECT_EQ("Service ID = 0x1a", CServiceImpl::makeServiceName(0x1A));
    EXPECT_EQ("Service ID = 0x0", CServiceImpl::makeServiceName(0));
    EXPECT_EQ("Service ID = 0xffff", CServiceImpl::makeServiceName(0xFFFF));
}

TEST(ServiceImpl, KeepsItsVersionAndName) {
    TestService service(8, 3);
    EXPECT_EQ("Service ID = 0x8", service.getName());
    unsigned short version = 0;
    EXPECT_EQ(0, service.getServiceVersion(version));
    EXPECT_EQ(3, version);
    // A service that stands alone has no drive. It gets one when a device registers a clone of it.
    EXPECT_EQ(nullptr, service.getData());
}

CDeviceParams drive(const wchar_t* serial) {
    CDeviceParams params;
    params.setSerialNumber(serial);
    return params;
}

// With no drive, or with a drive lacking the service, the handle still exists but has no
// implementation. Version queries on it answer 501 and leave the output untouched, while the type
// asked for is kept.
TEST(Service, WithoutADriveOrServiceThereIsNoImplementation) {
    CService none(8, nullptr);
    EXPECT_EQ(nullptr, none.getImpl());
    EXPECT_EQ(8, none.getServiceType());
    unsigned short version = 77;
    EXPECT_EQ(501, none.getServiceVersion(version));
    EXPECT_EQ(77, version);

    CUFDImpl device(drive(L"Q7SERIAL01"));
    CService missing(8, &device);
    EXPECT_EQ(nullptr, missing.getImpl());
}

TEST(Service, FindsTheDrivesServiceOfItsType) {
    CUFDImpl device(drive(L"Q7SERIAL02"));
    // The temporary dies at the end of the statement. The device registers a clone, which is what
    // the lookup below finds.
    device.addAPI(TestService(8, 2));
    device.addAPI(TestService(4, 5));

    CService cookies(8, &device);
    ASSERT_NE(nullptr, cookies.getImpl());
    EXPECT_EQ(device.getService("Service ID = 0x8"), cookies.getImpl());
    EXPECT_EQ(&device, cookies.getImpl()->getData());
    unsigned short version = 0;
    EXPECT_EQ(0, cookies.getServiceVersion(version));
    EXPECT_EQ(2, version);

    // The copy points to the same implementation. That object belongs to the device, so the device
    // has to outlive both handles.
    CService copy(cookies);
    EXPECT_EQ(cookies.getImpl(), copy.getImpl());
    EXPECT_EQ(8, copy.getServiceType());
}

// One thread holds the mutex while another constructs a CService. The constructor must wait until
// the mutex is free and then find the service.
TEST(Service, LooksUpUnderTheDrivesCompositeSwitchMutex) {
    // A serial of this process's own: the mutex is named after it, and other
    // programs in the prefix take the same kind of mutex.
    const std::wstring serial = L"Q7SERIAL" + std::to_wstring(GetCurrentProcessId());
    CUFDImpl device(drive(serial.c_str()));
    device.addAPI(TestService(4, 1));

    std::atomic<bool> held{false}, release{false}, found{false};
    // Held on a thread of its own because a Windows mutex can be taken again by the thread that
    // owns it, so a lookup on the same thread would not wait.
    std::thread holder([&] {
        vorn::CMutex mutex((L"Q7_SDK_COMPOSITE_SWITCH_MUTEX_" + serial).c_str());
        ASSERT_EQ(0, mutex.lock());
        held = true;
        while (!release) Sleep(10);
        mutex.unlock();
    });
    while (!held) Sleep(10);
    std::thread lookup([&] {
        CService service(4, &device);
        found = service.getImpl() != nullptr;
    });
    // Time for the lookup to reach the mutex. A lookup that did not wait would normally have set
    // the flag by then.
    Sleep(300);
    EXPECT_FALSE(found) << "the lookup waits for the mutex";
    // Has to come before the joins: the lookup cannot finish until the holder sees this flag and
    // unlocks.
    release = true;
    lookup.join();
    holder.join();
    EXPECT_TRUE(found);
}

}  // namespace
