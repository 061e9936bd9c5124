// The document reader against the program's own document 301 and the
// fixtures 901 (every kind of value) and 902 (does not parse), through the
// system's MSXML.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <memory>
#include <string>
#include <vector>

#include "GUIFontInfo.h"
#include "UTLog.h"
#include "UTResourceExtract.h"
#include "UTXMLNode.h"
#include "UTXMLParser.h"
#include "resource.h"

namespace {

// Collects log lines for as long as it lives. The sink points to this object and is cleared, not
// restored, at the end, so one capture at a time may exist and it must not be moved.
class LogCapture {
public:
    LogCapture() {
        CUTLog::SetSink([this](const std::wstring& line) { lines.push_back(line); });
    }
    ~LogCapture() { CUTLog::SetSink(nullptr); }
    // Counts the lines that contain the text, so a line that has it twice still counts once.
    int count(const wchar_t* text) const {
        int n = 0;
        for (const std::wstring& l : lines) n += l.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }
    std::vector<std::wstring> lines;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so the caller has
// to check for that before comparing.
std::string readFile(const char* unixPath) {
    std::wstring dos = L"Z:";
    for (const char* p = unixPath; *p; ++p) dos.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    HANDLE h = CreateFileW(dos.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string data(GetFileSize(h, nullptr), '\0');
    DWORD got = 0;
    ReadFile(h, &data[0], static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(h);
    // Cut to the bytes really read, so a short or failed read leaves no zeros at the end that look
    // like data.
    data.resize(got);
    return data;
}

// The parser is one shared object: a document loaded by one test is still there in the next, so
// tests load the one they need and put the program's own back after loading another. EXPECT is
// used because ASSERT works only in functions that return nothing.
CUTXMLParser& Parser() {
    CUTXMLParser* parser = CUTXMLParser::GetInstance();
    EXPECT_NE(nullptr, parser);
    return *parser;
}

// The result of GetInt is dropped on purpose: a key that is absent leaves v alone, so the caller
// sees -12345 and can check for absence and value with one comparison.
int IntOf(const CUTXMLPropertiesReader& r, const wchar_t* key, int otherwise = -12345) {
    int v = otherwise;
    r.GetInt(key, v);
    return v;
}

TEST(ResourceExtract, DocumentBytesFollowedByTwoZeros) {
    // The caller owns the buffer that comes back, hence the unique_ptr.
    std::unique_ptr<CUTResourceBuffer> buffer(CUTResourceExtract::ExtractById(MAKEINTRESOURCEW(23), IDR_USERDATA));
    ASSERT_TRUE(buffer);
    std::string source = readFile(QH_USERDATA_PATH);
    ASSERT_FALSE(source.empty());
    ASSERT_EQ(source.size(), buffer->GetSize());
    // Compared by length and not as C strings, so a zero byte inside the document would not end
    // the comparison early.
    EXPECT_EQ(source, std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize()));
    // These two reads lie behind GetSize but still inside the buffer. Two zero bytes end a text of
    // single bytes as well as one of 16-bit characters.
    EXPECT_EQ(0, buffer->GetData()[buffer->GetSize()]);
    EXPECT_EQ(0, buffer->GetData()[buffer->GetSize() + 1]);
}

TEST(ResourceExtract, MissingResourceGivesNoneAndOneErrorLine) {
    LogCapture log;
    EXPECT_EQ(nullptr, CUTResourceExtract::ExtractById(MAKEINTRESOURCEW(23), 999));
    ASSERT_EQ(1u, log.lines.size());
    const std::wstring& line = log.lines[0];
    // The line number between the two pieces is left out, so edits to that source file do not
    // break the test.
    EXPECT_NE(std::wstring::npos, line.find(L"UTResourceExtract.cpp(")) << line;
    EXPECT_NE(std::wstring::npos, line.find(L") : ERROR FindResource - fail \n")) << line;
    // Named resources work the same way (type and name as text).
    std::unique_ptr<CUTResourceBuffer> gif(CUTResourceExtract::Extract(L"GIF", L"#303"));
    // Windows reads a name that begins with # as a decimal number, so "#303" asks for resource 303
    // of the type GIF.
    ASSERT_TRUE(gif);
    EXPECT_EQ(0, memcmp(gif->GetData(), "GIF89a", 6));
}

TEST(XmlDocument, LoadsTheProgramsDocumentFromItsResources) {
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    EXPECT_TRUE(Parser().IsLoaded());
    IXMLDOMElement* root = Parser().GetDocumentElement();
    ASSERT_NE(nullptr, root);
    // get_tagName allocates the string and the caller has to free it; the root pointer is used as
    // borrowed and not released here.
    BSTR name = nullptr;
    root->get_tagName(&name);
    EXPECT_STREQ(L"UserData", name);
    SysFreeString(name);
}

TEST(XmlDocument, WindowNodesCarryTheirKeys) {
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    struct {
        // One row per window: its own ID, then the expected TxtID and ImageID. The -12345 in the
        // row of 211 means that this window has no TxtID, as IntOf then returns its default.
        int id, txt, image;
    } windows[] = {{210, 3, 308},  {204, 42, 303}, {207, 63, 310}, {211, -12345, 311}, {203, 53, 304},
                   {206, 75, 304}, {205, 69, 309}, {208, 21, 305}, {209, 22, 305},     {200, 49, 305}};
    for (const auto& w : windows) {
        // Adds the window's id to the failures in this pass, since the checks themselves do not
        // name it.
        SCOPED_TRACE(w.id);
        CUTXMLPropertiesReader r = Parser().GetDialogProperties(w.id);
        ASSERT_TRUE(r.IsValid());
        EXPECT_EQ(w.id, IntOf(r, L"ID"));
        EXPECT_EQ(w.txt, IntOf(r, L"TxtID"));
        EXPECT_EQ(w.image, IntOf(r, L"ImageID"));
        // Window 211 has no IconID either; the others share icon 302.
        EXPECT_EQ(w.id == 211 ? -12345 : 302, IntOf(r, L"IconID"));
        // The empty MaskID element counts as absent: the output stays untouched.
        EXPECT_EQ(-12345, IntOf(r, L"MaskID"));
    }
    // A dialog that the document does not describe gives an invalid reader, not a failed load.
    EXPECT_FALSE(Parser().GetDialogProperties(201).IsValid());
    EXPECT_FALSE(Parser().GetDialogProperties(202).IsValid());
    EXPECT_EQ(107, IntOf(Parser().GetDialogProperties(203), L"SliderRange"));
    COLORREF slider = 0;
    EXPECT_TRUE(Parser().GetDialogProperties(206).GetColor(L"SliderColor", slider));
    EXPECT_EQ(RGB(214, 215, 214), slider);

    CUTXMLPropertiesReader box = Parser().GetDialogProperties(IDN_MESSAGE_BOX);
    ASSERT_TRUE(box.IsValid());
    CString font;
    EXPECT_TRUE(box.GetString(L"Font", font));
    EXPECT_STREQ(L"Tahoma,-11,0,0,0", font);
    COLORREF back = 0, bar = 0;
    EXPECT_TRUE(box.GetColor(L"RGBBack", back));
    EXPECT_EQ(RGB(236, 242, 236), back);
    EXPECT_TRUE(box.GetColor(L"BarColor", bar));
    EXPECT_EQ(RGB(215, 215, 215), bar);
    EXPECT_EQ(34, IntOf(box, L"BarHeight"));
    // The four buttons of the message box share one set of images. They have no TxtID in the
    // document, which the default of IntOf shows.
    for (int id = 1001; id <= 1004; ++id) {
        CUTXMLPropertiesReader b = Parser().GetControlProperties(box, id);
        ASSERT_TRUE(b.IsValid()) << id;
        EXPECT_EQ(404, IntOf(b, L"ImgUpID"));
        EXPECT_EQ(401, IntOf(b, L"ImgDnID"));
        EXPECT_EQ(403, IntOf(b, L"ImgOvID"));
        EXPECT_EQ(405, IntOf(b, L"MaskID"));
        EXPECT_EQ(-12345, IntOf(b, L"TxtID"));
    }
}

TEST(XmlDocument, ControlNodesAreFoundRelativeToTheirDialog) {
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    // The same control ID stands in both dialogs with different layout values, so a search through
    // the whole document would give one of them the other's node. Passing the dialog's reader
    // keeps each search inside its dialog.
    CUTXMLPropertiesReader login = Parser().GetDialogProperties(IDD_LOGIN);
    CUTXMLPropertiesReader format = Parser().GetDialogProperties(IDD_FORMAT);
    CUTXMLPropertiesReader inLogin = Parser().GetControlProperties(login, IDC_STATIC_PASSWORD);
    CUTXMLPropertiesReader inFormat = Parser().GetControlProperties(format, IDC_STATIC_PASSWORD);
    ASSERT_TRUE(inLogin.IsValid());
    ASSERT_TRUE(inFormat.IsValid());
    EXPECT_EQ(2, IntOf(inLogin, L"PosType"));
    EXPECT_EQ(86, IntOf(inLogin, L"TopDiff"));
    EXPECT_EQ(3, IntOf(inFormat, L"PosType"));
    EXPECT_EQ(IDC_STATIC_FORMAT_HELP, IntOf(inFormat, L"RefCtrlID"));
    EXPECT_EQ(IDS_PASSWORD_LABEL, IntOf(inLogin, L"TxtID"));
    // IDOK is "OK" in the login dialog and "Format" in the format dialog.
    EXPECT_EQ(IDS_OK, IntOf(Parser().GetControlProperties(login, IDOK), L"TxtID"));
    EXPECT_EQ(IDS_FORMAT, IntOf(Parser().GetControlProperties(format, IDOK), L"TxtID"));
    // An unknown control and an invalid dialog reader end the same way, in an invalid reader, so
    // lookups can be chained and checked once at the end.
    EXPECT_FALSE(Parser().GetControlProperties(login, 9999).IsValid());
    EXPECT_FALSE(Parser().GetControlProperties(CUTXMLPropertiesReader(), IDOK).IsValid());

    CUTXMLPropertiesReader settings = Parser().GetDialogProperties(IDD_SETTINGS);
    // Starts as TRUE, so the FALSE below can only have come from the document.
    BOOL shown = TRUE;
    EXPECT_TRUE(Parser().GetControlProperties(settings, IDC_CHECK_ENABLE_AUTORUN).GetBool(L"Show", shown));
    EXPECT_FALSE(shown);
    CString title;
    EXPECT_TRUE(Parser().GetControlProperties(settings, IDC_STATIC_TITLE_SETTINGS).GetString(L"Font", title));
    EXPECT_STREQ(L"Tahoma,-18,1,0,0", title);
    CUTXMLPropertiesReader toggle = Parser().GetControlProperties(login, IDC_CHECK_SHOW_HINT);
    // Five button states get by with three images: 408 serves for two of them and 406 for two
    // others.
    EXPECT_EQ(408, IntOf(toggle, L"ImgUpID"));
    EXPECT_EQ(407, IntOf(toggle, L"ImgOvID"));
    EXPECT_EQ(406, IntOf(toggle, L"ImgDnID"));
    EXPECT_EQ(406, IntOf(toggle, L"ImgDfID"));
    EXPECT_EQ(408, IntOf(toggle, L"ImgDsID"));
}

// Works below the reader classes: CUTXMLItem reads the named children of one node, and CUTXMLNode
// searches and walks from a node.
TEST(XmlDocument, GeneralSectionsThroughTheNodeHelpers) {
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    CUTComPtr<IXMLDOMNode> general = Parser().GetGeneralNode();
    ASSERT_TRUE(general);
    CUTXMLItem item(general.Get());
    CString text;
    struct {
        const wchar_t* name;
        const wchar_t* value;
    } keys[] = {{L"PasswordMaxLength", L"16"},
                {L"PasswordMinLength", L"1"},
                {L"PasswordMaxNOANotify", L"3"},
                {L"PasswordIsAlpha", L"1"},
                {L"PasswordVerifyType", L"0"},
                {L"HintMaxLength", L"32"},
                {L"InstallFolderName", L"Quillhaven"},
                {L"IconID", L"302"},
                {L"DocumentResID", L"301"}};
    // The values are compared as texts, just as the document has them; nothing is converted at
    // this level.
    for (const auto& k : keys) {
        EXPECT_TRUE(item.GetText(k.name, text)) << k.name;
        EXPECT_STREQ(k.value, text) << k.name;
    }
    EXPECT_FALSE(item.GetText(L"NoSuchElement", text));

    CUTXMLNode general2(general.Get());
    // Searched from the general node downwards; the item found is then wrapped again, to walk over
    // its children.
    CUTXMLItem devices = general2.FindDescendant(L"MatchingDevices");
    ASSERT_TRUE(devices.IsValid());
    CUTXMLNode list(devices.GetNode());
    // FirstChild sets the cursor that NextChild moves on from, so it has to come first.
    CUTXMLItem first = list.FirstChild();
    ASSERT_TRUE(first.IsValid());
    EXPECT_TRUE(first.GetText(L"VendorSCSIName", text));
    EXPECT_STREQ(L"Generic", text);
    EXPECT_TRUE(first.GetText(L"ProductSCSIName", text));
    EXPECT_STREQ(L"Generic", text);
    // The list has one entry, so the first step already finds nothing.
    EXPECT_FALSE(list.NextChild().IsValid());
    EXPECT_FALSE(list.NextChild().IsValid());  // the cursor stays on the last child
    // After Release the list has no node, and asking for a child gives an invalid item.
    list.Release();
    EXPECT_FALSE(list.IsValid());
    EXPECT_FALSE(list.FirstChild().IsValid());
}

// Runs its tests on dialog 500 of document 901. The parser is shared, so TearDown loads the
// program's document again for the tests that follow.
class ValueTable : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, while TearDown still runs and restores the
        // document.
        ASSERT_TRUE(Parser().LoadDocument(901));
        node = Parser().GetDialogProperties(500);
        ASSERT_TRUE(node.IsValid());
    }
    void TearDown() override { Parser().LoadDocument(IDR_USERDATA); }
    CUTXMLPropertiesReader node;
};

TEST_F(ValueTable, Colours) {
    struct {
        const wchar_t* key;
        COLORREF expected;
    } cases[] = {{L"RGBBack", 0x0000FF00},     {L"RGBShade", 0xFFFFFFFF},      {L"RGBTxt", 0xFFFFFFFF},
                 {L"RGBTxtShade", 0x00000000}, {L"RGBFrame", RGB(10, 20, 30)}, {L"RGBHilight", RGB(7, 8, 9)}};
    for (const auto& c : cases) {
        // A start value that no row expects, so a call that returns true without writing is
        // noticed.
        COLORREF value = 0x12345678;
        // True even for a text that is no proper colour: the key is there, and 0xFFFFFFFF is then
        // the value. False is kept for absent keys.
        EXPECT_TRUE(node.GetColor(c.key, value)) << c.key;
        EXPECT_EQ(c.expected, value) << c.key;
    }
}

TEST_F(ValueTable, NumbersFlagsAndTexts) {
    // None of the expected results equals its start value here and below, so each one must have
    // been written by the call.
    int txt = 99;
    EXPECT_TRUE(node.GetInt(L"TxtID", txt));
    EXPECT_EQ(0, txt);  // "l" reads as 0
    BOOL show = FALSE, transparent = TRUE;
    EXPECT_TRUE(node.GetBool(L"Show", show));
    EXPECT_TRUE(show);  // any word reads as true
    EXPECT_TRUE(node.GetBool(L"Trnsprnt", transparent));
    EXPECT_FALSE(transparent);
    long x = 0, y = 0, w = 0;
    EXPECT_TRUE(node.GetLong(L"X", x));
    EXPECT_EQ(-12, x);
    EXPECT_TRUE(node.GetLong(L"Y", y));
    EXPECT_EQ(34, y);
    EXPECT_TRUE(node.GetLong(L"Width", w));
    EXPECT_EQ(56, w);
    unsigned long style = 0;
    EXPECT_TRUE(node.GetULong(L"WinStyle", style));
    EXPECT_EQ(0xFFFFFFFFul, style);  // a leading minus wraps
    CString font;
    EXPECT_TRUE(node.GetString(L"FontFlags", font));
    EXPECT_STREQ(L"Courier New,-20,0,1,1", font);
}

TEST_F(ValueTable, EmptyOrMissingElementsLeaveTheOutputUntouched) {
    // Each type has its own start value, none of them 0, which a conversion of empty text would
    // give. The 2 in the BOOL is neither TRUE nor FALSE, so even a rewritten flag would show.
    for (const wchar_t* key : {L"MaskID", L"IconID", L"NoSuchKey"}) {
        int i = 7;
        long l = 8;
        unsigned long ul = 9;
        BOOL b = 2;
        COLORREF c = 10;
        CString s(L"untouched");
        EXPECT_FALSE(node.GetInt(key, i)) << key;
        EXPECT_FALSE(node.GetLong(key, l)) << key;
        EXPECT_FALSE(node.GetULong(key, ul)) << key;
        EXPECT_FALSE(node.GetBool(key, b)) << key;
        EXPECT_FALSE(node.GetColor(key, c)) << key;
        EXPECT_FALSE(node.GetString(key, s)) << key;
        EXPECT_EQ(7, i);
        EXPECT_EQ(8, l);
        EXPECT_EQ(9ul, ul);
        EXPECT_EQ(2, b);
        EXPECT_EQ(10u, c);
        EXPECT_STREQ(L"untouched", s);
    }
    int v = 5;
    // A reader without a node behaves like one whose key is absent.
    EXPECT_FALSE(CUTXMLPropertiesReader().GetInt(L"TxtID", v));
    EXPECT_EQ(5, v);
}

// The parts are face, height, bold, underline and italic. The bold flag becomes a weight:
// "Tahoma,-18,1,0,0" gives height -18 and weight 700, and a 0 there gives 400. A text without five
// usable parts is dropped as a whole, so none of its parts gets into the result.
TEST_F(ValueTable, FontsFromTheDocument) {
    struct {
        const wchar_t* key;
        const wchar_t* face;
        LONG height, weight;
        BYTE underline, italic;
    } cases[] = {
        {L"Font", L"Tahoma", -18, 700, 0, 0},
        {L"FontShort", L"MS Sans Serif", -11, 400, 0, 0},  // four parts: the default template
        {L"FontGap", L"MS Sans Serif", -11, 400, 0, 0},    // an empty part
        {L"FontLead", L"MS Sans Serif", -11, 400, 0, 0},   // a comma at the very start does not split
        {L"FontFlags", L"Courier New", -20, 400, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        CString text;
        ASSERT_TRUE(node.GetString(c.key, text));
        // A new object for each row, so a text that is refused shows the default template and not
        // the font of the row before.
        CGUIFontInfo info;
        info.Parse(text);
        LOGFONTW lf = info.GetLogFont();
        EXPECT_STREQ(c.face, lf.lfFaceName);
        EXPECT_EQ(c.height, lf.lfHeight);
        EXPECT_EQ(c.weight, lf.lfWeight);
        EXPECT_EQ(c.underline, lf.lfUnderline);
        EXPECT_EQ(c.italic, lf.lfItalic);
        // The text has no part for precision, pitch or family, so these come from the default
        // template in every row. 0x22 is VARIABLE_PITCH with FF_SWISS.
        EXPECT_EQ(OUT_STRING_PRECIS, lf.lfOutPrecision);
        EXPECT_EQ(0x22, lf.lfPitchAndFamily);
    }
}

// ID 2 stands in both dialogs, 500 and 501, with a different Name in each. That tells a search
// inside the dialog from one through the whole document.
TEST_F(ValueTable, FirstMatchWinsAndLookupsStayInsideTheDialog) {
    EXPECT_EQ(46, IntOf(Parser().GetControlProperties(node, 1), L"TxtID"));
    CString name;
    EXPECT_TRUE(Parser().GetControlProperties(node, 2).GetString(L"Name", name));
    EXPECT_STREQ(L"first", name);
    EXPECT_TRUE(Parser().GetControlProperties(Parser().GetDialogProperties(501), 2).GetString(L"Name", name));
    EXPECT_STREQ(L"second", name);
    // The document without a dialog: the first ID 2 in document order.
    CUTComPtr<IXMLDOMNode> anywhere = Parser().FindNodeByID(2);
    ASSERT_TRUE(anywhere);
    EXPECT_TRUE(CUTXMLPropertiesReader(anywhere.Get()).GetString(L"Name", name));
    EXPECT_STREQ(L"first", name);
}

TEST(XmlDocument, BrokenDocumentLeavesNoDocumentElement) {
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    // Taken before the failing load, to show below that a reader outlives the document that the
    // parser has dropped.
    CUTXMLPropertiesReader earlier = Parser().GetDialogProperties(IDD_LOGIN);
    LogCapture log;
    // A failed load does not bring the former document back: the parser is left without one, and
    // lookups give invalid results until a load succeeds.
    EXPECT_FALSE(Parser().LoadDocument(902));
    EXPECT_FALSE(Parser().IsLoaded());
    EXPECT_EQ(nullptr, Parser().GetDocumentElement());
    EXPECT_FALSE(Parser().GetDialogProperties(IDD_LOGIN).IsValid());
    EXPECT_FALSE(Parser().GetGeneralNode());
    EXPECT_EQ(1, log.count(L") : ERROR \nResLoad - XML Document FAILED to load! \n"));
    int errors = 0;
    for (const std::wstring& line : log.lines) {
        // rfind with position 0 can match only at the start of the line, so this skips lines that
        // merely mention the text further on.
        if (line.rfind(L"XML Error: ", 0) != 0) continue;
        ++errors;
        EXPECT_NE(std::wstring::npos, line.find(L"(Line : ")) << line;
        // The last three characters are the closing bracket and two line feeds.
        EXPECT_EQ(L")\n\n", line.substr(line.size() - 3)) << line;
    }
    EXPECT_EQ(1, errors);
    // A reader from the earlier load keeps its own node.
    EXPECT_EQ(63, IntOf(earlier, L"TxtID"));
    // Shows that the parser recovers after the failure, and restores the document for the next
    // test.
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    EXPECT_TRUE(Parser().GetDialogProperties(IDD_LOGIN).IsValid());
}

// No resource has the number 903, so the failure is logged twice: once by the extraction and once
// by the parser that called it. The document loaded before is dropped here too.
TEST(XmlDocument, MissingDocumentIsLoggedAndLoadsNothing) {
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    LogCapture log;
    EXPECT_FALSE(Parser().LoadDocument(903));
    EXPECT_EQ(1, log.count(L"ERROR FindResource - fail \n"));
    EXPECT_EQ(1, log.count(L"ERROR CUTXMLParser::ResLoad fail to extract data! \n"));
    EXPECT_EQ(nullptr, Parser().GetDocumentElement());
    EXPECT_FALSE(Parser().GetDialogProperties(IDD_WELCOME).IsValid());
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
}

TEST(XmlDocument, SecondLoadGivesEqualResults) {
    // Flattens the format dialog into one list: for each of the 21 controls its validity and seven
    // values, 168 numbers in all. An absent key goes in as -12345, so a key that appears or
    // vanishes makes a difference as well.
    auto snapshot = []() {
        std::vector<int> values;
        CUTXMLPropertiesReader format = Parser().GetDialogProperties(IDD_FORMAT);
        for (int id : {1040, 1041, 1042, 1030, 1065, 1067, 1009, 1010, 1047, 1048, 1049,
                       1050, 1051, 1013, 1052, 1031, 1066, 1068, 1046, 1,    2}) {
            CUTXMLPropertiesReader c = Parser().GetControlProperties(format, id);
            values.push_back(c.IsValid());
            for (const wchar_t* key :
                 {L"TxtID", L"PosType", L"RefCtrlID", L"LeftDiff", L"TopDiff", L"Width", L"Height"})
                values.push_back(IntOf(c, key));
        }
        return values;
    };
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    std::vector<int> first = snapshot();
    ASSERT_TRUE(Parser().LoadDocument(IDR_USERDATA));
    EXPECT_EQ(first, snapshot());
    // Two snapshots of nothing would be equal too, so the first control has to have been found.
    EXPECT_EQ(1, first[0]);
}

TEST(FontInfo, DefaultTemplateCreatingAndReplacing) {
    CGUIFontInfo info;
    LOGFONTW lf = info.GetLogFont();
    EXPECT_STREQ(L"MS Sans Serif", lf.lfFaceName);
    EXPECT_EQ(-11, lf.lfHeight);
    EXPECT_EQ(400, lf.lfWeight);
    EXPECT_EQ(CLIP_STROKE_PRECIS, lf.lfClipPrecision);
    EXPECT_EQ(DRAFT_QUALITY, lf.lfQuality);
    EXPECT_TRUE(info.IsValid());
    CFont font;
    // The font belongs to the CFont passed in, which deletes it when the test ends.
    EXPECT_TRUE(info.CreateFont(font));
    EXPECT_NE(nullptr, font.GetSafeHandle());

    LOGFONTW tahoma = {};
    tahoma.lfHeight = -11;
    tahoma.lfWeight = 400;
    tahoma.lfOutPrecision = 1;
    tahoma.lfClipPrecision = 2;
    tahoma.lfQuality = 3;
    tahoma.lfPitchAndFamily = 34;
    lstrcpyW(tahoma.lfFaceName, L"Tahoma");
    // The default is shared by all font objects of the process, so the old one is kept and put
    // back below; other tests expect MS Sans Serif.
    LOGFONTW previous = CGUIFontInfo::GetDefault();
    ASSERT_TRUE(CGUIFontInfo::SetDefault(tahoma));
    CGUIFontInfo after;
    // Four parts, one too few, so neither Verdana nor -12 is taken over.
    after.Parse(L"Verdana,-12,1,0");  // incomplete: the new default
    EXPECT_STREQ(L"Tahoma", after.GetLogFont().lfFaceName);
    EXPECT_EQ(3, after.GetLogFont().lfQuality);
    ASSERT_TRUE(CGUIFontInfo::SetDefault(previous));

    CGUIFontInfo longFace;
    longFace.Parse(L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij,-11,0,0,0");
    // lfFaceName has 32 places with one for the closing zero, so 31 of the 36 characters remain.
    EXPECT_EQ(31u, wcslen(longFace.GetLogFont().lfFaceName));
}

}  // namespace
