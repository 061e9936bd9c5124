#pragma once
// A 32-bit flag word (the application keeps its supported-operations flags
// in one); assignment copies the word.

namespace vorn {

class CFlags {
public:
    CFlags() : m_value(0) {}
    explicit CFlags(unsigned long value) : m_value(value) {}
    CFlags(const CFlags& other) = default;
    CFlags& operator=(const CFlags& other) = default;
    CFlags& operator=(unsigned long value) {
        m_value = value;
        return *this;
    }

    unsigned long get() const { return m_value; }
    void set(unsigned long bits) { m_value |= bits; }
    void clear(unsigned long bits) { m_value &= ~bits; }
    // Every one of the bits is set.
    bool isSet(unsigned long bits) const { return (m_value & bits) == bits; }

private:
    unsigned long m_value;
};

}  // namespace vorn
