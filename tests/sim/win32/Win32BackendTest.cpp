// The Win32 backend forwards each call; under Wine it answers as Wine does.

#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <string>

namespace {

// GetTempFileNameW with a unique number of 0 picks a free name and creates an empty file there, so
// the path exists on return and the caller has to delete it.
std::wstring tempFile() {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"sd", 0, path);
    return path;
}

TEST(Win32Backend, FilesOpenFlushAndClose) {
    std::wstring path = tempFile();
    HANDLE f = sysdev::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f, "seam", 4, &written, nullptr));
    EXPECT_TRUE(sysdev::FlushFileBuffers(f));
    EXPECT_TRUE(sysdev::CloseHandle(f));
    // Mode 6 asks for read and write access, mode 0 below for mere existence.
    EXPECT_EQ(sysdev::_waccess(path.c_str(), 6), 0);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    // Cleared first, so that ENOENT below can only come from the call under test.
    errno = 0;
    EXPECT_EQ(sysdev::_waccess(path.c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Win32Backend, AbsentPathsFailAsTheSystemSays) {
    EXPECT_EQ(sysdev::CreateFileW(L"\\\\.\\QHSIM98-none", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0,
                                  nullptr),
              INVALID_HANDLE_VALUE);
    // The last error has to be read before any other system call can replace it.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

// Tests beside this one plug simulated drives into the same prefix: compare
// answers taken while the letters stayed the same.
TEST(Win32Backend, DriveLettersAndTypes) {
    bool same = false, sameStrings = false;
    // Both flags are set anew in each round, so they must hold in the same one. With 20 ms pauses
    // the loop gives up after about a second.
    for (int attempt = 0; attempt < 50 && !(same && sameStrings); ++attempt) {
        DWORD system = ::GetLogicalDrives();
        DWORD seam = sysdev::GetLogicalDrives();
        same = seam == system;
        wchar_t seamText[256] = {}, systemText[256] = {};
        DWORD n = sysdev::GetLogicalDriveStringsW(256, seamText);
        DWORD m = ::GetLogicalDriveStringsW(256, systemText);
        // The buffer holds one terminated string per drive. Building the strings with their
        // lengths compares past the inner nulls: "C:\" and "Z:\" give n = 8.
        sameStrings = n == m && std::wstring(seamText, n) == std::wstring(systemText, m);
        if (!(same && sameStrings)) Sleep(20);
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(sameStrings);
    // Bit 0 stands for A:, so bit 2 (value 4) stands for C:.
    EXPECT_TRUE(sysdev::GetLogicalDrives() & (1u << 2));  // C:
    EXPECT_EQ(sysdev::GetDriveTypeW(L"C:\\"), (UINT)DRIVE_FIXED);
    EXPECT_EQ(sysdev::GetDriveTypeW(L"Z:\\"), ::GetDriveTypeW(L"Z:\\"));
}

TEST(Win32Backend, RawVolumeOfDriveCOpensForReadAndWrite) {
    HANDLE c = sysdev::CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(c, INVALID_HANDLE_VALUE);
    // Wine's volume of drive C: is no SCSI device: the pass-through fails.
    unsigned char request[80] = {};
    reinterpret_cast<SCSI_PASS_THROUGH*>(request)->Length = sizeof(SCSI_PASS_THROUGH);
    reinterpret_cast<SCSI_PASS_THROUGH*>(request)->CdbLength = 6;
    DWORD returned = 0;
    // One buffer serves as input and output; the seam has to pass the system's refusal back as
    // FALSE.
    EXPECT_FALSE(sysdev::DeviceIoControl(c, IOCTL_SCSI_PASS_THROUGH, request, 44, request, 80, &returned, nullptr));
    EXPECT_TRUE(sysdev::CloseHandle(c));
}

TEST(Win32Backend, MediaControlRequestsReachWinmm) {
    // No such device: winmm says so.
    MCI_GENERIC_PARMS close = {};
    EXPECT_EQ(sysdev::mciSendCommandW(0x77, MCI_CLOSE, MCI_WAIT, DWORD_PTR(&close)),
              MCIERROR(MCIERR_INVALID_DEVICE_ID));
}

}  // namespace
