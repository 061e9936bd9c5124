// Two records read from the drive's own data: sector 0 and a partition's boot
// sector as the swap-to-disk reconnection reads them (the partition type, the
// first sector, the volume serial), and the unique device id made from the
// discovery record's device bytes, the serial number and the USB ids.

#include "FuzzCore.h"

#include "DeviceParams.h"
#include "TransparentReconnectKinds.h"
#include "q7/UniqueIDRetriever.h"

#include <cstring>

namespace fuzz {

namespace {

Bytes bootSector(Prng& rng) {
    Bytes s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    const char* type = rng.oneIn(2) ? "FAT16   " : "FAT32   ";
    const std::size_t at = type[3] == '3' ? 82 : 54;
    std::memcpy(&s[at], type, 8);
    put32(s, at == 82 ? 67 : 39, 0x1234ABCD);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

Bytes partitionTable() {
    Bytes s(512, 0);
    s[446] = 0x80;
    s[450] = 0x06;
    s[451] = 0x01;
    put32(s, 454, 63);
    put32(s, 458, 0x3C0000 - 63);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

void bootSectors(Case& c) {
    Bytes sector =
        mutate(c.rng(), c.rng().oneIn(2) ? bootSector(c.rng()) : partitionTable(), {{454, 4}, {450, 1}, {451, 1}}, 512);
    sector.resize(512, 0);
    GuardedBytes guarded(sector);
    unsigned long start = 0;
    bool table = false;
    const int type = vorn::CTransparentReconnectSwapToDisk::partitionType(guarded.data(), start, table);
    vorn::CTransparentReconnectSwapToDisk::volumeSerial(guarded.data(), type);
    if (!table) c.expect(start == 0, "a first sector without a partition table");
}

void uniqueId(Case& c) {
    Prng& rng = c.rng();
    vorn::CDeviceParams record;
    const std::wstring serial = wideOf(mutate(rng, wideBytes(L"FUZZ0000000000000042", false), {}, 600));
    GuardedText serialText(serial);
    record.setSerialNumber(serialText.c_str());
    static const int vendors[] = {0x2F1C, 0x1234, 0, 0xFFFF};
    record.setUsbVendorId(vendors[rng.below(4)]);
    record.setUsbProductId(static_cast<int>(rng.below(0x10000)));
    record.setTypeFlags(rng.below(8));
    record.composite(rng.oneIn(2));
    Bytes device(CUniqueIDRetriever::UNIQUE_ID_SIZE, 0);
    for (unsigned char& b : device) b = rng.byte();
    const GuardedBytes driveId(device);
    // The id goes into exactly 20 bytes before the no-access page.
    const GuardedBytes out(Bytes(CUniqueIDRetriever::UNIQUE_ID_SIZE, 0));
    CUniqueIDRetriever retriever;
    retriever.GetUnique(record, driveId.data(), out.data());
    retriever.BuildUniqueDeviceID(record, out.data());
    int productId = 0;
    retriever.findGenuinePID(record, productId);
    c.expect(productId >= 0 && productId <= 0xFFFF, "a product id outside 16 bits");
}

FUZZ_PARSER("boot-sectors", bootSectors);
FUZZ_PARSER("unique-id", uniqueId);

}  // namespace

}  // namespace fuzz
