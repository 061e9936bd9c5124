/*
 * Builds the secure-session and vendor-key commands by giving the base class a data length, an
 * opcode, a direction and no unit. A command that sends data copies it in from offset 0 while it
 * is constructed, so it is complete from then on. The commands that carry the exchanged secrets,
 * the vendor key or the device key wipe themselves on destruction, so a reply has to be taken out
 * before its command object goes.
 */
#include "SessionVEXCommands.h"

#include "CommandBytes.h"

#include <cstring>

namespace vorn {

CVEXGetPublicKeyCommand::CVEXGetPublicKeyCommand()
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXVerifyWebPublicKeyCommand::CVEXVerifyWebPublicKeyCommand(const unsigned char* modulus)
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    copyToData(*this, 0, modulus, VEX_SESSION_BLOCK_SIZE);
}

CVEXSetRandomChallengeCommand::CVEXSetRandomChallengeCommand(const unsigned char* challenge)
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    // Copies 63 bytes into a 64-byte block: offsets 0 to 62 are written and byte 63 is not
    // touched. The caller's buffer need hold only 63 bytes, so copying the block size here would
    // read past its end.
    copyToData(*this, 0, challenge, VEX_HOST_CHALLENGE_SIZE);
}

CVEXGetWebRandomChallengeCommand::CVEXGetWebRandomChallengeCommand()
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXGenRandomChallengeCommand::CVEXGenRandomChallengeCommand()
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXVerifyRandomChallengeCommand::CVEXVerifyRandomChallengeCommand(const unsigned char* answer)
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    copyToData(*this, 0, answer, VEX_SESSION_BLOCK_SIZE);
}

CVEXSetRandomNumberCommand::CVEXSetRandomNumberCommand(const unsigned char* secret)
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    copyToData(*this, 0, secret, VEX_SESSION_BLOCK_SIZE);
}

CVEXGetVexRandomNumberCommand::CVEXGetVexRandomNumberCommand()
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

// The length of 0 means no data moves, yet the base constructor still wants a direction; the
// commands without data pass DIR_TO_DEVICE.
CVEXTerminateEncSessionCommand::CVEXTerminateEncSessionCommand()
    : CVEXPrivateCommand(0, OPCODE, DIR_TO_DEVICE, NO_UNIT) {}

CVEXInitSecSessionEncTokCommand::CVEXInitSecSessionEncTokCommand()
    : CVEXPrivateCommand(0, OPCODE, DIR_TO_DEVICE, NO_UNIT) {}

CVEXInitVendorSecSessionCommand::CVEXInitVendorSecSessionCommand()
    : CVEXPrivateCommand(0, OPCODE, DIR_TO_DEVICE, NO_UNIT) {}

CVEXInitRndTwinsSecSessionCommand::CVEXInitRndTwinsSecSessionCommand()
    : CVEXPrivateCommand(0, OPCODE, DIR_TO_DEVICE, NO_UNIT) {}

CVEXSetVendorKeyCommand::CVEXSetVendorKeyCommand(const unsigned char* key)
    : CVEXPrivateCommand(VEX_SESSION_BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    copyToData(*this, 0, key, VEX_SESSION_BLOCK_SIZE);
}

CVEXClearVendorKeyCommand::CVEXClearVendorKeyCommand() : CVEXPrivateCommand(0, OPCODE, DIR_TO_DEVICE, NO_UNIT) {}

CVEXGetDeviceK2KeyCommand::CVEXGetDeviceK2KeyCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

// This body runs before the base class destructor, so the base part of the command still exists
// while it is wiped.
CVEXSetRandomNumberCommand::~CVEXSetRandomNumberCommand() {
    wipeCommandSecrets(*this);
}

CVEXGetVexRandomNumberCommand::~CVEXGetVexRandomNumberCommand() {
    wipeCommandSecrets(*this);
}

CVEXSetVendorKeyCommand::~CVEXSetVendorKeyCommand() {
    wipeCommandSecrets(*this);
}

CVEXGetDeviceK2KeyCommand::~CVEXGetDeviceK2KeyCommand() {
    wipeCommandSecrets(*this);
}

}  // namespace vorn
