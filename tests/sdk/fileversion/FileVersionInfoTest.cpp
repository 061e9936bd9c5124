/*
 * Checks what CFileVersionInfo reads from three prepared files, and how it answers for paths it
 * can't read a version from. The paths come from environment variables, and SetUp requires the
 * files to exist before a test body runs. The fixture tests go through the short call, which gives
 * one version text, or through the full record, which a failed read must leave empty. Two tests
 * without the fixture cover a fresh record and the trim functions.
 */
#include "FileVersionInfo.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using vorn::CFileVersionInfo;

// An empty value goes back unconverted, and the existence checks in SetUp then decide.
std::wstring fixture(const wchar_t* variable) {
    std::wstring path = qh::test::env(variable);
    return path.empty() ? path : qh::test::unixToDos(path);
}

class FileVersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        product = fixture(L"QH_FV_PRODUCT");
        noCompany = fixture(L"QH_FV_NOCOMPANY");
        longTexts = fixture(L"QH_FV_LONG");
        // A fatal failure in SetUp skips the test body, so an absent fixture is reported as such
        // and not as a wrong version.
        ASSERT_TRUE(qh::test::fileExists(product)) << "fixture missing";
        ASSERT_TRUE(qh::test::fileExists(noCompany)) << "fixture missing";
        ASSERT_TRUE(qh::test::fileExists(longTexts)) << "fixture missing";
    }

    std::wstring product;
    std::wstring noCompany;
    std::wstring longTexts;
    CFileVersionInfo info;
};

TEST_F(FileVersionInfoTest, VersionTextIsTheProductVersion) {
    EXPECT_EQ(L"5.0.2195.6882", info.getFileVersion(product));  // file version 1.2.3.4
    // 65535 is the largest value of a 16-bit part. Read as a signed number it would show as -1.
    EXPECT_EQ(L"7.1.0.65535", info.getFileVersion(noCompany));
    EXPECT_EQ(L"2.0.0.0", info.getFileVersion(longTexts));
}

TEST_F(FileVersionInfoTest, RecordHoldsBothVersionsAndTheTexts) {
    CFileVersionInfo::VersionRecord record;
    ASSERT_TRUE(info.readVersionInfo(product, record));
    EXPECT_EQ(1, record.fileVersion.major);
    EXPECT_EQ(2, record.fileVersion.minor);
    EXPECT_EQ(3, record.fileVersion.build);
    EXPECT_EQ(4, record.fileVersion.revision);
    EXPECT_EQ(5, record.productVersion.major);
    EXPECT_EQ(0, record.productVersion.minor);
    EXPECT_EQ(2195, record.productVersion.build);
    EXPECT_EQ(6882, record.productVersion.revision);
    EXPECT_EQ(std::wstring(L"1.2.3.4"), record.fileVersionText);
    EXPECT_EQ(std::wstring(L"5.0.2195.6882"), record.productVersionText);
    EXPECT_EQ(std::wstring(L"Quillhaven Tests"), record.companyName);
    EXPECT_EQ(std::wstring(L"product.dll"), record.originalFilename);
    EXPECT_EQ(std::wstring(L"Version fixture"), record.productName);
}

TEST_F(FileVersionInfoTest, MissingTextsStayEmpty) {
    CFileVersionInfo::VersionRecord record;
    ASSERT_TRUE(info.readVersionInfo(noCompany, record));
    EXPECT_EQ(std::wstring(), record.companyName);
    EXPECT_EQ(std::wstring(), record.originalFilename);
    EXPECT_EQ(std::wstring(), record.productName);
    // Absent strings must not stop the numeric versions from being read.
    EXPECT_EQ(std::wstring(L"7.1.0.65535"), record.fileVersionText);
    EXPECT_EQ(65535, record.fileVersion.revision);
}

TEST_F(FileVersionInfoTest, TextsOf256CharactersOrMoreAreCutTo255) {
    CFileVersionInfo::VersionRecord record;
    ASSERT_TRUE(info.readVersionInfo(longTexts, record));
    // The three lengths lie just below, at and beyond the limit, and each result must have exactly
    // 255 characters.
    EXPECT_EQ(std::wstring(255, L'c'), record.companyName);       // 255: whole
    EXPECT_EQ(std::wstring(255, L'o'), record.originalFilename);  // 256: cut
    EXPECT_EQ(std::wstring(255, L'p'), record.productName);       // 300: cut
}

TEST_F(FileVersionInfoTest, BlanksAroundThePathAreIgnored) {
    for (const std::wstring& path : {L"  " + product, product + L"   ", L" " + product + L" "}) {
        // The brackets make the blanks visible in a failure message.
        EXPECT_EQ(L"5.0.2195.6882", info.getFileVersion(path)) << "[" << std::string(path.begin(), path.end()) << "]";
    }
}

TEST_F(FileVersionInfoTest, UnreadableFilesGiveTheEmptyText) {
    // Keeps the folder and swaps the name: + 1 retains the last backslash. For a path without one,
    // npos + 1 wraps to 0 and just missing.dll remains.
    std::wstring missing = product.substr(0, product.find_last_of(L'\\') + 1) + L"missing.dll";
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);  // a program without version resource
    wchar_t tempDir[MAX_PATH];
    GetTempPathW(MAX_PATH, tempDir);
    // The process id keeps two runs at the same time from using one file.
    std::wstring text = std::wstring(tempDir) + L"qh_fileversion_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    // Share mode 0 bars other opens while this handle is open, so it must be closed before the
    // loop reads the file.
    HANDLE file = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "not a program", 13, &written, nullptr);
    CloseHandle(file);

    for (const std::wstring& path : {std::wstring(), std::wstring(L"    "), missing, std::wstring(self), text}) {
        EXPECT_EQ(L"", info.getFileVersion(path)) << std::string(path.begin(), path.end());
        // A new record in each round, so zeros and empty texts can't be left over from the path
        // before. These checks don't end the test when they fail, so the file is still deleted
        // below.
        CFileVersionInfo::VersionRecord record;
        EXPECT_FALSE(info.readVersionInfo(path, record));
        EXPECT_EQ(0, record.productVersion.major);
        EXPECT_EQ(std::wstring(), record.productVersionText);
    }
    DeleteFileW(text.c_str());
}

TEST(VersionRecord, StartsEmpty) {
    CFileVersionInfo::VersionRecord record;
    EXPECT_EQ(0, record.fileVersion.major + record.fileVersion.minor + record.fileVersion.build +
                     record.fileVersion.revision);
    EXPECT_EQ(0, record.productVersion.major + record.productVersion.minor + record.productVersion.build +
                     record.productVersion.revision);
    for (const wchar_t* text : {record.fileVersionText, record.productVersionText, record.companyName,
                                record.originalFilename, record.productName}) {
        EXPECT_EQ(L'\0', text[0]);
    }
}

// A tab stops the trimming like any letter: " \t " loses one blank at the trimmed end and keeps
// the tab and the blank behind it.
TEST(Trim, OnlyTheBlankCharacterIsTrimmed) {
    struct Case {
        const wchar_t* text;
        const wchar_t* right;
        const wchar_t* left;
    };
    const Case cases[] = {
        {L"", L"", L""},
        {L"   ", L"", L""},
        {L"a", L"a", L"a"},
        {L"  a b  ", L"  a b", L"a b  "},
        {L"\ta\t", L"\ta\t", L"\ta\t"},
        {L" \t ", L" \t", L"\t "},
        {L"x ", L"x", L"x "},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        EXPECT_EQ(std::wstring(c.right), vorn::trimRight(text)) << std::string(text.begin(), text.end());
        // The same text goes to both functions, so the left column also shows that trimRight left
        // its argument alone: "a b  " still has its trailing blanks.
        EXPECT_EQ(std::wstring(c.left), vorn::trimLeft(text)) << std::string(text.begin(), text.end());
    }
}

}  // namespace
