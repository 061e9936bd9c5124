#pragma once
// Ini entries: chunks of type 2 that hold one named value. Data after the
// header: the value type byte (0 undefined, 1 signed 32-bit integer, 2 text,
// 3 binary), the section and the key as 8-bit texts each ended by a 0 byte
// (an absent one is the 0 byte alone), then the value: an integer, a text and
// a 0 byte, or a 32-bit length and that many bytes. Numbers are
// little-endian; texts are stored byte for byte.
//
// Section, key and value pointers belong to the caller, or point into the
// chunk's loaded bytes (valid while the page manager keeps its pages).

#include "HAChunk.h"

namespace vorn {

class CHAIniEntry : public CHAChunk {
public:
    enum { VALUE_UNDEFINED = 0, VALUE_INT = 1, VALUE_TEXT = 2, VALUE_BINARY = 3 };

    // Section and key absent.
    explicit CHAIniEntry(unsigned char valueType = VALUE_UNDEFINED);
    CHAIniEntry(const char* section, const char* key, unsigned char valueType = VALUE_UNDEFINED);
    // A view of an entry chunk found in the store: its header, its place (the
    // cursor moves over, with its ownership) and, from an entry, its value
    // type, section, key and value; load() then reads the page.
    explicit CHAIniEntry(CHAChunk& found);
    ~CHAIniEntry() override;

    // Type 2, then header, type byte, section, key and value; the pages are
    // marked dirty when flush is set. 200 when the bytes cannot be reached,
    // 100 when the chunk is shorter than the entry.
    STATUS write(bool flush) override;
    // Parses the chunk's bytes; false when they cannot be reached or do not
    // hold an entry.
    bool load() override;
    CHAChunk* create() const override;
    // 4 + 1 + section + 1 + key + 1 + the value's bytes.
    unsigned int getSize() const override;
    // Address of the value in the chunk's bytes, or null.
    unsigned char* data() override;
    bool equals(const CHAChunk& other) const override;
    bool matches(const CHAChunk& other) const override { return equals(other); }
    // Also takes the other's section, key, value type and value.
    void assign(const CHAChunk& other) override;

    const char* getSection() const { return m_section; }
    void setSection(const char* section) { m_section = section; }
    const char* getKey() const { return m_key; }
    void setKey(const char* key) { m_key = key; }
    unsigned char getValueType() const { return m_valueType; }

protected:
    // Header, place and (from an entry) the fields of the found chunk.
    void takeView(CHAChunk& found);

    // The value's bytes: size, writing, parsing from what follows the key
    // (available bytes up to the chunk's end) and taking another entry's.
    virtual unsigned int valueSize() const;
    virtual void writeValue(unsigned char* out) const;
    virtual bool parseValue(const unsigned char* value, unsigned int available);
    virtual void assignValue(const CHAIniEntry& other);

    const char* m_section;  // not owned
    const char* m_key;      // not owned
    unsigned char m_valueType;

private:
    // An entry of undefined class keeps the value bytes it was loaded with.
    const unsigned char* m_rawValue;  // not owned
    unsigned int m_rawLength;
};

class CHAIniIntEntry : public CHAIniEntry {
public:
    CHAIniIntEntry() : CHAIniEntry(VALUE_INT), m_value(0) {}
    CHAIniIntEntry(const char* section, const char* key, int value)
        : CHAIniEntry(section, key, VALUE_INT), m_value(value) {}
    explicit CHAIniIntEntry(CHAChunk& found) : CHAIniIntEntry() { takeView(found); }

    CHAChunk* create() const override;
    int getValue() const { return m_value; }
    void setValue(int value) { m_value = value; }

protected:
    unsigned int valueSize() const override { return 4; }
    void writeValue(unsigned char* out) const override;
    bool parseValue(const unsigned char* value, unsigned int available) override;
    void assignValue(const CHAIniEntry& other) override;

private:
    int m_value;
};

class CHAIniStrEntry : public CHAIniEntry {
public:
    CHAIniStrEntry() : CHAIniEntry(VALUE_TEXT), m_text(nullptr) {}
    CHAIniStrEntry(const char* section, const char* key, const char* text)
        : CHAIniEntry(section, key, VALUE_TEXT), m_text(text) {}
    explicit CHAIniStrEntry(CHAChunk& found) : CHAIniStrEntry() { takeView(found); }

    CHAChunk* create() const override;
    // Null: no text (stored as a single 0 byte).
    const char* getValue() const { return m_text; }
    void setValue(const char* text) { m_text = text; }

protected:
    unsigned int valueSize() const override;
    void writeValue(unsigned char* out) const override;
    bool parseValue(const unsigned char* value, unsigned int available) override;
    void assignValue(const CHAIniEntry& other) override;

private:
    const char* m_text;  // not owned
};

class CHAIniBinEntry : public CHAIniEntry {
public:
    CHAIniBinEntry() : CHAIniEntry(VALUE_BINARY), m_data(nullptr), m_length(0) {}
    CHAIniBinEntry(const char* section, const char* key, const unsigned char* data, unsigned int length)
        : CHAIniEntry(section, key, VALUE_BINARY), m_data(data), m_length(data != nullptr ? length : 0) {}
    explicit CHAIniBinEntry(CHAChunk& found) : CHAIniBinEntry() { takeView(found); }

    CHAChunk* create() const override;
    const unsigned char* getValue() const { return m_data; }
    unsigned int getValueLength() const { return m_length; }
    void setValue(const unsigned char* data, unsigned int length) {
        m_data = data;
        m_length = data != nullptr ? length : 0;
    }

protected:
    unsigned int valueSize() const override { return 4 + m_length; }
    void writeValue(unsigned char* out) const override;
    bool parseValue(const unsigned char* value, unsigned int available) override;
    void assignValue(const CHAIniEntry& other) override;

private:
    const unsigned char* m_data;  // not owned
    unsigned int m_length;
};

}  // namespace vorn
