/*
 * Reads the common element keys, refusing an invalid reader first.
 */
#include "GUISlider.h"

BOOL CGUISlider::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!reader.IsValid()) return FALSE;
    return CGUIElement::ReadProperties(reader);
}
