#pragma once
// The classic drive's CD domain ("CD API"): configuration type and CD size
// (effective after the drive re-enumerates), the sizes the drive accepts, CD
// images written in 2048-byte blocks and raw sectors, and the vendor key that
// makes every later change and write need a vendor session with the caller's
// RSA key pair.

#include "Status.h"
#include "VEXAPI.h"

#include <istream>

namespace vorn {
class CDeviceHandle;
class CSCSIWriteBufferCommand;
class CStatusCallback;
class CVEXGetConfigurationCommand;
}  // namespace vorn

namespace vex {

class CCDImpl : public vorn::CVEXAPI {
public:
    enum { BLOCK_SIZE = 2048, RAW_SECTOR_SIZE = 2352, KEY_SIZE = 64 };

    CCDImpl();
    vorn::CVEXAPI* clone() const override;

    // True unless the configuration type is 3.
    virtual vorn::STATUS isCDAvailable(bool& available);
    // The CD size in sectors that the disk utilities' split leaves for the
    // wanted size in bytes; 100 (sectors all bits set when nothing fits).
    virtual vorn::STATUS calcCDSizeByDiskUtils(vorn::CDeviceHandle& handle,
                                               const vorn::CVEXGetConfigurationCommand& configuration,
                                               unsigned long long wanted, unsigned long long& sectors);
    virtual vorn::STATUS findRoundCDSize(unsigned long long wanted, unsigned long long& size);
    // The layout change: sectors (low and high word), secure layout, whether
    // the CD is protected, the vendor credentials; one report at the end.
    virtual vorn::STATUS configure(vorn::CDeviceHandle& handle, unsigned long sectorsLow, unsigned long sectorsHigh,
                                   bool secure, bool isProtected, const unsigned char* modulus,
                                   const unsigned char* privateKey, vorn::CStatusCallback* callback);
    // Size in bytes (0: no CD, type 3); 1 when the layout is already so.
    virtual vorn::STATUS configureCD(unsigned long long size, unsigned char secure, const unsigned char* modulus,
                                     const unsigned char* privateKey, vorn::CStatusCallback* callback);
    virtual vorn::STATUS configureCDAsync(unsigned long long size, unsigned char secure, const unsigned char* modulus,
                                          const unsigned char* privateKey, vorn::CStatusCallback* callback);
    // The secure layout with a private area holding password and hint.
    virtual vorn::STATUS configureSecureCD(unsigned long long size, const unsigned char* modulus,
                                           const unsigned char* privateKey, vorn::CStatusCallback* callback,
                                           const wchar_t* password, const wchar_t* hint);
    virtual vorn::STATUS configureSecureCDAsync(unsigned long long size, const unsigned char* modulus,
                                                const unsigned char* privateKey, vorn::CStatusCallback* callback,
                                                const wchar_t* password, const wchar_t* hint);
    virtual vorn::STATUS removeCD(const unsigned char* modulus, const unsigned char* privateKey,
                                  vorn::CStatusCallback* callback);
    virtual vorn::STATUS removeCDAsync(const unsigned char* modulus, const unsigned char* privateKey,
                                       vorn::CStatusCallback* callback);
    virtual vorn::STATUS setVendorKey(const unsigned char* key);
    virtual vorn::STATUS clearVendorKey(const unsigned char* modulus, const unsigned char* privateKey);
    // "X:\" of the drive's CD-ROM letter; 103 without one.
    virtual vorn::STATUS getCDDriveRoot(wchar_t* buffer, unsigned int& length);
    // 101 without a CD domain.
    virtual vorn::STATUS getCDSize(unsigned long long& size);
    virtual vorn::STATUS getCDGeometrySize3Gen5(unsigned long long& size);
    virtual vorn::STATUS getCDGeometrySize4Gen5(unsigned long long& size);
    // One raw sector of 2352 bytes appended to the CD track; 500 when shorter.
    virtual vorn::STATUS writeCDTrack(std::istream& input);
    virtual vorn::STATUS writeCDTrackFile(const wchar_t* path);
    virtual vorn::STATUS writeCDTrackMemory(const unsigned char* sector);
    // The stream in 2048-byte blocks from block 0; key: the session key of a
    // protected CD, or null.
    virtual vorn::STATUS burnImage(vorn::CDeviceHandle& handle, std::istream& input, const unsigned char* key);
    // The image must be whole 2048-byte blocks (else 100 before anything is
    // written); a protected CD needs the vendor credentials.
    virtual vorn::STATUS burnImageSecure(std::istream& input, const unsigned char* modulus,
                                         const unsigned char* privateKey);
    virtual vorn::STATUS burnImageFile(const wchar_t* path, const unsigned char* modulus,
                                       const unsigned char* privateKey);
    virtual vorn::STATUS burnImageMemory(const unsigned char* data, unsigned long length, const unsigned char* modulus,
                                         const unsigned char* privateKey);
    virtual vorn::STATUS getCDGeometrySize3(unsigned long long& size);
    virtual vorn::STATUS getCDGeometrySize4(unsigned long long& size);
    // The block as the drive expects it behind a vendor key.
    virtual vorn::STATUS protectBlock(vorn::CDeviceHandle& handle, const unsigned char* key,
                                      vorn::CSCSIWriteBufferCommand& command);
    virtual vorn::STATUS isCDProtected(vorn::CDeviceHandle& handle, bool& isProtected);
    virtual vorn::STATUS findRoundCDSizeByFW(unsigned long long wanted, unsigned long long& size);
    virtual vorn::STATUS findRoundCDSizeByDiskUtils(unsigned long long wanted, unsigned long long& size);
    virtual vorn::STATUS protectBlockByDeviceKey(vorn::CDeviceHandle& handle, vorn::CSCSIWriteBufferCommand& command,
                                                 const unsigned char* key);
    virtual vorn::STATUS configureCDChecked(unsigned long long size, unsigned char secure, const unsigned char* modulus,
                                            const unsigned char* privateKey, vorn::CStatusCallback* callback);

private:
    int generation() const;
    vorn::STATUS geometryWord(unsigned int word, unsigned long long& size);
};

}  // namespace vex
