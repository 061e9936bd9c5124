#include "Models.h"

#include "AreaFirmware.h"
#include "CdFirmware.h"
#include "CryptoFirmware.h"
#include "DepositFirmware.h"
#include "DomainFirmware.h"
#include "PageFirmware.h"
#include "PrivateAreaFirmware.h"
#include "ServiceFirmware.h"
#include "SessionFirmware.h"
#include "SmartServices.h"
#include "UtilsFirmware.h"

#include "VendorIdentity.h"
#include "sim/Letters.h"
#include "sim/SimRoot.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// A data domain as a disk LUN: the public part, or the private part when it
// is open. A domain that is all private and closed presents no medium.
LunInfo dataLun(const DriveState& s, size_t index, bool open, bool publicAllowed) {
    const Domain& d = s.domains[index];
    LunInfo l;
    l.lun = d.lun;
    l.domain = (uint8_t)index;
    l.peripheralType = 0;
    l.blockSize = 512;
    l.writeProtected = (d.flags & kDomainWriteProtected) != 0;
    uint32_t priv = d.privateSectors <= d.sectors ? d.privateSectors : d.sectors;
    uint64_t base = s.domainOffset(index);
    if (open && priv > 0) {
        l.offset = base + uint64_t(d.sectors - priv) * 512;
        l.blocks = priv;
    } else {
        l.offset = base;
        l.blocks = d.sectors - priv;
        l.ready = publicAllowed && l.blocks > 0;
    }
    return l;
}

LunInfo cdLun(const DriveState& s, size_t index) {
    const Domain& d = s.domains[index];
    LunInfo l;
    l.lun = d.lun;
    l.domain = (uint8_t)index;
    l.peripheralType = 5;
    l.blockSize = 2048;
    l.offset = s.domainOffset(index);
    l.blocks = d.sectors / 4;
    l.writeProtected = true;
    l.ready = l.blocks > 0;
    return l;
}

// Empties a folder, its subfolders included.
void emptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            emptyFolder(path);
            RemoveDirectoryW(path.c_str());
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool readText(const std::wstring& path, std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    char buffer[64] = {};
    DWORD n = 0;
    ReadFile(f, buffer, sizeof buffer - 1, &n, nullptr);
    CloseHandle(f);
    text.assign(buffer, n);
    return true;
}

void writeText(const std::wstring& path, const std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    WriteFile(f, text.data(), (DWORD)text.size(), &n, nullptr);
    CloseHandle(f);
}

// An area whose FAT boot sector carries another serial number than its
// folder was formatted since: the folder starts afresh with the boot
// sector's label and serial number (.windows-label, .windows-serial).
void freshStartAfterFormat(DriveContext& ctx, const LunInfo& lun, const std::wstring& folder) {
    uint8_t sector[512];
    if (lun.blocks == 0 || !ctx.readImage(lun.offset, sector, sizeof sector)) return;
    uint64_t boot = 0;
    const bool signature = sector[510] == 0x55 && sector[511] == 0xAA;
    if (signature && sector[0] != 0xEB && sector[0] != 0xE9 && sector[446 + 4] != 0) boot = le32(sector + 446 + 8);
    if (boot >= lun.blocks || !ctx.readImage(lun.offset + boot * 512, sector, sizeof sector)) return;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return;
    const bool fat32 = std::memcmp(sector + 82, "FAT32", 5) == 0;
    const size_t signatureAt = fat32 ? 66 : 38, serialAt = fat32 ? 67 : 39, labelAt = fat32 ? 71 : 43;
    if (sector[signatureAt] != 0x29) return;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x\n", (unsigned)le32(sector + serialAt));
    std::string recorded;
    if (readText(folder + L"\\.windows-serial", recorded) && recorded == serial) return;
    std::string label(reinterpret_cast<const char*>(sector + labelAt), 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == 0)) label.pop_back();
    if (label == "NO NAME") label.clear();
    emptyFolder(folder);
    writeText(folder + L"\\.windows-serial", serial);
    if (!label.empty()) writeText(folder + L"\\.windows-label", label + "\n");
}

// A detach/attach command: the drive takes its words and leaves the bus once
// the request has completed (the transport starts the re-enumeration).
void leaveBus(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    if (q.dataLength && q.direction != kDataOut) {
        phaseError(r);
        return;
    }
    r.transferred = q.dataLength;
    ctx.leavesBus = true;
}

}  // namespace

std::unique_ptr<Firmware> Firmware::create(Model model) {
    switch (model) {
        case Model::Classic:
            return std::unique_ptr<Firmware>(new ClassicFirmware);
        case Model::Smart:
            return std::unique_ptr<Firmware>(new SmartFirmware);
        case Model::Disk:
            break;
    }
    return std::unique_ptr<Firmware>(new DiskFirmware);
}

void vendorReply(const ScsiRequest& q, ScsiResult& r, const uint8_t* data, uint32_t length) {
    if (q.dataLength == 0) return;
    if (q.direction != kDataIn) {
        phaseError(r);
        return;
    }
    uint32_t n = length < q.dataLength ? length : q.dataLength;
    std::memcpy(q.data, data, n);
    std::memset(q.data + n, 0, q.dataLength - n);
    r.transferred = q.dataLength;
}

std::vector<uint8_t> identifyingReply(const std::string& vendor, const std::string& product, const std::string& serial,
                                      const std::string& firmware) {
    std::vector<uint8_t> data(41 + firmware.size() + 1, 0);
    std::memcpy(&data[4], vendor.data(), vendor.size() < 9 ? vendor.size() : 9);
    std::memcpy(&data[14], product.data(), product.size() < 9 ? product.size() : 9);
    std::memcpy(&data[24], serial.data(), serial.size() < 16 ? serial.size() : 16);
    std::memcpy(&data[41], firmware.data(), firmware.size());
    putBe32(&data[0], (uint32_t)data.size() - 4);
    return data;
}

// Plain disk ---------------------------------------------------------------

std::vector<LunInfo> DiskFirmware::luns(const DriveState& s, const PowerState&) const {
    std::vector<LunInfo> out;
    for (size_t i = 0; i < s.domains.size(); ++i)
        out.push_back(s.domains[i].type == kDomainCdRom ? cdLun(s, i) : dataLun(s, i, false, true));
    return out;
}

// Classic family -----------------------------------------------------------

std::vector<LunInfo> ClassicFirmware::luns(const DriveState& s, const PowerState& p) const {
    std::vector<LunInfo> out;
    bool secure = s.classic.type == 1;
    bool withCd = s.classic.type == 1 || s.classic.type == 2;
    for (size_t i = 0; i < s.domains.size(); ++i) {
        if (s.domains[i].type == kDomainCdRom) {
            if (withCd) out.push_back(cdLun(s, i));
        } else {
            out.push_back(dataLun(s, i, p.isOpen((uint8_t)i), !secure));
        }
    }
    return out;
}

int ClassicFirmware::vendorOpcode(const ScsiRequest& q) const {
    if (q.cdb[0] != 0xFF || q.cdbLength < vorn::VEX_SCSI_CDB_LENGTH) return -1;
    return q.cdb[1] | (q.cdb[2] << 8);
}

void ClassicFirmware::vendorCommand(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& q, ScsiResult& r) {
    int opcode = vendorOpcode(q);
    if (opcode < 0 || std::memcmp(q.cdb + 10, vorn::VEX_PRIVATE_SIGNATURE, vorn::VEX_PRIVATE_SIGNATURE_LEN) != 0) {
        checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
        return;
    }
    if (classicSessionCommand(ctx, opcode, q, r)) return;
    if (classicPageCommand(ctx, opcode, q, r)) return;
    if (classicDepositCommand(ctx, opcode, q, r)) return;
    if (classicUtilsCommand(ctx, opcode, q, r)) return;
    if (classicCryptoCommand(ctx, opcode, q, r)) return;
    if (classicCdCommand(ctx, opcode, q, r)) return;
    const DriveState& s = ctx.state;
    // A changed layout is reported at once and presented at the next attach.
    const ClassicConfig& c = s.pending.classicSet ? s.pending.classic : s.classic;
    const Domain* disk = nullptr;
    for (const auto& d : s.domains)
        if (d.type == kDomainData) {
            disk = &d;
            break;
        }
    switch (opcode) {
        case 0x40: {  // deposit parameters
            uint8_t data[20] = {};
            putLe32(data + 4, disk ? disk->sectors : 0);
            putLe32(data + 8, disk ? disk->privateSectors : 0);
            putLe32(data + 12, ctx.power.isOpen(0) ? 1 : 0);
            putLe32(data + 16, c.allocationUnit);
            vendorReply(q, r, data, sizeof data);
            return;
        }
        case 0x43:  // not-ready/ready pulse
            for (const auto& l : luns(ctx.state, ctx.power)) pulse(ctx, l.lun);
            return;
        case 0x48:   // USB detach and attach
        case 0x306:  // HID stop and swap to the disk: this model re-enumerates
            leaveBus(ctx, q, r);
            return;
        case 0x100: {  // parameters: the serial number from byte 24
            uint8_t data[40] = {};
            std::memcpy(data + 24, s.identity.serial.data(),
                        s.identity.serial.size() < 16 ? s.identity.serial.size() : 16);
            vendorReply(q, r, data, sizeof data);
            return;
        }
        case 0x360: {  // configuration
            uint8_t data[32] = {};
            putLe32(data, c.type);
            data[5] = c.allowDiskOnly ? 1 : 0;
            data[6] = c.allowCd ? 1 : 0;
            putLe32(data + 8, c.cryptoType);
            putLe32(data + 12, c.cdSectors);
            putLe32(data + 16, c.vendorKeySet ? 0 : 1);
            putLe32(data + 20, c.failedAttempts);
            putLe32(data + 24, c.maxAttempts);
            putLe32(data + 28, c.cdShift);
            vendorReply(q, r, data, sizeof data);
            return;
        }
        default:
            checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
            return;
    }
}

bool ClassicFirmware::identifyingInformation(const DriveContext& ctx, std::vector<uint8_t>& data) const {
    const Identity& id = ctx.state.identity;
    if (!id.reportsIdentity) return false;
    data = identifyingReply(id.idVendor.empty() ? vorn::VEX_VENDOR_FULL : id.idVendor,
                            id.idProduct.empty() ? vorn::VEX_PRODUCT_NAME : id.idProduct, id.serial, id.firmware);
    return true;
}

// WRITE BUFFER loads the CD domain: block address (2048-byte blocks) in bytes
// 2 to 5, block count in byte 8.
void ClassicFirmware::writeBuffer(DriveContext& ctx, const LunInfo&, const ScsiRequest& q, ScsiResult& r) {
    const DriveState& s = ctx.state;
    size_t cd = s.domains.size();
    for (size_t i = 0; i < s.domains.size(); ++i)
        if (s.domains[i].type == kDomainCdRom) cd = i;
    uint32_t block = be32(q.cdb + 2);
    uint32_t count = q.cdb[8];
    if (cd == s.domains.size() || uint64_t(block) + count > s.domains[cd].sectors / 4) {
        checkCondition(r, kSenseIllegalRequest, 0x21, 0x00);
        return;
    }
    uint32_t bytes = count * 2048;
    if (bytes == 0) return;
    if (bytes > q.dataLength || q.direction != kDataOut) {
        phaseError(r);
        return;
    }
    std::vector<uint8_t> image;
    if (!classicCdImageData(ctx, q, r, image)) return;
    const bool written = ctx.writeImage(s.domainOffset(cd) + uint64_t(block) * 2048, image.data(), bytes);
    SecureZeroMemory(image.data(), image.size());
    if (!written) {
        checkCondition(r, kSenseMediumError, 0x0C, 0x00);
        return;
    }
    r.transferred = bytes;
}

// Smart-drive family -------------------------------------------------------

std::vector<LunInfo> SmartFirmware::luns(const DriveState& s, const PowerState& p) const {
    std::vector<LunInfo> out;
    for (size_t i = 0; i < s.domains.size(); ++i)
        out.push_back(s.domains[i].type == kDomainCdRom ? cdLun(s, i) : dataLun(s, i, p.isOpen((uint8_t)i), true));
    return out;
}

int SmartFirmware::vendorOpcode(const ScsiRequest& q) const {
    if (q.cdb[0] != 0xFF || q.cdbLength < vorn::Q7_SCSI_CDB_LENGTH) return -1;
    return q.cdb[1] | (q.cdb[2] << 8);
}

void SmartFirmware::vendorCommand(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& q, ScsiResult& r) {
    const int opcode = vendorOpcode(q);
    // Data protected by the session is read decrypted from a copy.
    ScsiRequest request = q;
    std::vector<uint8_t> plain;
    if (smartSessionDataIn(ctx, opcode, q, plain)) request.data = plain.data();
    ctx.vendorError = 0;
    smartCommand(ctx, lun, opcode, request, r);
    if (!plain.empty()) SecureZeroMemory(plain.data(), plain.size());
    if (r.status == kStatusCheckCondition && r.delivered)
        recordSmartError(ctx, ctx.vendorError != 0 ? ctx.vendorError : uint32_t(opcode) << 16);
    else if (r.status == kStatusGood && r.delivered)
        smartSessionDataOut(ctx, opcode, q, r);
}

void SmartFirmware::smartCommand(DriveContext& ctx, const LunInfo& lun, int opcode, const ScsiRequest& q,
                                 ScsiResult& r) {
    const uint8_t* params = q.cdb + 3;
    if (smartSessionCommand(ctx, opcode, q, r)) return;
    if (smartServiceDiscovery(ctx, opcode, q, r)) return;
    if (smartServiceCommand(ctx, opcode, q, r)) return;
    if (smartPrivateAreaCommand(ctx, opcode, q, r)) return;
    if (smartAreaCommand(ctx, *this, opcode, q, r)) return;
    if (smartPageCommand(ctx, opcode, q, r)) return;
    if (smartDomainCommand(ctx, opcode, q, r)) return;
    const DriveState& s = ctx.state;
    switch (opcode) {
        case 0x100: {  // ready/not-ready pulse of one domain
            if (params[0] >= s.domains.size()) {
                checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
                return;
            }
            pulse(ctx, s.domains[params[0]].lun);
            // The letter follows the area at once: nothing else may poll
            // the drive through the window.
            for (const LunInfo& l : luns(ctx.state, ctx.power))
                if (l.domain == params[0]) windowEnded(ctx, l);
            return;
        }
        case 0x101:  // detach and attach
            leaveBus(ctx, q, r);
            return;
        case 0x103: {  // firmware version text
            uint8_t data[24] = {};
            std::memcpy(data, s.identity.firmware.data(),
                        s.identity.firmware.size() < 8 ? s.identity.firmware.size() : 8);
            vendorReply(q, r, data, sizeof data);
            return;
        }
        case 0x21: {  // device configuration: count, then 8-byte domain records
            std::vector<uint8_t> data(1 + 8 * s.domains.size(), 0);
            data[0] = (uint8_t)s.domains.size();
            for (size_t i = 0; i < s.domains.size(); ++i) {
                uint8_t* rec = &data[1 + 8 * i];
                rec[0] = s.domains[i].type;
                rec[1] = s.domains[i].lun;
                rec[2] = uint8_t(s.domains[i].flags);
                rec[3] = uint8_t(s.domains[i].flags >> 8);
                putLe32(rec + 4, s.domains[i].sectors);
            }
            vendorReply(q, r, data.data(), (uint32_t)data.size());
            return;
        }
        default:
            checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
            return;
    }
}

// A data domain with a private area, or one whose folder has followed the
// file systems formatted on it (the area removed since), starts its folder
// afresh after a format and has its letter defined on it again.
void SmartFirmware::windowEnded(DriveContext& ctx, const LunInfo& lun) {
    const DriveState& s = ctx.state;
    if (lun.domain >= s.domains.size() || s.domains[lun.domain].type != kDomainData) return;
    const bool open = ctx.power.isOpen(lun.domain);
    if (s.domains[lun.domain].privateSectors == 0 &&
        GetFileAttributesW((sideFolder(ctx, lun.lun, false) + L"\\.windows-serial").c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    const std::wstring volume = sideFolder(ctx, lun.lun, open);
    CreateDirectoryW(volume.c_str(), nullptr);
    freshStartAfterFormat(ctx, lun, volume);
    pointLetters(ctx, lun.lun, volume);
}

std::wstring sideFolder(const DriveContext& ctx, uint8_t lun, bool privateSide) {
    std::wstring volume = ctx.folder + L"\\volumes\\lun" + std::to_wstring(lun);
    if (privateSide) volume += L".private";
    return volume;
}

void pointLetters(const DriveContext& ctx, uint8_t lun, const std::wstring& folder) {
    const DWORD letters = simulatedLetters();
    for (int i = 0; i < 26; ++i) {
        LetterOwner owner;
        const wchar_t letter = wchar_t(L'A' + i);
        if (!(letters & (1u << i)) || !letterOwner(letter, owner) || owner.lun != lun) continue;
        if (_wcsicmp(driveFolder(owner.root, owner.drive).c_str(), ctx.folder.c_str()) != 0) continue;
        defineWineDrive(letter, false, folder);
    }
}

void showSide(const DriveContext& ctx, uint8_t lun, bool privateSide) {
    const std::wstring volume = sideFolder(ctx, lun, privateSide);
    CreateDirectoryW(volume.c_str(), nullptr);
    pointLetters(ctx, lun, volume);
}

bool SmartFirmware::identifyingInformation(const DriveContext& ctx, std::vector<uint8_t>& data) const {
    const Identity& id = ctx.state.identity;
    if (!id.reportsIdentity) return false;
    data = identifyingReply(id.idVendor.empty() ? std::string(vorn::Q7_ID_PREFIX) : id.idVendor, id.idProduct,
                            id.serial, id.firmware);
    return true;
}

}  // namespace sim
