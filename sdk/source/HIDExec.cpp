/*
 * Runs one command as a strict sequence of reports: command, data, then status. The call operator
 * takes the drive's mutex and arranges for endExchange, and exchange does the work through the
 * transport's virtual methods. The transport is told with the first write how many input reports
 * will follow, so that it can collect them before the drive answers. When a report fails or the
 * status answers another opcode, the drive's HID protocol is reset and the exchange fails.
 */
#include "HIDExec.h"

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DeviceTreeVisit.h"
#include "HIDCommand.h"
#include "HIDHandleMgr.h"
#include "LogHandler.h"
#include "Mutex.h"
#include "Q7UsbVisitors.h"
#include "ThreadMutex.h"

#include <cstring>
#include <new>
#include <string>

namespace vorn {

namespace {

const unsigned long kReportSize = CHIDCommand::REPORT_SIZE;
const unsigned long kPayload = CHIDCommand::REPORT_SIZE - 1;

// Tells the transport that the exchange ended, on every path.
class CExchangeEnd {
public:
    explicit CExchangeEnd(CHIDExec& exec) : m_exec(exec) {}
    ~CExchangeEnd() { m_exec.endExchange(); }
    CExchangeEnd(const CExchangeEnd&) = delete;
    CExchangeEnd& operator=(const CExchangeEnd&) = delete;

private:
    CHIDExec& m_exec;
};

}  // namespace

void CHIDExec::resetHID(const wchar_t* serialNumber) {
    CQ7HidResetCommandVisitor visitor(serialNumber != nullptr ? serialNumber : L"");
    usb::CDeviceTreeVisit::visit(visitor);
}

bool CHIDExec::operator()(CDeviceHandle& handle, CHIDCommand& command) {
    CDeviceParams* drive = handle.drive();
    if (drive == nullptr) return false;
    const std::wstring serialNumber = drive->serialNumber();
    // Held for the whole exchange, even when the manager's table lets go of it.
    const TSharedPtr<CMutex> mutex = HIDHandleMgrSingleton::Instance()->getHIDMutex(serialNumber.c_str());
    if (mutex.get() == nullptr) return false;
    TMutexGuard<CMutex> guard(*mutex);
    if (!guard.isLocked()) return false;
    try {
        // Declared inside the mutex guard's scope, so endExchange runs while the mutex is still
        // held, and also when exchange throws.
        CExchangeEnd end(*this);
        return exchange(handle, command, serialNumber.c_str());
    } catch (...) {
        return false;
    }
}

bool CHIDExec::exchange(CDeviceHandle& handle, CHIDCommand& command, const wchar_t* serialNumber) {
    // The count must be in the header before the header is copied into the report below.
    command.setReportCount();
    prepare(command);

    unsigned char report[kReportSize];
    std::memset(report, 0, sizeof report);
    // Byte 0 is the HID report ID and stays 0, so the payload of each report starts at byte 1.
    std::memcpy(report + 1, command.getHeader(), command.getHeaderSize());

    const bool fromDrive = command.getDirectionFlag() == 1;
    const unsigned long dataReports = command.getReportCount();
    // A 512-byte read with status expects 9 + 1 = 10 input reports, a write with status 1, and a
    // write without status 0, for which the transport starts no read.
    unsigned long expected = command.getNoStatus() ? 0 : 1;
    if (fromDrive) expected += dataReports;

    if (!writeReport(handle, report, command, expected)) {
        resetHID(serialNumber);
        VEX_LOG_INFO("CHIDExec::operator() - write hid command failed goto reset");
        return false;
    }

    unsigned char* data = command.getData();
    const unsigned long length = command.getDataLength();
    if (length != 0 && data == nullptr) {
        resetHID(serialNumber);
        return false;
    }
    // Moves 62 bytes per report: 512 bytes take eight full steps and one of 16. The command's
    // chunk size must also be 62 for the announced report count to match.
    for (unsigned long offset = 0; offset < length; offset += kPayload) {
        const unsigned long step = length - offset < kPayload ? length - offset : kPayload;
        if (!fromDrive) {
            std::memset(report, 0, sizeof report);
            std::memcpy(report + 1, data + offset, step);
            // Without a status to come, a failed data write does not end the exchange.
            if (!writeReport(handle, report, command, 0) && !command.getNoStatus()) {
                resetHID(serialNumber);
                VEX_LOG_INFO("CHIDExec::operator() -  write hid data failed goto reset");
                return false;
            }
        } else {
            if (!readReport(handle.get(), report, kReportSize)) {
                VEX_LOG_INFO("CHIDExec::operator() - read hid data failed goto reset");
                resetHID(serialNumber);
                return false;
            }
            std::memcpy(data + offset, report + 1, step);
        }
    }

    if (command.getNoStatus()) return true;
    // Only one input report is collected for such a command, so no status report is awaited.
    if (command.getSingleTransaction()) return true;

    std::memset(report, 0, sizeof report);
    if (!readReport(handle.get(), report, kReportSize)) {
        VEX_LOG_INFO("CHIDExec::operator() - read hid status failed goto reset");
        resetHID(serialNumber);
        return false;
    }
    const unsigned short echoed = static_cast<unsigned short>(report[3] | (report[4] << 8));
    const unsigned short status = static_cast<unsigned short>(report[7] | (report[8] << 8));
    // The status counts only when it echoes this command's opcode. A nonzero status is then an
    // ordinary failure without a reset; another opcode means the two sides are out of step.
    if (echoed == command.getOpcode()) return status == 0;
    VEX_LOG_INFO(
        "CHIDExec::operator() - error on the hid protocol, status private command with word conv %d without word "
        "conv %d,  vex opcode %d",
        static_cast<int>(echoed), static_cast<int>(echoed), static_cast<int>(command.getOpcode()));
    resetHID(serialNumber);
    return false;
}

}  // namespace vorn
