/*
 * Builds drive records for simulated drives and stores or fetches one text entry in a whole
 * transaction. A Transaction opens the drive's handle and shares it between the page manager and
 * the chunk manager on top of it. Loading comes first, since it picks the status for a version
 * mismatch and settles the store that chunks are searched in. A store then finds, writes,
 * defragments and commits; a fetch only finds and copies out the text.
 */
#include "HASimSupport.h"

#include "HAChunk.h"
#include "HAIniEntry.h"
#include "HAPageMgr.h"
#include "HAWrongVersionException.h"
#include "SdkSimSupport.h"

namespace hasim {

namespace {

using namespace vorn;

std::unique_ptr<CUFDImpl> made(CDeviceParams& params, const std::wstring& serial) {
    params.setSerialNumber(serial.c_str());
    params.setStatus(kStatusOk);
    return std::unique_ptr<CUFDImpl>(new CUFDImpl(params));
}

// One transaction over the drive's store: the handle is open while it runs.
class Transaction {
public:
    // m_chunks keeps the address of m_mgr, so m_mgr has to stay declared first: it is then built
    // before and destroyed after it.
    explicit Transaction(CUFDImpl& drive) : m_mgr(&drive), m_chunks(&m_mgr) { m_mgr.getDeviceHandle().open(0, -1); }
    ~Transaction() {
        m_chunks.clear();
        m_mgr.getDeviceHandle().close();
    }
    STATUS load() {
        try {
            m_mgr.load();
        } catch (const CHAWrongVersionException& e) {
            // Version 0 means that the probe could read nothing, which is reported as a
            // communication failure; another version is a real mismatch.
            return e.getVersion() != 0 ? kStatusWrongHiddenAreaVersion : kStatusCommunicationFailure;
        }
        return kStatusOk;
    }
    CHAPageMgr& mgr() { return m_mgr; }
    CHAChunkMgr& chunks() { return m_chunks; }

private:
    CHAPageMgr m_mgr;
    CHAChunkMgr m_chunks;
};

}  // namespace

std::unique_ptr<CUFDImpl> classicDrive(wchar_t letter, const std::wstring& serial, const wchar_t* firmware) {
    CDeviceParams params;
    sdktest::describe(params, letter, &sdktest::families().vex, firmware);
    return made(params, serial);
}

std::unique_ptr<CUFDImpl> smartDrive(wchar_t letter, const std::wstring& serial) {
    CDeviceParams params;
    sdktest::describe(params, letter, &sdktest::families().q7, L"3.10");
    return made(params, serial);
}

std::unique_ptr<CUFDImpl> smartHidDrive(const std::wstring& hidPath, const std::wstring& serial) {
    CDeviceParams params;
    params.setTraits(&sdktest::families().q7);
    params.setPath(hidPath.c_str(), 0);
    params.setVersion(CVersion(L"3.10"));
    params.setTypeFlags(CDeviceParams::TYPE_HID | CDeviceParams::TYPE_REMOVABLE);
    return made(params, serial);
}

STATUS storeText(CUFDImpl& drive, const char* section, const char* key, const char* text) {
    Transaction t(drive);
    STATUS status = t.load();
    if (status != kStatusOk) return status;
    const unsigned int kind = t.mgr().getDataPageKind();
    CHAIniStrEntry entry(section, key, text);
    TOwnedPtr<CHAChunk> found = t.chunks().findChunk(entry, CHAChunk::HA_CHUNKID_INI, kind);
    // The search result is passed on unchecked, so a new entry and a replaced one take the same
    // path.
    status = t.chunks().writeChunk(found.get(), entry, kind);
    if (status != kStatusOk) return status;
    t.chunks().defragment();
    // Committing last covers both the written chunk and what the defragmentation changed.
    return t.mgr().commit();
}

STATUS fetchText(CUFDImpl& drive, const char* section, const char* key, std::string& text) {
    Transaction t(drive);
    const STATUS status = t.load();
    if (status != kStatusOk) return status;
    CHAIniStrEntry prototype(section, key, nullptr);
    TOwnedPtr<CHAChunk> found = t.chunks().findChunk(prototype, CHAChunk::HA_CHUNKID_INI, t.mgr().getDataPageKind());
    CHAIniStrEntry* entry = dynamic_cast<CHAIniStrEntry*>(found.get());
    // The cast gives null both for no chunk and for a chunk of another type.
    if (entry == nullptr) return kStatusDataNotFound;
    text = entry->getValue() != nullptr ? entry->getValue() : "";
    return kStatusOk;
}

}  // namespace hasim
