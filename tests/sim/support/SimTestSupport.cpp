/*
 * Gives the simulator's tests their fixture, their SCSI requests and their temporary folders.
 * SetUp clears away what ended test processes left, makes a fresh root and names it in QH_SIM_ROOT
 * before creating the Simulator; TearDown undoes this in reverse. The folder names tie the two
 * ends together: makeTempFolder writes the process id into them, and removeDeadRoots reads it back
 * to tell whether the owner still runs. Requests go through the sysdev seam and come back as a
 * ScsiOutcome, which holds the call's result beside the SCSI status and sense bytes.
 */
#include "SimTestSupport.h"

#include "sim/Pnp.h"

#include "VendorIdentity.h"

#include <cstring>
#include <cwctype>

namespace simtest {

// Whether the call went through (ok, error) and what the device answered (status, sense) are
// separate results, and a test may need both. A block longer than 16 bytes is cut to 16, the size
// of the Cdb field.
ScsiOutcome sendDirect(HANDLE device, const std::vector<uint8_t>& block, uint8_t dataIn, void* data, ULONG length) {
    ScsiOutcome o;
    PassThroughRequest& r = o.request;
    // The length of the SDK structure alone, not of the 80-byte request around it.
    r.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    r.sptd.TargetId = 1;
    r.sptd.CdbLength = (UCHAR)(block.size() < 16 ? block.size() : 16);
    r.sptd.SenseInfoLength = 32;
    r.sptd.DataIn = dataIn;
    r.sptd.DataTransferLength = length;
    r.sptd.TimeOutValue = 10;
    r.sptd.DataBuffer = data;
    r.sptd.SenseInfoOffset = offsetof(PassThroughRequest, sense);
    std::memcpy(r.sptd.Cdb, block.data(), r.sptd.CdbLength);
    // The request is both input and output, so status and sense bytes land in the outcome that is
    // returned.
    o.ok = sysdev::DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &o.returned,
                                   nullptr);
    o.error = o.ok ? 0 : GetLastError();
    return o;
}

// Lays the buffered structure over the same memory as the direct one. Their fields agree up to the
// data buffer, so ScsiOutcome can read the status through sptd here too.
ScsiOutcome sendBuffered(HANDLE device, const std::vector<uint8_t>& block) {
    ScsiOutcome o;
    PassThroughRequest& r = o.request;
    SCSI_PASS_THROUGH* spt = reinterpret_cast<SCSI_PASS_THROUGH*>(&r.sptd);
    spt->Length = sizeof(SCSI_PASS_THROUGH);
    spt->TargetId = 1;
    spt->CdbLength = (UCHAR)(block.size() < 16 ? block.size() : 16);
    spt->SenseInfoLength = 32;
    spt->DataIn = 2;
    spt->DataTransferLength = 0;
    spt->TimeOutValue = 10;
    // Points just past the 80-byte request; with a transfer length of 0 no data is placed there.
    spt->DataBufferOffset = sizeof r;
    spt->SenseInfoOffset = offsetof(PassThroughRequest, sense);
    std::memcpy(spt->Cdb, block.data(), spt->CdbLength);
    o.ok = sysdev::DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH, &r, sizeof(SCSI_PASS_THROUGH), &r, sizeof r,
                                   &o.returned, nullptr);
    o.error = o.ok ? 0 : GetLastError();
    return o;
}

HANDLE openVolume(wchar_t letter, DWORD access) {
    wchar_t path[] = {L'\\', L'\\', L'.', L'\\', letter, L':', 0};
    return sysdev::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::wstring rootOf(wchar_t letter) {
    return std::wstring(1, letter) + L":\\";
}

// A file that cannot be opened gives an empty vector. Otherwise the result has the full length
// asked for, and bytes past the end of the file stay 0: 19 bytes asked of a 10-byte file give 10
// read and 9 zeros.
std::vector<uint8_t> readFileBytes(const std::wstring& path, uint64_t offset, size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    HANDLE f =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::vector<uint8_t>();
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD got = 0;
    SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
    ReadFile(f, bytes.data(), (DWORD)length, &got, nullptr);
    CloseHandle(f);
    return bytes;
}

// Empties the folder depth first, because RemoveDirectoryW takes only empty folders. A child that
// could not be deleted therefore shows in the final result.
bool deleteTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Without this the recursion would enter the folder itself and its parent.
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                deleteTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &data));
        // Closed before the removal, as an open search can keep the folder in place.
        FindClose(find);
    }
    return RemoveDirectoryW(path.c_str()) != FALSE;
}

std::wstring makeTempFolder(const wchar_t* prefix) {
    static unsigned counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    for (;;) {
        std::wstring path = std::wstring(temp) + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter);
        // A name already taken fails here, and the next round tries another with a higher counter.
        if (CreateDirectoryW(path.c_str(), nullptr)) return sim::fullPath(path);
    }
}

namespace {

// A process handle is signalled once the process has ended, so a wait of 0 ms that times out means
// it still runs. An id that cannot be opened counts as ended.
bool processAlive(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

// Roots of test processes that ended without cleaning up (killed on a
// time-out, say): their drives are unplugged, so their letters go back.
void removeDeadRoots() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((std::wstring(temp) + L"qhsim-*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    // Collected first and deleted later, so the search does not run over a folder that is
    // changing.
    std::vector<std::wstring> dead;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        std::wstring name = data.cFileName;
        DWORD pid = 0;
        // Takes the number after the first dash that a digit follows: qhsim-share-1234-567-1 skips
        // "share" and gives 1234, as _wtoi stops at the next dash.
        for (size_t pos = name.find(L'-'); pos != std::wstring::npos && !pid; pos = name.find(L'-', pos + 1))
            if (iswdigit(name[pos + 1])) pid = (DWORD)_wtoi(name.c_str() + pos + 1);
        if (pid && pid != GetCurrentProcessId() && !processAlive(pid)) dead.push_back(std::wstring(temp) + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& root : dead) {
        // Unplugged while the root still exists; once deleted, it could no longer tell which
        // drives to unplug.
        sim::Simulator(root).unplugAll();
        deleteTree(root);
    }
}

}  // namespace

void SimTest::SetUp() {
    removeDeadRoots();
    m_root = makeTempFolder(L"qhsim");
    SetEnvironmentVariableW(L"QH_SIM_ROOT", m_root.c_str());
    m_sim.reset(new sim::Simulator(m_root));
}

void SimTest::TearDown() {
    // Re-enumerations of this process end first (an unplug would end them too).
    EXPECT_TRUE(sim::waitReenumerations(30000));
    m_sim->unplugAll();
    deleteTree(m_root);
    SetEnvironmentVariableW(L"QH_SIM_ROOT", nullptr);
}

// Failures are only recorded, since ASSERT cannot be used in a function that returns a value.
// Callers check the letter against 0 themselves.
wchar_t SimTest::plugNew(const sim::DriveSpec& driveDef, uint8_t lun) {
    EXPECT_TRUE(m_sim->create(driveDef));
    EXPECT_TRUE(m_sim->plug(driveDef.id));
    return m_sim->letter(driveDef.id, lun);
}

std::vector<uint8_t> cdb(std::initializer_list<uint8_t> bytes) {
    return std::vector<uint8_t>(bytes);
}

// The opcode goes in low byte first: 0x0102 becomes 02 01. Parameters start at byte 3 and the
// signature is copied to byte 10 last, so at most seven parameters survive.
std::vector<uint8_t> classicBlock(uint16_t opcode, std::initializer_list<uint8_t> params) {
    std::vector<uint8_t> b(vorn::VEX_SCSI_CDB_LENGTH, 0);
    b[0] = 0xFF;
    b[1] = uint8_t(opcode);
    b[2] = uint8_t(opcode >> 8);
    size_t i = 3;
    for (uint8_t p : params) b[i++] = p;
    std::memcpy(&b[10], vorn::VEX_PRIVATE_SIGNATURE, vorn::VEX_PRIVATE_SIGNATURE_LEN);
    return b;
}

// Built like the classic block but without a signature, so parameters may fill bytes 3 to 11, nine
// at most.
std::vector<uint8_t> smartBlock(uint16_t opcode, std::initializer_list<uint8_t> params) {
    std::vector<uint8_t> b(vorn::Q7_SCSI_CDB_LENGTH, 0);
    b[0] = 0xFF;
    b[1] = uint8_t(opcode);
    b[2] = uint8_t(opcode >> 8);
    size_t i = 3;
    for (uint8_t p : params) b[i++] = p;
    return b;
}

}  // namespace simtest
