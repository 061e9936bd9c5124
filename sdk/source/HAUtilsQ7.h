#pragma once
// The smart-drive family's hidden-area page access: data pages of kind 0
// through 0x60/0x61, the index page through the protected-page commands
// 0x62/0x63 with the page passwords; page count and version from the drive's
// cookie service (type 8).

#include "HAUtils.h"
#include "OwnedPtr.h"
#include "ServiceImpl.h"
#include "Status.h"

namespace vorn {

class CHAUtilsQ7 : public CHAUtils {
public:
    enum { DATA_PAGE_KIND = 0, PASSWORD_SIZE = 7, COOKIE_SERVICE_TYPE = 8 };

    // The cookie service of the drive, with what its record carries for the
    // hidden area: the page count and one further byte of its specific
    // fields, and the version service discovery reported.
    class CHASrv : public CService {
    public:
        explicit CHASrv(CUFDImpl* drive);

        // Reads the specific fields: first into 3 bytes, then again with the
        // length the service asks for until it stops changing. 0 on success;
        // 210 when it has not settled after a few queries.
        STATUS queryFields();

        unsigned short getPageCount() const { return m_pageCount; }
        unsigned char getExtra() const { return m_extra; }
        // 0 when the drive has no cookie service.
        unsigned short getVersion() const { return m_version; }

    private:
        unsigned short m_pageCount;
        unsigned char m_extra;
        unsigned short m_version;
    };

    CHAUtilsQ7() {}
    ~CHAUtilsQ7() override {}

    unsigned int getDataPageKind() override;
    bool writePage(CDeviceHandle& handle, const unsigned char* image, unsigned short page) override;
    bool readPage(CDeviceHandle& handle, unsigned char* image, unsigned int kind, unsigned short page) override;
    bool writeIndexPage(CDeviceHandle& handle, const unsigned char* image, unsigned short page) override;
    // The kind is not sent: a protected page is read by its password alone.
    bool readIndexPage(CDeviceHandle& handle, unsigned char* image, unsigned int kind, unsigned short page) override;
    // The first 16-bit word of the cookie service's specific fields; 0 when
    // the query fails.
    unsigned int getPageCount(CUFDImpl* drive) override;
    // The cookie service's version: 0 to 2 give 2, 3 gives 3, else 0.
    int getVersion(CUFDImpl* drive) override;

    // The protected page's passwords, PASSWORD_SIZE bytes each (no
    // terminator). The caller wipes them after use.
    static void getReadPassword(unsigned char (&password)[PASSWORD_SIZE]);
    static void getWritePassword(unsigned char (&password)[PASSWORD_SIZE]);

private:
    CHASrv* service(CUFDImpl* drive);

    TOwnedPtr<CHASrv> m_service;  // made on first use
};

}  // namespace vorn
