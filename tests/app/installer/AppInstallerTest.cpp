// The installer against programs of known versions: the running copy lies in
// a folder of its own, the installed copy in a folder of this test's own name
// below the user's application-data folder.
#include "AppInstaller.h"

#include <gtest/gtest.h>

#include <string>

#include "SHWinShell.h"
#include "TestSupport.h"

namespace {

const wchar_t kProgram[] = L"Quillhaven.exe";

std::wstring Fixture(const std::wstring& version) {
    std::wstring name = version;
    for (wchar_t& c : name) {
        if (c == L'.') c = L'_';
    }
    return qh::test::besideProgram((L"InstallerFixture_" + name + L".exe").c_str());
}

class AppInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static unsigned counter = 0;
        // The process id and tick count keep parallel and repeated runs apart, the counter the
        // tests within one process. This matters because the folder lies in the user's real
        // application-data folder.
        m_folderName = L"qhinstallertest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter);
        // Only the path is built here; the folder itself is left absent so that a test can see
        // Install create it.
        m_installFolder = std::wstring(CSHWinShell::GetSpecialFolder(CSIDL_APPDATA)) + L"\\" + m_folderName + L"\\";
        m_sourceFolder = qh::test::makeTempFolder(L"qhinstsrc");
        m_sourcePath = m_sourceFolder + L"\\" + kProgram;
        m_installer.SetPaths(m_sourcePath.c_str(), m_folderName.c_str());
    }
    void TearDown() override {
        qh::test::deleteTree(m_sourceFolder);
        // The trailing backslash is cut off, so deleteTree gets both folders in the same form.
        // TearDown also runs after a failed assertion in the test body.
        qh::test::deleteTree(m_installFolder.substr(0, m_installFolder.size() - 1));
    }

    // The running copy: the fixture of that version ("none": no version information).
    void PutSource(const std::wstring& version) {
        ASSERT_TRUE(CopyFileW(Fixture(version).c_str(), m_sourcePath.c_str(), FALSE)) << Fixture(version);
    }
    void PutInstalled(const std::wstring& version, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
        // The result is ignored because the folder already exists when a test calls this
        // repeatedly; if it really could not be created, the copy below fails the assertion.
        CreateDirectoryW(m_installFolder.c_str(), nullptr);
        const std::wstring target = InstalledPath();
        ASSERT_TRUE(CopyFileW(Fixture(version).c_str(), target.c_str(), FALSE)) << Fixture(version);
        // Attributes are set after the copy, since CopyFileW refuses to overwrite a read-only or
        // hidden file.
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), attributes));
    }
    std::wstring InstalledPath() const { return m_installFolder + kProgram; }

    std::wstring m_folderName;
    std::wstring m_installFolder;
    std::wstring m_sourceFolder;
    std::wstring m_sourcePath;
    CAppInstaller m_installer;
};

TEST_F(AppInstallerTest, PathsBelowTheApplicationDataFolder) {
    EXPECT_EQ(m_installFolder, std::wstring(m_installer.GetAppInstallFolder()));
    EXPECT_EQ(InstalledPath(), std::wstring(m_installer.GetAppInstallDirPath()));
    EXPECT_EQ(m_sourcePath, std::wstring(m_installer.GetSourcePath()));
}

struct NewerCase {
    const wchar_t* source;
    const wchar_t* installed;
    bool newer;
};

TEST_F(AppInstallerTest, NewerByProductVersionNumbers) {
    const NewerCase cases[] = {
        {L"1.2.10.0", L"1.2.9.5", true},   // numbers, not text
        {L"1.2.9.5", L"1.2.10.0", false},  //
        {L"1.2.9.5", L"1.2.9.5", false},   // equal
        {L"1.2.0.0", L"1.2.0.1", false},   // the last field decides
        {L"1.2.0.1", L"1.2.0.0", true},    //
        {L"none", L"1.2.9.5", false},      // no version information: 0.0.0.0
        {L"1.2.9.5", L"none", true},       //
        {L"none", L"none", false},         //
    };
    // Every row overwrites both files under the same m_installer, so the versions have to be read
    // from the files on each call, not remembered from an earlier row.
    for (const NewerCase& c : cases) {
        SCOPED_TRACE(std::wstring(c.source) + L" over " + c.installed);
        PutSource(c.source);
        PutInstalled(c.installed);
        EXPECT_TRUE(m_installer.IsInstalled());
        EXPECT_EQ(c.newer, m_installer.IsNewerVersion() != FALSE);
    }
}

TEST_F(AppInstallerTest, InstallCopiesIntoANewFolder) {
    PutSource(L"1.2.10.0");
    EXPECT_FALSE(m_installer.IsInstalled());
    ASSERT_TRUE(m_installer.Install());
    EXPECT_TRUE(m_installer.IsInstalled());
    EXPECT_EQ(qh::test::readBytes(m_sourcePath), qh::test::readBytes(InstalledPath()));
    EXPECT_FALSE(m_installer.IsNewerVersion());
}

TEST_F(AppInstallerTest, InstallReplacesAReadOnlyOlderCopy) {
    PutSource(L"1.2.10.0");
    // Either attribute makes a plain CopyFileW over the old file fail with access denied, so
    // Install has to deal with them before it can replace the copy.
    PutInstalled(L"1.2.9.5", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(m_installer.IsNewerVersion());
    ASSERT_TRUE(m_installer.Install());
    EXPECT_EQ(qh::test::readBytes(m_sourcePath), qh::test::readBytes(InstalledPath()));
    EXPECT_FALSE(m_installer.IsNewerVersion());
}

TEST_F(AppInstallerTest, InstallWithoutTheRunningCopyFails) {
    // SetUp creates the source folder but puts no program in it, so the source path names a file
    // that does not exist.
    EXPECT_FALSE(m_installer.Install());
    EXPECT_FALSE(m_installer.IsInstalled());
}

TEST_F(AppInstallerTest, InstallIntoAFolderThatCannotExistFails) {
    PutSource(L"1.2.9.5");
    CAppInstaller installer;
    // Windows does not allow '|' in a file name, so the folder cannot be created although the
    // source program is present.
    installer.SetPaths(m_sourcePath.c_str(), L"bad|name");
    EXPECT_FALSE(installer.Install());
    EXPECT_FALSE(installer.IsInstalled());
}

struct ParseCase {
    const wchar_t* text;
    int major, minor, build, revision;
};

TEST(AppInstallerVersion, ParsesFourDecimalFields) {
    // Leading digits count and the rest of a field is ignored, so "7x" is 7. An empty or missing
    // field is 0: "..5" puts the 5 into build. A fifth field is dropped, and "08" is read as
    // decimal 8, not as octal.
    const ParseCase cases[] = {
        {L"1.2.10.0", 1, 2, 10, 0}, {L"1.2", 1, 2, 0, 0},
        {L"", 0, 0, 0, 0},          {L"7x.3y", 7, 3, 0, 0},
        {L"a.b.c.d", 0, 0, 0, 0},   {L"1.2.3.4.5", 1, 2, 3, 4},
        {L"..5", 0, 0, 5, 0},       {L"-1.0.0.0", -1, 0, 0, 0},
        {L" 9.08", 9, 8, 0, 0},     {L"65535.65535.65535.65535", 65535, 65535, 65535, 65535},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        CAppInstaller::CVersion v(c.text);
        // Text without any number still counts as parsed, with all fields 0.
        EXPECT_TRUE(v.IsParsed());
        EXPECT_EQ(c.major, v.GetMajor());
        EXPECT_EQ(c.minor, v.GetMinor());
        EXPECT_EQ(c.build, v.GetBuild());
        EXPECT_EQ(c.revision, v.GetRevision());
        EXPECT_EQ(std::wstring(c.text), std::wstring(v.GetText()));
    }
}

struct CompareCase {
    const wchar_t* a;
    const wchar_t* b;
    int sign;
};

TEST(AppInstallerVersion, ComparesFieldByFieldAsSignedNumbers) {
    const CompareCase cases[] = {
        {L"1.2.10.0", L"1.2.9.5", 1},   {L"1.2", L"1.2.0.1", -1},      {L"1.2.0.0", L"1.2", 0},
        {L"2.0.0.0", L"1.99.99.99", 1}, {L"-1.0.0.0", L"0.0.0.0", -1}, {L"", L"0.0.0.0", 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::wstring(c.a) + L" vs " + c.b);
        const int got = CAppInstaller::CVersion(c.a).Compare(CAppInstaller::CVersion(c.b));
        // Only the sign of Compare is checked, so its magnitude is free: the expression turns 5
        // into 1 - 0 = 1 and -5 into 0 - 1 = -1.
        EXPECT_EQ(c.sign, (got > 0) - (got < 0));
        // Swapping the operands must flip the sign, and equal versions must stay at 0.
        const int back = CAppInstaller::CVersion(c.b).Compare(CAppInstaller::CVersion(c.a));
        EXPECT_EQ(-c.sign, (back > 0) - (back < 0));
    }
}

}  // namespace
