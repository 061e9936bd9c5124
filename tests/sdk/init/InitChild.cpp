// Child of the SDK start-up tests.
//   InitChild sequence
//     init, init, fini, fini, a stray fini, init, fini, with singletons of the
//     test created before and after; exits through the at-exit destruction,
//     which the parent reads in the log. Exit code 0, or the number of the
//     first check that failed.
//   InitChild init <flags> <levelMask>
//     init once, then fini; exit code the SDK flags word init left, or
//     0xFFFF0000 + status when init failed.
#include <windows.h>

#include <cwchar>
#include <string>

#include "LogHandler.h"
#include "PlatformFactory.h"
#include "SDK.h"
#include "Singleton.h"
#include "VersionFactory.h"

namespace {

// A singleton of the test that says when it dies.
template <int N>
struct Probe {
    ~Probe() { VEX_LOG_DEBUG("probe %d destroyed", N); }
};

int sequence() {
    const unsigned int all = 0xFFFFFFFFu;
    // Created before the SDK's singletons, with their longevity.
    vorn::TSimpleSingleton<Probe<0>, 1>::Instance();

    if (vorn::SDK::init(0x10, all) != 0) return 1;
    vorn::CPlatformFactory* platformFactory = vorn::PlatformFactorySingleton::Instance();
    vorn::CVersionFactory* versionFactory = vorn::VersionFactorySingleton::Instance();
    const unsigned int trackers = vorn::implementation::TrackerCount();

    if (vorn::SDK::init(0x20, all) != 0) return 2;
    if ((vorn::SDK::GetGlobals() & ~0x400u) != 0x20) return 3;
    if (vorn::implementation::TrackerCount() != trackers) return 4;

    vorn::SDK::fini();
    vorn::SDK::fini();
    vorn::SDK::fini();  // without a matching init

    if (vorn::SDK::init(0x30, all) != 0) return 5;
    if (vorn::implementation::TrackerCount() != trackers) return 6;
    if (vorn::PlatformFactorySingleton::Instance() != platformFactory) return 7;
    if (vorn::VersionFactorySingleton::Instance() != versionFactory) return 8;
    vorn::SDK::fini();

    // Created after init: the first one dies before every SDK singleton, the
    // others after them, the greatest longevity last but before the logger.
    vorn::TSimpleSingleton<Probe<1>, 1>::Instance();
    vorn::TSimpleSingleton<Probe<4>, 0xFFFFFFFFu>::Instance();
    vorn::TSimpleSingleton<Probe<3>, 0xFFFFFFFEu>::Instance();
    vorn::TSimpleSingleton<Probe<2>, 7>::Instance();
    if (vorn::implementation::TrackerCount() != trackers + 4) return 9;
    return 0;
}

int initOnce(unsigned int flags, unsigned int levelMask) {
    const vorn::STATUS status = vorn::SDK::init(flags, levelMask);
    if (status != 0) return static_cast<int>(0xFFFF0000u + static_cast<unsigned int>(status));
    const unsigned int globals = vorn::SDK::GetGlobals();
    vorn::SDK::fini();
    return static_cast<int>(globals);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"sequence") return sequence();
    if (argc == 4 && std::wstring(argv[1]) == L"init") {
        return initOnce(static_cast<unsigned int>(wcstoul(argv[2], nullptr, 0)),
                        static_cast<unsigned int>(wcstoul(argv[3], nullptr, 0)));
    }
    return 0x7FFF;
}
