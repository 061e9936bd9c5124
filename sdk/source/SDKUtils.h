#pragma once
// Static helpers shared by the SDK's components: the administrator test,
// drive-letter helpers, waits for a drive to be ready or accessible, the
// classic family's configuration flags, domain-index lookups, a thread
// starter and volume flushing.

#include "AutoPtr.h"
#include "MethodFunctor.h"
#include "Status.h"

#include <windows.h>

#include <new>
#include <string>

namespace vorn {

class CDeviceHandle;
class CDeviceParams;
class CStatusCallback;
class CUFDImpl;

// Owning pointer to a device handle; destroying it destroys the handle object,
// which closes the system handle when it owns it.
typedef TOwnerPtr<CDeviceHandle> TDeviceHandlePtr;

class CSDKUtils {
public:
    // Configuration flags of a classic drive (getConfigurationFlags).
    enum {
        CONFIG_SECURE = 1,       // configuration type 1
        CONFIG_WITH_CD = 2,      // configuration type 1 or 2
        CONFIG_CD_ALLOWED = 4,   // a CD configuration is allowed
        CONFIG_DISK_ALLOWED = 8  // the removable-only configuration is allowed
    };
    // Results of PollForUnitReady.
    enum { UNIT_NOT_READY = 0, UNIT_READY = 1, UNIT_SECURED = 2 };
    enum { NO_DOMAIN = 255 };
    // The bound of WaitForReady's sense loop.
    enum { READY_WAIT_LIMIT_MS = 30000 };
    // The bound of PollAfterPulse's wait for the pulse's window to close.
    enum { PULSE_WINDOW_LIMIT_MS = 5000 };

    // True when the user has administrator rights. Decided by the first call
    // and kept for the life of the process: always true on Vista; false without
    // probing when the SDK flags hold 0x800; true on Windows 98 SE and Me;
    // otherwise true when the raw volume of drive C: opens for reading and writing.
    static bool isAdmin();

    // The drive-letter list of the mask ("C:\", 0, "E:\", 0, 0). length: in,
    // the buffer's size in characters; out, on 500, the size needed. 0; 103
    // for an empty mask; 500 when the list does not fit.
    static STATUS driveMaskToString(unsigned int mask, wchar_t* buffer, unsigned int& length);
    // The mask bit of a letter (either case); 0 for null.
    static unsigned int driveLetterToMask(const wchar_t* letter);
    // Copies the character; true when it is a letter. False for null (the
    // destination is untouched).
    static bool isDriveLetter(const wchar_t* source, wchar_t* destination);
    // 1 for a removable disk, 2 for a CD-ROM, else 0 (index 0 is A).
    static int getDriveTypeCode(int index);

    // TEST UNIT READY up to 20 times, 100 ms apart: UNIT_READY, UNIT_SECURED
    // (NOT READY sense), or UNIT_NOT_READY after 20 failures.
    static int PollForUnitReady(CDeviceHandle& handle);
    // PollForUnitReady once the drive has left the NOT READY window of a
    // ready/not-ready pulse ("becoming ready" answers, limitMs at most).
    static int PollAfterPulse(CDeviceHandle& handle, DWORD limitMs = PULSE_WINDOW_LIMIT_MS);
    // A limited user's drive counts as ready. For an administrator, a classic
    // drive in the SECURE configuration with nobody logged in is ready at
    // once; on Windows 98 SE the driver answers; otherwise REQUEST SENSE is
    // repeated (100 ms apart, 1000 ms on Windows Me) until the drive reports
    // ready (true), a command fails or limitMs pass (false).
    static bool WaitForReady(CDeviceHandle& handle, DWORD limitMs = READY_WAIT_LIMIT_MS);
    // The first removable root of the drive's letters is tried for reading
    // and writing up to 20 times, 200 ms apart.
    static bool WaitForAccess(CDeviceHandle& handle);

    // Flags 0 and true below firmware "4.3"; otherwise from the configuration
    // command (false when it fails).
    static bool getConfigurationFlags(CDeviceHandle& handle, unsigned int& flags);
    // The family's number of logical units; 104 without traits.
    static STATUS getLunsNum(CUFDImpl* device, unsigned int& count);
    // The domain index mapped to the drive letter, NO_DOMAIN when unknown.
    // A letter not in the map is looked up by reading the domains through the
    // drive's configuration service (which maps its letters); NO_DOMAIN without
    // one or when the read fails.
    static unsigned char getDomainIndexByDriveLetter(wchar_t letter, CUFDImpl* device);

    // The drive letter mapped to the domain index on the LUN: each letter of
    // the device not yet in its mount-point map is asked of the registry
    // analyser and mapped when its LUN is the given one; letter receives the
    // last matching letter (untouched when none). 0; 105 when a letter's LUN
    // is unknown.
    static STATUS UpdateDomainIndexByMountPointMap(unsigned char lun, unsigned char domainIndex, CUFDImpl* device,
                                                   wchar_t& letter);

    // Reconnection starters, keyed by the drive's serial number. The
    // reconnection owns the handle (which may be null) from here on; false when
    // the registration was refused, or for a synchronous one when the drive
    // did not come back.
    static bool registerDetachAttach(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                     unsigned char commandFlag, bool synchronous, CStatusCallback* callback,
                                     const unsigned long* data);
    // Kind 13: detach and attach after a classic CD layout change.
    static bool registerDetachAttachAfterSetCD(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                               unsigned char commandFlag, bool synchronous, CStatusCallback* callback,
                                               const unsigned long* data);
    static bool registerSwapToDisk(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                   unsigned char commandFlag, bool synchronous, CStatusCallback* callback,
                                   const unsigned long* data);
    static bool registerNonAdmin(CUFDImpl* device, int timeoutSeconds, bool synchronous, CStatusCallback* callback);
    // Any drive: the device node is disabled and enabled (40 s, synchronous);
    // an open handle is closed first.
    static bool registerDisableEnableReconnect(CDeviceHandle* handle, CUFDImpl* device);
    // After a classic configuration change: nothing to do for an
    // administrator on Windows 98 SE, Me or 2000 SP3 and later, or for a drive
    // with a removable volume (onDone (0) from a new thread); otherwise kind 9
    // on Windows Me and kind 17 elsewhere (40 s). The holder's handle goes to
    // the reconnection. False without a handle.
    static bool reconnectAsync(TDeviceHandlePtr& holder, CUFDImpl* device, CStatusCallback* callback);
    // The same with the CD-ROM volume as the test and always kind 9 (20 s,
    // command flag 1).
    static bool detachAttachAsync(TDeviceHandlePtr& holder, CUFDImpl* device, CStatusCallback* callback);
    // A limited user's smart drive switched to private-command mode (kind 12,
    // 100 s, 140 s on the laptop models), its removable volumes flushed first
    // on Windows 2000 SP4 to XP SP2. True when the drive came back.
    static bool enablePrivateCommands(CUFDImpl* device);
    // The receiver of an announced reconnection of that kind (9 to 17): a
    // waiting reconnection of the kind for the device (30 s on Windows Me, 60 s
    // elsewhere) with the update word as its data word.
    static void startRemoteReconnect(CUFDImpl* device, int code, unsigned long updateWord);

    // Runs (object->*member)(argument) on a new thread, which deletes its
    // functor. The thread's handle is closed at once; true when it started.
    template <class T, class R, class A>
    static bool startThread(T* object, R (T::*member)(A), A argument) {
        MethodFunctor1<T, R, A>* functor = new (std::nothrow) MethodFunctor1<T, R, A>(object, member, argument);
        return startFunctor(functor);
    }
    // Starts a thread that runs and deletes the functor; false (and the
    // functor deleted) when none can be started.
    static bool startFunctor(CFunctionCallWrapper* functor);

    // The vendor identifier's answer for the record (0 a family claimed it, 1
    // none, 2 not now), on a device handle (read and write, shared) opened at
    // the path of kind 0 for an administrator or a HID interface.
    static int identifyDevice(CDeviceParams& params);

    // Cross-process updates. The SDK's own window (the poll window) is asked
    // to broadcast the update: wParam = the data word with the code as its low
    // byte, lParam = computeChecksum (serial). True when the window handled
    // it; false when the poll window does not exist. Waits for the poll thread.
    static bool notifyDeviceUpdate(const std::wstring& serialNumber, unsigned int code, unsigned long data);
    // The SDK window's answer to 0x526: broadcasts the registered message of
    // the update word's code to every top-level window, with the checksum as
    // wParam and the update word as lParam. False when the code has no message
    // or the broadcast fails.
    static bool sendNotifyMsgUpdate(WPARAM updateWord, LPARAM checksum);
    // The registered message of an update code, 0 when none.
    static UINT getMessageOfCode(unsigned int code);
    // A registered message reaching the SDK window: false for messages outside
    // 0xC000 to 0xFFFF; otherwise handled (true). The present drive whose
    // serial checksum is wParam receives, by the message's code, the device
    // event of that code (1 to 8) or the announced reconnection (9 to 17).
    static bool handlePrivateMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The SDK's own window, set by the poll window when it is created; null
    // while there is none.
    static HWND getSDKWindow();
    static void setSDKWindow(HWND window);

    // Opens the volume path for writing and flushes it: 0, or 105.
    static STATUS flushVolume(const wchar_t* volumePath);
    // True when FlushFileBuffers returns exactly TRUE.
    static bool flushHandle(HANDLE handle);
};

}  // namespace vorn
