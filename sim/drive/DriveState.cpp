/*
 * Keeps a simulated drive's state as key=value text in its folder: drive.ini for the identity,
 * layout and pending changes, power.ini for the attach state, faults.ini for the faults to inject.
 * Each load function has a save twin that builds the same keys, so a new field needs a line in
 * both, with a default on the load side for files that lack it. Changes meant for the next attach
 * wait in the pending part of the state, survive a save and load there, and become current when
 * applyPending runs. Only the taking of a fault holds the drive's named lock here; the plain loads
 * and saves take none, so a caller that reads, changes and writes back has to do its own locking.
 */
#include "sim/DriveState.h"

#include "sim/KeyValueFile.h"
#include "sim/NamedLock.h"
#include "sim/Text.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Builds the key of one list entry, with the index straight after the prefix: ("domain", 0,
// "type") gives "domain0.type", ("fixed.word", 2, "value") gives "fixed.word2.value". snprintf
// cuts a key at 63 characters, so prefixes and field names must stay short enough to remain
// distinct.
std::string indexed(const char* prefix, size_t i, const char* field) {
    char key[64];
    std::snprintf(key, sizeof key, "%s%u.%s", prefix, (unsigned)i, field);
    return key;
}

// These words are the file format that parseAction reads back; a new action needs its word in
// both, or it comes back from the file as a check.
const char* actionName(FaultAction a) {
    switch (a) {
        case FaultAction::Transport:
            return "transport";
        case FaultAction::Check:
            return "check";
        case FaultAction::NotReady:
            return "not_ready";
        case FaultAction::NoAnswer:
            return "no_answer";
    }
    return "check";
}

FaultAction parseAction(const std::string& s) {
    if (s == "transport") return FaultAction::Transport;
    if (s == "not_ready") return FaultAction::NotReady;
    if (s == "no_answer") return FaultAction::NoAnswer;
    // An absent or unknown word counts as a check, so a fault entry that names no action still
    // loads.
    return FaultAction::Check;
}

// The prefix selects the table: "" reads "domains" and "domain0.type", "pending." reads
// "pending.domains" and "pending.domain0.type". The count key rules the loop, so entries numbered
// at or above it are ignored.
std::vector<Domain> loadDomains(const KeyValueFile& f, const std::string& prefix) {
    std::vector<Domain> domains;
    const std::string domain = prefix + "domain";
    size_t n = (size_t)f.getNumber(prefix + "domains");
    for (size_t i = 0; i < n; ++i) {
        Domain d;
        // An entry without a type is a data domain, and one without a LUN takes its position in
        // the table as the LUN.
        d.type = (uint8_t)f.getNumber(indexed(domain.c_str(), i, "type"), kDomainData);
        d.lun = (uint8_t)f.getNumber(indexed(domain.c_str(), i, "lun"), i);
        d.flags = (uint16_t)f.getNumber(indexed(domain.c_str(), i, "flags"));
        d.sectors = (uint32_t)f.getNumber(indexed(domain.c_str(), i, "sectors"));
        d.privateSectors = (uint32_t)f.getNumber(indexed(domain.c_str(), i, "private"));
        domains.push_back(d);
    }
    return domains;
}

void saveDomains(KeyValueFile& f, const std::string& prefix, const std::vector<Domain>& domains) {
    const std::string domain = prefix + "domain";
    // The count is written even for an empty table. loadDriveState takes the presence of
    // "pending.domains" as the sign that a table is pending, so leaving it out at zero would lose
    // that.
    f.setNumber(prefix + "domains", domains.size());
    for (size_t i = 0; i < domains.size(); ++i) {
        const Domain& d = domains[i];
        f.setNumber(indexed(domain.c_str(), i, "type"), d.type);
        f.setNumber(indexed(domain.c_str(), i, "lun"), d.lun);
        f.setHexNumber(indexed(domain.c_str(), i, "flags"), d.flags);
        f.setNumber(indexed(domain.c_str(), i, "sectors"), d.sectors);
        f.setNumber(indexed(domain.c_str(), i, "private"), d.privateSectors);
    }
}

// Each key falls back to the value a fresh ClassicConfig already holds, so a file with no classic
// keys yields exactly the defaults of the struct.
ClassicConfig loadClassic(const KeyValueFile& f, const std::string& prefix) {
    ClassicConfig c;
    const std::string p = prefix + "classic.";
    c.type = (uint32_t)f.getNumber(p + "config", c.type);
    c.cdSectors = (uint32_t)f.getNumber(p + "cd_sectors", c.cdSectors);
    c.allowDiskOnly = f.getBool(p + "allow_disk_only", c.allowDiskOnly);
    c.allowCd = f.getBool(p + "allow_cd", c.allowCd);
    c.cryptoType = (uint32_t)f.getNumber(p + "crypto", c.cryptoType);
    c.failedAttempts = (uint32_t)f.getNumber(p + "failed_attempts", c.failedAttempts);
    c.maxAttempts = (uint32_t)f.getNumber(p + "max_attempts", c.maxAttempts);
    c.cdShift = (uint32_t)f.getNumber(p + "cd_shift", c.cdShift);
    c.allocationUnit = (uint32_t)f.getNumber(p + "unit", c.allocationUnit);
    c.vendorKeySet = f.getBool(p + "vendor_key", c.vendorKeySet);
    return c;
}

void saveClassic(KeyValueFile& f, const std::string& prefix, const ClassicConfig& c) {
    const std::string p = prefix + "classic.";
    // Must be written whenever a pending configuration is saved: "pending.classic.config" is the
    // key loadDriveState looks for to tell that there is one.
    f.setNumber(p + "config", c.type);
    f.setNumber(p + "cd_sectors", c.cdSectors);
    f.setBool(p + "allow_disk_only", c.allowDiskOnly);
    f.setBool(p + "allow_cd", c.allowCd);
    f.setNumber(p + "crypto", c.cryptoType);
    f.setNumber(p + "failed_attempts", c.failedAttempts);
    f.setNumber(p + "max_attempts", c.maxAttempts);
    f.setNumber(p + "cd_shift", c.cdShift);
    f.setNumber(p + "unit", c.allocationUnit);
    f.setBool(p + "vendor_key", c.vendorKeySet);
}

}  // namespace

// The words stored under "model" in drive.ini; parseModel accepts exactly these, in lower case.
const char* modelName(Model model) {
    switch (model) {
        case Model::Disk:
            return "disk";
        case Model::Classic:
            return "classic";
        case Model::Smart:
            return "smart";
    }
    return "disk";
}

// Unlike an unknown fault action, an unknown model is an error: the result is false and model
// keeps its earlier value.
bool parseModel(const std::string& name, Model& model) {
    if (name == "disk")
        model = Model::Disk;
    else if (name == "classic")
        model = Model::Classic;
    else if (name == "smart")
        model = Model::Smart;
    else
        return false;
    return true;
}

// Domains lie one after another in the image, in table order, so a domain starts where the sizes
// before it add up to. With domains of 2048 and 4096 sectors, domain 1 starts at byte 1048576. An
// index past the end gives the total, which imageBytes relies on.
uint64_t DriveState::domainOffset(size_t index) const {
    uint64_t offset = 0;
    // Widened before the multiplication: in 32 bits the product would wrap from 8388608 sectors (4
    // GiB) on.
    for (size_t i = 0; i < index && i < domains.size(); ++i) offset += uint64_t(domains[i].sectors) * 512;
    return offset;
}

uint64_t DriveState::imageBytes() const {
    return domainOffset(domains.size());
}

// Searches by LUN number, not by position in the list. The result points into luns itself, so
// writes through it change this state, and it should not be kept across changes to the list; null
// when no entry has the number.
LunPower* PowerState::lun(uint8_t number) {
    for (auto& l : luns)
        if (l.lun == number) return &l;
    return nullptr;
}

bool PowerState::isOpen(uint8_t domain) const {
    return std::find(openDomains.begin(), openDomains.end(), domain) != openDomains.end();
}

// Adds or removes only when that changes something, so repeated calls are harmless and a domain is
// listed at most once. That is why erasing a single entry is enough to close it.
void PowerState::setOpen(uint8_t domain, bool open) {
    auto it = std::find(openDomains.begin(), openDomains.end(), domain);
    if (open && it == openDomains.end()) openDomains.push_back(domain);
    if (!open && it != openDomains.end()) openDomains.erase(it);
}

// A file that can't be loaded leaves s as it was; an unknown model returns false after s has
// already been reset, so s is not to be used after a failure.
bool loadDriveState(const std::wstring& folder, DriveState& s) {
    KeyValueFile f;
    if (!f.load(folder + L"\\drive.ini")) return false;
    // Starts from the defaults, so nothing of an earlier state shows through, and the reads below
    // can pass a member's own value as the fallback.
    s = DriveState();
    Identity& id = s.identity;
    if (!parseModel(f.get("model"), id.model)) return false;
    id.firmware = f.get("firmware");
    id.serial = f.get("serial");
    id.vendor = f.get("inquiry.vendor");
    id.product = f.get("inquiry.product");
    id.revision = f.get("inquiry.revision");
    id.usbVendorId = (uint16_t)f.getNumber("usb.vid");
    id.usbProductId = (uint16_t)f.getNumber("usb.pid");
    id.usbManufacturer = f.get("usb.manufacturer");
    id.usbProduct = f.get("usb.product");
    id.hidCapable = f.getBool("hid");
    id.reportsIdentity = f.getBool("identify");
    id.idVendor = f.get("identify.vendor");
    id.idProduct = f.get("identify.product");

    s.domains = loadDomains(f, "");
    s.classic = loadClassic(f, "");

    s.geometry.heads = (uint8_t)f.getNumber("geometry.heads");
    s.geometry.sectorsPerTrack = (uint8_t)f.getNumber("geometry.sectors_per_track");
    // Presence is kept apart from the value, so that a stored cylinder count of 0 differs from
    // none stored.
    s.geometry.cylindersSet = f.has("geometry.cylinders");
    s.geometry.cylinders = (uint16_t)f.getNumber("geometry.cylinders");
    // Only the exact word "all" selects that mode; anything else, or no key, means sense.
    s.attentionMode = f.get("attention.mode", "sense") == "all" ? AttentionMode::All : AttentionMode::Sense;
    s.attentionAtAttach = f.getBool("attention.at_attach", true);
    s.pulseNotReady = (uint32_t)f.getNumber("pulse.not_ready", s.pulseNotReady);
    s.reattachDelayMs = (uint32_t)f.getNumber("reattach.delay_ms", s.reattachDelayMs);
    // The key's presence, not a count above zero, marks a pending table.
    s.pending.domainsSet = f.has("pending.domains");
    if (s.pending.domainsSet) s.pending.domains = loadDomains(f, "pending.");
    s.pending.classicSet = f.has("pending.classic.config");
    if (s.pending.classicSet) s.pending.classic = loadClassic(f, "pending.");
    // Three states in one number: 0 takes protection off, 1 puts it on, -1 means no change is
    // pending. An absent key reads as 0xFF, which the next line turns into -1 like every other
    // value above 1.
    s.pending.protection = (int)f.getNumber("pending.protection", 0xFF);
    if (s.pending.protection > 1) s.pending.protection = -1;
    for (size_t i = 0; i < 4; ++i) s.fixed.words[i] = (uint32_t)f.getNumber(indexed("fixed.word", i, "value"));
    s.fixed.deviceInfo = (uint32_t)f.getNumber("fixed.device_info", s.fixed.deviceInfo);
    s.fixed.hardwareFlags = (uint32_t)f.getNumber("fixed.hardware_flags", s.fixed.hardwareFlags);
    return true;
}

// Builds the file from an empty set of keys, without reading the existing drive.ini first, so the
// state passed in must be complete: load it, change it, then save it.
bool saveDriveState(const std::wstring& folder, const DriveState& s) {
    KeyValueFile f;
    const Identity& id = s.identity;
    f.set("model", modelName(id.model));
    f.set("firmware", id.firmware);
    f.set("serial", id.serial);
    f.set("inquiry.vendor", id.vendor);
    f.set("inquiry.product", id.product);
    f.set("inquiry.revision", id.revision);
    f.setHexNumber("usb.vid", id.usbVendorId);
    f.setHexNumber("usb.pid", id.usbProductId);
    f.set("usb.manufacturer", id.usbManufacturer);
    f.set("usb.product", id.usbProduct);
    f.setBool("hid", id.hidCapable);
    f.setBool("identify", id.reportsIdentity);
    f.set("identify.vendor", id.idVendor);
    f.set("identify.product", id.idProduct);

    saveDomains(f, "", s.domains);
    // Written for the classic model only; for the others the load falls back to the defaults. A
    // pending classic configuration further down depends on its own flag instead of the model.
    if (id.model == Model::Classic) saveClassic(f, "", s.classic);

    // Zero heads or sectors per track are left out as not set, while cylinders go by their flag
    // because zero may be a real setting there.
    if (s.geometry.heads) f.setNumber("geometry.heads", s.geometry.heads);
    if (s.geometry.sectorsPerTrack) f.setNumber("geometry.sectors_per_track", s.geometry.sectorsPerTrack);
    if (s.geometry.cylindersSet) f.setNumber("geometry.cylinders", s.geometry.cylinders);
    f.set("attention.mode", s.attentionMode == AttentionMode::All ? "all" : "sense");
    f.setBool("attention.at_attach", s.attentionAtAttach);
    f.setNumber("pulse.not_ready", s.pulseNotReady);
    f.setNumber("reattach.delay_ms", s.reattachDelayMs);
    if (s.pending.domainsSet) saveDomains(f, "pending.", s.pending.domains);
    if (s.pending.classicSet) saveClassic(f, "pending.", s.pending.classic);
    // The value -1 is expressed by leaving the key out, which also keeps a negative number from
    // being cast to an unsigned one.
    if (s.pending.protection >= 0) f.setNumber("pending.protection", (uint64_t)s.pending.protection);
    if (id.model == Model::Classic) {
        for (size_t i = 0; i < 4; ++i) f.setHexNumber(indexed("fixed.word", i, "value"), s.fixed.words[i]);
        f.setNumber("fixed.device_info", s.fixed.deviceInfo);
        f.setHexNumber("fixed.hardware_flags", s.fixed.hardwareFlags);
    }
    return f.save(folder + L"\\drive.ini");
}

// Without a readable power.ini the result is a default PowerState; the caller gets no sign of the
// difference.
PowerState loadPowerState(const std::wstring& folder) {
    KeyValueFile f;
    PowerState p;
    if (!f.load(folder + L"\\power.ini")) return p;
    p.plugged = f.getBool("plugged");
    p.generation = (uint32_t)f.getNumber("generation");
    // The owner is wide text in memory and UTF-8 in the file; savePowerState converts the other
    // way.
    p.owner = fromUtf8(f.get("owner"));
    size_t n = (size_t)f.getNumber("luns");
    for (size_t i = 0; i < n; ++i) {
        LunPower l;
        l.lun = (uint8_t)f.getNumber(indexed("lun", i, "number"), i);
        std::string letter = f.get(indexed("lun", i, "letter"));
        // A letter of 0 stands for no drive letter; savePowerState leaves the key out in that
        // case.
        l.letter = letter.empty() ? 0 : (wchar_t)letter[0];
        l.attention = f.getBool(indexed("lun", i, "attention"));
        l.attentionAsc = (uint8_t)f.getNumber(indexed("lun", i, "attention_asc"), 0x29);
        l.attentionAscq = (uint8_t)f.getNumber(indexed("lun", i, "attention_ascq"));
        l.notReady = (uint32_t)f.getNumber(indexed("lun", i, "not_ready"));
        l.attentionAfterWindow = f.getBool(indexed("lun", i, "attention_after_window"));
        l.lockOwner = f.get(indexed("lun", i, "lock_owner"));
        l.offBus = f.getBool(indexed("lun", i, "off_bus"));
        p.luns.push_back(l);
    }
    std::string open = f.get("open_domains");
    // Splits the comma-separated list: "0,2" gives the piece "0", moves pos to 2, takes the
    // string's end as the last comma and gives "2". Pieces that are not numbers are skipped, and
    // an empty string never enters the loop.
    for (size_t pos = 0; pos < open.size();) {
        size_t comma = open.find(',', pos);
        if (comma == std::string::npos) comma = open.size();
        uint64_t v = 0;
        if (parseNumber(open.substr(pos, comma - pos), v)) p.openDomains.push_back((uint8_t)v);
        pos = comma + 1;
    }
    return p;
}

bool savePowerState(const std::wstring& folder, const PowerState& p) {
    KeyValueFile f;
    f.setBool("plugged", p.plugged);
    f.setNumber("generation", p.generation);
    if (!p.owner.empty()) f.set("owner", toUtf8(p.owner));
    f.setNumber("luns", p.luns.size());
    for (size_t i = 0; i < p.luns.size(); ++i) {
        const LunPower& l = p.luns[i];
        f.setNumber(indexed("lun", i, "number"), l.lun);
        if (l.letter) f.set(indexed("lun", i, "letter"), std::string(1, (char)l.letter));
        f.setBool(indexed("lun", i, "attention"), l.attention);
        f.setHexNumber(indexed("lun", i, "attention_asc"), l.attentionAsc);
        f.setHexNumber(indexed("lun", i, "attention_ascq"), l.attentionAscq);
        f.setNumber(indexed("lun", i, "not_ready"), l.notReady);
        f.setBool(indexed("lun", i, "attention_after_window"), l.attentionAfterWindow);
        if (!l.lockOwner.empty()) f.set(indexed("lun", i, "lock_owner"), l.lockOwner);
        if (l.offBus) f.setBool(indexed("lun", i, "off_bus"), true);
    }
    std::string open;
    // The comma goes before each number but the first, so domains 0 and 2 become "0,2", the form
    // loadPowerState splits.
    for (uint8_t d : p.openDomains) open += (open.empty() ? "" : ",") + std::to_string(d);
    f.set("open_domains", open);
    return f.save(folder + L"\\power.ini");
}

// No readable faults.ini simply means no faults. The order of the entries matters, since takeFault
// uses the first one that fits.
std::vector<Fault> loadFaults(const std::wstring& folder) {
    KeyValueFile f;
    std::vector<Fault> faults;
    if (!f.load(folder + L"\\faults.ini")) return faults;
    size_t n = (size_t)f.getNumber("faults");
    for (size_t i = 0; i < n; ++i) {
        Fault x;
        x.match = f.get(indexed("fault", i, "match"), "any");
        std::string remaining = f.get(indexed("fault", i, "remaining"), "1");
        uint64_t v = 0;
        // "forever" becomes -1, which takeFault never counts down; an absent or unreadable count
        // means one use.
        x.remaining = remaining == "forever" ? -1 : (parseNumber(remaining, v) ? (int)v : 1);
        x.action = parseAction(f.get(indexed("fault", i, "action")));
        x.key = (uint8_t)f.getNumber(indexed("fault", i, "key"), x.key);
        x.asc = (uint8_t)f.getNumber(indexed("fault", i, "asc"), x.asc);
        x.ascq = (uint8_t)f.getNumber(indexed("fault", i, "ascq"), x.ascq);
        x.error = (uint32_t)f.getNumber(indexed("fault", i, "error"), x.error);
        x.delayMs = (uint32_t)f.getNumber(indexed("fault", i, "delay_ms"), x.delayMs);
        faults.push_back(x);
    }
    return faults;
}

bool saveFaults(const std::wstring& folder, const std::vector<Fault>& faults) {
    KeyValueFile f;
    f.setNumber("faults", faults.size());
    for (size_t i = 0; i < faults.size(); ++i) {
        const Fault& x = faults[i];
        f.set(indexed("fault", i, "match"), x.match);
        // Any negative count is written as the word, so an endless fault survives the rewrite of
        // the file after another one is used.
        f.set(indexed("fault", i, "remaining"), x.remaining < 0 ? "forever" : std::to_string(x.remaining));
        f.set(indexed("fault", i, "action"), actionName(x.action));
        f.setHexNumber(indexed("fault", i, "key"), x.key);
        f.setHexNumber(indexed("fault", i, "asc"), x.asc);
        f.setHexNumber(indexed("fault", i, "ascq"), x.ascq);
        f.setNumber(indexed("fault", i, "error"), x.error);
        f.setNumber(indexed("fault", i, "delay_ms"), x.delayMs);
    }
    return f.save(folder + L"\\faults.ini");
}

// Looks for the first entry with uses left whose match text equals the one given, and uses it up
// by one. The comparison is plain equality: an entry marked "any" is found only when the caller
// asks for "any". False means no fault applies.
bool takeFault(const std::wstring& folder, const std::string& match, Fault* taken) {
    // Held across load, countdown and save; otherwise two callers taking the same lock could both
    // read a count of 1 and both use the last one.
    NamedLock lock(driveLockKey(folder));
    std::vector<Fault> faults = loadFaults(folder);
    for (Fault& f : faults) {
        if (f.remaining == 0 || f.match != match) continue;
        // Copied before the countdown, so the caller sees the uses including this one: with one
        // left, taken->remaining is 1 while the file gets 0. A null taken just uses up the fault.
        if (taken) *taken = f;
        // Endless faults skip this and leave the file untouched. A used-up entry stays in the list
        // with 0 and is passed over from then on.
        if (f.remaining > 0) {
            --f.remaining;
            saveFaults(folder, faults);
        }
        return true;
    }
    return false;
}

// Changes the first data domain only and leaves its other flag bits alone; a table without a data
// domain stays as it is.
void setDataProtection(std::vector<Domain>& domains, bool on) {
    for (Domain& d : domains) {
        if (d.type != kDomainData) continue;
        d.flags = on ? uint16_t(d.flags | kDomainWriteProtected) : uint16_t(d.flags & ~kDomainWriteProtected);
        return;
    }
}

// Works on the state in memory only, so the caller has to save it when the result is true. False
// means nothing was waiting.
bool applyPending(DriveState& state) {
    if (state.pending.empty()) return false;
    if (state.pending.domainsSet) state.domains = state.pending.domains;
    if (state.pending.classicSet) state.classic = state.pending.classic;
    // Must follow the replacement of the table: set earlier, the protection flag would be
    // overwritten along with the old domains.
    if (state.pending.protection >= 0) setDataProtection(state.domains, state.pending.protection != 0);
    // Cleared so that the same changes are not applied again at a later attach, over whatever has
    // been set since.
    state.pending = PendingState();
    return true;
}

}  // namespace sim
