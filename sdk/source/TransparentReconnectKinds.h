#pragma once
// The classic family's and any drive's transparent reconnections: detach and
// attach (9), disable and enable of the device node (9), detach and attach
// after a CD configuration change (13), CD eject (14) and the swap from HID
// mode to disk mode (17).

#include "TransparentReconnect.h"
#include "Version.h"

namespace vorn {

// Kind 9: the classic detach/attach command 0x48 (40, 40000, command flag).
class CTransparentReconnectDetachAttach : public CTransparentReconnect {
public:
    CTransparentReconnectDetachAttach(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                      unsigned char commandFlag, unsigned char removeOnFailure,
                                      CStatusCallback* callback, const unsigned long* data);
    int kind() const override { return 9; }

    // The counts on the platform types that have them (3, 4 and 7 to 12):
    // false elsewhere, the defaults then stay.
    static bool countsOf(int platformType, unsigned int typeFlags, unsigned int letters, int& removals, int& arrivals);

protected:
    bool execImpl() override;
    void reconnectedCallback(CDeviceParams& arrival) override;
    bool sendDetachAttach();
};

// Kind 9 for any drive: the device node is disabled and enabled again, after
// the drive's volumes were flushed, locked and dismounted.
class CTransparentReconnectDisableEnableAnyDevice : public CTransparentReconnect {
public:
    CTransparentReconnectDisableEnableAnyDevice(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                                unsigned char commandFlag, unsigned char removeOnFailure,
                                                CStatusCallback* callback, const unsigned long* data);
    int kind() const override { return 9; }

protected:
    bool execImpl() override;
    void reconnectedCallback(CDeviceParams& arrival) override;
};

// Kind 13: as kind 9 after a CD configuration change. The drive's two volume
// keys are deleted so that its returning volumes are not taken for known
// ones; firmware from "4.70" up to "5.00" gets the poll thread paused.
class CTransparentReconnectDetachAttachAfterSetCD : public CTransparentReconnectDetachAttach {
public:
    enum { PAUSE_MS = 5000 };

    CTransparentReconnectDetachAttachAfterSetCD(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                                unsigned char commandFlag, unsigned char removeOnFailure,
                                                CStatusCallback* callback, const unsigned long* data);
    int kind() const override { return 13; }

    // True for firmware from "4.70" up to, not including, "5.00".
    static bool pausesPoll(const CVersion& version);
    // The counts from the configuration flags on platform types 3 and 7 to 12.
    static bool countsOf(int platformType, unsigned int configurationFlags, unsigned int letters, int& removals,
                         int& arrivals);

protected:
    bool execImpl() override;
    void reconnectedCallback(CDeviceParams& arrival) override;
};

// Kind 14: the CD tray of the drive's first root is ejected.
class CTransparentReconnectCDEject : public CTransparentReconnect {
public:
    CTransparentReconnectCDEject(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds, unsigned char commandFlag,
                                 unsigned char removeOnFailure, CStatusCallback* callback, const unsigned long* data);
    int kind() const override { return 14; }

    static bool countsOf(int platformType, bool admin, unsigned int letters, int& removals, int& arrivals);

protected:
    bool execImpl() override;
    void reconnectedCallback(CDeviceParams& arrival) override;
};

// Kind 17: a limited user's trusted-sector reads find the volume serial
// number under which the drive may come back, then 0x306 (40, 4000).
class CTransparentReconnectSwapToDisk : public CTransparentReconnect {
public:
    enum { SECTOR_SIZE = 512 };

    CTransparentReconnectSwapToDisk(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                    unsigned char commandFlag, unsigned char removeOnFailure, CStatusCallback* callback,
                                    const unsigned long* data);
    int kind() const override { return 17; }

    static bool countsOf(int platformType, unsigned int configurationFlags, int& removals, int& arrivals);
    // The partition type of sector 0: 1 for a FAT12/16 boot sector, 11 for a
    // FAT32 one (only the 8-byte file-system-type fields count), else the
    // first entry's type of a valid partition table (table set, its first
    // sector in start); 0 when none.
    static int partitionType(const unsigned char* sector, unsigned long& start, bool& table);
    // The volume serial number of a boot sector of that type, 0 when none.
    static unsigned long volumeSerial(const unsigned char* sector, int type);

protected:
    bool execImpl() override;
    void reconnectedCallback(CDeviceParams& arrival) override;

private:
    // The limited user's step: false only when the partition's first sector
    // cannot be used.
    bool registerVolumeSerial(CDeviceHandle& handle);
};

unsigned int letterCount(unsigned int mask);

}  // namespace vorn
