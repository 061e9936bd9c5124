// Drive, file and directory helpers on real Wine drives. The drive
// simulator's letters are removable disks (or CD-ROMs) backed by folders;
// Wine takes a volume's label and serial number from the folder's
// ".windows-label" and ".windows-serial" files when the letter is defined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "UTDirectory.h"
#include "UTDrive.h"
#include "UTFileOperations.h"
#include "sim/Control.h"
#include "sim/NamedLock.h"

namespace {

// CREATE_ALWAYS truncates an existing file, so nothing of a longer old text stays behind the new
// one. The bytes go out as given, without a byte order mark or an added newline. A short write
// counts as a failure, and the handle is closed before the result is returned, so the caller can
// open the file at once.
bool WriteText(const std::wstring& path, const std::string& text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == text.size();
}

// INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would report a missing
// path as a folder. The helper asks Win32 directly, which gives the tests an answer that does not
// depend on CUTDirectory.
bool IsDir(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Each test gets its own simulator root; its drives go away afterwards.
class SimDrives : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = qh::test::makeTempFolder(L"qhui-drives");
        m_sim.reset(new sim::Simulator(m_root));
    }
    void TearDown() override {
        // The letters go first, while the folders behind them still exist; only then is the tree
        // deleted.
        m_sim->unplugAll();
        qh::test::deleteTree(m_root);
    }
    // A plugged removable disk whose volume carries the label and serial
    // files (none when the text is null); returns its letter.
    wchar_t PlugDisk(const std::wstring& id, const char* label = nullptr, const char* serial = nullptr) {
        // Fatal gtest assertions need a function that returns void, so failures here are only
        // recorded and the function runs on. Callers therefore check the returned letter against 0
        // themselves.
        EXPECT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Disk, id)));
        std::wstring volume = m_sim->volumeFolder(id, 0);
        // CreateDirectoryW makes one level at a time, so the "volumes" folder has to come before
        // the volume's own folder.
        CreateDirectoryW((m_sim->folder(id) + L"\\volumes").c_str(), nullptr);
        CreateDirectoryW(volume.c_str(), nullptr);
        if (label != nullptr) {
            // The label and serial files must be in place before plug(), because Wine reads them
            // when the letter is defined.
            EXPECT_TRUE(WriteText(volume + L"\\.windows-label", label));
        }
        if (serial != nullptr) {
            EXPECT_TRUE(WriteText(volume + L"\\.windows-serial", serial));
        }
        EXPECT_TRUE(m_sim->plug(id));
        return m_sim->letter(id, 0);
    }

    std::wstring m_root;
    std::unique_ptr<sim::Simulator> m_sim;
};

TEST(DriveRoot, LetterColonBackslash) {
    // The letter's case is kept: 'c' gives "c:\", not "C:\".
    EXPECT_STREQ(L"E:\\", CUTDrive::GetRootPath(L'E'));
    EXPECT_STREQ(L"c:\\", CUTDrive::GetRootPath(L'c'));
}

TEST_F(SimDrives, DriveTypesOfFixedRemovableCdRomAndMissingDrives) {
    wchar_t disk = PlugDisk(L"disk");
    sim::DriveSpec cdSpec = sim::defaultDrive(sim::Model::Classic, L"cd");
    sim::setClassicConfiguration(cdSpec, 2, 4096);
    ASSERT_TRUE(m_sim->create(cdSpec));
    ASSERT_TRUE(m_sim->plug(L"cd"));
    // The second argument picks the volume within the drive. Index 1 of this drive is the one
    // expected to be the CD-ROM.
    wchar_t cdrom = m_sim->letter(L"cd", 1);
    ASSERT_NE(0, disk);
    ASSERT_NE(0, cdrom);
    sim::ReservedLetter reserved;  // names no drive while the test runs
    wchar_t none = reserved.letter();
    ASSERT_NE(0, none);

    struct Case {
        wchar_t letter;
        // DRIVE_NO_ROOT_DIR is the answer for a root path that names no volume; it differs from
        // DRIVE_UNKNOWN, which means that the type cannot be determined.
        UINT type;
    } cases[] = {{L'C', DRIVE_FIXED}, {disk, DRIVE_REMOVABLE}, {cdrom, DRIVE_CDROM}, {none, DRIVE_NO_ROOT_DIR}};
    for (const Case& c : cases) {
        CUTDrive drive(CUTDrive::GetRootPath(c.letter));
        EXPECT_EQ(c.type, drive.GetDriveType()) << "drive " << static_cast<char>(c.letter);
    }
}

TEST_F(SimDrives, LabelAndSerialTextOfRemovableVolumes) {
    struct Case {
        const wchar_t* id;
        const char* labelFile;
        // The serial file holds hexadecimal digits, while the drive's text is decimal with an "l"
        // at the end: 000000ff becomes "255l". Read as a signed number, c0ffee01 would come out as
        // -1056969215 instead of 3237998081. The newline that ends each file is not part of the
        // label or the serial.
        const char* serialFile;
        const wchar_t* label;
        const wchar_t* serial;
    } cases[] = {
        {L"a", "QHPUBLIC\n", "000000ff\n", L"QHPUBLIC", L"255l"},
        {L"b", "Private Zone\n", "c0ffee01\n", L"Private Zone", L"3237998081l"},  // unsigned, not negative
        {L"c", "ONE\n", "00000001\n", L"ONE", L"1l"},
    };
    for (const Case& c : cases) {
        wchar_t letter = PlugDisk(c.id, c.labelFile, c.serialFile);
        ASSERT_NE(0, letter);
        CUTDrive drive(CUTDrive::GetRootPath(letter));
        // The letter is cast to char because a wchar_t would show up in the message as a number.
        EXPECT_STREQ(c.label, drive.GetVolumeLabel()) << "drive " << static_cast<char>(letter);
        EXPECT_STREQ(c.serial, drive.GetVolumeSerial()) << "drive " << static_cast<char>(letter);
    }
}

TEST_F(SimDrives, DriveWithoutReadableVolumeHasEmptyLabelAndSerial) {
    wchar_t letter = PlugDisk(L"gone", "GONE\n", "00001234\n");
    ASSERT_NE(0, letter);
    CUTDrive drive(CUTDrive::GetRootPath(letter));
    // Reading both texts while the disk is plugged proves that they were there; 0x1234 is 4660.
    // The same drive object is asked again after the unplugging, so a text remembered from this
    // first call would fail the test.
    ASSERT_STREQ(L"GONE", drive.GetVolumeLabel());
    ASSERT_STREQ(L"4660l", drive.GetVolumeSerial());
    {
        // Unplugged, the letter is a name without a volume (as an empty card
        // reader). The letters' lock keeps other simulator processes from
        // giving it to their drives meanwhile.
        sim::NamedLock letters(sim::lettersLockKey());
        ASSERT_TRUE(m_sim->unplug(L"gone"));
        EXPECT_STREQ(L"", drive.GetVolumeLabel());
        EXPECT_STREQ(L"", drive.GetVolumeSerial());
    }
    sim::ReservedLetter reserved;
    ASSERT_NE(0, reserved.letter());
    // This letter had no volume at any point in the test, unlike the one above, which lost its
    // volume while the drive object was in use.
    CUTDrive never(CUTDrive::GetRootPath(reserved.letter()));
    EXPECT_STREQ(L"", never.GetVolumeLabel());
    EXPECT_STREQ(L"", never.GetVolumeSerial());
}

TEST(DriveSizes, ShortByteSizeTexts) {
    // The documented examples of the shell's short size text.
    struct Case {
        // The size needs 64 bits: 5ull << 40 does not fit into 32. Texts show three significant
        // digits and are cut, not rounded: 1340 / 1024 is 1.308 and gives "1.30 KB", 23506 / 1024
        // is 22.95 and gives "22.9 KB". The step to KB comes at 1024, so 999 is still shown in
        // bytes.
        ULONGLONG bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 bytes"},     {532, L"532 bytes"},   {1340, L"1.30 KB"},
        {23506, L"22.9 KB"}, {2400016, L"2.28 MB"}, {2400000000ull, L"2.23 GB"},
        {1024, L"1.00 KB"},  {999, L"999 bytes"},   {5ull << 40, L"5.00 TB"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.text, CUTDrive::FormatByteSize(c.bytes)) << c.bytes;
}

class FileOperations : public ::testing::Test {
protected:
    void SetUp() override { m_dir = qh::test::makeTempFolder(L"qhui-files"); }
    void TearDown() override { qh::test::deleteTree(m_dir); }
    std::wstring m_dir;
};

TEST_F(FileOperations, CopyOverwritesAndReportsAMissingSource) {
    std::wstring source = m_dir + L"\\source.bin", target = m_dir + L"\\target.bin";
    ASSERT_TRUE(WriteText(source, "new contents"));
    ASSERT_TRUE(WriteText(target, "old"));
    EXPECT_TRUE(CUTFileOperations::CopyFile(source.c_str(), target.c_str()));
    EXPECT_EQ("new contents", qh::test::readBytes(target));

    // The last error is cleared first, so that a value left from an earlier call cannot satisfy
    // the check below.
    SetLastError(0);
    EXPECT_FALSE(CUTFileOperations::CopyFile((m_dir + L"\\missing.bin").c_str(), target.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // A copy that fails for want of a source must not touch the target, which still holds the text
    // of the first copy.
    EXPECT_EQ("new contents", qh::test::readBytes(target));
}

TEST_F(FileOperations, DeleteAndExists) {
    std::wstring file = m_dir + L"\\file.txt";
    ASSERT_TRUE(WriteText(file, "x"));
    EXPECT_TRUE(CUTFileOperations::FileExists(file.c_str()));
    EXPECT_TRUE(CUTFileOperations::FileExists(m_dir.c_str()));  // folders exist too
    EXPECT_TRUE(CUTFileOperations::DeleteFile(file.c_str()));
    EXPECT_FALSE(CUTFileOperations::FileExists(file.c_str()));
    // The file went with the first call, so deleting it again has to report failure.
    EXPECT_FALSE(CUTFileOperations::DeleteFile(file.c_str()));
}

TEST(PathSplitting, RemoveFileSpecAddBackslashAndFileName) {
    struct Case {
        const wchar_t* path;
        // The backslash of a root stays ("E:\"), others go with the name. A path that ends with a
        // backslash loses just that backslash, and a bare file name leaves an empty folder.
        const wchar_t* folder;
        // A backslash is added only where none ends the path, and an empty path stays empty
        // instead of turning into "\".
        const wchar_t* withBackslash;
        // A trailing backslash stays with the last name, so "C:\Data\App\" gives "App\".
        const wchar_t* fileName;
    } cases[] = {
        {L"E:\\Quillhaven.exe", L"E:\\", L"E:\\Quillhaven.exe\\", L"Quillhaven.exe"},
        {L"C:\\Data\\App\\run.exe", L"C:\\Data\\App", L"C:\\Data\\App\\run.exe\\", L"run.exe"},
        {L"C:\\Data\\App\\", L"C:\\Data\\App", L"C:\\Data\\App\\", L"App\\"},
        {L"run.exe", L"", L"run.exe\\", L"run.exe"},
        {L"\\\\server\\share\\file.txt", L"\\\\server\\share", L"\\\\server\\share\\file.txt\\", L"file.txt"},
        {L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.folder, CUTFileOperations::RemoveFileSpec(c.path)) << c.path;
        EXPECT_STREQ(c.withBackslash, CUTFileOperations::AddBackslash(c.path)) << c.path;
        EXPECT_STREQ(c.fileName, CUTFileOperations::GetFileName(c.path)) << c.path;
    }
}

TEST(PathSplitting, PathsLongerThanMaxPath) {
    // The folder has 3 + 300 = 303 characters and the file 309, both beyond MAX_PATH (260). A
    // helper working in a fixed MAX_PATH buffer would cut them or fail. Nothing is created on
    // disk; only the texts are handled.
    std::wstring folder = L"C:\\" + std::wstring(300, L'a');
    std::wstring file = folder + L"\\b.exe";
    EXPECT_STREQ(folder.c_str(), CUTFileOperations::RemoveFileSpec(file.c_str()));
    EXPECT_STREQ(L"b.exe", CUTFileOperations::GetFileName(file.c_str()));
    // A folder path always ends with its separator, however long.
    EXPECT_STREQ((folder + L"\\").c_str(), CUTFileOperations::AddBackslash(folder.c_str()));
    EXPECT_STREQ((folder + L"\\").c_str(), CUTFileOperations::AddBackslash((folder + L"\\").c_str()));
}

TEST_F(SimDrives, DirectoryTreesOnARemovableDrive) {
    wchar_t letter = PlugDisk(L"dirs");
    ASSERT_NE(0, letter);
    // The characters are copied into a std::wstring within this statement, so root does not depend
    // on how long the string behind GetString() lives.
    std::wstring root = CUTDrive::GetRootPath(letter).GetString();
    std::wstring volume = m_sim->volumeFolder(L"dirs", 0);

    // One folder directly below the root.
    EXPECT_TRUE(CUTDirectory::CreateDirectoryTree((root + L"one").c_str()));
    // Directories are made through the drive letter but looked up in the folder behind it, so the
    // check does not rely on the path handling under test.
    EXPECT_TRUE(IsDir(volume + L"\\one"));
    // Two levels below the root, ending with a backslash: parents included.
    EXPECT_TRUE(CUTDirectory::CreateDirectoryTree((root + L"Quillhaven\\Install\\").c_str()));
    EXPECT_TRUE(IsDir(volume + L"\\Quillhaven"));
    EXPECT_TRUE(IsDir(volume + L"\\Quillhaven\\Install"));
    // Deeper, under an existing parent, and a directory that exists already.
    EXPECT_TRUE(CUTDirectory::CreateDirectoryTree((root + L"one\\a\\b\\c").c_str()));
    EXPECT_TRUE(IsDir(volume + L"\\one\\a\\b\\c"));
    // An existing directory counts as success here, whereas Win32's CreateDirectory fails with
    // ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(CUTDirectory::CreateDirectoryTree((root + L"one\\a").c_str()));
    EXPECT_TRUE(CUTDirectory::IsDirectory(root.c_str()));
    EXPECT_TRUE(CUTDirectory::IsDirectory((root + L"one\\a\\b").c_str()));
    EXPECT_FALSE(CUTDirectory::IsDirectory((root + L"none").c_str()));
}

TEST_F(FileOperations, DirectoryTreesThatCannotBeCreated) {
    // Without any backslash.
    EXPECT_FALSE(CUTDirectory::CreateDirectoryTree(L"qhui-no-backslash"));
    // A relative name would end up in the current directory, so that is where the test looks for a
    // stray folder.
    EXPECT_FALSE(IsDir(L"qhui-no-backslash"));
    // Below a file.
    std::wstring file = m_dir + L"\\file.txt";
    ASSERT_TRUE(WriteText(file, "x"));
    EXPECT_FALSE(CUTDirectory::CreateDirectoryTree((file + L"\\sub\\deeper").c_str()));
    // The path exists, but as a file: IsDirectory must look at the attribute and not just at
    // existence.
    EXPECT_FALSE(CUTDirectory::IsDirectory(file.c_str()));
    // On a drive that does not exist.
    sim::ReservedLetter reserved;
    ASSERT_NE(0, reserved.letter());
    std::wstring missing = CUTDrive::GetRootPath(reserved.letter()).GetString();
    EXPECT_FALSE(CUTDirectory::CreateDirectoryTree((missing + L"a\\b").c_str()));
}

}  // namespace
