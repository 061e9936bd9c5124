#pragma once

#include "SCSIExec.h"

namespace vorn {

// SCSI pass-through, every NT-family system: the direct form for commands
// with a data phase, the buffered form (which returns the sense bytes) for
// those without. Target 1, time-out 10 s, 32 sense bytes. Stateless.
class CSCSIExecWin2k : public CSCSIExec {
public:
    enum { TIMEOUT_SECONDS = 10, TARGET_ID = 1, SENSE_OFFSET = 48, REQUEST_SIZE = 80 };

    bool Exec(HANDLE handle, const unsigned char* cdb, unsigned long cdbLength, unsigned char* data,
              unsigned long dataLength, unsigned char* sense, unsigned char direction, unsigned char unitByte) override;
};

}  // namespace vorn
