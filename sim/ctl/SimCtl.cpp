// simctl: the simulator's control program.
//
//   simctl [--root DIR] create ID --model disk|classic|smart [--serial S]
//          [--firmware F] [--vendor V] [--product P] [--sectors N]
//          [--private N] [--config 1|2|3] [--cd N] [--image FILE]
//   simctl [--root DIR] remove ID | plug ID | unplug ID | unplug-all
//   simctl [--root DIR] admin yes|no
//   simctl [--root DIR] share ID on|off   the drive's root shared on the network
//   simctl [--root DIR] fault ID [--match any|scsi:0xNN|vendor:0xNNNN|volume:lock|
//          reattach:never|reattach:late|pnp:disable|pnp:enable|mci:eject]
//          [--action check|transport|not_ready|no_answer] [--count N|forever]
//          [--key K] [--asc A] [--ascq Q] [--error E] [--delay MS]
//   simctl [--root DIR] clear-faults ID | state ID | log ID | clear-log ID
//   simctl [--root DIR] list
//   simctl [--root DIR] usb ID [--port N] [--external yes|no] [--controller N]
//          [--hid on|off|default] [--strings MANUFACTURER,PRODUCT,SERIAL]
//          [--speed high|full]
//   simctl [--root DIR] disable ID | enable ID | resume
//   simctl [--root DIR] reenumerate ID | reattach ID | reattach-delay ID MS
//   simctl [--root DIR] page ID N        hidden-area page N in hexadecimal
//   simctl sweep
//
// The root defaults to QH_SIM_ROOT, else C:\qhsim. Exit code 0 on success.

#include "sim/Control.h"
#include "sim/Engine.h"
#include "sim/KeyValueFile.h"
#include "sim/Pnp.h"
#include "sim/Text.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace sim;

int usage() {
    std::fprintf(
        stderr,
        "usage: simctl [--root DIR] create|remove|plug|unplug|unplug-all|admin|share|fault|clear-faults|state|log|"
        "clear-log|list|usb|disable|enable|resume|reenumerate|reattach|reattach-delay|page|sweep ...\n");
    return 2;
}

struct Args {
    std::vector<std::wstring> words;
    std::map<std::wstring, std::wstring> options;
    std::wstring option(const wchar_t* name, const wchar_t* fallback = L"") const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    bool number(const wchar_t* name, uint64_t& value) const {
        auto it = options.find(name);
        return it != options.end() && parseNumber(toUtf8(it->second), value);
    }
};

void printFile(const std::wstring& path) {
    KeyValueFile f;
    if (!f.load(path)) return;
    std::printf("# %s\n", toUtf8(path).c_str());
    for (const auto& e : f.entries()) std::printf("%s=%s\n", e.first.c_str(), e.second.c_str());
}

int create(Simulator& sim, const Args& a) {
    if (a.words.size() < 2) return usage();
    Model model;
    if (!parseModel(toUtf8(a.option(L"model", L"disk")), model)) return usage();
    DriveSpec driveDef = defaultDrive(model, a.words[1]);
    Identity& id = driveDef.state.identity;
    if (a.options.count(L"serial")) id.serial = toUtf8(a.option(L"serial"));
    if (a.options.count(L"firmware")) id.firmware = id.revision = toUtf8(a.option(L"firmware"));
    if (a.options.count(L"vendor")) id.vendor = toUtf8(a.option(L"vendor"));
    if (a.options.count(L"product")) id.product = toUtf8(a.option(L"product"));
    uint64_t v = 0;
    if (a.number(L"sectors", v)) driveDef.state.domains[0].sectors = (uint32_t)v;
    if (a.number(L"private", v)) driveDef.state.domains[0].privateSectors = (uint32_t)v;
    uint64_t type = driveDef.state.classic.type, cd = 0;
    bool config = a.number(L"config", type);
    bool withCd = a.number(L"cd", cd);
    if (model == Model::Classic && (config || withCd)) setClassicConfiguration(driveDef, (uint32_t)type, (uint32_t)cd);
    driveDef.imageFrom = a.option(L"image");
    if (!sim.create(driveDef)) {
        std::fprintf(stderr, "simctl: cannot create drive %s\n", toUtf8(a.words[1]).c_str());
        return 1;
    }
    return 0;
}

int fault(Simulator& sim, const Args& a) {
    if (a.words.size() < 2) return usage();
    Fault f;
    f.match = toUtf8(a.option(L"match", L"any"));
    std::string action = toUtf8(a.option(L"action", L"check"));
    if (action == "transport")
        f.action = FaultAction::Transport;
    else if (action == "not_ready")
        f.action = FaultAction::NotReady;
    else if (action == "no_answer")
        f.action = FaultAction::NoAnswer;
    else if (action == "check")
        f.action = FaultAction::Check;
    else
        return usage();
    std::wstring count = a.option(L"count", L"1");
    uint64_t v = 0;
    if (count == L"forever")
        f.remaining = -1;
    else if (parseNumber(toUtf8(count), v))
        f.remaining = (int)v;
    else
        return usage();
    if (a.number(L"key", v)) f.key = (uint8_t)v;
    if (a.number(L"asc", v)) f.asc = (uint8_t)v;
    if (a.number(L"ascq", v)) f.ascq = (uint8_t)v;
    if (a.number(L"error", v)) f.error = (uint32_t)v;
    if (a.number(L"delay", v)) f.delayMs = (uint32_t)v;
    return sim.addFault(a.words[1], f) ? 0 : 1;
}

// The drive's USB side; it applies at the next plug.
int usb(Simulator& sim, const Args& a) {
    const std::wstring& id = a.words[1];
    uint64_t v = 0;
    if (a.number(L"port", v)) {
        UsbLocation location;
        location.port = (uint8_t)v;
        location.externalHub = a.option(L"external") == L"yes";
        if (a.number(L"controller", v)) location.controller = (uint8_t)v;
        if (!setUsbLocation(sim.root(), id, location)) return 1;
    }
    if (a.options.count(L"hid")) {
        const std::wstring mode = a.option(L"hid");
        if (mode != L"on" && mode != L"off" && mode != L"default") return usage();
        if (!setHidMode(sim.root(), id, mode == L"default" ? -1 : mode == L"on" ? 1 : 0)) return 1;
    }
    if (a.options.count(L"strings")) {
        unsigned m = 0, p = 0, s = 0;
        if (swscanf(a.option(L"strings").c_str(), L"%u,%u,%u", &m, &p, &s) != 3) return usage();
        if (!setStringIndexes(sim.root(), id, (uint8_t)m, (uint8_t)p, (uint8_t)s)) return 1;
    }
    if (a.options.count(L"speed") && !setHighSpeed(sim.root(), id, a.option(L"speed") != L"full")) return 1;
    return 0;
}

int showLog(Simulator& sim, const Args& a) {
    if (a.words.size() < 2) return usage();
    for (const auto& r : sim.log(a.words[1])) std::printf("%s\n", formatLogRecord(r).c_str());
    return 0;
}

int showPage(Simulator& sim, const Args& a) {
    uint64_t page = 0;
    if (a.words.size() < 3 || !parseNumber(toUtf8(a.words[2]), page) || page > 0xFFFF) return usage();
    std::vector<uint8_t> image;
    if (!sim.readPage(a.words[1], (uint16_t)page, image)) {
        std::fprintf(stderr, "simctl: no page %u on the drive\n", (unsigned)page);
        return 1;
    }
    std::printf("%s\n", toHex(image).c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::wstring w = argv[i];
        if (w.size() > 2 && w.compare(0, 2, L"--") == 0) {
            std::wstring name = w.substr(2);
            a.options[name] = i + 1 < argc ? argv[++i] : L"";
        } else {
            a.words.push_back(w);
        }
    }
    if (a.words.empty()) return usage();
    Simulator sim(a.options.count(L"root") ? a.option(L"root") : simRoot());
    const std::wstring& cmd = a.words[0];
    const std::wstring id = a.words.size() > 1 ? a.words[1] : L"";
    if (cmd == L"create") return create(sim, a);
    if (cmd == L"sweep") return Simulator::sweepLetters(), 0;
    if (cmd == L"list") {
        for (const auto& d : sim.drives()) {
            PowerState p = sim.power(d);
            std::printf("%s %s", toUtf8(d).c_str(), p.plugged ? "plugged" : "unplugged");
            for (const auto& l : p.luns)
                if (l.letter) std::printf(" %c:", (char)l.letter);
            std::printf("\n");
        }
        return 0;
    }
    if (cmd == L"unplug-all") return sim.unplugAll() ? 0 : 1;
    if (cmd == L"resume") return simulateResume(sim.root()) ? 0 : 1;
    if (cmd == L"admin") {
        if (a.words.size() < 2) return usage();
        return sim.setAdministrator(a.words[1] == L"yes" || a.words[1] == L"1") ? 0 : 1;
    }
    if (id.empty()) return usage();
    if (cmd == L"remove") return sim.remove(id) ? 0 : 1;
    // The drive stays plugged after this program ends.
    if (cmd == L"plug") return sim.plug(id, Simulator::PlugLifetime::UntilUnplugged) ? 0 : 1;
    if (cmd == L"unplug") return sim.unplug(id) ? 0 : 1;
    if (cmd == L"share") {
        if (a.words.size() < 3 || (a.words[2] != L"on" && a.words[2] != L"off")) return usage();
        return sim.setShared(id, a.words[2] == L"on") ? 0 : 1;
    }
    if (cmd == L"fault") return fault(sim, a);
    if (cmd == L"usb") return usb(sim, a);
    if (cmd == L"disable") return disableDrive(sim.root(), id) ? 0 : 1;
    if (cmd == L"enable") return enableDrive(sim.root(), id) ? 0 : 1;
    // The drive comes back on this process's thread: wait for it.
    if (cmd == L"reenumerate") return sim.reenumerate(id) && waitReenumerations(600000) ? 0 : 1;
    if (cmd == L"reattach") return sim.reattach(id) ? 0 : 1;
    if (cmd == L"reattach-delay") {
        uint64_t ms = 0;
        if (a.words.size() < 3 || !parseNumber(toUtf8(a.words[2]), ms) || ms > 600000) return usage();
        return sim.setReattachDelay(id, (uint32_t)ms) ? 0 : 1;
    }
    if (cmd == L"clear-faults") return sim.clearFaults(id) ? 0 : 1;
    if (cmd == L"log") return showLog(sim, a);
    if (cmd == L"clear-log") return sim.clearLog(id) ? 0 : 1;
    if (cmd == L"page") return showPage(sim, a);
    if (cmd == L"state") {
        printFile(sim.folder(id) + L"\\drive.ini");
        printFile(sim.folder(id) + L"\\power.ini");
        printFile(sim.folder(id) + L"\\faults.ini");
        printFile(sim.folder(id) + L"\\pnp.ini");
        return 0;
    }
    return usage();
}
