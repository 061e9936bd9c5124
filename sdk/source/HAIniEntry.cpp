/*
 * Lays entries out in a chunk's bytes and reads them back: header word, value type byte, section
 * text, key text, then a value whose form depends on the class. The base class frames write and
 * load and leaves the value to virtual methods that the int, text and binary classes override.
 * Loaded texts and binary data are pointers into the cursor's bytes, not copies, so they hold only
 * while those bytes stay in place.
 */
#include "HAIniEntry.h"

#include "HAEndian.h"
#include "HAPageCursor.h"

#include <cstring>
#include <new>

namespace vorn {

namespace {

unsigned int textLength(const char* text) {
    return text != nullptr ? static_cast<unsigned int>(std::strlen(text)) : 0;
}

// Copies the text and its 0 byte (the 0 byte alone for no text); returns the
// position after it. The text may lie in the chunk's own bytes.
unsigned char* putText(unsigned char* out, const char* text) {
    // The length is taken before any byte moves, since the copy may overlap its source.
    const unsigned int length = textLength(text);
    if (length != 0) std::memmove(out, text, length);
    out[length] = 0;
    return out + length + 1;
}

// The text at in, when its 0 byte comes before end; else null.
const char* takeText(const unsigned char*& in, const unsigned char* end) {
    const void* zero = std::memchr(in, 0, static_cast<size_t>(end - in));
    if (zero == nullptr) return nullptr;
    const char* text = reinterpret_cast<const char*>(in);
    in = static_cast<const unsigned char*>(zero) + 1;
    return text;
}

}  // namespace

// ---- CHAIniEntry

CHAIniEntry::CHAIniEntry(unsigned char valueType)
    : CHAChunk(HA_CHUNKID_INI),
      m_section(nullptr),
      m_key(nullptr),
      m_valueType(valueType),
      m_rawValue(nullptr),
      m_rawLength(0) {}

CHAIniEntry::CHAIniEntry(const char* section, const char* key, unsigned char valueType)
    : CHAChunk(HA_CHUNKID_INI),
      m_section(section),
      m_key(key),
      m_valueType(valueType),
      m_rawValue(nullptr),
      m_rawLength(0) {}

CHAIniEntry::CHAIniEntry(CHAChunk& found) : CHAIniEntry() {
    takeView(found);
}

CHAIniEntry::~CHAIniEntry() {}

// assign leaves this object's chunk type alone, so the found header is saved first and put back
// whole, type bits included. The found chunk's cursor passes to this object.
void CHAIniEntry::takeView(CHAChunk& found) {
    const unsigned int header = found.getHeader();
    const unsigned char valueType = m_valueType;
    assign(found);
    setHeader(header);
    // A typed view keeps its own value type when the found chunk is no entry.
    if (dynamic_cast<const CHAIniEntry*>(&found) == nullptr) m_valueType = valueType;
}

CHAChunk* CHAIniEntry::create() const {
    return new (std::nothrow) CHAIniEntry;
}

// Section "A", key "bc" and text value "xyz" need 4 + 1 + 2 + 3 + 4 = 14 bytes, each text with its
// 0 byte; a null text counts as an empty one.
unsigned int CHAIniEntry::getSize() const {
    return HEADER_SIZE + 1 + textLength(m_section) + 1 + textLength(m_key) + 1 + valueSize();
}

STATUS CHAIniEntry::write(bool flush) {
    setType(HA_CHUNKID_INI);
    if (!m_cursor) return kStatusCommunicationFailure;
    // The length must be set before the call. A chunk longer than needed is accepted; a shorter
    // one is refused before any byte is written.
    if (getLength() < getSize()) return kStatusWrongParameters;
    m_cursor->setSize(getLength());
    unsigned char* bytes = m_cursor->data();
    if (bytes == nullptr) return kStatusCommunicationFailure;
    haPut32(bytes, m_header);
    unsigned char* out = bytes + HEADER_SIZE;
    *out++ = m_valueType;
    out = putText(out, m_section);
    out = putText(out, m_key);
    writeValue(out);
    return flush ? m_cursor->put() : kStatusOk;
}

bool CHAIniEntry::load() {
    // The smallest entry has a value type byte and two empty texts after the header, 7 bytes in
    // all.
    if (!m_cursor || getLength() < HEADER_SIZE + 3) return false;
    m_cursor->setSize(getLength());
    const unsigned char* bytes = m_cursor->data();
    if (bytes == nullptr) return false;
    const unsigned char* end = bytes + getLength();
    const unsigned char* in = bytes + HEADER_SIZE;
    const unsigned char valueType = *in++;
    const char* section = takeText(in, end);
    if (section == nullptr) return false;
    const char* key = takeText(in, end);
    if (key == nullptr) return false;
    // Stored only once both texts are found, so a failure up to here leaves the fields as they
    // were. The type must be in place before parseValue, since the typed classes test it there.
    m_valueType = valueType;
    m_section = section;
    m_key = key;
    return parseValue(in, static_cast<unsigned int>(end - in));
}

// Gives the address of the value, not of the bytes after the header. The offset comes from the
// current section and key, so they must be the ones stored in the chunk.
unsigned char* CHAIniEntry::data() {
    if (!m_cursor || getLength() < getSize()) return nullptr;
    m_cursor->setSize(getLength());
    unsigned char* bytes = m_cursor->data();
    if (bytes == nullptr) return nullptr;
    return bytes + HEADER_SIZE + 1 + textLength(m_section) + 1 + textLength(m_key) + 1;
}

bool CHAIniEntry::equals(const CHAChunk& other) const {
    const CHAIniEntry* entry = dynamic_cast<const CHAIniEntry*>(&other);
    if (entry == nullptr) return CHAChunk::equals(other);
    // An undefined value type on either side loosens the test: with a section missing the chunk
    // types decide, with only a key missing the sections decide, and with both present the value
    // types need not agree.
    const bool undefined = m_valueType == VALUE_UNDEFINED || entry->m_valueType == VALUE_UNDEFINED;
    if (undefined && (m_section == nullptr || entry->m_section == nullptr)) return getType() == other.getType();
    if (undefined && (m_key == nullptr || entry->m_key == nullptr))
        return std::strcmp(m_section, entry->m_section) == 0;
    if (m_section == nullptr || entry->m_section == nullptr || m_key == nullptr || entry->m_key == nullptr)
        return false;
    return std::strcmp(m_key, entry->m_key) == 0 && std::strcmp(m_section, entry->m_section) == 0 &&
           (m_valueType == entry->m_valueType || undefined);
}

void CHAIniEntry::assign(const CHAChunk& other) {
    CHAChunk::assign(other);
    const CHAIniEntry* entry = dynamic_cast<const CHAIniEntry*>(&other);
    if (entry == nullptr) return;
    m_section = entry->m_section;
    m_key = entry->m_key;
    m_valueType = entry->m_valueType;
    assignValue(*entry);
}

unsigned int CHAIniEntry::valueSize() const {
    return m_rawLength;
}

void CHAIniEntry::writeValue(unsigned char* out) const {
    if (m_rawValue != nullptr && m_rawLength != 0) std::memmove(out, m_rawValue, m_rawLength);
}

bool CHAIniEntry::parseValue(const unsigned char* value, unsigned int available) {
    // Takes everything up to the chunk's end, spare bytes included, so a value of unknown form can
    // be written back unchanged.
    m_rawValue = value;
    m_rawLength = available;
    return true;
}

void CHAIniEntry::assignValue(const CHAIniEntry& other) {
    m_rawValue = other.m_rawValue;
    m_rawLength = other.m_rawLength;
}

// ---- CHAIniIntEntry

CHAChunk* CHAIniIntEntry::create() const {
    return new (std::nothrow) CHAIniIntEntry;
}

void CHAIniIntEntry::writeValue(unsigned char* out) const {
    haPut32(out, static_cast<std::uint32_t>(m_value));
}

bool CHAIniIntEntry::parseValue(const unsigned char* value, unsigned int available) {
    // A value of another type still loads, with m_value left as it was, so check the value type
    // before using it.
    if (m_valueType != VALUE_INT) return true;
    if (available < 4) return false;
    m_value = static_cast<int>(haGet32(value));
    return true;
}

void CHAIniIntEntry::assignValue(const CHAIniEntry& other) {
    const CHAIniIntEntry* entry = dynamic_cast<const CHAIniIntEntry*>(&other);
    if (entry != nullptr) m_value = entry->m_value;
}

// ---- CHAIniStrEntry

CHAChunk* CHAIniStrEntry::create() const {
    return new (std::nothrow) CHAIniStrEntry;
}

unsigned int CHAIniStrEntry::valueSize() const {
    return textLength(m_text) + 1;
}

void CHAIniStrEntry::writeValue(unsigned char* out) const {
    putText(out, m_text);
}

bool CHAIniStrEntry::parseValue(const unsigned char* value, unsigned int available) {
    if (m_valueType != VALUE_TEXT) return true;
    const unsigned char* in = value;
    const char* text = takeText(in, value + available);
    if (text == nullptr) return false;
    m_text = text;
    return true;
}

void CHAIniStrEntry::assignValue(const CHAIniEntry& other) {
    const CHAIniStrEntry* entry = dynamic_cast<const CHAIniStrEntry*>(&other);
    if (entry != nullptr) m_text = entry->m_text;
}

// ---- CHAIniBinEntry

CHAChunk* CHAIniBinEntry::create() const {
    return new (std::nothrow) CHAIniBinEntry;
}

void CHAIniBinEntry::writeValue(unsigned char* out) const {
    // The length goes in front because binary data may contain 0 bytes and the chunk may be longer
    // than the entry.
    haPut32(out, m_length);
    if (m_length != 0) std::memmove(out + 4, m_data, m_length);
}

bool CHAIniBinEntry::parseValue(const unsigned char* value, unsigned int available) {
    if (m_valueType != VALUE_BINARY) return true;
    if (available < 4) return false;
    const unsigned int length = haGet32(value);
    // Subtracting from available, which the test above keeps from wrapping, avoids adding 4 to a
    // stored length that could overflow. With 10 bytes available a length of 6 passes and 7 fails.
    if (length > available - 4) return false;
    m_data = value + 4;
    m_length = length;
    return true;
}

void CHAIniBinEntry::assignValue(const CHAIniEntry& other) {
    const CHAIniBinEntry* entry = dynamic_cast<const CHAIniBinEntry*>(&other);
    if (entry != nullptr) {
        m_data = entry->m_data;
        m_length = entry->m_length;
    }
}

}  // namespace vorn
