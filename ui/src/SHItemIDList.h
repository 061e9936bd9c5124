#pragma once
// One owned shell item identifier list, freed through the shell's allocator.

#include <windows.h>
// (after windows.h)
#include <oleauto.h>
#include <shlobj.h>

class CSHItemIDList {
public:
    CSHItemIDList() = default;
    explicit CSHItemIDList(LPITEMIDLIST pidl) : m_pidl(pidl) {}
    CSHItemIDList(const CSHItemIDList&) = delete;
    CSHItemIDList& operator=(const CSHItemIDList&) = delete;
    virtual ~CSHItemIDList();

    // Frees the held list and takes the new one.
    void Attach(LPITEMIDLIST pidl);
    // The list's bytes (its items and the 2-byte terminator) as a new
    // VT_ARRAY | VT_UI1 variant. S_OK with nothing written when no list is
    // held or no variant is given; E_OUTOFMEMORY (the variant left empty)
    // when the array cannot be made.
    HRESULT ToVariant(VARIANT* pVariant) const;

private:
    void Free();

    LPITEMIDLIST m_pidl = nullptr;
};
