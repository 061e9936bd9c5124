#pragma once
// Page access of a drive family's hidden area: moves one 512-byte page image
// to or from the drive, and says how many pages the drive has, which
// hidden-area version it expects and which kind word its data pages carry.
// The drive's family traits create the object (createHAUtils); the page
// manager and the blank build use it through its virtual operations.
//
// This class is the classic family's: data pages of kind 2, pages and the
// index page alike through the hidden-page commands 0x130 and 0x131, a page
// count by firmware version, hidden-area version 2.

namespace vorn {

class CDeviceHandle;
class CUFDImpl;

class CHAUtils {
public:
    enum { PAGE_SIZE = 512, DATA_PAGE_KIND = 2, SUPPORTED_VERSION = 2 };

    CHAUtils() : m_pageCount(0), m_version(-1) {}
    virtual ~CHAUtils() {}
    CHAUtils(const CHAUtils&) = delete;
    CHAUtils& operator=(const CHAUtils&) = delete;

    // Kind word of the family's data pages.
    virtual unsigned int getDataPageKind();
    // One page image of PAGE_SIZE bytes to or from the drive; true on success.
    virtual bool writePage(CDeviceHandle& handle, const unsigned char* image, unsigned short page);
    virtual bool readPage(CDeviceHandle& handle, unsigned char* image, unsigned int kind, unsigned short page);
    // The same for the index page.
    virtual bool writeIndexPage(CDeviceHandle& handle, const unsigned char* image, unsigned short page);
    virtual bool readIndexPage(CDeviceHandle& handle, unsigned char* image, unsigned int kind, unsigned short page);
    // Asks the drive; 0 when the count cannot be had. Classic: 15 below
    // firmware 3.0, 250 from 4.3 on, 31 in between.
    virtual unsigned int getPageCount(CUFDImpl* drive);
    // Hidden-area version the drive expects (low byte); 0 when unknown.
    virtual int getVersion(CUFDImpl* drive);

    // The page count, asked once and then kept (a count of 0 is asked again).
    unsigned int getCachedPageCount(CUFDImpl* drive) {
        if (m_pageCount == 0) m_pageCount = getPageCount(drive);
        return m_pageCount;
    }
    // The supported version, asked once and then kept.
    int getCachedVersion(CUFDImpl* drive) {
        if (m_version == -1) m_version = getVersion(drive);
        return m_version;
    }

protected:
    unsigned int m_pageCount;  // 0 until asked
    int m_version;             // -1 until asked
};

}  // namespace vorn
