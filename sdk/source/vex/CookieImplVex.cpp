/*
 * Stores, compares and deletes small tokens in the drive's hidden area. Each of the three
 * operations hands its work as a lambda to tokenTransaction(), which checks the managers, takes
 * the cookie lock and turns exceptions into status codes. Storing and verifying derive the key
 * afresh from the serial number, so no key has to be kept between calls. A successful store and a
 * delete both finish with flush() while the lock is still held.
 */
#include "vex/CookieImplVex.h"

#include "CookieLock.h"
#include "HAChunk.h"
#include "HAIndex.h"
#include "HAPage.h"
#include "HAPageMgr.h"
#include "HAWrongVersionException.h"
#include "LogHandler.h"
#include "MD5.h"
#include "Rijndeal.h"
#include "SecureWipe.h"
#include "UFDImpl.h"

#include <cstring>
#include <new>

using vorn::STATUS;

namespace vex {

namespace {

// The token key for one operation; wiped when it goes.
class CTokenKey {
public:
    // Without a drive the serial number is empty and the key is still filled, with the digest of
    // no bytes.
    explicit CTokenKey(vorn::CUFDImpl* drive) {
        CCookieImplVex::deriveTokenKey(drive != nullptr ? drive->serialNumber() : std::wstring(), m_key);
    }
    ~CTokenKey() { vorn::secureWipe(m_key, sizeof m_key); }
    CTokenKey(const CTokenKey&) = delete;
    CTokenKey& operator=(const CTokenKey&) = delete;
    const unsigned char* get() const { return m_key; }

private:
    unsigned char m_key[CCookieImplVex::KEY_SIZE];
};

}  // namespace

const wchar_t* const CCookieImplVex::kLockPrefix = L"__VEX_SDK_COOKIE_IMPL_LOCK__";

CCookieImplVex::CCookieImplVex(unsigned short version) : vorn::CCookieImpl("Cookie API", version, kLockPrefix) {}

vorn::CVEXAPI* CCookieImplVex::clone() const {
    // When memory runs out the caller gets null instead of an exception.
    return new (std::nothrow) CCookieImplVex(*this);
}

void CCookieImplVex::deriveTokenKey(const std::wstring& serialNumber, unsigned char key[KEY_SIZE]) {
    // The digest below takes size() * 2 raw bytes, so a serial number of 10 characters feeds 20
    // bytes. With a 4-byte wchar_t that would cover only half the characters and give a different
    // key.
    static_assert(sizeof(wchar_t) == 2, "UTF-16 characters");
    ::MD5_CTX context;
    ::MD5Init(&context);
    ::MD5Update(&context, reinterpret_cast<const unsigned char*>(serialNumber.c_str()),
                static_cast<unsigned int>(serialNumber.size() * 2));
    ::MD5Final(key, &context);
    vorn::secureWipe(&context, sizeof context);
}

// The lock is created inside the try, so an exception from taking it also becomes a status, and it
// is destroyed before a handler runs. The body's own status passes through unchanged.
template <class Body>
STATUS CCookieImplVex::tokenTransaction(Body body) {
    if (getPageMgr() == nullptr || getChunkMgr() == nullptr || getMutex() == nullptr)
        return vorn::kStatusCommunicationFailure;
    try {
        vorn::CCookieLock lock(this);
        return body();
    } catch (const vorn::CHAWrongVersionException& e) {
        VEX_LOG_ERROR("CCookieImplVex: hidden area of version %u cannot be used", e.getVersion());
        // Version 0 in the exception is reported as a communication failure; another number means
        // an area of a version this code cannot use.
        return e.getVersion() != 0 ? vorn::kStatusWrongHiddenAreaVersion : vorn::kStatusCommunicationFailure;
    } catch (...) {
        VEX_LOG_ERROR("CCookieImplVex: the hidden-area transaction failed");
        return vorn::kStatusCommunicationFailure;
    }
}

// A missing drive counts as too old, so the checked calls return before they touch the hidden
// area.
bool CCookieImplVex::belowFirmware30() const {
    return getData() == nullptr || getData()->version() < vorn::CVersion(L"3.0");
}

STATUS CCookieImplVex::storeTokenChecked(const unsigned char* token, unsigned int id) {
    if (belowFirmware30()) return vorn::kStatusNotSupported;
    return storeToken(token, id);
}

STATUS CCookieImplVex::verifyTokenChecked(const unsigned char* token, unsigned int id) {
    if (belowFirmware30()) return vorn::kStatusNotSupported;
    return verifyToken(token, id);
}

STATUS CCookieImplVex::storeToken(const unsigned char* token, unsigned int id) {
    if (token == nullptr) {
        vorn::logAssertion("pToken", VEX_SOURCE_FILE, __LINE__);
        return vorn::kStatusWrongParameters;
    }
    return tokenTransaction([&]() -> STATUS {
        vorn::CHAEncCookie chunk;
        chunk.setId(id);
        // The chunk class sizes this buffer but encrypt() is told this class's TOKEN_SIZE, so the
        // two constants must agree.
        unsigned char field[vorn::CHAEncCookie::TOKEN_SIZE] = {0};
        {
            // The inner block ends the key's life before the chunk is written: holder goes first,
            // then key wipes its bytes.
            CTokenKey key(getData());
            vorn::CRijndealKey holder(key.get());
            vorn::CRijndeal::encrypt(token, field, TOKEN_SIZE);
        }
        chunk.setToken(field);
        vorn::secureWipe(field, sizeof field);
        const STATUS status = getChunkMgr()->writeChunk(nullptr, chunk, vorn::CHAChunkMgr::KIND_INDEXED);
        // A replaced token's page is only marked dirty: commit it.
        return status != vorn::kStatusOk ? status : flush();
    });
}

STATUS CCookieImplVex::verifyToken(const unsigned char* token, unsigned int id) {
    if (token == nullptr) {
        vorn::logAssertion("pToken", VEX_SOURCE_FILE, __LINE__);
        return vorn::kStatusWrongParameters;
    }
    return tokenTransaction([&]() -> STATUS {
        vorn::CHAEncCookie prototype;
        prototype.setId(id);
        vorn::TOwnedPtr<vorn::CHAChunk> found =
            getChunkMgr()->findChunk(prototype, vorn::CHAChunk::HA_CHUNKID_ACTIVE, vorn::CHAChunkMgr::KIND_INDEXED);
        // The indexed search fills the prototype itself.
        if (!found) return vorn::kStatusDataNotFound;
        const vorn::CHAEncCookie* stored = &prototype;
        unsigned char plain[TOKEN_SIZE];
        {
            CTokenKey key(getData());
            vorn::CRijndealKey holder(key.get());
            vorn::CRijndeal::decrypt(stored->getToken(), plain, TOKEN_SIZE);
        }
        // The result is kept in a bool so that the decrypted token is wiped on both outcomes
        // before the return.
        const bool equal = std::memcmp(plain, token, TOKEN_SIZE) == 0;
        vorn::secureWipe(plain, sizeof plain);
        return equal ? vorn::kStatusOk : vorn::kStatusAuthenticationFailure;
    });
}

STATUS CCookieImplVex::deleteToken(unsigned int id) {
    return tokenTransaction([&]() -> STATUS {
        vorn::CHAPageMgr* pages = getPageMgr();
        STATUS status = vorn::kStatusOk;
        const unsigned short page = pages->lookupIndex(id, &status);
        // Page 0 means that the index has no page for this id; the code then goes straight to the
        // flush.
        if (status == vorn::kStatusOk && page != 0) {
            // The whole data area becomes one free chunk; the token field goes.
            const unsigned int kind = pages->getDataPageKind();
            vorn::CHAPage* image = pages->getPage(page, kind);
            unsigned char area[vorn::CHAPage::DATA_AREA_SIZE] = {0};
            // The chunk id takes the top 4 bits and the size the lower 28, and the loop stores the
            // word low byte first. A size of 0x01F0, for example, would give F0 and 01 as the
            // first two bytes, with the id in the upper half of the fourth.
            const unsigned int header = vorn::CHAChunk::HA_CHUNKID_EMPTY << 28 | vorn::CHAPage::DATA_AREA_SIZE;
            for (int i = 0; i < 4; ++i) area[i] = static_cast<unsigned char>(header >> (8 * i));
            // The index entry is cleared only after the page has accepted the free chunk, so the
            // index does not drop an id whose page still holds the old data.
            if (image != nullptr && image->setData(kind, area, sizeof area, true) == vorn::kStatusOk &&
                pages->getIndex() != nullptr)
                pages->getIndex()->setEntry(0, id, false);
        }
        return flush();
    });
}

}  // namespace vex
