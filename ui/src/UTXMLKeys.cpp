/*
 * Turns a key number into its name by indexing one constant table, with compile-time checks on the
 * table's length and a bounds check on each lookup.
 */
#include "UTXMLKeys.h"

namespace {

// The position is the key's value, so a new name must go in the same place as its enumerator in
// E_XMLKEY. The asserts below compare only lengths; two swapped names would still compile.
const wchar_t* const kKeyNames[] = {
    L"X",
    L"Y",
    L"Width",
    L"Height",
    L"PosType",
    L"AnchorFlags",
    L"AlignFlags",
    L"RefCtrlID",
    L"TopDiff",
    L"BotmDiff",
    L"LeftDiff",
    L"RightDiff",
    L"Show",
    L"Trnsprnt",
    L"Opacity",
    L"Grdient",
    L"RGBBack",
    L"RGBShade",
    L"RGBTxt",
    L"RGBTxtShade",
    L"RGBSeparator",
    L"RGBHilight",
    L"RGBFrame",
    L"RGBImages",
    L"RGBBackRight",
    L"ImageID",
    L"MaskID",
    L"IconID",
    L"CursorID",
    L"PreserveImageOrientation",
    L"Font",
    L"FType",
    L"FAngle",
    L"ImgUpID",
    L"ImgDnID",
    L"ImgOvID",
    L"ImgDsID",
    L"ImgDfID",
    L"ImgLeft",
    L"ImgMid",
    L"ImgRight",
    L"TxtID",
    L"TTxtID",
    L"URLTxtID",
    L"TTPopup",
    L"TTDelay",
    L"TTMove",
    L"InheritLayout",
    L"WinStyle",
    L"WinStyleEx",
    L"Popup",
    L"Delay",
    L"AllowedVen",
    L"AllowedProd",
    L"7000",
    L"7001",
    L"7002",
    L"7003",
    L"7004",
    L"IconErrorResID",
    L"IconWarningResID",
    L"IconQuestionResID",
    L"IconInfoResID",
    L"General",
};

static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == E_XMLKEY_COUNT, "one name per key");
static_assert(E_XMLKEY_COUNT == 64, "the key table has 64 entries");

}  // namespace

LPCWSTR UTXMLKey(E_XMLKEY key) {
    // A number outside the range, cast to the enum, gets an empty string, so callers never receive
    // null.
    if (key < 0 || key >= E_XMLKEY_COUNT) return L"";
    return kKeyNames[key];
}
