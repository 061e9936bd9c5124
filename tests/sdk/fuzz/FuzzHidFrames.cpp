// HID report frames: one exchange against a transport whose input reports
// (data reports and the status report) are mutated, shortened, lost or left
// out, for commands in both directions, with and without a status phase.

#include "SmartDrive.h"

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "HIDCommand.h"
#include "HIDExec.h"
#include "Q7CfgCommands.h"
#include "Q7SDCommands.h"
#include "UFDImpl.h"

#include <cstring>
#include <deque>
#include <memory>

namespace fuzz {

namespace {

// Runs one HID command through the real exchange code over a transport that is only a queue of
// prepared input reports. The case builds a command, queues its data frames and one status frame,
// damages or drops some, and works out from the queue whether the exchange should succeed. The
// exchange then takes the frames from the front in order, and its result must equal that forecast.
// Any change to how frames are queued has to be matched in the forecast.
struct Frame {
    Bytes bytes;
    bool lost;
};

class FrameExec : public vorn::CHIDExec {
public:
    void prepare(vorn::CHIDCommand& command) override { command.setReserved(0); }
    bool writeReport(vorn::CDeviceHandle&, const unsigned char*, vorn::CHIDCommand&, unsigned long) override {
        return true;
    }
    bool readReport(HANDLE, unsigned char* buffer, unsigned long length) override {
        // An empty queue fails without being counted, while a lost frame is removed and counted
        // before it fails, so the next read gets the frame after it.
        if (frames.empty()) return false;
        const Frame frame = frames.front();
        frames.pop_front();
        ++read;
        if (frame.lost) return false;
        GuardedBytes guarded(frame.bytes);
        // Copies the shorter of the two lengths; the rest of the caller's buffer is left untouched
        // when the frame was cut.
        std::memcpy(buffer, guarded.data(), length < guarded.size() ? length : guarded.size());
        return true;
    }

    std::deque<Frame> frames;
    unsigned long read = 0;
};

Bytes statusFrame(unsigned int opcode, unsigned int status) {
    Bytes r(63, 0);
    put16(r, 3, opcode);
    put16(r, 7, status);
    return r;
}

void hidFrames(Case& c) {
    Prng& rng = c.rng();
    vorn::CDeviceParams params;
    params.setSerialNumber(L"FUZZHID0000000000042");
    params.setStatus(vorn::kStatusOk);
    vorn::CUFDImpl device(params);
    vorn::CDeviceHandle handle(&device);

    const bool fromDrive = !rng.oneIn(4);
    std::unique_ptr<vorn::CPrivateCommand> command;
    if (fromDrive) {
        command.reset(
            new vorn::CQ7_SD_QueryService_Cmd(3, 1 + rng.below(300), vorn::CQ7_SD_QueryService_Cmd::HEADER_EXTENDED));
    } else {
        const Bytes records(8 * 3, 0x11);
        command.reset(new vorn::CQ7CfgSetDeviceCfgCmd(3, records.data()));
    }
    if (rng.oneIn(8)) command->setFlag(1);
    if (rng.oneIn(8)) command->setSingleTransaction(true);

    FrameExec exec;
    const unsigned long length = command->getDataLength();
    // Rounds up to frames of 62 data bytes, the 63-byte frame less its first byte: 62 bytes need
    // one frame, 63 need two, 300 need five. A command to the drive gets no data frames.
    const unsigned long dataFrames = fromDrive ? (length + 61) / 62 : 0;
    for (unsigned long i = 0; i < dataFrames; ++i) {
        Bytes frame(63, 0);
        for (unsigned int b = 1; b < 63; ++b) frame[b] = rng.byte();
        exec.frames.push_back(Frame{rng.oneIn(3) ? mutate(rng, frame, {}, 200) : frame, rng.oneIn(40)});
    }
    const unsigned int opcode = command->getOpcode();
    Bytes status = statusFrame(opcode, rng.oneIn(6) ? 1 + rng.below(0xFFFF) : 0);
    if (rng.oneIn(2)) status = mutate(rng, status, {{3, 2}, {7, 2}}, 200);
    exec.frames.push_back(Frame{status, rng.oneIn(40)});
    // A drive that sends fewer reports than the exchange needs.
    if (rng.oneIn(10)) exec.frames.resize(rng.below(static_cast<std::uint32_t>(exec.frames.size() + 1)));

    // What the exchange must conclude from the reports.
    bool expected = true;
    // Only the absence of a data frame counts against success; altered data bytes do not, since
    // nothing in the exchange is expected to judge them.
    for (unsigned long i = 0; i < dataFrames; ++i)
        if (i >= exec.frames.size() || exec.frames[i].lost) expected = false;
    // With the flag or single transaction set, the status frame has no part in the forecast.
    if (expected && command->getFlag() == 0 && !command->getSingleTransaction()) {
        if (dataFrames >= exec.frames.size() || exec.frames[dataFrames].lost) {
            expected = false;
        } else {
            Bytes seen = exec.frames[dataFrames].bytes;
            // A cut status frame is judged as if filled with zeros: one of 5 bytes still holds the
            // opcode at offset 3 and reads as status 0, so it can complete the exchange.
            seen.resize(63, 0);
            expected = le16(seen, 3) == opcode && le16(seen, 7) == 0;
        }
    }

    vorn::CHIDCommand hidCommand(*command, vorn::CHIDCommand::CHUNK_SIZE);
    const bool done = exec(handle, hidCommand);
    c.expect(done == expected, done ? "the exchange succeeded on reports that do not complete it"
                                    : "the exchange failed on reports that complete it");
    c.expect(exec.read <= dataFrames + 1, "the exchange read more reports than it expects");
}

FUZZ_PARSER("hid-frames", hidFrames);

}  // namespace

}  // namespace fuzz
