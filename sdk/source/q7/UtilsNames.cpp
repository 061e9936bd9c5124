// The utilities service's fixed tables: the name of every smart-drive vendor
// command and of each of its error bits.

#include "UtilsImpl.h"

namespace q7 {

namespace {

// One run of consecutive command codes: names[i] belongs to the code first + i. The position in a
// name table is therefore the command's number, and a name inserted in the middle would shift
// every later name of that table to a wrong code.
struct CommandNames {
    unsigned short first;
    const wchar_t* const* names;
    unsigned short count;
};

const wchar_t* const kQuery[] = {L"SD__Query_Service_CMD"};
// Starting at 0x20, the seven names cover 0x20 to 0x26. CFG__Set_Device_Configuration at index 2
// is therefore 0x22, the opcode under which kErrors lists its bits.
const wchar_t* const kConfiguration[] = {L"CFG__Calculate_Closest_Valid_Domain_Size",
                                         L"CFG__Get_Device_Configuration",
                                         L"CFG__Set_Device_Configuration",
                                         L"CFG__Domain_Add",
                                         L"CFG__Domain_Remove",
                                         L"CFG__Domain_Change_Type",
                                         L"CFG__Domain_Set_Flags"};
const wchar_t* const kCD[] = {L"CD__Lock", L"CD__Unlock", L"CD__WriteBuffer"};
// Codes 0x60 to 0x69. The two pairs of password commands run in opposite order: setting is write
// (0x64) then read (0x65), removing is read (0x66) then write (0x67).
const wchar_t* const kHiddenArea[] = {L"HA__Write_Page",
                                      L"HA__Read_Page",
                                      L"HA__Write_Protected_Page",
                                      L"HA__Read_Protected_Page",
                                      L"HA__Set_Write_Password",
                                      L"HA__Set_Read_Password",
                                      L"HA__Remove_Read_Password",
                                      L"HA__Remove_Write_Password",
                                      L"HA__Get_Current_Number_of_Attempts",
                                      L"HA__Clear_Page_Passwords"};
// Codes 0x80 to 0x8B, counted row by row with three names to a row, so the third row starts at
// 0x86 with SS__RSA_Verify_Host_Public_Key.
const wchar_t* const kSession[] = {
    L"SS__Set_Current_Cipher_Suite",      L"SS__RSA_Get_Device_Public_Key",    L"SS__RSA_Set_Host_Public_Key",
    L"SS__RSA_Set_Host_Random_Challenge", L"SS__RSA_Verify_Device_Public_Key", L"SS__RSA_Get_Device_Random_Challenge",
    L"SS__RSA_Verify_Host_Public_Key",    L"SS__RSA_Set_Host_Secret_Number",   L"SS__RSA_Get_Device_Secret_Number",
    L"SS__Terminate_Secure_Session",      L"SS__Get_Secure_Session_Type",      L"SS__Start_Secure_Access"};
const wchar_t* const kPrivateArea[] = {L"PRA__Get_Area_Parameters",
                                       L"PRA__Get_Configuration_Boundaries",
                                       L"PRA__Configure_Private_Area",
                                       L"PRA__Calculate_Closest_Valid_Size",
                                       L"PRA__Open",
                                       L"PRA__Close",
                                       L"PRA__Change_Password",
                                       L"PRA__Make_SecureDisk_Public"};
const wchar_t* const kTrustedHost[] = {L"TH__Create_Trusted_Host_ID", L"TH__Get_Trusted_Host_ID",
                                       L"TH__Open_Private_Area"};
const wchar_t* const kCrypto[] = {L"CE__3DES_Encrypt_Decrypt_Data", L"CE__3DES_Get_Encrypt_Decrypt_Data",
                                  L"CE__3DES_Generate_Random_Number"};
// This run starts at 0x100, so its codes do not fit in one byte: AUX__Get_Error_Code is 0x102.
// Opcodes must stay at least 16 bits wide throughout the lookups.
const wchar_t* const kAuxiliary[] = {L"AUX__Ready_Not_Ready_Pulse", L"AUX__Detach_Attach", L"AUX__Get_Error_Code"};

// Takes the count from the array itself, so a name appended to a table widens its range without
// another edit. The argument must be a real array; with a pointer the sizeof division would give a
// wrong count.
#define QH_NAMES(first, table) \
    { first, table, static_cast<unsigned short>(sizeof table / sizeof table[0]) }
// The runs must not overlap, because commandName returns from the first one that matches. Their
// starts lie 0x20 apart, so a table that is followed by another has room for 32 names before the
// codes collide.
const CommandNames kCommands[] = {
    QH_NAMES(0x00, kQuery),       QH_NAMES(0x20, kConfiguration), QH_NAMES(0x40, kCD),
    QH_NAMES(0x60, kHiddenArea),  QH_NAMES(0x80, kSession),       QH_NAMES(0xA0, kPrivateArea),
    QH_NAMES(0xC0, kTrustedHost), QH_NAMES(0xE0, kCrypto),        QH_NAMES(0x100, kAuxiliary),
};
#undef QH_NAMES

// One error of one command. The bit means nothing without its opcode: 0x04 is PAGE_UNPROTECTED for
// 0x62 but WH_PROBLEM_PAGE_STAT_UNKNOWN for 0x63.
struct ErrorName {
    unsigned short opcode;
    unsigned short bit;
    const wchar_t* name;
};

// Searched from top to bottom, so the rows need no sorting, and 0x66 and 0x67 can stand before
// 0x64. A pair of opcode and bit must occur only once, since a second row with the same pair would
// never be reached.
const ErrorName kErrors[] = {
    {0x22, 0x01, L"PRIVATE_AREA_CNFG_IN_AFFECT_DOMAIN"},
    {0x22, 0x02, L"AREA_SIZE_NOT_LEGAL"},
    {0x22, 0x04, L"CD_LOCKED_BY_VENDOR"},
    {0x22, 0x08, L"NEW_CNFG_NOT_SET_HW"},
    {0x22, 0x10, L"DOMAIN_TYPE_NOT_SUPPORTED"},
    {0x22, 0x20, L"INVALID_DOMAIN_INDEX"},
    {0x23, 0x01, L"AREA_SIZE_NOT_LEGAL"},
    {0x23, 0x02, L"NEW_CNFG_NOT_SET"},
    {0x23, 0x04, L"DOMAIN_TYPE_NOT_SUPPORTED"},
    {0x23, 0x08, L"INVALID_DOMAIN_INDEX"},
    {0x24, 0x01, L"NEW_CNFG_NOT_SET"},
    {0x24, 0x02, L"INVALID_DOMAIN_INDEX"},
    {0x24, 0x04, L"PRIVATE_AREA_CNFG_IN_AFFECT_DOMAIN"},
    {0x25, 0x01, L"SPECIFIED_INDEX_NOT_EXIST"},
    {0x25, 0x02, L"NEW_CNFG_NOT_SET"},
    {0x25, 0x04, L"CD_LOCKED_BY_VENDOR"},
    {0x25, 0x08, L"PRIVATE_AREA_CNFG_IN_AFFECT_DOMAIN"},
    {0x25, 0x10, L"DOMAIN_TYPE_NOT_SUPPORTED"},
    {0x26, 0x01, L"SPECIFIED_INDEX_NOT_EXIST"},
    {0x26, 0x02, L"NEW_CNFG_NOT_SET"},
    {0x26, 0x04, L"DOMAIN_TYPE_NOT_SUPPORTED"},
    {0x40, 0x01, L"LOGICAL_UNIT_NOT_EXIST"},
    {0x40, 0x02, L"ALREADY_LOCKED"},
    {0x40, 0x04, L"HW_PROBLEM_IN_OWNER_KEY_STORAGE_CD_UNLOCK"},
    {0x41, 0x01, L"OWNER_SECURE_SESSION_NOT_OPEN"},
    {0x42, 0x01, L"CD_IS_LOCKED"},
    {0x42, 0x02, L"DOMAIN_IS_NOT_CD"},
    {0x42, 0x04, L"OUT_OF_CD_AREA"},
    {0x60, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x60, 0x02, L"PAGE_WRITE_PSSWD_PROTECTED"},
    {0x60, 0x04, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x61, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x61, 0x02, L"TAG_NOT_COMPATIBLE"},
    {0x61, 0x04, L"PAGE_READ_PSSWD_PROTECTED"},
    {0x61, 0x08, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x62, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x62, 0x02, L"INCORRECT_PSWD"},
    {0x62, 0x04, L"PAGE_UNPROTECTED"},
    {0x62, 0x08, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x62, 0x10, L"CURRENTNOA_EQ_TO_MAXNOA"},
    // Read protected page, remove read password, remove write password.
    {0x63, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x63, 0x02, L"INCORRECT_PSWD"},
    {0x63, 0x04, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x63, 0x08, L"PAGE_UNPROTECTED"},
    {0x63, 0x10, L"CURRENTNOA_EQ_TO_MAXNOA"},
    {0x66, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x66, 0x02, L"INCORRECT_PSWD"},
    {0x66, 0x04, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x66, 0x08, L"PAGE_UNPROTECTED"},
    {0x66, 0x10, L"CURRENTNOA_EQ_TO_MAXNOA"},
    {0x67, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x67, 0x02, L"INCORRECT_PSWD"},
    {0x67, 0x04, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x67, 0x08, L"PAGE_UNPROTECTED"},
    {0x67, 0x10, L"CURRENTNOA_EQ_TO_MAXNOA"},
    {0x64, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x64, 0x02, L"PAGE_WRITE_PSWD_PROTECT"},
    {0x64, 0x04, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x65, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x65, 0x02, L"PAGE_READ_PSWD_PROTECT"},
    {0x65, 0x04, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x68, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x69, 0x01, L"ILLEGAL_PAGE_NUMBER"},
    {0x69, 0x02, L"PAGE_NOT_PSWD_PROTECTED"},
    {0x69, 0x04, L"WH_PROBLEM_PAGE_STAT_UNKNOWN"},
    {0x80, 0x01, L"REQUESTED_CIPHER_NOT_SUPPORTED"},
    {0x83, 0x01, L"NOT_IN_SEQUENCE"},
    {0x84, 0x01, L"NOT_IN_SEQUENCE"},
    {0x87, 0x01, L"NOT_IN_SEQUENCE"},
    {0x88, 0x01, L"NOT_IN_SEQUENCE"},
    {0x86, 0x01, L"NOT_IN_SEQUENCE"},
    {0x86, 0x02, L"VERIFICATION_FAILED"},
    {0x89, 0x01, L"NO_ACTIVE_SS"},
    {0x8B, 0x01, L"NO_SEQURE_CHANNEL"},
    {0x8B, 0x02, L"PRA_NOT_CONFIGURED"},
    {0x8B, 0x04, L"CD_ISNOT_CONFIGURED"},
    {0x8B, 0x08, L"THEKEY_DOESNOT_MATCH"},
    {0xA2, 0x01, L"ILLEGAL_PRIVATE_AREA_SIZE"},
    {0xA4, 0x01, L"PRIVATE_AREA_NOT_CNFG"},
    {0xA4, 0x02, L"WRONG_PSWD"},
    {0xA4, 0x04, L"CURRENTNOA_EQ_TO_MAXNOA"},
    {0xA5, 0x01, L"PRIVATE_AREA_NOT_CNFG"},
    {0xA5, 0x02, L"WRONG_PSWD"},
    {0xA6, 0x01, L"PRIVATE_AREA_NOT_CNFG"},
    {0xA6, 0x02, L"WRONG_PREVIOUS_PSWD"},
    {0xA6, 0x04, L"CURRENTNOA_EQ_TO_MAXNOA"},
    {0xA7, 0x01, L"PRIVATE_AREA_NOT_CNFG"},
    {0xA7, 0x02, L"WRONG_PREVIOUS_PSWD"},
    {0xA7, 0x04, L"CURRENTNOA_EQ_TO_MAXNOA"},
    {0xA7, 0x08, L"LESS_THEN_DOMAIN_SIZE"},
    {0xC0, 0x01, L"PRIVATE_AREA_PSWD_INCORRECT"},
    {0xC0, 0x02, L"NOA_EQ_TO_MAXNOA"},
    {0xC1, 0x01, L"TRUSTED_HOST_ID_NOT_CREATED"},
    {0xC2, 0x01, L"INCORRECT_TH_ID_OR_PC_ID"},
    {0xC2, 0x02, L"NOA_EQ_TO_MAXNOA"},
    {0xE1, 0x01, L"3DES_OUT_OF_SEQUENCE"},
};

}  // namespace

// Finds the run that holds the opcode and uses the distance from its start as the index. For 0x62
// the run at 0x60 matches and index 2 gives HA__Write_Protected_Page. The result points to a
// literal and must not be freed.
const wchar_t* CUtilsImpl::commandName(unsigned short opcode) {
    for (const CommandNames& range : kCommands)
        if (opcode >= range.first && opcode < range.first + range.count) return range.names[opcode - range.first];
    // Reached for the gaps between runs as well as past the last one: 0x27 is beyond the seven
    // names from 0x20 and below the next start, 0x40.
    return L"Unknown";
}

// Splits the code into the opcode (high 16 bits) and the error bit (low 16 bits) and looks for
// that exact pair. 0x00620002 gives opcode 0x62 and bit 0x02, hence INCORRECT_PSWD.
const wchar_t* CUtilsImpl::errorName(unsigned long code) {
    // The values 0 and 1 are complete codes that belong to no command. They must be tested before
    // the split, which would turn them into opcode 0, for which the table has no rows.
    if (code == 0) return L"NO_ERROR";
    if (code == 1) return L"ILLEGAL_SERVICE_TYPE";
    const unsigned short opcode = static_cast<unsigned short>(code >> 16);
    // The cast keeps the low 16 bits and drops the opcode half.
    const unsigned short bit = static_cast<unsigned short>(code);
    // The low half is compared as a whole, not masked, so a code with two bits set, such as
    // 0x00620003, matches no row and ends as UNKNOWN.
    for (const ErrorName& entry : kErrors)
        if (entry.opcode == opcode && entry.bit == bit) return entry.name;
    return L"UNKNOWN";
}

}  // namespace q7
