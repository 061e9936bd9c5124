// Answers encryption-token cases through the SDK's classic crypto service on
// a simulated R8 drive, for the native cross-check against OpenSSL. One case
// per input line, one answer per output line ("error" when the service fails):
//   enc <token type> <24-byte key hex> <data hex>
//   dec <token type> <24-byte key hex> <data hex>
// The drive lives in a simulator root of its own, removed at the end.

#include "SdkSimSupport.h"
#include "SimTestSupport.h"
#include "UFDImpl.h"
#include "vex/CryptoImpl.h"

#include "sim/Control.h"
#include "sim/Text.h"

#include <windows.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> fromHex(const std::string& text) {
    std::vector<unsigned char> bytes;
    if (!sim::fromHex(text, bytes)) bytes.clear();
    return bytes;
}

}  // namespace

int main() {
    const std::wstring root = simtest::makeTempFolder(L"qhsim");
    SetEnvironmentVariableW(L"QH_SIM_ROOT", root.c_str());
    int result = 0;
    {
        sim::Simulator simulator(root);
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"token");
        driveDef.state.attentionAtAttach = false;
        driveDef.state.identity.firmware = "5.000";
        if (!simulator.create(driveDef) || !simulator.plug(L"token")) {
            std::cerr << "no simulated drive\n";
            return 2;
        }
        vorn::CDeviceParams params;
        sdktest::describe(params, simulator.letter(L"token", 0), &sdktest::families().vex, L"5.000");
        params.setSerialNumber(sim::fromUtf8(driveDef.state.identity.serial).c_str());
        std::unique_ptr<vorn::CUFDImpl> drive(new vorn::CUFDImpl(params));
        sdktest::families().vex.registerAPIs(drive.get());
        auto* service = dynamic_cast<vex::CCryptoImpl*>(drive->getService("Crypto API"));
        if (service == nullptr) {
            std::cerr << "no crypto service\n";
            result = 2;
        }
        for (std::string line; result == 0 && std::getline(std::cin, line);) {
            std::istringstream in(line);
            std::string op, keyText, dataText;
            unsigned int type = 3;
            in >> op >> type >> keyText >> dataText;
            const std::vector<unsigned char> key = fromHex(keyText), data = fromHex(dataText);
            std::vector<unsigned char> out(data.size());
            vorn::STATUS status = vorn::kStatusWrongParameters;
            sim::DriveState state;
            if (key.size() == 24 && !data.empty() && simulator.state(L"token", state)) {
                state.classic.cryptoType = type;
                if (simulator.setState(L"token", state))
                    status = op == "dec"
                                 ? service->decryptWithToken(key.data(), data.data(), out.data(), long(data.size()))
                                 : service->encryptWithToken(key.data(), data.data(), out.data(), long(data.size()));
            }
            std::cout << (status == vorn::kStatusOk ? sim::toHex(out.data(), out.size()) : std::string("error"))
                      << std::endl;
        }
        drive.reset();
        simulator.unplugAll();
    }
    simtest::deleteTree(root);
    return result;
}
