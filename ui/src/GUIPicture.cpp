/*
 * Creates the implementation with the facade and deletes it at the end.
 */
#include "GUIPicture.h"

CGUIPicture::CGUIPicture() : m_pImpl(new CGUIPictureVC6) {}

CGUIPicture::~CGUIPicture() {
    delete m_pImpl;
}
