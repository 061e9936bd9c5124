/*
 * Prepares simulated smart drives for the cookie tests and sums up the page commands in a drive's
 * log. plugSmart creates and plugs a drive and then sets its cookie record, so it has to run
 * before smartDrive builds the drive object whose registration depends on that record. A letter of
 * 0 means that one of these steps failed.
 */
#include "CookieSimSupport.h"

#include "HASimSupport.h"
#include "ServiceImpl.h"

#include "sim/Bus.h"
#include "sim/ServiceTable.h"

namespace cookietest {

namespace {

bool isPageOpcode(int opcode) {
    return opcode == 0x130 || opcode == 0x131 || (opcode >= 0x60 && opcode <= 0x65);
}

}  // namespace

PageTraffic pageTraffic(const std::vector<sim::LogRecord>& log) {
    // Opcode and page are stored low byte first behind the leading 0xFF, so the bytes 31 01 mean
    // opcode 0x131. Opcodes 0x64 and 0x65 are listed as commands but count as neither read nor
    // write.
    PageTraffic traffic;
    for (const sim::LogRecord& r : log) {
        if (r.op != "scsi" || r.cdb.size() < 12 || r.cdb[0] != 0xFF) continue;
        const int opcode = r.cdb[1] | (r.cdb[2] << 8);
        if (!isPageOpcode(opcode)) continue;
        const PageCommand command{opcode, r.cdb[3] | (r.cdb[4] << 8), r.pid};
        traffic.commands.push_back(command);
        if (command.isWrite()) {
            ++traffic.writes;
            traffic.written.insert(command.page);
        }
        if (command.isRead()) ++traffic.reads;
    }
    return traffic;
}

bool setCookieRecord(sim::Simulator& simulator, const wchar_t* id, uint16_t version, uint16_t pages) {
    sim::ServiceTable table = sim::defaultServiceTable();
    for (sim::ServiceRecord& r : table.records)
        if (r.type == 8) {
            r.version = version;
            // The page count is split low byte first: 300 pages become 2C 01.
            r.fields = {static_cast<uint8_t>(pages), static_cast<uint8_t>(pages >> 8), 0};
        }
    return sim::saveServiceTable(simulator.folder(id), table);
}

wchar_t plugSmart(sim::Simulator& simulator, const wchar_t* id, uint16_t version, uint16_t pages,
                  std::wstring& serial) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
    driveDef.state.attentionAtAttach = false;
    serial.assign(driveDef.state.identity.serial.begin(), driveDef.state.identity.serial.end());
    if (!simulator.create(driveDef) || !simulator.plug(id)) return 0;
    if (!setCookieRecord(simulator, id, version, pages)) return 0;
    return simulator.letter(id, 0);
}

std::unique_ptr<vorn::CUFDImpl> smartDrive(wchar_t letter, const std::wstring& serial) {
    return hasim::smartDrive(letter, serial);
}

vorn::CCookieImpl* cookies(vorn::CUFDImpl& drive) {
    return dynamic_cast<vorn::CCookieImpl*>(drive.getService(vorn::CServiceImpl::makeServiceName(8)));
}

}  // namespace cookietest
