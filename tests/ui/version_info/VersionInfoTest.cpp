// The version reader against fixture files whose version resources are known
// (built from the resource scripts of this folder and the fixture helper), and
// against this program's own version information.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SHVersionInfo.h"
#include "UTLog.h"

namespace {

// A Unix path of the build tree as Wine's Z: drive sees it.
std::wstring Dos(const char* unixPath) {
    // Puts the drive in front and turns each slash round: /build/a.dll becomes Z:\build\a.dll.
    // Every byte becomes one wide character by itself, so the path has to be absolute and plain
    // ASCII.
    std::wstring dos = L"Z:";
    for (const char* p = unixPath; *p; ++p) dos.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    return dos;
}

// Built from the returned length, so the text ends where the system says; a failed call returns 0
// and gives an empty path.
std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

// The sink keeps a pointer to this object, so the capture must stay where it was built. The
// destructor takes the sink away before lines is destroyed. It sets no sink at all instead of an
// earlier one, so two captures must not overlap.
class LogCapture {
public:
    LogCapture() {
        CUTLog::SetSink([this](const std::wstring& line) { lines.push_back(line); });
    }
    ~LogCapture() { CUTLog::SetSink(nullptr); }
    std::vector<std::wstring> lines;
};

TEST(VersionInfo, ProductVersionWhenItDiffersFromTheFileVersion) {
    std::wstring path = Dos(QH_FIXTURE_DIFFERS);
    EXPECT_STREQ(L"5.6.7.8", CSHVersionInfo::GetProductVersion(path.c_str()));

    CSHVersionRecord record;
    // ASSERT ends the test here, since the fields checked below mean nothing after a failed read.
    ASSERT_TRUE(CSHVersionInfo::ReadVersionRecord(path.c_str(), record));
    EXPECT_EQ(5, record.wProductMajor);
    EXPECT_EQ(6, record.wProductMinor);
    EXPECT_EQ(7, record.wProductBuild);
    EXPECT_EQ(8, record.wProductRevision);
    EXPECT_EQ(1, record.wFileMajor);
    EXPECT_EQ(2, record.wFileMinor);
    EXPECT_EQ(3, record.wFileBuild);
    EXPECT_EQ(4, record.wFileRevision);
    EXPECT_STREQ(L"1.2.3.4", record.strFileVersion);
    EXPECT_STREQ(L"5.6.7.8", record.strProductVersion);
    EXPECT_STREQ(L"Quillhaven Test Makers", record.strCompanyName);
    EXPECT_STREQ(L"differs.dll", record.strOriginalFilename);
    EXPECT_STREQ(L"Quillhaven", record.strProductName);
    EXPECT_STREQ(L"Copyright (C) Quillhaven Test Makers", record.strLegalCopyright);
    EXPECT_STREQ(L"Copyright (C) Quillhaven Test Makers", CSHVersionInfo::GetLegalCopyright(path.c_str()));
}

TEST(VersionInfo, VersionsCompareByNumbersFieldByField) {
    CSHVersionRecord newer, older;
    // The temporary path from Dos lives until the end of the whole expression, so the c_str
    // pointer stays valid during the call.
    ASSERT_TRUE(CSHVersionInfo::ReadVersionRecord(Dos(QH_FIXTURE_NEWER).c_str(), newer));
    ASSERT_TRUE(CSHVersionInfo::ReadVersionRecord(Dos(QH_FIXTURE_OLDER).c_str(), older));
    EXPECT_STREQ(L"1.2.10.0", CSHVersionInfo::GetProductVersion(Dos(QH_FIXTURE_NEWER).c_str()));
    EXPECT_STREQ(L"1.2.9.5", CSHVersionInfo::GetProductVersion(Dos(QH_FIXTURE_OLDER).c_str()));
    // Each field its own number, so that 1.2.10.0 compares as newer than
    // 1.2.9.5 (as texts it would sort first).
    const WORD a[] = {newer.wProductMajor, newer.wProductMinor, newer.wProductBuild, newer.wProductRevision};
    const WORD b[] = {older.wProductMajor, older.wProductMinor, older.wProductBuild, older.wProductRevision};
    const WORD newerFields[] = {1, 2, 10, 0}, olderFields[] = {1, 2, 9, 5};
    // The index printed on failure names the field: 0 major, 1 minor, 2 build, 3 revision. The two
    // fixtures part at index 2, where 10 stands against 9.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(newerFields[i], a[i]) << i;
        EXPECT_EQ(olderFields[i], b[i]) << i;
    }
}

TEST(VersionInfo, PathWithSurroundingBlanksIsReadTrimmed) {
    // Spaces and tabs stand on both sides, so trimming one end, or spaces alone, would not be
    // enough to open the file.
    std::wstring padded = L"  \t" + Dos(QH_FIXTURE_DIFFERS) + L" \t ";
    EXPECT_STREQ(L"5.6.7.8", CSHVersionInfo::GetProductVersion(padded.c_str()));
    CSHVersionRecord record;
    EXPECT_TRUE(CSHVersionInfo::ReadVersionRecord(padded.c_str(), record));
    EXPECT_EQ(5, record.wProductMajor);
}

TEST(VersionInfo, StringBlockInAnotherLanguageGivesEmptyTextsButTheNumbers) {
    std::wstring path = Dos(QH_FIXTURE_GERMAN);
    CSHVersionRecord record;
    ASSERT_TRUE(CSHVersionInfo::ReadVersionRecord(path.c_str(), record));
    EXPECT_EQ(2, record.wProductMajor);
    EXPECT_EQ(7, record.wProductRevision);
    EXPECT_EQ(2, record.wFileMajor);
    EXPECT_EQ(7, record.wFileRevision);
    EXPECT_STREQ(L"", record.strFileVersion);
    EXPECT_STREQ(L"", record.strProductVersion);
    EXPECT_STREQ(L"", record.strCompanyName);
    EXPECT_STREQ(L"", record.strLegalCopyright);
    EXPECT_STREQ(L"2.0.0.7", CSHVersionInfo::GetProductVersion(path.c_str()));
    EXPECT_STREQ(L"", CSHVersionInfo::GetLegalCopyright(path.c_str()));
}

TEST(VersionInfo, LongLegalCopyrightIsCutTo255Characters) {
    std::wstring full = QH_LONG_COPYRIGHT;
    // Guards the fixture: a text of 255 characters or fewer would pass through whole and leave the
    // cut untested.
    ASSERT_GT(full.size(), 255u);
    CString copyright = CSHVersionInfo::GetLegalCopyright(Dos(QH_FIXTURE_LONG).c_str());
    EXPECT_EQ(255, copyright.GetLength());
    // It is the start of the text that is kept, character for character.
    EXPECT_STREQ(full.substr(0, 255).c_str(), copyright);
}

TEST(VersionInfo, FilesWithoutReadableVersionGiveEmptyTexts) {
    // Set up before the first read, so that the check at the end covers all the paths.
    LogCapture log;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs that run at the same time from using one another's file.
    std::wstring text = std::wstring(temp) + L"qhui-version-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    // Share mode 0 keeps others out while the handle is open, so it has to be closed before the
    // reader tries the file.
    HANDLE h = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    // 13 is the length of the text without its terminating zero.
    WriteFile(h, "not a program", 13, &written, nullptr);
    CloseHandle(h);

    // Beside the fixture come a file that is no program, a file that does not exist, an empty
    // path, and a path of blanks, which has nothing left once it is trimmed.
    const std::wstring paths[] = {Dos(QH_FIXTURE_NONE), text, std::wstring(temp) + L"qhui-no-such-file.exe",
                                  std::wstring(), L"   "};
    for (const std::wstring& path : paths) {
        // A new record for each path, so nothing can stay over from the one before.
        CSHVersionRecord record;
        EXPECT_FALSE(CSHVersionInfo::ReadVersionRecord(path.c_str(), record)) << path;
        EXPECT_STREQ(L"", CSHVersionInfo::GetProductVersion(path.c_str())) << path;
        EXPECT_STREQ(L"", CSHVersionInfo::GetLegalCopyright(path.c_str())) << path;
    }
    DeleteFileW(text.c_str());
    // A failed read is no exception: nothing is logged.
    EXPECT_TRUE(log.lines.empty());
}

// The expected values are those of the version resource linked into this test program; a change
// there has to be made here as well. The file is read while it is running.
TEST(VersionInfo, ThisProgramsOwnVersionInformation) {
    std::wstring path = OwnPath();
    EXPECT_STREQ(L"3.1.4.15", CSHVersionInfo::GetProductVersion(path.c_str()));
    CSHVersionRecord record;
    ASSERT_TRUE(CSHVersionInfo::ReadVersionRecord(path.c_str(), record));
    EXPECT_STREQ(L"Quillhaven", record.strProductName);
    EXPECT_STREQ(L"test_ui_version_info.exe", record.strOriginalFilename);
    EXPECT_STREQ(L"3.1.4.15", record.strFileVersion);
    EXPECT_FALSE(record.strLegalCopyright.IsEmpty());
    EXPECT_STREQ(record.strLegalCopyright, CSHVersionInfo::GetLegalCopyright(path.c_str()));
}

}  // namespace
