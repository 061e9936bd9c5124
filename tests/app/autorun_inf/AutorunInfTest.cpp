// Autorun.inf in a temporary folder: sections, keys, quotes, missing files,
// encodings, the command keys, and writes that create and hide the file.
#include "AutorunInf.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "../device_config/DebugOutputCapture.h"

namespace {

// Checks CAutorunInf on files in a fresh temporary folder that at first holds no Autorun.inf. A
// test either lays the file down with WriteBytes, which fixes its exact bytes, or lets the object
// write it, and then reads it back with ReadValue by key or ReadCommand by index. Both work in the
// section set last with SetSection, or in "Launcher" if none was set. Writes are also checked from
// outside the class, through the platform's profile functions, the file's attributes and the debug
// output.
class AutorunInfTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
        wchar_t name[MAX_PATH] = {};
        ASSERT_NE(0u, GetTempFileNameW(temp, L"arn", 0, name));
        // GetTempFileNameW with a zero number creates an empty file to reserve the name; it must
        // go before a folder can take that name.
        DeleteFileW(name);
        ASSERT_TRUE(CreateDirectoryW(name, nullptr));
        m_folder = name;  // no trailing backslash
    }
    void TearDown() override {
        std::wstring file = File();
        // DeleteFileW refuses a read-only file, so the attributes are reset first. The file goes
        // before the folder, since RemoveDirectoryW removes only an empty one.
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(file.c_str());
        RemoveDirectoryW(m_folder.c_str());
    }

    std::wstring File() const { return m_folder + L"\\Autorun.inf"; }

    // A failed ASSERT in here leaves this helper but not the calling test, which goes on with
    // whatever file there is.
    void WriteBytes(const std::string& bytes) const {
        // CREATE_ALWAYS replaces an earlier file, so a test can call this once for each case.
        HANDLE h =
            CreateFileW(File().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD written = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
        ASSERT_EQ(bytes.size(), written);
    }

    // Writes each 16-bit unit low byte first: U+4FDD becomes DD 4F. With bom set, FF FE comes in
    // front.
    static std::string Utf16Le(const std::wstring& text, bool bom) {
        std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
        for (wchar_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
        return bytes;
    }

    std::wstring m_folder;
};

TEST_F(AutorunInfTest, SectionsKeysAndQuotes) {
    // "Launcher PC" stands before "Launcher", so a lookup that matched only the start of a section
    // name would read the wrong one. The second open key in "Launcher PC" must not replace the
    // first.
    WriteBytes(
        "; a comment line\r\n"
        "[autorun]\r\n"
        "open=setup.exe\r\n"
        "icon=drive.ico,0\r\n"
        "\r\n"
        "[Launcher PC]\r\n"
        "open = \"Quillhaven.exe\"  \r\n"
        "  icon=  spaced value  \r\n"
        "label=\"quoted\" tail\r\n"
        "half=\"open quote\r\n"
        "empty=\r\n"
        "shell\\verb\\command=Quillhaven.exe /login\r\n"
        "open=second\r\n"
        "[Launcher]\r\n"
        "defaulticon=app.ico\r\n"
        "shell=verb\r\n"
        "shell\\verb=&Open the zone\r\n");
    CAutorunInf inf(m_folder.c_str());
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {
        {L"autorun", L"open", L"setup.exe"},
        {L"AUTORUN", L"OPEN", L"setup.exe"},  // names ignore case
        {L"autorun", L"icon", L"drive.ico,0"},
        {L"Launcher PC", L"open", L"Quillhaven.exe"},  // blanks and surrounding quotes removed; first key wins
        {L"Launcher PC", L"icon", L"spaced value"},
        {L"Launcher PC", L"label", L"\"quoted\" tail"},  // quotes kept unless they surround the value
        {L"Launcher PC", L"half", L"\"open quote"},
        {L"Launcher PC", L"empty", L""},
        {L"Launcher PC", L"shell\\verb\\command", L"Quillhaven.exe /login"},
        {L"Launcher PC", L"missing", L""},
        {L"Launcher", L"defaulticon", L"app.ico"},
        {L"No section", L"open", L""},
    };
    for (const Case& c : cases) {
        inf.SetSection(c.section);
        EXPECT_STREQ(c.value, inf.ReadValue(c.key)) << c.section << L" / " << c.key;
    }

    inf.SetSection(L"Launcher");
    // This section has a defaulticon but no open key, so index 0 reads empty while index 2 finds
    // app.ico.
    EXPECT_STREQ(L"", inf.ReadCommand(0));
    EXPECT_STREQ(L"app.ico", inf.ReadCommand(2));
    EXPECT_STREQ(L"verb", inf.ReadCommand(3));
    EXPECT_STREQ(L"&Open the zone", inf.ReadCommand(4));
    inf.SetSection(L"Launcher PC");
    EXPECT_STREQ(L"Quillhaven.exe", inf.ReadCommand(0));
    EXPECT_STREQ(L"spaced value", inf.ReadCommand(1));
    EXPECT_STREQ(L"Quillhaven.exe /login", inf.ReadCommand(5));
    // An index outside 0 to 5 has no key and reads as the empty string, the same answer as for a
    // missing key.
    EXPECT_STREQ(L"", inf.ReadCommand(-1));
    EXPECT_STREQ(L"", inf.ReadCommand(6));
}

TEST_F(AutorunInfTest, CommandKeysAndSections) {
    const wchar_t* keys[] = {L"open", L"icon", L"defaulticon", L"shell", L"shell\\verb", L"shell\\verb\\command"};
    // The order is part of the contract: ReadCommand and WriteCommand take these indexes, so
    // moving a key would change what each number reads and writes.
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(keys[i], CAutorunInf::GetCommandKey(i)) << i;
    EXPECT_EQ(nullptr, CAutorunInf::GetCommandKey(-1));
    EXPECT_EQ(nullptr, CAutorunInf::GetCommandKey(6));

    CAutorunInf inf(m_folder.c_str());
    EXPECT_STREQ(L"Launcher", inf.GetSection());
    // SetSection returns the name it replaces: first the starting "Launcher", then "Launcher PC".
    EXPECT_STREQ(L"Launcher", inf.SetSection(L"Launcher PC"));
    EXPECT_STREQ(L"Launcher PC", inf.SetSection(L"autorun"));
    EXPECT_STREQ(L"autorun", inf.GetSection());
}

TEST_F(AutorunInfTest, FolderWithAndWithoutBackslashReachTheSameFile) {
    CAutorunInf bare(m_folder.c_str());
    CAutorunInf slashed((m_folder + L"\\").c_str());
    EXPECT_STREQ(File().c_str(), bare.GetFileName());
    EXPECT_STREQ(File().c_str(), slashed.GetFileName());
    // Writing through one object and reading through the other shows that they share the file,
    // beyond having equal names.
    ASSERT_TRUE(bare.WriteValue(L"open", L"one.exe"));
    EXPECT_STREQ(L"one.exe", slashed.ReadValue(L"open"));
}

TEST(AutorunInfName, DriveRootWithAndWithoutBackslash) {
    // The temporary object lives until the end of the full expression, which covers the
    // comparison.
    EXPECT_STREQ(L"E:\\Autorun.inf", CAutorunInf(L"E:").GetFileName());
    EXPECT_STREQ(L"E:\\Autorun.inf", CAutorunInf(L"E:\\").GetFileName());
    // No folder: the bare file name, as the shell adds no separator to an empty path.
    EXPECT_STREQ(L"Autorun.inf", CAutorunInf(L"").GetFileName());
    EXPECT_STREQ(L"Autorun.inf", CAutorunInf(nullptr).GetFileName());
}

TEST_F(AutorunInfTest, MissingFileReadsEmpty) {
    CAutorunInf inf(m_folder.c_str());
    EXPECT_STREQ(L"", inf.ReadValue(L"open"));
    EXPECT_STREQ(L"", inf.ReadCommand(0));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(File().c_str()));  // reading creates nothing
    // Here the folder itself is missing, not just the file, and the read still gives the empty
    // string.
    CAutorunInf nowhere((m_folder + L"\\no such folder").c_str());
    EXPECT_STREQ(L"", nowhere.ReadValue(L"open"));
}

TEST_F(AutorunInfTest, WritingCreatesAHiddenFile) {
    CAutorunInf inf(m_folder.c_str());
    inf.SetSection(L"Launcher PC");
    ASSERT_TRUE(inf.WriteCommand(0, L"Quillhaven.exe"));
    const DWORD attributes = GetFileAttributesW(File().c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    // Only the hidden bit is tested, as the file may carry others such as archive.
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_STREQ(L"Quillhaven.exe", inf.ReadCommand(0));
    // The platform reads back what was written, in the section written.
    wchar_t value[64] = {};
    GetPrivateProfileStringW(L"Launcher PC", L"open", L"", value, 64, File().c_str());
    EXPECT_STREQ(L"Quillhaven.exe", value);
    // Empty here means that the write went to the section set above and not to the starting one.
    GetPrivateProfileStringW(L"Launcher", L"open", L"", value, 64, File().c_str());
    EXPECT_STREQ(L"", value);

    // A later write changes the value and keeps the rest.
    ASSERT_TRUE(inf.WriteCommand(5, L"Quillhaven.exe E:"));
    ASSERT_TRUE(inf.WriteCommand(0, L"Other.exe"));
    EXPECT_STREQ(L"Other.exe", inf.ReadCommand(0));
    EXPECT_STREQ(L"Quillhaven.exe E:", inf.ReadCommand(5));
    // Index 6 has no key, so nothing can be written and the call reports failure.
    EXPECT_FALSE(inf.WriteCommand(6, L"x"));
}

TEST_F(AutorunInfTest, HiddenIsAddedToTheFilesAttributes) {
    WriteBytes("[Launcher]\r\nopen=a.exe\r\n");
    // This replaces the whole attribute set, leaving the file system but not hidden. Both bits
    // must be there after the write, which would fail if the writer set hidden alone.
    ASSERT_TRUE(SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_SYSTEM));
    CAutorunInf inf(m_folder.c_str());
    ASSERT_TRUE(inf.WriteValue(L"icon", L"a.ico"));
    const DWORD attributes = GetFileAttributesW(File().c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM);
    EXPECT_STREQ(L"a.exe", inf.ReadValue(L"open"));
    EXPECT_STREQ(L"a.ico", inf.ReadValue(L"icon"));
}

TEST_F(AutorunInfTest, WriteFailuresAreReported) {
    // A write creates a missing file but not a missing folder.
    CAutorunInf nowhere((m_folder + L"\\no such folder").c_str());
    EXPECT_FALSE(nowhere.WriteValue(L"open", L"a.exe"));
    EXPECT_FALSE(nowhere.WriteCommand(0, L"a.exe"));
    // A folder in the file's place.
    ASSERT_TRUE(CreateDirectoryW(File().c_str(), nullptr));
    CAutorunInf blocked(m_folder.c_str());
    EXPECT_FALSE(blocked.WriteValue(L"open", L"a.exe"));
    EXPECT_STREQ(L"", blocked.ReadValue(L"open"));
    // This folder must go before TearDown: DeleteFileW cannot remove it, and m_folder could then
    // not be removed either.
    RemoveDirectoryW(File().c_str());
}

TEST_F(AutorunInfTest, WritesAreTraced) {
    CAutorunInf inf(m_folder.c_str());
    CAutorunInf nowhere((m_folder + L"\\no such folder").c_str());
    // Built after both objects and before the writes, so the text compared below comes from the
    // two writes.
    qh::test::DebugOutputCapture capture;
    ASSERT_TRUE(capture.Installed());
    EXPECT_TRUE(inf.WriteCommand(1, L"drive.ico"));
    EXPECT_FALSE(nowhere.WriteCommand(0, L"a.exe"));
    // The value is traced even when the write fails; the failure line then follows it. Each
    // message has a line break at both ends, hence the empty lines between them.
    EXPECT_EQ(L"\nvalue = drive.ico\n\nvalue = a.exe\n\nWritePrivateProfileString failed\n", capture.Text());
}

TEST_F(AutorunInfTest, LongValuesAreCut) {
    // 1500 characters lie over the limit and 1023 exactly on it: the first value is cut to 1023,
    // the second comes back whole.
    const std::string longValue(1500, 'v');
    WriteBytes("[Launcher]\r\nopen=" + longValue + "\r\nicon=" + std::string(1023, 'i') + "\r\n");
    CAutorunInf inf(m_folder.c_str());
    EXPECT_EQ(1023, inf.ReadValue(L"open").GetLength());
    EXPECT_EQ(1023, inf.ReadValue(L"icon").GetLength());
    // Compares the characters too, so a stray one at the cut would show.
    EXPECT_EQ(std::wstring(1023, L'v'), std::wstring(inf.ReadValue(L"open")));
}

TEST_F(AutorunInfTest, Encodings) {
    // bytes is a std::string because the noise case begins with a zero byte, which would end a C
    // string; its length of 16 is given for the same reason. The ANSI case relies on a code page
    // where E9 is U+00E9, such as 1252.
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* open;
        const wchar_t* icon;
    } cases[] = {
        {"ANSI", "[Launcher]\r\nopen=caf\xE9.exe\r\nicon=x.ico\r\n", L"caf\x00E9.exe", L"x.ico"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[Launcher]\r\nopen=caf\xC3\xA9 \xE4\xBF\x9D.exe\r\nicon=x.ico\r\n",
         L"caf\x00E9 \x4FDD.exe", L"x.ico"},
        {"UTF-16LE with BOM", Utf16Le(L"[Launcher]\r\nopen=caf\x00E9 \x4FDD.exe\r\nicon=x.ico\r\n", true),
         L"caf\x00E9 \x4FDD.exe", L"x.ico"},
        {"LF line ends", "[Launcher]\nopen=a.exe\nicon=x.ico\n", L"a.exe", L"x.ico"},
        {"no final line end", "[Launcher]\r\nicon=x.ico\r\nopen=a.exe", L"a.exe", L"x.ico"},
        {"empty file", "", L"", L""},
        {"binary noise", std::string("\x00\x01\x02[Launcher\r\n\x7F=", 16), L"", L""},
    };
    for (const Case& c : cases) {
        WriteBytes(c.bytes);
        // A new object for each case, so no text or section carries over from the file before.
        CAutorunInf inf(m_folder.c_str());
        EXPECT_STREQ(c.open, inf.ReadValue(L"open")) << c.name;
        EXPECT_STREQ(c.icon, inf.ReadValue(L"icon")) << c.name;
    }
}

}  // namespace
