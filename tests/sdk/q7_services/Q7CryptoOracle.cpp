// Answers 3DES cases through the SDK's smart-drive crypto service on a
// simulated drive, for the native cross-check against OpenSSL. One case per
// input line, one answer per output line ("error" when the service fails):
//   enc <24-byte key hex> <data hex>   the service's encryption (algorithm 1)
//   dec <24-byte key hex> <data hex>   the service's decryption (algorithm 1)
// The drive lives in a simulator root of its own, removed at the end.

#include "SdkSimSupport.h"
#include "SimTestSupport.h"
#include "UFDImpl.h"
#include "q7/CryptoImpl.h"

#include "sim/Control.h"
#include "sim/ServiceTable.h"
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
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"crypto");
        driveDef.state.attentionAtAttach = false;
        sim::ServiceTable table;
        sim::ServiceRecord crypto;
        crypto.type = 19;
        crypto.version = 2;
        crypto.fields = {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0};
        table.records.push_back(crypto);
        if (!simulator.create(driveDef) || !sim::saveServiceTable(simulator.folder(L"crypto"), table) ||
            !simulator.plug(L"crypto")) {
            std::cerr << "no simulated drive\n";
            return 2;
        }
        vorn::CDeviceParams params;
        sdktest::describe(params, simulator.letter(L"crypto", 0), &sdktest::families().q7, L"3.10");
        params.setSerialNumber(sim::fromUtf8(driveDef.state.identity.serial).c_str());
        std::unique_ptr<vorn::CUFDImpl> drive(new vorn::CUFDImpl(params));
        auto* service = dynamic_cast<q7::CCryptoImpl*>(
            drive->getService(vorn::CServiceImpl::makeServiceName(q7::CCryptoImpl::SERVICE_TYPE)));
        if (service == nullptr) {
            std::cerr << "no crypto service\n";
            result = 2;
        }
        for (std::string line; result == 0 && std::getline(std::cin, line);) {
            std::istringstream in(line);
            std::string op, keyText, dataText;
            in >> op >> keyText >> dataText;
            const std::vector<unsigned char> key = fromHex(keyText), data = fromHex(dataText);
            std::vector<unsigned char> out(data.size());
            vorn::STATUS status = vorn::kStatusWrongParameters;
            if (key.size() == 24 && !data.empty()) {
                status = op == "dec" ? service->decrypt(key.data(), data.data(), out.data(), data.size(), 1)
                                     : service->encrypt(key.data(), data.data(), out.data(), data.size(), 1);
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
