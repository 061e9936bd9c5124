// The program's resources as the system sees them: string blocks per
// language, the document, the pictures (decoded by the system's picture
// loader), bitmaps, the icon at its three sizes, the dialog templates with
// their controls, and the version information.
#include <gtest/gtest.h>
#include <windows.h>
// These need the declarations of windows.h.
#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "resource.h"

namespace {

// One expected text, keyed by string id and language. The pointer refers to a literal in the
// included table, so nothing has to be freed.
struct StringEntry {
    UINT id;
    LANGID language;
    const wchar_t* text;
};

// The included file is pasted into the initializer, so each of its rows must have the form of a
// StringEntry: id, language, text.
const StringEntry kStrings[] = {
#include "strings_table.inc"
};

// Windows language ids in ascending order: Traditional Chinese, German, US English, French,
// Italian, Japanese, Brazilian Portuguese, Simplified Chinese and Spanish.
const LANGID kLanguages[] = {1028, 1031, 1033, 1036, 1040, 1041, 1046, 2052, 3082};

// Text of one entry of a string block in exactly one language; false when the
// block is missing in that language.
bool loadExact(UINT id, LANGID language, std::wstring& text) {
    // Windows stores strings in blocks of 16, numbered from 1. Id 115 lies in block 115 / 16 + 1 =
    // 8, at index 115 % 16 = 3. The null module means the running executable, so the resources
    // must be linked into the test program.
    HRSRC res = FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (res == nullptr) return false;
    const WCHAR* p = static_cast<const WCHAR*>(LockResource(LoadResource(nullptr, res)));
    // Each entry is a length word followed by that many characters, with no terminator, so earlier
    // entries are skipped by 1 + length. An unused id in an existing block has length 0 and yields
    // an empty text with a result of true; callers have to check for that.
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    text.assign(p + 1, *p);
    return true;
}

TEST(Resources, EveryStringExistsInEveryLanguageWithTheTableText) {
    std::map<UINT, std::set<LANGID>> seen;
    for (const StringEntry& e : kStrings) {
        std::wstring text;
        // A missing block ends the test at once, while a wrong text only records a failure and
        // lets the remaining rows be compared.
        ASSERT_TRUE(loadExact(e.id, e.language, text)) << "id " << e.id << " language " << e.language;
        EXPECT_EQ(std::wstring(e.text), text) << "id " << e.id << " language " << e.language;
        EXPECT_FALSE(text.empty()) << "id " << e.id;
        seen[e.id].insert(e.language);
    }
    EXPECT_EQ(102u, seen.size());  // ids 2 to 115 less the twelve that no text uses
    // The languages are kept in a set, so a row that appears twice in the table cannot stand in
    // for a language that is missing.
    for (const auto& [id, languages] : seen) EXPECT_EQ(9u, languages.size()) << "id " << id;
}

// Called once for each language of the resource, with the caller's set passed through the
// parameter. Returning TRUE keeps the enumeration going; FALSE would end it after the first
// language.
BOOL CALLBACK collectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    reinterpret_cast<std::set<LANGID>*>(param)->insert(language);
    return TRUE;
}

TEST(Resources, StringBlockOfId2ExistsInExactlyTheNineLanguages) {
    std::set<LANGID> found;
    // Block 1 holds ids 0 to 15 and therefore id 2. Comparing whole sets reports an extra language
    // as well as a missing one.
    EnumResourceLanguagesW(nullptr, RT_STRING, MAKEINTRESOURCEW(1), collectLanguage,
                           reinterpret_cast<LONG_PTR>(&found));
    EXPECT_EQ(std::set<LANGID>(std::begin(kLanguages), std::end(kLanguages)), found);
}

TEST(Resources, QuotedTextsKeepTheirExactForm) {
    std::wstring text;
    ASSERT_TRUE(loadExact(IDS_DEVICE_REMOVED, 1033, text));
    EXPECT_EQ(L"Cobaltrunner Secure has been removed from the system.\r\nThe application will now shut down.", text);
    ASSERT_TRUE(loadExact(IDS_REVOKE_TRUST_FAILED, 1033, text));
    // The space at the end belongs to the text and must survive any edit of the string table.
    EXPECT_EQ(L"Failed to remove the trust relationship with this computer. ", text);
    ASSERT_TRUE(loadExact(IDS_SHUTDOWN_FILES_OPEN, 1033, text));
    EXPECT_EQ(L"\r\n", text.substr(text.size() - 2));
    // These texts have a form that translation must not touch: the file name is the same in every
    // language, and the desktop.ini text has to begin with exactly this section and value.
    for (LANGID language : kLanguages) {
        ASSERT_TRUE(loadExact(IDS_LOGOUT_SHORTCUT_NAME, language, text));
        EXPECT_EQ(L"Logout Quillhaven.lnk", text);
        ASSERT_TRUE(loadExact(IDS_DESKTOP_INI, language, text));
        EXPECT_EQ(0u, text.find(L"[{BE098140-A513-11D0-A3A4-00C04FD706EC}]\r\nIconArea_TextBackground=0x004080FF\r\n"));
        EXPECT_NE(L'\n', text.back());
        ASSERT_TRUE(loadExact(IDS_ATTEMPTS_LEFT, language, text));
        size_t first = text.find(L"%d");
        ASSERT_NE(std::wstring::npos, first) << language;
        // The search resumes 2 characters on, behind the first placeholder, so the same one is not
        // found twice. Every translation has to keep both.
        EXPECT_NE(std::wstring::npos, text.find(L"%d", first + 2)) << language;
    }
    // The language's name for itself, three characters. They are written as escapes so that the
    // comparison does not depend on the encoding of the source file.
    ASSERT_TRUE(loadExact(IDS_LANGUAGE_NAME, 1041, text));
    EXPECT_EQ(L"\x65E5\x672C\x8A9E", text);
}

// Reads a whole file named by a Unix path. Wine shows the Unix root as drive Z:, so /a/b becomes
// Z:\a\b. Characters are widened one at a time, so the path has to be ASCII. A file that cannot be
// opened gives an empty string, which the caller must check.
std::string readFile(const char* unixPath) {
    std::wstring dos = L"Z:";
    for (const char* p = unixPath; *p; ++p) dos.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    HANDLE h = CreateFileW(dos.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string data(GetFileSize(h, nullptr), '\0');
    DWORD got = 0;
    ReadFile(h, &data[0], static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(h);
    // Cuts the buffer to the bytes really read, so a short read does not leave zeros at the end.
    data.resize(got);
    return data;
}

TEST(Resources, DocumentIsTheSourceFileAsUtf8WithRootUserData) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_USERDATA), MAKEINTRESOURCEW(RT_USERDATA));
    ASSERT_NE(nullptr, res);
    // Resource data has no terminator, so its length must come from SizeofResource.
    std::string bytes(static_cast<const char*>(LockResource(LoadResource(nullptr, res))), SizeofResource(nullptr, res));
    std::string source = readFile(QH_USERDATA_PATH);
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(source, bytes);
    // Finding the declaration at offset 0 also rules out a byte order mark in front of it.
    EXPECT_EQ(0u, bytes.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_NE(std::string::npos, bytes.find("<UserData>"));
}

// Expected size in pixels of one GIF resource, compared with what decodeGif reports at 96 dpi.
struct PictureCase {
    UINT id;
    int width, height;
};

const PictureCase kPictures[] = {{303, 400, 230}, {304, 520, 380}, {305, 400, 200}, {306, 70, 200}, {307, 70, 200},
                                 {308, 360, 200}, {309, 440, 330}, {310, 420, 230}, {311, 418, 56}};

// Decodes a GIF resource with the system's picture loader; size in pixels at 96 dpi.
bool decodeGif(UINT id, SIZE& pixels, IPicture** picture) {
    // GIF is a custom resource type, looked up by name. On success the caller owns the returned
    // picture and has to release it.
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"GIF");
    if (res == nullptr) return false;
    DWORD size = SizeofResource(nullptr, res);
    const void* bytes = LockResource(LoadResource(nullptr, res));
    // The length is tested first so that the comparison never reads beyond a very short resource.
    if (size < 6 || memcmp(bytes, "GIF89a", 6) != 0) return false;
    // CreateStreamOnHGlobal needs a movable memory handle, which resource memory is not, so the
    // bytes are copied. With TRUE the stream takes over the handle and frees it on its last
    // release. The picture stays valid after the stream is released.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    memcpy(GlobalLock(mem), bytes, size);
    GlobalUnlock(mem);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) return false;
    HRESULT hr =
        OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(picture));
    stream->Release();
    if (FAILED(hr)) return false;
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    (*picture)->get_Width(&w);
    (*picture)->get_Height(&h);
    // Picture sizes come in hundredths of a millimetre, 2540 to the inch. MulDiv rounds to
    // nearest: 10583 * 96 / 2540 is 399.99 and gives 400, where plain integer division would give
    // 399.
    pixels.cx = MulDiv(w, 96, 2540);
    pixels.cy = MulDiv(h, 96, 2540);
    return true;
}

// Colour of one pixel of a picture rendered at its natural size.
COLORREF renderedPixel(IPicture* picture, SIZE size, int x, int y) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = size.cx;
    // A negative height makes the bitmap top-down. With 32 bits per pixel, colours are kept
    // exactly, which the comparisons with a precise RGB value need.
    bi.bmiHeader.biHeight = -size.cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    // The source rectangle starts at the full height and has a negative height because picture
    // coordinates run upwards. Without this the image would come out upside down.
    picture->Render(dc, 0, 0, size.cx, size.cy, 0, h, w, -h, nullptr);
    COLORREF c = GetPixel(dc, x, y);
    // The bitmap has to leave the DC before it is deleted, since GDI does not delete a bitmap that
    // is still selected.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return c;
}

TEST(Resources, PicturesDecodeWithTheSystemLoaderAtTheirSizes) {
    CoInitialize(nullptr);
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.id);
        SIZE size = {};
        IPicture* picture = nullptr;
        ASSERT_TRUE(decodeGif(c.id, size, &picture));
        EXPECT_EQ(c.width, size.cx);
        EXPECT_EQ(c.height, size.cy);
        if (c.id == IDR_GIF_SETTINGS) {
            // The device panel behind the slider has exactly the format dialog's slider colour.
            EXPECT_EQ(RGB(214, 215, 214), renderedPixel(picture, size, 380, 320));
        }
        // The same RGB value is asked for at the left side of this picture. The match is exact, so
        // a slightly changed palette entry in the GIF fails here.
        if (c.id == IDR_GIF_DEVICE) {
            EXPECT_EQ(RGB(214, 215, 214), renderedPixel(picture, size, 1, 100));
        }
        picture->Release();
    }
}

TEST(Resources, BitmapsHaveTheSizesTheControlsUse) {
    struct {
        UINT id;
        int width, height;
    } cases[] = {{401, 15, 26}, {402, 15, 26}, {403, 15, 26}, {404, 15, 26},
                 {405, 15, 26}, {406, 16, 16}, {407, 16, 16}, {408, 16, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // LoadBitmap needs the executable's own handle, because a null instance means the system's
        // predefined bitmaps. The loaded bitmap belongs to the caller and is deleted at the end of
        // the round.
        HBITMAP bmp = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(c.id));
        ASSERT_NE(nullptr, bmp);
        BITMAP bm = {};
        GetObjectW(bmp, sizeof(bm), &bm);
        EXPECT_EQ(c.width, bm.bmWidth);
        EXPECT_EQ(c.height, bm.bmHeight);
        DeleteObject(bmp);
    }
}

TEST(Resources, IconHasImagesOf16And32And48Pixels) {
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        // LoadImage can stretch another image when the wanted size is absent, so the dimensions
        // alone do not prove that it exists. The directory check further down does that.
        HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_QUILLHAVEN),
                                                   IMAGE_ICON, size, size, LR_CREATEDIBSECTION));
        ASSERT_NE(nullptr, icon);
        ICONINFO info = {};
        // GetIconInfo makes new copies of the colour and mask bitmaps. Both must be deleted here,
        // besides the icon itself.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm = {};
        GetObjectW(info.hbmColor, sizeof(bm), &bm);
        EXPECT_EQ(size, bm.bmWidth);
        EXPECT_EQ(size, bm.bmHeight);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    // The icon directory holds exactly the three images.
    HRSRC group = FindResourceW(nullptr, MAKEINTRESOURCEW(IDI_QUILLHAVEN), RT_GROUP_ICON);
    ASSERT_NE(nullptr, group);
    // The directory starts with three words, the last of which is the number of images. In a
    // resource each entry takes 14 bytes, with the width in its first byte, so the widths stand at
    // offsets 0, 14 and 28 behind the header.
    const WORD* dir = static_cast<const WORD*>(LockResource(LoadResource(nullptr, group)));
    ASSERT_EQ(3, dir[2]);
    const BYTE* entries = reinterpret_cast<const BYTE*>(dir + 3);
    std::set<int> sizes;
    for (int i = 0; i < 3; ++i) sizes.insert(entries[i * 14]);
    EXPECT_EQ((std::set<int>{16, 32, 48}), sizes);
}

// Control ids and window classes of each template, as the dialogs use them.
struct TemplateCase {
    UINT id;
    std::map<int, std::wstring> controls;
};

// Ids 1, 2 and 3 are the standard IDOK, IDCANCEL and IDABORT. An empty map demands a template
// without any control. Class names must be spelled as the system reports them, because the
// comparison is case sensitive.
std::vector<TemplateCase> templates() {
    const std::wstring st = L"Static", bt = L"Button", ed = L"Edit", cb = L"ComboBox";
    return {
        {200, {{1070, st}, {1071, st}, {1072, st}, {1073, st}, {1074, st}, {1, bt}}},
        {201, {}},
        {202, {}},
        {203,
         {{1000, st},
          {1001, st},
          {1006, st},
          {1008, st},
          {1009, st},
          {1010, st},
          {1011, st},
          {1012, st},
          {1013, st},
          {1002, bt},
          {1003, bt},
          {1004, bt},
          {1005, bt},
          {1007, cb},
          {1014, bt},
          {1015, bt},
          {3, bt},
          {1, bt},
          {2, bt}}},
        {204, {{1008, st}, {1020, st}, {1007, cb}, {1021, bt}, {1, bt}, {2, bt}}},
        {205,
         {{1060, st},
          {1061, st},
          {1063, st},
          {1065, st},
          {1067, st},
          {1062, ed},
          {1064, ed},
          {1066, ed},
          {1068, ed},
          {1, bt},
          {2, bt}}},
        {206,
         {{1040, st},
          {1041, st},
          {1042, st},
          {1030, st},
          {1065, st},
          {1067, st},
          {1009, st},
          {1010, st},
          {1047, st},
          {1048, st},
          {1049, st},
          {1050, st},
          {1052, st},
          {1013, st},
          {1031, ed},
          {1066, ed},
          {1068, ed},
          {1051, L"msctls_trackbar32"},
          {1046, L"msctls_progress32"},
          {1, bt},
          {2, bt}}},
        {207, {{1030, st}, {1033, st}, {1031, ed}, {1034, bt}, {1032, bt}, {1035, bt}, {1, bt}, {2, bt}}},
        {208, {{1080, st}, {1021, bt}, {1, bt}, {2, bt}}},
        {209, {{1080, st}, {1021, bt}, {1, bt}, {2, bt}}},
        {210, {}},
        {211, {{1067, st}}},
    };
}

// Handles nothing and changes nothing, so what the test sees comes from the template and the
// default dialog handling.
INT_PTR CALLBACK plainDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

TEST(Resources, DialogTemplatesHaveTheControlsOfTheirDialogs) {
    // Template 206 contains a trackbar and a progress bar. Creating the dialog would fail if their
    // window classes were not registered first.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    // The hint template is a child window and cannot be created without a parent. This host serves
    // only for that; the other dialogs are created without one.
    HWND host = CreateWindowExW(0, L"Static", L"host", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    for (const TemplateCase& t : templates()) {
        SCOPED_TRACE(t.id);
        HWND parent = t.id == IDD_HINT ? host : nullptr;
        HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(t.id), parent, plainDialog, 0);
        ASSERT_NE(nullptr, dlg);
        EXPECT_FALSE(IsWindowVisible(dlg)) << "templates are not visible by themselves";
        std::map<int, std::wstring> found;
        // Walks the direct children only, so windows inside a combo box are not counted. The map
        // is keyed by control id, which means two controls sharing an id would show up as one.
        for (HWND child = GetWindow(dlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t cls[64] = {};
            GetClassNameW(child, cls, 64);
            found[GetDlgCtrlID(child)] = cls;
        }
        EXPECT_EQ(t.controls, found);
        LONG style = GetWindowLongW(dlg, GWL_STYLE);
        if (t.id == IDD_HINT) {
            EXPECT_TRUE(style & WS_CHILD);
        } else {
            EXPECT_TRUE(style & WS_POPUP);
        }
        if (t.id == IDD_SPLASH) {
            wchar_t caption[64] = {};
            GetWindowTextW(dlg, caption, 64);
            EXPECT_STREQ(L"Quillhaven", caption);
        }
        if (t.id == IDD_UI_MANAGER) {
            wchar_t caption[64] = {};
            GetWindowTextW(dlg, caption, 64);
            EXPECT_STREQ(L"Brimsel", caption);
        }
        if (t.id == IDD_CHANGE_PASSWORD || t.id == IDD_FORMAT) {
            LONG hint = GetWindowLongW(GetDlgItem(dlg, IDC_EDIT_HINT), GWL_STYLE);
            // Without ES_WANTRETURN the Enter key in the multiline field goes to the dialog's
            // default button instead of starting a new line.
            EXPECT_TRUE(hint & ES_MULTILINE);
            EXPECT_FALSE(hint & ES_WANTRETURN);
        }
        if (t.id == IDD_LOGIN) {
            EXPECT_TRUE(GetWindowLongW(GetDlgItem(dlg, IDC_EDIT_PASSWORD), GWL_STYLE) & ES_PASSWORD);
            // The low four bits of a button style are a number, not separate flags, so they are
            // masked and compared whole. BS_DEFPUSHBUTTON is 1, and a plain bit test would also
            // accept an automatic check box, which is 3.
            EXPECT_EQ(BS_DEFPUSHBUTTON, GetWindowLongW(GetDlgItem(dlg, IDOK), GWL_STYLE) & 0xF);
        }
        if (t.id == IDD_SETTINGS) {
            LONG combo = GetWindowLongW(GetDlgItem(dlg, IDC_COMBO_LANGUAGE), GWL_STYLE);
            // The drop-down list style is 3, both low bits together. Testing for either bit alone
            // would also accept an editable combo box.
            EXPECT_EQ(CBS_DROPDOWNLIST, combo & 3);
            EXPECT_TRUE(combo & CBS_SORT);
            EXPECT_EQ(BS_AUTOCHECKBOX, GetWindowLongW(GetDlgItem(dlg, IDC_CHECK_ENABLE_AUTORUN), GWL_STYLE) & 0xF);
        }
        if (t.id == IDD_FORMAT) {
            EXPECT_TRUE(GetWindowLongW(GetDlgItem(dlg, IDC_SLIDER_FORMAT_PRECENTS), GWL_STYLE) & TBS_VERT);
        }
        DestroyWindow(dlg);
    }
    DestroyWindow(host);
}

// Looks in the string table for language 0x0409, US English, and code page 0x04B0, Unicode. A
// missing or empty value gives an empty string, so comparisons fail cleanly. VerQueryValue points
// into the block, so the text is copied before it is returned.
std::wstring versionString(const std::vector<BYTE>& block, const wchar_t* key) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    void* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &len) || len == 0) return std::wstring();
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Resources, VersionInformationCarriesTheBuildVersion) {
    wchar_t self[MAX_PATH];
    // The test reads the version resource of its own executable, so the same resource script has
    // to be linked into it.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(self, &handle);
    ASSERT_NE(0u, size);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    wchar_t dotted[64];
    // Each half of the version packs two 16-bit numbers, the more significant one in the high
    // word. 0x00010002 and 0x00030004 would read as 1.2.3.4.
    wsprintfW(dotted, L"%u.%u.%u.%u", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
              HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    EXPECT_STREQ(QH_EXPECTED_VERSION, dotted);
    EXPECT_EQ(QH_EXPECTED_VERSION, versionString(block, L"ProductVersion"));
    EXPECT_EQ(QH_EXPECTED_VERSION, versionString(block, L"FileVersion"));
    EXPECT_EQ(L"Quillhaven", versionString(block, L"ProductName"));
    EXPECT_EQ(QH_EXPECTED_FILE_NAME, versionString(block, L"OriginalFilename"));
    std::wstring copyright = versionString(block, L"LegalCopyright");
    EXPECT_FALSE(copyright.empty());
    EXPECT_LT(copyright.size(), 255u);
    DWORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
    // The low word is the language and the high word the code page. 1200 is 0x04B0, so this pair
    // must agree with the 040904B0 in the path that versionString uses.
    EXPECT_EQ(MAKELONG(0x0409, 1200), *translation);
}

}  // namespace
