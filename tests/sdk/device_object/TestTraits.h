/*
 * Supplies the traits and API objects with which the device tests replace real drive families. A
 * device asks its traits to register APIs, stores a clone of each object offered and hands that
 * clone the device through setData. The mock lets a test script the traits' answers, and the
 * counting object makes the lifetime of the clones and the setData calls visible. The live count
 * is shared by the whole process, so tests that check it depend on earlier ones having released
 * their objects.
 */
#pragma once
// Family traits and API objects for tests of the device object.

#include "DeviceParams.h"
#include "ServiceImpl.h"
#include "UFDImpl.h"
#include "VEXAPI.h"
#include "VendorDeviceTraits.h"

#include <gmock/gmock.h>

namespace qh::test {

// The two createCommand overloads are told apart by their parameter lists, so an expectation on
// one has to match its number of arguments.
class MockTraits : public vorn::CVendorDeviceTraits {
public:
    MOCK_METHOD(int, validate, (vorn::CDeviceHandle&, vorn::CDeviceParams&, bool), (override));
    MOCK_METHOD(bool, registerAPIs, (vorn::CUFDImpl*), (override));
    MOCK_METHOD(const wchar_t*, getName, (), (const, override));
    MOCK_METHOD(vorn::CDiskInterface*, createDiskInterface, (), (override));
    MOCK_METHOD(vorn::CSCSICommand*, createCommand,
                (unsigned char*, unsigned long, unsigned short, unsigned char, unsigned char), (override));
    MOCK_METHOD(vorn::CSCSICommand*, createCommand, (unsigned long, unsigned short, unsigned char, unsigned char),
                (override));
    MOCK_METHOD(bool, calculateCapacity, (vorn::CDeviceHandle&, unsigned long long&), (override));
    MOCK_METHOD(vorn::STATUS, getLunsNum, (vorn::CUFDImpl*, unsigned int&), (override));
    MOCK_METHOD(vorn::CHAUtils*, createHAUtils, (vorn::CUFDImpl*), (override));
    MOCK_METHOD(vorn::STATUS, setFwVersion, (vorn::CUFDImpl*), (override));
};

// An API object that counts the live instances and the setData calls.
class CountedAPI : public vorn::CVEXAPI {
public:
    CountedAPI(const std::string& name, int tag) : CVEXAPI(name), m_tag(tag) { ++s_live; }
    // The tag is copied but the call count starts again at 0, so a clone counts the setData calls
    // made on itself alone.
    CountedAPI(const CountedAPI& other) : CVEXAPI(other), m_tag(other.m_tag), m_setDataCalls(0) { ++s_live; }
    ~CountedAPI() override { --s_live; }

    vorn::CVEXAPI* clone() const override { return new CountedAPI(*this); }
    void setData(vorn::CUFDImpl* data) override {
        ++m_setDataCalls;
        CVEXAPI::setData(data);
    }

    int tag() const { return m_tag; }
    int setDataCalls() const { return m_setDataCalls; }

    // Raised in both constructors and lowered in the destructor, so it returns to its earlier
    // value once all objects and clones are gone.
    static int s_live;

private:
    int m_tag;
    int m_setDataCalls = 0;
};

// A smart-drive service object.
class TestService : public vorn::CServiceImpl {
public:
    TestService(unsigned short type, unsigned short version) : CServiceImpl(type, version) {}
    vorn::CVEXAPI* clone() const override { return new TestService(*this); }
};

}  // namespace qh::test
