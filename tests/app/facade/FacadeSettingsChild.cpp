// A second process on the settings test's drive: builds the drive's object
// as the SDK client does, opens the facade the factory picks and writes the
// settings; the exit code is 0 or the step that failed.
//   FacadeSettingsChild q7|vex <firmware> <serial> <letters mask> <language>

#include "UFDOperations.h"
#include "VEXDeviceMap.h"

#include "DeviceParams.h"
#include "SdkSimSupport.h"
#include "UFDImpl.h"

#include <cwchar>
#include <memory>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 6) return 100;
    const bool smart = std::wcscmp(argv[1], L"q7") == 0;
    const unsigned int letters = static_cast<unsigned int>(std::wcstoul(argv[4], nullptr, 10));
    wchar_t letter = 0;
    for (int i = 0; i < 26 && letter == 0; ++i)
        if ((letters & (1u << i)) != 0) letter = static_cast<wchar_t>(L'A' + i);
    if (letter == 0) return 100;
    sdktest::Families& families = sdktest::families();
    vorn::CDeviceParams params;
    sdktest::describe(params, letter, smart ? static_cast<vorn::CVendorDeviceTraits*>(&families.q7) : &families.vex,
                      argv[2]);
    params.setSerialNumber(argv[3]);
    std::unique_ptr<vorn::CUFDImpl> drive(new vorn::CUFDImpl(params));
    drive->setStatus(vorn::kStatusOk);
    drive->setDriveLetters(letters);
    if (!smart && !families.vex.registerAPIs(drive.get())) return 101;
    const std::wstring id = GetSDKDeviceManager()->Add(vorn::CUFD(drive.get()));
    if (id.empty()) return 102;
    if (!CreateUFDOperations(id)) return 103;
    CUFDOperations* facade = GetUFDOperations();
    int result = 0;
    if (facade->SetLoginConfirm(false) != CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) result = 104;
    if (facade->SetWelcomeConfirm(false) != CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) result = 105;
    const int language = static_cast<int>(std::wcstol(argv[5], nullptr, 10));
    if (facade->SetLanguage(language) != CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) result = 106;
    DeleteUFDOperations();
    GetSDKDeviceManager()->Remove(vorn::CUFD(drive.get()));
    return result;
}
