/*
 * Carries a drive's planned disappearance and return across two threads. The running thread enters
 * exec(), which triggers the reconnection through execImpl(), or wait(), which triggers nothing;
 * both then block in waitForReturn(). Meanwhile status() receives the device events, counts
 * removals first and arrivals after them, rewrites the device's description and sets m_event on
 * the completing arrival. noteRemoval() and cancel() interrupt the same wait through m_wake, after
 * updating an atomic. The counters are plain members, so status() relies on its caller's lock.
 */
#include "TransparentReconnect.h"

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "StatusCallback.h"
#include "StatusCallbackSynchronizer.h"
#include "UFDImpl.h"
#include "WindowCloser.h"

#include <new>

namespace vorn {

void closeReconnectionPopups() {
    WindowCloserSingleton::Instance()->closeWindows();
}

CTransparentReconnect::CTransparentReconnect(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                             unsigned char commandFlag, unsigned char removeOnFailure,
                                             CStatusCallback* callback, const unsigned long* data)
    : m_device(device),
      m_event(false, false),
      m_timeout(timeoutSeconds),
      m_handle(handle),
      m_removalsDone(0),
      m_commandFlag(commandFlag),
      m_removeOnFailure(removeOnFailure),
      m_startTick(0),
      m_callback(callback),
      m_data{0, 1, 0, 0},
      m_expectedRemovals(1),
      m_removalsSeen(0),
      m_arrivalsSeen(0),
      m_leftTypeFlags(0),
      m_stayedLetters(0),
      m_stayedTypeFlags(0),
      m_checkStamps(false),
      m_completed(false),
      m_ownsCallback(false),
      m_wake(false, false),
      m_removalsToClose(0),
      m_cancelled(false) {
    if (data != nullptr) {
        // The lowest byte goes to index 0: a word of 0x00000201 gives {1, 2, 0, 0}, that is, two
        // expected arrivals. dataWord() reverses this.
        for (int i = 0; i < 4; ++i) m_data[i] = static_cast<unsigned char>((*data >> (8 * i)) & 0xFF);
    }
    // A synchroniser is reported to through a share of its state, which lives
    // as long as this reconnection.
    CStatusCallback* share = CStatusCallbackSynchronizer::shareOf(callback);
    // The share replaces the pointer set above and is deleted with this object; the callback
    // passed in is not deleted, since ownership was still false.
    if (share != nullptr) adoptCallback(share);
}

CTransparentReconnect::~CTransparentReconnect() {
    if (m_handle != nullptr) {
        m_handle->close();
        delete m_handle;
    }
    if (m_ownsCallback) delete m_callback;
}

void CTransparentReconnect::adoptCallback(CStatusCallback* callback) {
    if (m_ownsCallback) delete m_callback;
    m_callback = callback;
    m_ownsCallback = callback != nullptr;
}

unsigned long CTransparentReconnect::dataWord() const {
    return static_cast<unsigned long>(m_data[0]) | (static_cast<unsigned long>(m_data[1]) << 8) |
           (static_cast<unsigned long>(m_data[2]) << 16) | (static_cast<unsigned long>(m_data[3]) << 24);
}

void CTransparentReconnect::closeDeviceHandle() {
    if (m_handle != nullptr && m_handle->isOpen()) m_handle->close();
}

CDeviceHandle* CTransparentReconnect::ensureHandle() {
    if (m_handle == nullptr && m_device != nullptr) {
        m_handle = new (std::nothrow)
            CDeviceHandle(m_device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
    return m_handle;
}

STATUS CTransparentReconnect::exec() {
    VEX_LOG_TRACE("CTransparentReconnect::exec - enter");
    // Taken before the trigger runs, so that an arrival it causes is not older than the start and
    // passes the stamp test in status().
    m_startTick = GetTickCount();
    m_checkStamps = true;
    STATUS result = kStatusCommunicationFailure;
    // The cancel test comes first, so a reconnection cancelled before its run never triggers the
    // drive.
    if (m_cancelled.load() || !execImpl()) {
        VEX_LOG_DEBUG("CTransparentReconnect::exec - execImpl failed");
    } else {
        VEX_LOG_DEBUG("CTransparentReconnect::exec - closing handle to device before transparent reconnect");
        // Only the system handle is closed here; the CDeviceHandle object stays available through
        // handle() until the destructor deletes it.
        closeDeviceHandle();
        VEX_LOG_DEBUG("CTransparentReconnect::exec - execImpl did ok, waiting...");
        const bool back = waitForReturn();
        VEX_LOG_DEBUG("CTransparentReconnect::exec - waiting done, status %s", back ? L"ok" : L"not connected");
        result = back ? kStatusOk : kStatusNotConnected;
    }
    VEX_LOG_TRACE("CTransparentReconnect::exec - leave");
    return result;
}

STATUS CTransparentReconnect::wait() {
    VEX_LOG_TRACE("CTransparentReconnect::wait - enter");
    const bool back = waitForReturn();
    VEX_LOG_DEBUG("CTransparentReconnect::wait - waiting done, status %s", back ? L"ok" : L"not connected");
    VEX_LOG_TRACE("CTransparentReconnect::wait - leave");
    return back ? kStatusOk : kStatusNotConnected;
}

bool CTransparentReconnect::waitForReturn() {
    closeReconnectionPopups();
    // A zero or negative time-out gives 0, and the loop then only polls the event once.
    const DWORD total = m_timeout > 0 ? static_cast<DWORD>(m_timeout) * 1000u : 0u;
    const DWORD start = GetTickCount();
    HANDLE handles[2] = {m_event.getHandle(), m_wake.getHandle()};
    if (handles[0] == nullptr || handles[1] == nullptr) return false;
    for (;;) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000100 it
        // gives 0x200, or 512 ms.
        const DWORD elapsed = GetTickCount() - start;
        if (m_cancelled.load() || elapsed >= total) {
            // The completing arrival may have come just now.
            return m_event.wait(0);
        }
        // With both events set, the lowest index is reported, so the completing arrival takes
        // precedence over a wake. After a wake the loop waits only for the time that remains.
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, total - elapsed);
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_OBJECT_0 + 1) return false;
        // Several removals may be covered by one wake, so the count, not the event, decides how
        // often the pop-ups are closed. After a cancel the loop is left and the test above ends
        // the wait.
        while (m_removalsToClose.load() > 0 && !m_cancelled.load()) {
            m_removalsToClose.fetch_sub(1);
            closeReconnectionPopups();
        }
    }
}

void CTransparentReconnect::noteRemoval() {
    // Counted before the event is set, so the woken thread finds the removal.
    m_removalsToClose.fetch_add(1);
    m_wake.set();
}

void CTransparentReconnect::cancel() {
    m_cancelled.store(true);
    m_wake.set();
}

void CTransparentReconnect::emptyDescription() {
    // Paths of kinds 0, 2 and 1, mount points, type flags, the composite flag
    // and the version; the letters on the NT family and Windows Me.
    const unsigned int letters = m_device->driveLetters();
    // The letters had to be read before this call, which empties them with the rest.
    m_device->clear();
    if (PlatformFactorySingleton::Instance()->getPlatformType() <= CPlatformType::E_PLATFORM_WIN98SE) {
        m_device->setDriveLetters(letters);
    }
}

bool CTransparentReconnect::status(int what, CDeviceParams& description, DWORD timeStamp) {
    if (m_device == nullptr) return false;
    if (what == REMOVAL && m_removalsDone == 0) {
        ++m_removalsSeen;
        VEX_LOG_DEBUG("CTransparentReconnect::status - device disconnected (%d out of %d)", m_removalsSeen,
                      m_expectedRemovals);
        // Takes away the letters of this removal within the 26 letter bits: 0x30 less 0x10 leaves
        // 0x20. The type flags are only collected until the last expected removal.
        m_device->setDriveLetters(m_device->driveLetters() & ~description.driveLetters() & 0x3FFFFFFu);
        m_leftTypeFlags |= description.typeFlags();
        if (m_removalsSeen < m_expectedRemovals) return false;
        // What stayed must be saved before emptyDescription() wipes the fields it is computed
        // from.
        m_stayedLetters = m_device->driveLetters();
        m_stayedTypeFlags = m_device->typeFlags() & ~m_leftTypeFlags;
        emptyDescription();
        m_removalsDone = 1;
        return false;
    }
    // Arrivals count only after the last expected removal and until completion. The stamp test
    // applies to exec() runs alone; wait() accepts an arrival of whatever age.
    if (what == ARRIVAL && m_removalsDone != 0 && !m_completed &&
        (!m_checkStamps || tickNotBefore(timeStamp, m_startTick))) {
        ++m_arrivalsSeen;
        m_device->setDriveLetters(m_device->driveLetters() | description.driveLetters());
        m_device->setTypeFlags(m_device->typeFlags() | description.typeFlags());
        // The version emptied at the removal, where the family's validator
        // read it again (the smart drive's is read later by private command).
        if (description.version() != CVersion()) m_device->setVersion(description.version());
        // Runs for each counted arrival, before signal() decides, so the device is already
        // refreshed when completion is judged.
        reconnectedCallback(description);
        if (!signal(m_device)) return false;
        m_device->composite(description.composite());
        // Set before the event, because the waiting thread may continue as soon as the event is
        // set.
        m_completed = true;
        m_event.set();
        return true;
    }
    VEX_LOG_DEBUG("CTransparentReconnect::status - igonring extra event caught by the events mechanism");
    return false;
}

void CTransparentReconnect::reconnectedCallback(CDeviceParams&) {}

std::wstring CTransparentReconnect::copyPaths(CDeviceParams& arrival, bool withMainPath) {
    // The volume paths share a buffer with the main path, and reading one
    // resolves it anew: each path is taken before the next is read.
    if (withMainPath) {
        const wchar_t* main = arrival.getPath(0);
        const std::wstring path = main != nullptr ? main : L"";
        // An empty main path leaves the device's present one alone, whereas the typed path below
        // is stored even when empty.
        if (!path.empty()) m_device->setPath(path.c_str(), 0);
    }
    const unsigned int kind = arrival.typeFlags();
    // The flags must equal exactly one of these kinds, since the value also serves as the path
    // index; otherwise no typed path is copied.
    if (kind != CDeviceParams::TYPE_REMOVABLE && kind != CDeviceParams::TYPE_CDROM && kind != CDeviceParams::TYPE_HID) {
        return std::wstring();
    }
    const wchar_t* typed = arrival.getPath(static_cast<int>(kind));
    const std::wstring path = typed != nullptr ? typed : L"";
    m_device->setPath(path.c_str(), static_cast<int>(kind));
    return path;
}

bool CTransparentReconnect::signal(CUFDImpl*) {
    VEX_LOG_DEBUG("CTransparentReconnect::signal - device reconnected (%d out of %d)", m_arrivalsSeen,
                  expectedArrivals());
    // The current arrival is already counted: with two expected, the first gives 1 >= 2, false,
    // and the second completes. With 0 expected, one arrival is still needed, as status() asks
    // only on an arrival.
    return m_arrivalsSeen >= expectedArrivals();
}

}  // namespace vorn
