#pragma once
// The ASPI for Win32 request blocks the Windows Me transport sends (the
// system has no header for them). Packed as ASPI defines them.

#include <windows.h>

namespace vorn {
namespace aspi {

const BYTE SC_HA_INQUIRY = 0x00;
const BYTE SC_EXEC_SCSI_CMD = 0x02;
const BYTE SC_ABORT_SRB = 0x03;

const BYTE SS_PENDING = 0x00;
const BYTE SS_COMP = 0x01;
const BYTE SS_NO_ADAPTERS = 0xE8;

const BYTE SRB_DIR_IN = 0x08;
const BYTE SRB_DIR_OUT = 0x10;
const BYTE SRB_EVENT_NOTIFY = 0x40;

const BYTE SENSE_LEN = 14;

#pragma pack(push, 1)
struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc;
    BYTE SRB_Rsvd2[20];
    BYTE CDBByte[16];
    BYTE SenseArea[SENSE_LEN + 2];
};

struct SRB_Abort {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    void* SRB_ToAbort;
};
#pragma pack(pop)

static_assert(sizeof(SRB_ExecSCSICmd) == 80, "SRB_ExecSCSICmd is 80 bytes");

typedef DWORD(__cdecl* SendASPI32CommandFn)(void* srb);
typedef DWORD(__cdecl* GetASPI32SupportInfoFn)();

}  // namespace aspi
}  // namespace vorn
