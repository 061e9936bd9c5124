#pragma once
// What a caller asks for when it creates, resizes or removes a private area:
// password, hint, size in bytes (0 removes the area) and the volume labels of
// the private and the public area. The classic family takes a
// CDepositConfig (its removable kind); the smart drive takes a
// CPrivateAreaConfig, which owns a CDepositConfigRemovable and forwards to it.

namespace vorn {

// Byte length of a count of wide characters.
inline unsigned int wcharsToBytes(unsigned int count) {
    return count * 2;
}

class CDepositConfig {
public:
    enum { INITIAL_PASSWORD_LEN = 16, TYPE_LEN = 10, HINT_LEN = 32, LABEL_LEN = 11 };

    // The password is wiped and freed, the other texts cleared.
    virtual ~CDepositConfig();
    CDepositConfig(const CDepositConfig&) = delete;
    CDepositConfig& operator=(const CDepositConfig&) = delete;

    const wchar_t* getPassword() const { return m_szPassword; }
    // Capacity of the password buffer in characters (without the terminator).
    unsigned int getPasswordCapacity() const { return m_passwordCapacity; }
    const wchar_t* getType() const { return m_szType; }
    const wchar_t* getHint() const { return m_szHint; }
    unsigned long long getSize() const { return m_size; }
    const char* getPrivateLabel() const { return m_privateLabel; }
    const char* getPublicLabel() const { return m_publicLabel; }

protected:
    // At most TYPE_LEN characters of the type; every other text empty.
    explicit CDepositConfig(const wchar_t* szType);

    void storePassword(const wchar_t* password);
    void storeHint(const wchar_t* hint);
    void storeSize(unsigned long long size) { m_size = size; }
    void storePrivateLabel(const char* label);
    void storePublicLabel(const char* label);

private:
    wchar_t* m_szPassword;  // owned, m_passwordCapacity + 1 characters
    unsigned int m_passwordCapacity;
    wchar_t m_szType[TYPE_LEN + 1];
    wchar_t m_szHint[HINT_LEN + 1];
    unsigned long long m_size;
    char m_privateLabel[LABEL_LEN + 1];
    char m_publicLabel[LABEL_LEN + 1];
};

// The removable kind: type "REMOVABLE".
class CDepositConfigRemovable : public CDepositConfig {
public:
    CDepositConfigRemovable();

    // Null is ignored. A text longer than the capacity gets a buffer of its
    // own length; the buffer is zero-filled and the text copied.
    void setPassword(const wchar_t* password) { storePassword(password); }
    // Null is ignored; at most 32 characters.
    void setHint(const wchar_t* hint) { storeHint(hint); }
    void setSize(unsigned long long size) { storeSize(size); }
    // Null is ignored; at most 11 characters.
    void setPrivateLabel(const char* label) { storePrivateLabel(label); }
    void setPublicLabel(const char* label) { storePublicLabel(label); }
};

class CPrivateAreaConfig {
public:
    CPrivateAreaConfig();
    ~CPrivateAreaConfig();
    CPrivateAreaConfig(const CPrivateAreaConfig&) = delete;
    CPrivateAreaConfig& operator=(const CPrivateAreaConfig&) = delete;

    // Without the owned object the setters do nothing and the getters answer
    // null or 0.
    void setPassword(const wchar_t* password);
    void setHint(const wchar_t* hint);
    void setSize(unsigned long long size);
    void setPrivateLabel(const char* label);
    void setPublicLabel(const char* label);

    const wchar_t* getPassword() const;
    const wchar_t* getHint() const;
    unsigned long long getSize() const;
    const char* getPrivateLabel() const;
    const char* getPublicLabel() const;

    // The owned configuration, or null.
    CDepositConfigRemovable* getConfig() const { return m_pImpl; }

private:
    CDepositConfigRemovable* m_pImpl;  // owned
};

}  // namespace vorn
