#pragma once
// Configuration values shared by the SDK and the drive simulator: the framing
// of the two families' vendor command blocks and the identities the maker's
// drives report.

namespace vorn {

// Classic family: FF, opcode low, opcode high, 7 parameter bytes, signature.
const unsigned int VEX_SCSI_CDB_LENGTH = 14;
const unsigned int VEX_PRIVATE_SIGNATURE_LEN = 4;
const unsigned char VEX_PRIVATE_SIGNATURE[VEX_PRIVATE_SIGNATURE_LEN] = {'O', 'V', 'X', 'C'};

// Smart-drive family: FF, opcode low, opcode high, 9 parameter bytes.
const unsigned int Q7_SCSI_CDB_LENGTH = 12;

// The maker's USB vendor id.
const unsigned short VORN_USB_VENDOR_ID = 0x2F1C;

// The maker's vendor string in its short and full forms, and the classic
// family's product name (the product string of a classic drive begins with it).
const char* const VEX_VENDOR_SHORT = "ORVX";
const char* const VEX_VENDOR_FULL = "ORVANTIX";
const char* const VEX_PRODUCT_NAME = "CBRUNNER";

// Text with which a smart drive's identification strings begin.
const char* const Q7_ID_PREFIX = "Q7";

// Smart drives sold under the second vendor's brand: the SCSI inquiry vendor
// string begins with the vendor's name (7 characters) and the product string
// with the family prefix, a blank and the vendor's product name (9 characters
// in all).
const char* const Q7_SECOND_VENDOR_NAME = "TALVANE";
const char* const Q7_SECOND_VENDOR_PRODUCT = "KEEPER";
// The second vendor's USB vendor id: its drives' unique ids are built on the
// host.
const unsigned short Q7_SECOND_VENDOR_USB_VENDOR_ID = 0x2F3D;

}  // namespace vorn
