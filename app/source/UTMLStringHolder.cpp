/*
 * Looks the text up once, at construction, so a later language change leaves existing holders as
 * they were.
 */
#include "UTMLStringHolder.h"

#include "UTMLString.h"

CUTMLStringHolder::CUTMLStringHolder(UINT uStringId) : m_strText(CUTMLString::GetString(uStringId)) {}

CUTMLStringHolder::~CUTMLStringHolder() {
    m_strText.Empty();
}
