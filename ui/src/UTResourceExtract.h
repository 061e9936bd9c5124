#pragma once
// Copies of the program's resources.

#include <windows.h>

// The bytes of one resource followed by two zero bytes (so that a text
// resource ends with a wide terminator). Owned by the caller.
class CUTResourceBuffer {
public:
    CUTResourceBuffer() = default;
    CUTResourceBuffer(const CUTResourceBuffer&) = delete;
    CUTResourceBuffer& operator=(const CUTResourceBuffer&) = delete;
    ~CUTResourceBuffer() { delete[] m_pData; }

    DWORD GetSize() const { return m_dwSize; }
    const BYTE* GetData() const { return m_pData; }

private:
    friend class CUTResourceExtract;
    DWORD m_dwSize = 0;
    BYTE* m_pData = nullptr;
};

class CUTResourceExtract {
public:
    // The resource of that type and name from the program's resource module;
    // none when it cannot be found, loaded or locked (logged). When memory is
    // short the buffer comes back empty (size 0).
    static CUTResourceBuffer* Extract(LPCWSTR lpszType, LPCWSTR lpszName);
    // The same with the name written "#<id>".
    static CUTResourceBuffer* ExtractById(LPCWSTR lpszType, int nId);
};
