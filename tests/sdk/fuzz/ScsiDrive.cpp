/*
 * Unpacks a SCSI pass-through request, direct or buffered, hands its command block and data length
 * to answer(), and writes the reply back into the caller's buffers. Data and sense bytes are cut
 * to the room there is, and bytes beyond a short reply stay as the caller left them. A subclass
 * decides the content alone.
 */
#include "ScsiDrive.h"

#include "sysdev/SysDev.h"

#include <cstring>

namespace fuzz {

namespace {

const unsigned long kSenseOffset = 48;
const unsigned long kSenseLength = 32;

}  // namespace

BOOL ScsiDrive::control(const std::wstring&, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned) {
    // Counted before the checks, so answer() sees 1 for the first request and refused control
    // codes count too.
    ++requests;
    if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT && code != IOCTL_SCSI_PASS_THROUGH) return FALSE;
    if (in == nullptr || out == nullptr || inSize < sizeof(SCSI_PASS_THROUGH) || outSize < sizeof(SCSI_PASS_THROUGH))
        return FALSE;
    unsigned char cdb[16] = {};
    unsigned long length = 0;
    unsigned char* data = nullptr;
    if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT) {
        auto* request = static_cast<SCSI_PASS_THROUGH_DIRECT*>(out);
        std::memcpy(cdb, request->Cdb, sizeof cdb);
        length = request->DataTransferLength;
        data = static_cast<unsigned char*>(request->DataBuffer);
    } else {
        auto* request = static_cast<SCSI_PASS_THROUGH*>(out);
        std::memcpy(cdb, request->Cdb, sizeof cdb);
        length = request->DataTransferLength;
        // The buffered form carries its data inside the output buffer. When it would not fit,
        // answer() is told a length of 0 and nothing is copied.
        if (length != 0 && request->DataBufferOffset + length <= outSize)
            data = static_cast<unsigned char*>(out) + request->DataBufferOffset;
        else
            length = 0;
    }
    const ScsiReply reply = answer(cdb, length);
    if (reply.callFails) return FALSE;
    if (data != nullptr && length != 0 && !reply.data.empty())
        std::memcpy(data, reply.data.data(), reply.data.size() < length ? reply.data.size() : length);
    // Both request structures keep the status at the same offset, so one view serves for both.
    auto* header = static_cast<SCSI_PASS_THROUGH*>(out);
    header->ScsiStatus = reply.status;
    if (outSize >= kSenseOffset + kSenseLength && !reply.sense.empty())
        std::memcpy(static_cast<unsigned char*>(out) + kSenseOffset, reply.sense.data(),
                    reply.sense.size() < kSenseLength ? reply.sense.size() : kSenseLength);
    if (returned != nullptr) *returned = outSize;
    return TRUE;
}

Bytes prefix(const Bytes& reply, unsigned long length) {
    return Bytes(reply.begin(), reply.begin() + (reply.size() < length ? reply.size() : length));
}

}  // namespace fuzz
