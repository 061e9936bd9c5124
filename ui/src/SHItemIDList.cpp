/*
 * Owns one shell item list, freeing it on replacement or destruction, and can copy its bytes into
 * a variant.
 */
#include "SHItemIDList.h"

#include <cstring>

CSHItemIDList::~CSHItemIDList() {
    Free();
}

void CSHItemIDList::Attach(LPITEMIDLIST pidl) {
    // Attaching the list already held must not free it.
    if (pidl != m_pidl) Free();
    m_pidl = pidl;
}

void CSHItemIDList::Free() {
    if (m_pidl == nullptr) return;
    IMalloc* pMalloc = nullptr;
    if (SUCCEEDED(::SHGetMalloc(&pMalloc)) && pMalloc != nullptr) {
        pMalloc->Free(m_pidl);
        pMalloc->Release();
    }
    m_pidl = nullptr;
}

HRESULT CSHItemIDList::ToVariant(VARIANT* pVariant) const {
    if (m_pidl == nullptr || pVariant == nullptr) return S_OK;
    // Starts with the two bytes of the terminator, whose cb of 0 ends the loop: items of 20 and 14
    // bytes give 36.
    ULONG size = sizeof(USHORT);
    for (const SHITEMID* item = &m_pidl->mkid; item->cb != 0;
         item = reinterpret_cast<const SHITEMID*>(reinterpret_cast<const BYTE*>(item) + item->cb))
        size += item->cb;
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, size);
    if (array == nullptr) {
        ::VariantInit(pVariant);
        return E_OUTOFMEMORY;
    }
    void* data = nullptr;
    if (FAILED(::SafeArrayAccessData(array, &data))) {
        ::SafeArrayDestroy(array);
        ::VariantInit(pVariant);
        return E_OUTOFMEMORY;
    }
    std::memcpy(data, m_pidl, size);
    ::SafeArrayUnaccessData(array);
    // The variant now owns the array, and the caller releases it with VariantClear.
    pVariant->vt = VT_ARRAY | VT_UI1;
    pVariant->parray = array;
    return S_OK;
}
