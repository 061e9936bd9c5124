// Page commands and milliseconds per cookie operation on a simulated smart
// drive's 64-page store (versions 2 and 3), with 1, 10 and 40 entries of
// each kind (integer, 30-byte text, 100-byte block) already stored. The
// counts come from the drive's command log; a full rewrite would write every
// page of the store.

#include "CookieSimSupport.h"
#include "SimTestSupport.h"

#include "sim/Bus.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using vorn::STATUS;

const uint16_t kPages = 64;

// Turns counter ticks into milliseconds as a double, which keeps fractions: at 10,000,000 ticks
// per second, 25,000 ticks are 2.5 ms. Only differences between two calls are meaningful.
double nowMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

struct Operation {
    const char* name;
    std::function<STATUS()> run;
};

// Formats a fresh simulated drive, fills it, then times each operation once. Returns false if the
// setup or any operation fails; a setup failure returns before anything is printed.
bool measure(sim::Simulator& simulator, const wchar_t* id, uint16_t version, int entries) {
    std::wstring serial;
    const wchar_t letter = cookietest::plugSmart(simulator, id, version, kPages, serial);
    if (letter == 0) return false;
    std::unique_ptr<vorn::CUFDImpl> drive = cookietest::smartDrive(letter, serial);
    vorn::CCookieImpl* service = drive ? cookietest::cookies(*drive) : nullptr;
    if (service == nullptr || service->format(true) != vorn::kStatusOk) return false;
    const std::string text30(30, 't');
    const std::vector<unsigned char> block(100, 0x5A);
    // Every pass stores one entry of each kind under the same key, so 40 entries per kind make 120
    // in the store, plus the four below.
    for (int i = 0; i < entries; ++i) {
        const std::string key = "k" + std::to_string(i);
        if (service->setInt("Int", key.c_str(), i) != 0 ||
            service->setString("Str", key.c_str(), text30.c_str()) != 0 ||
            service->setBinary("Bin", key.c_str(), block.data(), 100) != 0)
            return false;
    }
    for (const char* key : {"Language", "Skin", "Attempts", "Welcome"})
        if (service->setInt("Brimsel", key, 1) != 0) return false;

    // The most recently stored key of the fill loop, k9 for 10 entries. It needs entries to be at
    // least 1.
    const std::string last = "k" + std::to_string(entries - 1);
    // One character longer than the stored 30, so that setting it changes the entry's size.
    const std::string other(31, 'o');
    int value = 0;
    // The operations share one store and run in this order, each seeing what the earlier ones
    // left. The same-size set must precede the new-size set, since afterwards the stored text has
    // 31 characters. The lambdas capture locals by reference and so must run before measure
    // returns.
    const std::vector<Operation> operations = {
        {"set new key", [&] { return service->setBinary("Bin", "new", block.data(), 100); }},
        {"set same size", [&] { return service->setString("Str", last.c_str(), std::string(30, 'u').c_str()); }},
        {"set new size", [&] { return service->setString("Str", last.c_str(), other.c_str()); }},
        {"get (last)", [&] { return service->getInt("Int", last.c_str(), value); }},
        {"remove", [&] { return service->remove("Bin", last.c_str()); }},
        {"start-up 4 x getInt",
         [&] {
             STATUS status = 0;
             // After a failed read the remaining keys are skipped, and the first bad status is the
             // one returned.
             for (const char* key : {"Language", "Skin", "Attempts", "Welcome"})
                 if (status == 0) status = service->getInt("Brimsel", key, value);
             return status;
         }},
    };
    bool ok = true;
    for (const Operation& operation : operations) {
        // Emptying the log first limits the page counts to this one operation, leaving out the
        // fill and earlier operations. It happens before the clock starts, as reading the log
        // happens after it stops.
        simulator.clearLog(id);
        const double start = nowMs();
        const STATUS status = operation.run();
        const double ms = nowMs() - start;
        const cookietest::PageTraffic traffic = cookietest::pageTraffic(simulator.log(id));
        std::printf(
            "v%u %3d entries/kind  %-20s status %3u  %4zu reads  %3zu writes  %2zu pages written  "
            "(full rewrite %u)  %8.2f ms\n",
            version, entries, operation.name, status, traffic.reads, traffic.writes, traffic.written.size(), kPages,
            ms);
        std::fflush(stdout);
        // A failed operation still gets its line printed and the later ones still run; only the
        // final result turns false.
        ok = ok && status == 0;
    }
    simulator.unplug(id);
    simulator.remove(id);
    return ok;
}

}  // namespace

int wmain() {
    const std::wstring root = simtest::makeTempFolder(L"qhsim");
    SetEnvironmentVariableW(L"QH_SIM_ROOT", root.c_str());
    bool ok = true;
    {
        // The inner scope destroys the simulator before its root folder is deleted.
        sim::Simulator simulator(root);
        for (uint16_t version : {2, 3})
            for (int entries : {1, 10, 40}) {
                const std::wstring id = L"v" + std::to_wstring(version) + L"n" + std::to_wstring(entries);
                // measure stands to the left of && so that it runs even when an earlier
                // combination has failed; the other way round, one failure would skip all later
                // runs.
                ok = measure(simulator, id.c_str(), version, entries) && ok;
            }
        simulator.unplugAll();
    }
    simtest::deleteTree(root);
    return ok ? 0 : 1;
}
