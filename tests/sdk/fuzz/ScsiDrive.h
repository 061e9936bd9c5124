#pragma once
// A drive behind SCSI pass-through for the fuzz seam: each request's command
// block goes to answer(), which fills the data phase (at most the length
// asked) and may fail the call, set a status or give sense bytes.

#include "FuzzSeam.h"

namespace fuzz {

struct ScsiReply {
    bool callFails = false;    // DeviceIoControl itself fails
    unsigned char status = 0;  // SCSI status
    Bytes data;                // copied into the data phase, at most its length
    Bytes sense;               // at most 32 bytes
};

class ScsiDrive : public seam::Device {
public:
    BOOL control(const std::wstring& path, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;
    // The reply to one command block; the data phase holds `length` bytes.
    virtual ScsiReply answer(const unsigned char* cdb, unsigned long length) = 0;

    unsigned long requests = 0;
};

// A drive whose reply to each request is taken from a fixed reply: the first
// `length` bytes of it (the rest of the data phase keeps its zeros).
Bytes prefix(const Bytes& reply, unsigned long length);

}  // namespace fuzz
