// The registry of named objects with test types registered the way the
// program registers its own: creators and their registrations are global
// objects of one source file, so they run in this order before main.
#include "ServiceRegistry.h"

#include <gtest/gtest.h>

#include "Singleton.h"

namespace {

// Interfaces and classes behind the test names; each class counts its objects.
class ITestDevice {
public:
    virtual ~ITestDevice() = default;
    virtual int Kind() const = 0;
};

class ITestConsole {
public:
    virtual ~ITestConsole() = default;
    virtual int Kind() const = 0;
};

class CTestDevice : public ITestDevice {
public:
    CTestDevice() {
        ++s_created;
        ++s_live;
    }
    ~CTestDevice() override { --s_live; }
    int Kind() const override { return 1; }
    static int s_created;
    static int s_live;
};
int CTestDevice::s_created = 0;
int CTestDevice::s_live = 0;

// Two bases, so the interface pointer differs from the object's address.
class CTestBase {
public:
    virtual ~CTestBase() = default;
    int m_padding = 7;
};

class CTestConsole : public CTestBase, public ITestConsole {
public:
    CTestConsole() { ++s_created; }
    int Kind() const override { return 2; }
    static int s_created;
};
int CTestConsole::s_created = 0;

struct TestDevice_t {
    using Interface = ITestDevice;
    using Object = CTestDevice;
};
struct TestConsole_t {
    using Interface = ITestConsole;
    using Object = CTestConsole;
};

// Kept before the registrations: counted while the globals are constructed.
int g_consolesBeforeMain = -1;

TServiceCreator<TestDevice_t> g_deviceCreator;
const bool g_deviceRegistered = CServiceRegistry::Instance()->Register(L"TestDevice_t", &g_deviceCreator);

TServiceCreator<TestConsole_t> g_consoleCreator;
vorn::TSingletonServiceCreator<TServiceCreator<TestConsole_t>> g_consoleSingleton(g_consoleCreator);
const bool g_consoleRegistered = (g_consolesBeforeMain = CTestConsole::s_created,
                                  CServiceRegistry::Instance()->Register(L"TestConsole_t", &g_consoleSingleton));

// A second registration of a name that is taken.
TServiceCreator<TestConsole_t> g_otherCreator;
const bool g_deviceRegisteredAgain = CServiceRegistry::Instance()->Register(L"TestDevice_t", &g_otherCreator);

TEST(ServiceRegistry, RegistrationsRanBeforeMain) {
    EXPECT_TRUE(g_deviceRegistered);
    EXPECT_TRUE(g_consoleRegistered);
    EXPECT_FALSE(g_deviceRegisteredAgain);
    // The singleton creator made its object at its own construction.
    EXPECT_EQ(1, g_consolesBeforeMain);
}

TEST(ServiceRegistry, SecondRegistrationKeepsTheFirstCreator) {
    CServiceRegistry* registry = CServiceRegistry::Instance();
    EXPECT_EQ(&g_deviceCreator, registry->FindCreator(L"TestDevice_t"));
    auto* device = static_cast<ITestDevice*>(registry->Create(L"TestDevice_t"));
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(1, device->Kind());
    delete device;

    TServiceCreator<TestDevice_t> late;
    EXPECT_FALSE(registry->Register(L"TestConsole_t", &late));
    EXPECT_EQ(&g_consoleSingleton, registry->FindCreator(L"TestConsole_t"));
}

TEST(ServiceRegistry, NewObjectPerLookupForAPlainCreator) {
    CServiceRegistry* registry = CServiceRegistry::Instance();
    const int created = CTestDevice::s_created;
    auto* first = static_cast<ITestDevice*>(registry->Create(L"TestDevice_t"));
    auto* second = static_cast<ITestDevice*>(registry->Create(L"TestDevice_t"));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(created + 2, CTestDevice::s_created);
    const int live = CTestDevice::s_live;
    delete first;  // the caller owns a new object; deleting it through the interface runs the class's destructor
    delete second;
    EXPECT_EQ(live - 2, CTestDevice::s_live);
}

TEST(ServiceRegistry, SameObjectPerLookupForASingletonCreator) {
    CServiceRegistry* registry = CServiceRegistry::Instance();
    auto* first = static_cast<ITestConsole*>(registry->Create(L"TestConsole_t"));
    auto* second = static_cast<ITestConsole*>(registry->Create(L"TestConsole_t"));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, first->Kind());  // the pointer is the interface, not the object's first base
    EXPECT_EQ(1, CTestConsole::s_created);
}

TEST(ServiceRegistry, UnknownNamesAndNullCreators) {
    CServiceRegistry* registry = CServiceRegistry::Instance();
    EXPECT_EQ(nullptr, registry->Create(L"VEXUnknown_t"));
    EXPECT_EQ(nullptr, registry->FindCreator(L"VEXUnknown_t"));
    EXPECT_EQ(nullptr, registry->Create(L""));
    // Names compare exactly.
    EXPECT_EQ(nullptr, registry->Create(L"testdevice_t"));
    EXPECT_FALSE(registry->Register(L"NullCreator_t", nullptr));
    EXPECT_EQ(nullptr, registry->FindCreator(L"NullCreator_t"));
    // The name is still free. The registry keeps the creator for the
    // process's life: it must outlive the test.
    static TServiceCreator<TestDevice_t> creator;
    EXPECT_TRUE(registry->Register(L"NullCreator_t", &creator));
    EXPECT_EQ(&creator, registry->FindCreator(L"NullCreator_t"));
}

TEST(ServiceRegistry, OneRegistryPerProcessHeldByTheSingletonList) {
    const unsigned int trackers = vorn::implementation::TrackerCount();
    EXPECT_GE(trackers, 1u);
    EXPECT_EQ(CServiceRegistry::Instance(), CServiceRegistry::Instance());
    EXPECT_EQ(trackers, vorn::implementation::TrackerCount());  // created once, registered once
}

}  // namespace
