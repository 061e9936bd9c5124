#pragma once
// The test's console ("VEXConsole_t") and main window ("VEXMain_t"): the
// console records what the console listener tells it; the client counts its
// no-op and shut-down calls and filters drives as the test says.

#include "VEXProxy.h"
#include "VEXSDKClient.h"
#include "VEXStringListener.h"

#include <functional>
#include <string>
#include <vector>

namespace clienttest {

struct Call {
    std::string kind;  // "show", "activate", "deactivate", "attached", "detached"
    std::wstring id;
    bool operator==(const Call& other) const { return kind == other.kind && id == other.id; }
};

class TestConsole : public CVEXStringListener {
public:
    TestConsole();
    ~TestConsole() override;
    void ShowConsole() override { calls.push_back({"show", L""}); }
    void ActivateConsole(const std::wstring& id) override {
        CVEXStringListener::ActivateConsole(id);
        calls.push_back({"activate", id});
    }
    void DeActivateConsole(const std::wstring& id) override {
        CVEXStringListener::DeActivateConsole(id);
        calls.push_back({"deactivate", id});
    }
    void OnAnotherDeviceAttached(const std::wstring& id) override { calls.push_back({"attached", id}); }
    void OnAnotherDeviceDetached(const std::wstring& id) override { calls.push_back({"detached", id}); }

    std::vector<Call> calls;
};

// The console the listener looked up, or null.
TestConsole* console();

class TestClient : public CVEXSDKClient {
public:
    void Fini() override {
        ++finiCalls;
        CVEXSDKClient::Fini();
    }
    void Nop() override { ++nopCalls; }
    bool AcceptDevice(CVEXDeviceHolder* device) override { return !accept || accept(device); }

    std::function<bool(CVEXDeviceHolder*)> accept;
    int finiCalls = 0;
    int nopCalls = 0;
};

// Registers the console's creator and, when client is not null, the client
// as "VEXMain_t".
void registerServices(TestClient* client);

}  // namespace clienttest
