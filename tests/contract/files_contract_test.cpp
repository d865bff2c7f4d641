// What the programs rely on from the file and folder calls, the same on Windows and on the simulated
// machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;
using contract::ReadBytes;
using contract::WriteBytes;

// Text of the system for the messages of failed checks.
std::string Show(const std::u16string& text) {
    // A UTF-16 string cannot be streamed into a message as text, so GoogleTest's own printer turns
    // it into a narrow one.
    return ::testing::PrintToString(text);
}
// A path's last component, and text compared the way the system compares names.
std::u16string NamePart(const std::u16string& path) {
    // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // the name. A path that ends in a backslash gives an empty name.
    return path.substr(path.find_last_of(u'\\') + 1);
}
std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        // A to Z are folded and other letters stay as they are, which is enough for the names
        // these tests compare.
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}
bool EndsWith(const std::u16string& text, const std::u16string& end) {
    // The size is compared first, because text.size() - end.size() would wrap around for a text
    // shorter than the end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

uint32_t Attributes(const std::u16string& path) {
    return files().GetFileAttributesW(path.c_str());
}
bool IsFolder(const std::u16string& path) {
    const uint32_t attributes = Attributes(path);
    // The value for a missing path has every bit set, the folder bit too, so it must be ruled out
    // before the bit is tested. A missing path is thus neither a folder nor a file for these two
    // helpers.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
bool IsFile(const std::u16string& path) {
    const uint32_t attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// What a second open of a file may do while a first one is open, by the Windows rule: each open's data
// rights (reading or running the data, writing or appending to it, deleting the file) must be allowed by
// the other open's share mode. An open with none of these rights (no access, or only attribute rights)
// conflicts with nobody.
struct DataRights {
    bool read, write, remove;
    bool any() const { return read || write || remove; }
};
DataRights RightsOf(uint32_t access) {
    // GENERIC_ALL counts as all three rights, and appending counts as writing. Rights to
    // attributes or extended attributes and SYNCHRONIZE set none of them. GENERIC_READ | DELETE,
    // for example, gives {true, false, true}.
    return {(access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE)) != 0,
            (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0,
            (access & (DELETE | GENERIC_ALL)) != 0};
}
bool SharesWith(uint32_t firstAccess, uint32_t firstShare, uint32_t secondAccess, uint32_t secondShare) {
    const DataRights first = RightsOf(firstAccess);
    const DataRights second = RightsOf(secondAccess);
    if (!first.any() || !second.any()) {
        return true;
    }
    // A right that is not asked for needs no permission, so a share mode of 0 still allows an open
    // without data rights.
    auto allows = [](const DataRights& rights, uint32_t share) {
        return (!rights.read || (share & FILE_SHARE_READ)) && (!rights.write || (share & FILE_SHARE_WRITE)) &&
               (!rights.remove || (share & FILE_SHARE_DELETE));
    };
    // The check runs both ways. Take a first open with GENERIC_READ that shares reading, and a
    // second with GENERIC_WRITE that shares reading and writing: the second admits the reader, but
    // the first lacks FILE_SHARE_WRITE, so the result is false.
    return allows(first, secondShare) && allows(second, firstShare);
}

// The names a listing gives, sorted.
std::vector<std::u16string> Listing(const std::u16string& pattern) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data{};
    Handle search = files().FindFirstFileW(pattern.c_str(), &data);
    // A search that cannot start gives an empty list, whatever its error was. A test that needs
    // the error must call FindFirstFileW itself.
    if (search == kInvalidHandle) {
        return names;
    }
    // FindFirstFileW has already put the first entry into data, so the name is taken before the
    // next one is asked for.
    do {
        names.emplace_back(data.cFileName);
    } while (files().FindNextFileW(search, &data));
    files().FindClose(search);
    // The order is by code unit: a dot comes before letters and capitals before small letters.
    // Expected lists must be written in that order.
    std::sort(names.begin(), names.end());
    return names;
}

// The error a call leaves when it fails; 0 when it succeeds.
template <typename Call>
uint32_t ErrorOf(Call call) {
    // Clearing the error first keeps a code left by an earlier call from passing for this one's. A
    // call that fails without setting an error also gives 0, which a nonzero expectation still
    // catches.
    SetLastError(0);
    return call() ? 0 : GetLastError();
}

// Puts the process back into the folder it was in.
class CurrentFolderGuard {
  public:
    CurrentFolderGuard() {
        char16_t buffer[kUnits] = {};
        const uint32_t length = files().GetCurrentDirectoryW(kUnits, buffer);
        // A length of kUnits or more means that the folder did not fit and the buffer does not
        // hold it. saved_ then stays empty and the destructor changes nothing.
        if (length > 0 && length < kUnits) {
            saved_.assign(buffer, length);
        }
    }
    ~CurrentFolderGuard() {
        if (!saved_.empty()) {
            files().SetCurrentDirectoryW(saved_.c_str());
        }
    }
    // A copy would put the folder back a second time, at the end of its own life.
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

  private:
    static constexpr uint32_t kUnits = 1024;
    std::u16string saved_;
};

// The helpers check with EXPECT, since GoogleTest's ASSERT macros cannot be used in a function
// that returns a value. A failed setup step therefore marks the test as failed, but the test goes
// on with the path it got.
class FilesContract : public contract::PlatformTest {
  protected:
    // A file with the given bytes in the scratch folder; the test fails when it cannot be written.
    std::u16string File(const std::u16string& name, const std::string& bytes) {
        const std::u16string path = Scratch(name);
        EXPECT_TRUE(WriteBytes(path, bytes)) << Show(path);
        return path;
    }
    // CreateDirectoryW makes the last component and not its parents, so a test must make an outer
    // folder before an inner one.
    std::u16string Folder(const std::u16string& name) {
        const std::u16string path = Scratch(name);
        EXPECT_TRUE(files().CreateDirectoryW(path.c_str())) << Show(path) << " error " << GetLastError();
        return path;
    }
    // Reading opens the file anew, so a handle that does not share reading must be closed before
    // this is called.
    std::string Content(const std::u16string& path) {
        std::string bytes;
        EXPECT_TRUE(ReadBytes(path, &bytes)) << Show(path) << " error " << GetLastError();
        return bytes;
    }
};

// ---- attributes

TEST_F(FilesContract, MissingPathsHaveNoAttributesAndTellWhatIsMissing) {
    Folder(u"present");
    // The error tells where the path breaks off. When just the last component is missing it is
    // ERROR_FILE_NOT_FOUND; when a folder on the way is missing it is ERROR_PATH_NOT_FOUND,
    // however many components follow.
    const struct {
        const char16_t* name;
        uint32_t error;
    } cases[] = {
        {u"missing.txt", ERROR_FILE_NOT_FOUND},
        {u"present\\missing.txt", ERROR_FILE_NOT_FOUND},
        {u"absent\\missing.txt", ERROR_PATH_NOT_FOUND},
        {u"absent\\deeper\\missing.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.name));
        // Cleared so that the code read below is the one this query set and not one from the round
        // before.
        SetLastError(0);
        EXPECT_EQ(Attributes(Scratch(c.name)), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(FilesContract, FoldersCarryTheFolderBitAndFilesDoNot) {
    const std::u16string folder = Folder(u"sub");
    const std::u16string file = File(u"sub\\file.txt", "x");
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_TRUE(IsFolder(folder + u"\\"));  // a final backslash names the same folder
    EXPECT_TRUE(IsFile(file));
    EXPECT_EQ(Attributes(file) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(FilesContract, ReadOnlyAttributeIsSetAndCleared) {
    const std::u16string file = File(u"file.txt", "content");
    ASSERT_TRUE(files().SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(Attributes(file) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(IsFile(file));

    // The normal attribute stands for having no other, so setting it takes the read-only one away.
    // The write that follows shows that the file can really be opened for writing again.
    ASSERT_TRUE(files().SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Attributes(file) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(WriteBytes(file, "writable again"));
    EXPECT_EQ(Content(file), "writable again");

    EXPECT_EQ(ErrorOf([&] {
                  return files().SetFileAttributesW(Scratch(u"missing").c_str(), FILE_ATTRIBUTE_NORMAL);
              }),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesContract, NewFilesAndCopiesCarryTheArchiveAttribute) {
    const std::u16string made = File(u"made.txt", "x");
    EXPECT_EQ(Attributes(made), FILE_ATTRIBUTE_ARCHIVE);
    // The read-only attribute applies to later opens; the handle that creates the file still gets
    // its write access.
    Handle h = files().CreateFileW(Scratch(u"locked.txt").c_str(), GENERIC_WRITE, 0, CREATE_NEW,
                                   FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(h, kInvalidHandle) << GetLastError();
    files().CloseHandle(h);
    // The caller asked for the read-only attribute alone, and the system adds the archive one to a
    // new file.
    EXPECT_EQ(Attributes(Scratch(u"locked.txt")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(files().SetFileAttributesW(Scratch(u"locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL));

    // Setting the normal attribute clears the archive one (Wine keeps no attributes but the read-only one,
    // and reports every file as to be archived).
    ASSERT_TRUE(files().SetFileAttributesW(made.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Attributes(made), contract::UnderWine() ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_NORMAL);
    // A copy is a new file, to be archived again.
    ASSERT_TRUE(files().CopyFileW(made.c_str(), Scratch(u"copy.txt").c_str(), true)) << GetLastError();
    // On Windows made.txt carries no archive attribute at this point, so the one on the copy comes
    // from the copying and was not taken over from the source.
    EXPECT_EQ(Attributes(Scratch(u"copy.txt")), FILE_ATTRIBUTE_ARCHIVE);
}

// ---- folders

TEST_F(FilesContract, CreateAndRemoveFolders) {
    const std::u16string folder = Folder(u"made");
    Folder(u"full");
    File(u"full\\inside.txt", "x");
    Folder(u"nested");
    Folder(u"nested\\child");
    File(u"plain.txt", "x");

    // Each row is an operation that must be refused, so the rows can run in a row on the same set
    // of folders without disturbing one another.
    const struct {
        const char* what;
        bool create;  // else remove
        const char16_t* name;
        uint32_t error;
    } cases[] = {
        {"an existing folder is not created again", true, u"made", ERROR_ALREADY_EXISTS},
        {"a folder where a file is", true, u"plain.txt", ERROR_ALREADY_EXISTS},
        {"a folder under a missing parent", true, u"absent\\child", ERROR_PATH_NOT_FOUND},
        {"a folder with a file in it stays", false, u"full", ERROR_DIR_NOT_EMPTY},
        {"a folder with a folder in it stays", false, u"nested", ERROR_DIR_NOT_EMPTY},
        {"a missing folder", false, u"absent", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = Scratch(c.name);
        // For a path that does not exist this is INVALID_FILE_ATTRIBUTES, so the comparison after
        // the call also shows that a refused creation left nothing behind.
        const uint32_t before = Attributes(path);
        EXPECT_EQ(ErrorOf([&] {
                      return c.create ? files().CreateDirectoryW(path.c_str())
                                      : files().RemoveDirectoryW(path.c_str());
                  }),
                  c.error);
        EXPECT_EQ(Attributes(path), before);  // nothing changed
    }
    EXPECT_TRUE(IsFile(Scratch(u"full\\inside.txt")));

    ASSERT_TRUE(files().RemoveDirectoryW(folder.c_str()));
    EXPECT_EQ(Attributes(folder), INVALID_FILE_ATTRIBUTES);
    // The child has to go first: the table above has shown that the outer folder is refused while
    // it holds something.
    ASSERT_TRUE(files().RemoveDirectoryW(Scratch(u"nested\\child").c_str()));
    EXPECT_TRUE(files().RemoveDirectoryW(Scratch(u"nested").c_str()));
}

TEST_F(FilesContract, TrailingDotsAndBlanksAreDroppedFromNewNames) {
    Folder(u"made");
    // The two dots at the end fall away while the blanks between the words stay. In "dots. . ."
    // the dots and blanks alternate, and the whole run is dropped back to "dots".
    ASSERT_TRUE(files().CreateDirectoryW(Scratch(u"made\\Please Remove Me..").c_str())) << GetLastError();
    ASSERT_TRUE(files().CreateDirectoryW(Scratch(u"made\\dots. . .").c_str())) << GetLastError();
    ASSERT_TRUE(WriteBytes(Scratch(u"made\\file. ."), "x"));
    // The listing shows the names as they were stored, which opening the files could not prove,
    // since the path given to an open is trimmed in the same way.
    EXPECT_EQ(Listing(Scratch(u"made\\*")),
              (std::vector<std::u16string>{u".", u"..", u"Please Remove Me", u"dots", u"file"}));
    EXPECT_TRUE(IsFolder(Scratch(u"made\\Please Remove Me")));
    EXPECT_EQ(Content(Scratch(u"made\\file")), "x");
}

TEST_F(FilesContract, AFolderOpensOnlyWithBackupSemanticsAndHasNoData) {
    const std::u16string folder = Folder(u"sub");
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened as a file. Should the open
    // succeed after all, the lambda closes the handle and gives true, so ErrorOf returns 0 and the
    // check fails without a leaked handle.
    EXPECT_EQ(ErrorOf([&] {
                  Handle h =
                      files().CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
                  return h != kInvalidHandle && files().CloseHandle(h);
              }),
              ERROR_ACCESS_DENIED);
    Handle h = files().CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, kInvalidHandle) << GetLastError();
    char buffer[4];
    // Preset to a value that no read of four bytes can give, so the 0 below shows that the failed
    // read wrote the count.
    uint32_t count = 99;
    EXPECT_EQ(ErrorOf([&] { return files().ReadFile(h, buffer, sizeof buffer, &count); }),
              ERROR_INVALID_FUNCTION);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(files().CloseHandle(h));
    EXPECT_TRUE(IsFolder(folder));
}

// ---- copy and delete

TEST_F(FilesContract, CopyReplacesTheTargetOnlyWhenAllowed) {
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 3 letters, the zero, 5 letters and the byte 0xFF make 10.
    const std::u16string source = File(u"source.bin", std::string("new\0bytes\xff", 10));
    // The old content is longer than the new, so a copy that wrote over it without shortening the
    // file would leave a visible tail.
    const std::u16string target = File(u"target.bin", "old target, longer than the source");

    SetLastError(0);
    // The last argument true refuses an existing target, and false, as below, replaces it. With
    // true, a target that does not exist is simply made.
    EXPECT_FALSE(files().CopyFileW(source.c_str(), target.c_str(), true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Content(target), "old target, longer than the source");

    ASSERT_TRUE(files().CopyFileW(source.c_str(), target.c_str(), false)) << GetLastError();
    EXPECT_EQ(Content(target), std::string("new\0bytes\xff", 10));

    const std::u16string fresh = Scratch(u"fresh.bin");
    ASSERT_TRUE(files().CopyFileW(source.c_str(), fresh.c_str(), true)) << GetLastError();
    EXPECT_EQ(Content(fresh), Content(source));
}

TEST_F(FilesContract, CopyAndDeleteFailuresLeaveTheFilesAlone) {
    const std::u16string source = File(u"source.txt", "source");
    const std::u16string locked = File(u"locked.txt", "read-only");
    ASSERT_TRUE(files().SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));

    const struct {
        const char* what;
        bool copy;  // else delete
        const char16_t* from;
        // The delete rows leave this null. That is harmless, because the conditional below
        // evaluates Scratch(c.to) for copies alone.
        const char16_t* to;
        uint32_t error;
    } cases[] = {
        {"copy of a missing file", true, u"missing.txt", u"copy.txt", ERROR_FILE_NOT_FOUND},
        {"copy into a missing folder", true, u"source.txt", u"absent\\copy.txt", ERROR_PATH_NOT_FOUND},
        {"delete of a read-only file", false, u"locked.txt", nullptr, ERROR_ACCESS_DENIED},
        {"delete of a missing file", false, u"missing.txt", nullptr, ERROR_FILE_NOT_FOUND},
        {"delete in a missing folder", false, u"absent\\missing.txt", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf([&] {
                      return c.copy ? files().CopyFileW(Scratch(c.from).c_str(), Scratch(c.to).c_str(), false)
                                    : files().DeleteFileW(Scratch(c.from).c_str());
                  }),
                  c.error);
    }
    EXPECT_EQ(Content(source), "source");
    EXPECT_EQ(Content(locked), "read-only");
    // Neither failed copy may leave an empty or partial target behind.
    EXPECT_EQ(Attributes(Scratch(u"copy.txt")), INVALID_FILE_ATTRIBUTES);

    // The table has shown that a read-only file cannot be deleted, so the attribute comes off
    // before the deletion that must succeed.
    ASSERT_TRUE(files().SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(files().DeleteFileW(locked.c_str())) << GetLastError();
    EXPECT_EQ(Attributes(locked), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesContract, NullPathsAndMissingDevicesAreRefusedWithTheirErrors) {
    const std::u16string file = File(u"file.txt", "kept");
    // The text is \\.\nonexistent, a name among the system's devices and not a file on a drive, so
    // no folder is missing on the way and the error is ERROR_FILE_NOT_FOUND.
    const char16_t* const device = u"\\\\.\\nonexistent";
    // Wine refuses a null path of a copy as an invalid parameter.
    const uint32_t nullCopy = contract::UnderWine() ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND;
    const struct {
        const char* what;
        // The rows call different functions, so each holds its call as a lambda. The lambdas refer
        // to the test's locals, which outlive the table.
        std::function<bool()> call;
        uint32_t error;
    } cases[] = {
        {"copy from null", [&] { return files().CopyFileW(nullptr, Scratch(u"copy.txt").c_str(), false); },
         nullCopy},
        {"copy to null", [&] { return files().CopyFileW(file.c_str(), nullptr, false); }, nullCopy},
        {"delete null", [&] { return files().DeleteFileW(nullptr); }, ERROR_PATH_NOT_FOUND},
        {"create null folder", [&] { return files().CreateDirectoryW(nullptr); }, ERROR_PATH_NOT_FOUND},
        {"copy from a missing device",
         [&] { return files().CopyFileW(device, Scratch(u"copy.txt").c_str(), false); },
         ERROR_FILE_NOT_FOUND},
        {"copy to a missing device", [&] { return files().CopyFileW(file.c_str(), device, false); },
         ERROR_FILE_NOT_FOUND},
        {"delete a missing device", [&] { return files().DeleteFileW(device); }, ERROR_FILE_NOT_FOUND},
        {"create a missing device", [&] { return files().CreateDirectoryW(device); }, ERROR_FILE_NOT_FOUND},
        {"open a missing device",
         [&] {
             Handle h = files().CreateFileW(device, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
             return h != kInvalidHandle && files().CloseHandle(h);
         },
         ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf(c.call), c.error);
    }
    // The file served as the source of two refused copies and must be unchanged after them.
    EXPECT_EQ(Content(file), "kept");
    EXPECT_EQ(Attributes(Scratch(u"copy.txt")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesContract, ACopyOntoItselfIsASharingViolationAndASuccessfulCopyClearsTheError) {
    const std::u16string file = File(u"file.txt", "content");
    // A code other than 0 is set beforehand, so that the check sees the call replace it.
    SetLastError(77);
    EXPECT_FALSE(files().CopyFileW(file.c_str(), file.c_str(), false));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Opening the target for replacement would have emptied the source as well, since both are one
    // file; the refusal must come before that.
    EXPECT_EQ(Content(file), "content");

    // A successful copy turns the 77 into 0. A caller thus cannot expect an older error code to
    // survive a copy.
    SetLastError(77);
    ASSERT_TRUE(files().CopyFileW(file.c_str(), Scratch(u"copy.txt").c_str(), false));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

// A copy opens its source for reading, sharing everything, and its target for writing, sharing reading and
// writing; a file held open by another handle is copied, or copied over, as those opens allow.
TEST_F(FilesContract, ACopyFollowsTheShareModesOfOpenSourcesAndTargets) {
    const std::u16string source = Scratch(u"source.txt");
    const std::u16string target = Scratch(u"target.txt");
    // The list covers no data right at all, reading, writing, both, deleting, and executing, which
    // the share rule counts as reading.
    const uint32_t accesses[] = {0,      GENERIC_READ,   GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE,
                                 DELETE, GENERIC_EXECUTE};
    std::vector<std::string> wrong;
    for (const bool holdTarget : {false, true}) {
        for (const uint32_t access : accesses) {
            // The values 0 to 7 are the combinations of the three share bits: reading is 1,
            // writing 2, deleting 4. With two held files and six accesses this makes 96 cases.
            for (uint32_t share = 0; share < 8; ++share) {
                // Both files are written anew for each case, since a copy that succeeded has left
                // "source" in the target.
                ASSERT_TRUE(WriteBytes(source, "source"));
                ASSERT_TRUE(WriteBytes(target, "target"));
                Handle held = files().CreateFileW((holdTarget ? target : source).c_str(), access, share,
                                                  OPEN_EXISTING, 0);
                ASSERT_NE(held, kInvalidHandle) << GetLastError();
                // The copy is treated as a second open. A source held for writing that shares
                // reading can be copied, as the copy's own open shares everything. A target held
                // with DELETE is refused whatever it shares, as the copy's open for writing does
                // not share deleting.
                const bool allowed =
                    holdTarget ? SharesWith(access, share, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE)
                               : SharesWith(access, share, GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
                SetLastError(0);
                const bool copied = files().CopyFileW(source.c_str(), target.c_str(), false);
                // The code is read before the handle is closed, since CloseHandle is a call of the
                // same system and may set it anew.
                const uint32_t error = GetLastError();
                files().CloseHandle(held);
                if (copied != allowed || (!copied && error != ERROR_SHARING_VIOLATION) ||
                    Content(target) != (copied ? "source" : "target") || Content(source) != "source") {
                    // Cases that differ are collected instead of ending the loop, so that one run
                    // shows the whole pattern of what is wrong.
                    wrong.push_back(std::string(holdTarget ? "target" : "source") + " held with access " +
                                    std::to_string(access) + " share " + std::to_string(share) + ": copied " +
                                    std::to_string(copied) + " error " + std::to_string(error));
                }
            }
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(FilesContract, CopyOverAReadOnlyFileIsRefused) {
    const std::u16string source = File(u"source.txt", "source");
    const std::u16string locked = File(u"locked.txt", "read-only");
    ASSERT_TRUE(files().SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    if (!contract::ReadOnlyIsEnforced(locked)) {
        // GTEST_SKIP leaves the test at once, so the checks below run just where the attribute is
        // enforced.
        GTEST_SKIP() << "this system does not enforce the read-only attribute (Wine run by root)";
    }
    EXPECT_EQ(ErrorOf([&] { return files().CopyFileW(source.c_str(), locked.c_str(), false); }),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(Content(locked), "read-only");
    EXPECT_NE(Attributes(locked) & FILE_ATTRIBUTE_READONLY, 0u);
}

// ---- renaming

TEST_F(FilesContract, ARenameTakesANewNameOrReplacesAFileOnlyWhenAskedTo) {
    const std::u16string source = File(u"source.bin", std::string("new\0bytes", 9));
    const std::u16string target = File(u"target.bin", "old target");

    // With no flags an existing target is refused. The code is ERROR_ALREADY_EXISTS, while a
    // refused copy onto an existing file gives ERROR_FILE_EXISTS, so callers must not treat the
    // two alike.
    EXPECT_EQ(ErrorOf([&] { return files().MoveFileExW(source.c_str(), target.c_str(), 0); }),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Content(source), std::string("new\0bytes", 9));
    EXPECT_EQ(Content(target), "old target");

    ASSERT_TRUE(files().MoveFileExW(source.c_str(), target.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        << GetLastError();
    EXPECT_EQ(Content(target), std::string("new\0bytes", 9));
    EXPECT_EQ(Attributes(source), INVALID_FILE_ATTRIBUTES);

    const std::u16string fresh = Scratch(u"fresh.bin");
    // The flag permits a replacement without requiring one: the target does not exist here and the
    // rename still succeeds.
    ASSERT_TRUE(files().MoveFileExW(target.c_str(), fresh.c_str(), MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
    EXPECT_EQ(Content(fresh), std::string("new\0bytes", 9));
    EXPECT_EQ(Attributes(target), INVALID_FILE_ATTRIBUTES);

    // A folder is renamed with what it holds.
    ASSERT_TRUE(files().CreateDirectoryW(Scratch(u"folder").c_str()));
    // The folder gets a file, so the check below can show that the content moves along under the
    // new name.
    ASSERT_TRUE(WriteBytes(Scratch(u"folder\\inside.txt"), "inside"));
    ASSERT_TRUE(files().MoveFileExW(Scratch(u"folder").c_str(), Scratch(u"renamed").c_str(), 0))
        << GetLastError();
    EXPECT_EQ(Content(Scratch(u"renamed\\inside.txt")), "inside");
    EXPECT_EQ(Attributes(Scratch(u"folder")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesContract, ARenameThatCannotBeDoneLeavesBothFilesAlone) {
    File(u"source.txt", "source");
    File(u"target.txt", "target");
    ASSERT_TRUE(files().CreateDirectoryW(Scratch(u"folder").c_str()));
    // The rows run with MOVEFILE_REPLACE_EXISTING set, so the refusals do not come from a missing
    // permission to replace. Even with it, a file does not take the place of a folder.
    const struct {
        const char* what;
        const char16_t* from;
        const char16_t* to;
        uint32_t error;
    } cases[] = {
        {"a missing source", u"missing.txt", u"new.txt", ERROR_FILE_NOT_FOUND},
        {"a source in a missing folder", u"absent\\missing.txt", u"new.txt", ERROR_PATH_NOT_FOUND},
        {"into a missing folder", u"source.txt", u"absent\\new.txt", ERROR_PATH_NOT_FOUND},
        {"over a folder", u"source.txt", u"folder", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf([&] {
                      return files().MoveFileExW(Scratch(c.from).c_str(), Scratch(c.to).c_str(),
                                                 MOVEFILE_REPLACE_EXISTING);
                  }),
                  c.error);
        // Checked after each row, so that a failure names the case that did the damage.
        EXPECT_EQ(Content(Scratch(u"source.txt")), "source");
        EXPECT_EQ(Content(Scratch(u"target.txt")), "target");
        EXPECT_TRUE(IsFolder(Scratch(u"folder")));
        EXPECT_EQ(Attributes(Scratch(u"new.txt")), INVALID_FILE_ATTRIBUTES);
    }
}

// A file that is open, however it is shared, is not replaced; a source is renamed only when its opens
// share deleting. The replacement a reader holds open thus stays whole under it.
TEST_F(FilesContract, ARenameRespectsTheOpensOfItsSourceAndTarget) {
    const std::u16string source = Scratch(u"source.txt");
    const std::u16string target = Scratch(u"target.txt");
    std::vector<std::string> wrong;
    for (const bool holdTarget : {false, true}) {
        for (const uint32_t share : {0u, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}) {
            ASSERT_TRUE(WriteBytes(source, "source"));
            ASSERT_TRUE(WriteBytes(target, "target"));
            Handle held = files().CreateFileW((holdTarget ? target : source).c_str(), GENERIC_READ, share,
                                              OPEN_EXISTING, 0);
            ASSERT_NE(held, kInvalidHandle) << GetLastError();
            // Holding the target blocks the rename even when the holder shares reading, writing
            // and deleting. For a held source the deleting bit alone decides: sharing reading and
            // writing is refused, and adding FILE_SHARE_DELETE lets it through.
            const bool allowed = !holdTarget && (share & FILE_SHARE_DELETE) != 0;
            // The two refusals carry different codes: a held target gives ERROR_ACCESS_DENIED and
            // a held source ERROR_SHARING_VIOLATION. A caller that retries on a busy file has to
            // know both.
            const uint32_t expectedError = holdTarget ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION;
            SetLastError(0);
            const bool moved = files().MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
            const uint32_t error = GetLastError();
            files().CloseHandle(held);
            if (moved != allowed || (!moved && error != expectedError) ||
                Content(target) != (moved ? "source" : "target")) {
                wrong.push_back(std::string(holdTarget ? "target" : "source") + " held with share " +
                                std::to_string(share) + ": moved " + std::to_string(moved) + " error " +
                                std::to_string(error));
            }
            // A refused rename leaves the source in place, and a successful one has taken it away
            // already; the result is ignored because both are expected.
            files().DeleteFileW(source.c_str());
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(FilesContract, ARenameDoesNotReplaceAReadOnlyFile) {
    const std::u16string source = File(u"source.txt", "source");
    const std::u16string locked = File(u"locked.txt", "read-only");
    ASSERT_TRUE(files().SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    if (!contract::ReadOnlyIsEnforced(locked)) {
        GTEST_SKIP() << "this system does not enforce the read-only attribute (Wine run by root)";
    }
    EXPECT_EQ(ErrorOf([&] {
                  return files().MoveFileExW(source.c_str(), locked.c_str(), MOVEFILE_REPLACE_EXISTING);
              }),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(Content(locked), "read-only");
    EXPECT_EQ(Content(source), "source");
    ASSERT_TRUE(files().SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL));
}

// ---- reading and writing

TEST_F(FilesContract, WholeFilesAreWrittenAndReadBackByteForByte) {
    // All 256 byte values are written, among them zero, carriage return, line feed and 0x1A, so a
    // text translation or an end at the zero byte would show.
    std::string every;
    for (int i = 0; i < 256; ++i) {
        every.push_back(static_cast<char>(i));
    }
    // Longer than 65,535 bytes, the most that a 16-bit length can count.
    const std::string large(70000, 'z');
    const std::u16string path = Scratch(u"data.bin");
    // The order matters, as the same file is reused. It goes from 256 bytes to none, up to 70,000
    // and down to 5, so both growing and shrinking are covered.
    for (const std::string& bytes : {every, std::string(), large, std::string("short")}) {
        SCOPED_TRACE(bytes.size());
        ASSERT_TRUE(WriteBytes(path, bytes));  // replaces what was there
        EXPECT_EQ(Content(path), bytes);

        Handle h = files().CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL);
        ASSERT_NE(h, kInvalidHandle);
        // Preset to a value that is not 0, to show that the call writes the upper half of the
        // size.
        uint32_t high = 0xDEAD;
        EXPECT_EQ(files().GetFileSize(h, &high), bytes.size());
        EXPECT_EQ(high, 0u);
        // The upper half may be left out by passing null; the lower half is returned just the
        // same.
        EXPECT_EQ(files().GetFileSize(h, nullptr), bytes.size());
        files().CloseHandle(h);
    }
}

TEST_F(FilesContract, OpenDispositions) {
    const std::u16string existing = File(u"existing.txt", "kept");
    const std::u16string missing = Scratch(u"missing.txt");
    // The rows run in order on the same file. The one that truncates must stay last, because the
    // rows before it expect "kept".
    const struct {
        const char* what;
        // The reference binds to one of the two strings above, which live as long as the table.
        const std::u16string& path;
        uint32_t disposition;
        uint32_t error;
        const char* after;  // the file's content afterwards; null: still missing
    } cases[] = {
        {"open existing of a missing file", missing, OPEN_EXISTING, ERROR_FILE_NOT_FOUND, nullptr},
        {"create new over a file", existing, CREATE_NEW, ERROR_FILE_EXISTS, "kept"},
        {"open existing keeps the content", existing, OPEN_EXISTING, 0, "kept"},
        {"open always keeps the content", existing, OPEN_ALWAYS, 0, "kept"},
        {"truncate existing empties the file", existing, TRUNCATE_EXISTING, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        // Truncating needs write access, so the rows ask for both rights. The handle shares
        // nothing and has to be closed before Content reads the file again.
        Handle h = files().CreateFileW(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, c.disposition,
                                       FILE_ATTRIBUTE_NORMAL);
        // The error code is compared for refused opens alone. A successful OPEN_ALWAYS on an
        // existing file leaves ERROR_ALREADY_EXISTS, so a check for 0 would be wrong there.
        if (c.error != 0) {
            EXPECT_EQ(h, kInvalidHandle);
            EXPECT_EQ(GetLastError(), c.error);
        } else {
            EXPECT_NE(h, kInvalidHandle) << GetLastError();
            files().CloseHandle(h);
        }
        if (c.after == nullptr) {
            EXPECT_EQ(Attributes(c.path), INVALID_FILE_ATTRIBUTES);
        } else {
            EXPECT_EQ(Content(c.path), c.after);
        }
    }
}

TEST_F(FilesContract, ReadingPastTheEndGivesNothingAndWritingNeedsWriteAccess) {
    const std::u16string path = File(u"file.txt", "abc");
    Handle h = files().CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, kInvalidHandle);
    char buffer[8] = {};
    uint32_t count = 99;
    // Eight bytes are asked for and three are there: a short read succeeds, and the count is the
    // sole sign of how much of the buffer is filled.
    ASSERT_TRUE(files().ReadFile(h, buffer, sizeof buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "abc");
    // Reading at the end is a success with a count of 0, not a failure. A loop that reads a file
    // must stop on the count.
    ASSERT_TRUE(files().ReadFile(h, buffer, sizeof buffer, &count));
    EXPECT_EQ(count, 0u);  // the end of the file
    // Set back to 99, so that the 0 expected below must come from the refused write.
    count = 99;
    SetLastError(0);
    EXPECT_FALSE(files().WriteFile(h, "x", 1, &count));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(files().CloseHandle(h));
    EXPECT_EQ(Content(path), "abc");
}

// ---- sharing

TEST_F(FilesContract, OpenFilesShareOnlyWhatTheirOpenerAllows) {
    const std::u16string path = File(u"shared.txt", "held");
    const struct {
        const char* what;
        // A share mode of 0 makes an open exclusive. In the last row the second open shares all
        // that the first needs, yet it is refused, because the first does not share the writing
        // that the second asks for.
        uint32_t firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {"exclusive reader, then a reader", GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
         false},
        {"exclusive writer, then a reader", GENERIC_WRITE, 0, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"exclusive writer, then a writer", GENERIC_WRITE, 0, GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"two readers that share reading", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ,
         true},
        {"a writer that shares reading, then a reader", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"a reader that shares reading, then a writer", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Handle first = files().CreateFileW(path.c_str(), c.firstAccess, c.firstShare, OPEN_EXISTING, 0);
        ASSERT_NE(first, kInvalidHandle) << GetLastError();
        SetLastError(0);
        // This open is made while the first handle is still held. With both closed at the end of
        // the round, the next row finds the file free.
        Handle second = files().CreateFileW(path.c_str(), c.secondAccess, c.secondShare, OPEN_EXISTING, 0);
        if (c.secondOpens) {
            EXPECT_NE(second, kInvalidHandle) << GetLastError();
        } else {
            EXPECT_EQ(second, kInvalidHandle);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        if (second != kInvalidHandle) {
            files().CloseHandle(second);
        }
        files().CloseHandle(first);
    }
    // Once closed, the file is free again.
    EXPECT_EQ(Content(path), "held");
}

TEST_F(FilesContract, AFileHeldOpenExclusivelyCannotBeCopiedOverOrDeleted) {
    const std::u16string source = File(u"source.txt", "replacement");
    const std::u16string held = File(u"held.txt", "original");
    // The share mode of 0 refuses reading, writing and deleting alike, and the three calls below
    // each need one of them: copying over it writes, copying from it reads.
    Handle h = files().CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, kInvalidHandle);

    EXPECT_EQ(ErrorOf([&] { return files().CopyFileW(source.c_str(), held.c_str(), false); }),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ErrorOf([&] { return files().CopyFileW(held.c_str(), Scratch(u"copy.txt").c_str(), false); }),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ErrorOf([&] { return files().DeleteFileW(held.c_str()); }), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(files().CloseHandle(h));

    // The refused copy must not have emptied the file before it failed, so the old content is
    // checked once the handle is closed.
    EXPECT_EQ(Content(held), "original");
    // The same copy now succeeds, so the refusals above were due to the open handle and not to the
    // file.
    ASSERT_TRUE(files().CopyFileW(source.c_str(), held.c_str(), false)) << GetLastError();
    EXPECT_EQ(Content(held), "replacement");
}

TEST_F(FilesContract, AFailedOpenLeavesTheFileFreeForTheOpensAfterIt) {
    const std::u16string path = File(u"busy.txt", "content");
    const struct {
        const char* what;
        uint32_t access;
        uint32_t error;
    } failing[] = {
        {"create new over the file for reading and writing", GENERIC_READ | GENERIC_WRITE, ERROR_FILE_EXISTS},
        {"create new over the file for reading", GENERIC_READ, ERROR_FILE_EXISTS},
        {"create new over the file without access", 0, ERROR_FILE_EXISTS},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        // CREATE_NEW must fail because the file exists, whatever access is asked for. The share
        // mode of 0 matters: if this failed open left a trace, it would shut out the open that
        // follows.
        EXPECT_EQ(files().CreateFileW(path.c_str(), c.access, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL),
                  kInvalidHandle);
        EXPECT_EQ(GetLastError(), c.error);
        // Asks for both rights and shares nothing, so anything still open with a data right would
        // make it fail.
        Handle h = files().CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
        EXPECT_NE(h, kInvalidHandle) << "the file stayed locked: " << GetLastError();
        if (h != kInvalidHandle) {
            files().CloseHandle(h);
        }
    }
    // Creating the file again empties it, even for an open that only reads, and says it existed.
    SetLastError(0);
    Handle h = files().CreateFileW(path.c_str(), GENERIC_READ, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, kInvalidHandle) << GetLastError();
    // The open succeeded and still leaves a code other than 0. It tells that a file was replaced,
    // so the handle, not the code, decides whether CREATE_ALWAYS worked.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(files().GetFileSize(h, nullptr), 0u);
    files().CloseHandle(h);
    // The deletion succeeds because the handle, which shared nothing, was closed just before.
    EXPECT_TRUE(files().DeleteFileW(path.c_str())) << GetLastError();
}

// Every access right against every share mode, the first open's against the second's.
TEST_F(FilesContract, SecondOpensFollowTheShareModeOfTheFirstForEveryRight) {
    const std::u16string path = File(u"shared.txt", "held");
    // The first three values hold no data right, so they must open beside anything, even an
    // exclusive handle. The nine accesses with eight share modes make 72 kinds of open, and each
    // is tried against each: 5,184 pairs.
    const uint32_t accesses[] = {0,
                                 FILE_READ_ATTRIBUTES,
                                 FILE_WRITE_ATTRIBUTES | FILE_READ_EA | FILE_WRITE_EA | SYNCHRONIZE,
                                 GENERIC_READ,
                                 GENERIC_WRITE,
                                 GENERIC_READ | GENERIC_WRITE,
                                 FILE_APPEND_DATA,
                                 FILE_EXECUTE,
                                 DELETE};
    std::vector<std::string> wrong;
    for (const uint32_t firstAccess : accesses) {
        for (uint32_t firstShare = 0; firstShare < 8; ++firstShare) {
            // This handle stays open through the 72 second opens tried against it, and is closed
            // before the next first open is made.
            Handle first = files().CreateFileW(path.c_str(), firstAccess, firstShare, OPEN_EXISTING, 0);
            ASSERT_NE(first, kInvalidHandle) << GetLastError();
            for (const uint32_t secondAccess : accesses) {
                for (uint32_t secondShare = 0; secondShare < 8; ++secondShare) {
                    SetLastError(0);
                    Handle second =
                        files().CreateFileW(path.c_str(), secondAccess, secondShare, OPEN_EXISTING, 0);
                    // Read at once, since closing the second handle may change the code.
                    const uint32_t error = GetLastError();
                    const bool opened = second != kInvalidHandle;
                    if (opened) {
                        files().CloseHandle(second);
                    }
                    // SharesWith gives the expected answer. A first open that appends and shares
                    // reading, and a second that deletes and shares writing, conflict: the second
                    // admits the writer, but the first does not share deleting.
                    if (opened != SharesWith(firstAccess, firstShare, secondAccess, secondShare) ||
                        (!opened && error != ERROR_SHARING_VIOLATION)) {
                        wrong.push_back(
                            "first " + std::to_string(firstAccess) + "/" + std::to_string(firstShare) +
                            ", second " + std::to_string(secondAccess) + "/" + std::to_string(secondShare) +
                            ": opened " + std::to_string(opened) + " error " + std::to_string(error));
                    }
                }
            }
            files().CloseHandle(first);
        }
    }
    // A wrong rule could fail thousands of pairs, so the message keeps the first 20. The list
    // stays non-empty, so the check below still fails.
    if (wrong.size() > 20) {
        wrong.resize(20);
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(FilesContract, AFileOpenedToBeDeletedOnCloseGoesWithItsLastHandle) {
    const std::u16string path = Scratch(u"passing.txt");
    // FILE_FLAG_DELETE_ON_CLOSE makes this open count as a deleting one, although the access names
    // writing alone.
    Handle h = files().CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, kInvalidHandle) << GetLastError();
    uint32_t written = 0;
    ASSERT_TRUE(files().WriteFile(h, "data", 4, &written));
    // The open deletes, so the others must share deleting.
    EXPECT_EQ(ErrorOf([&] {
                  // Shares reading and writing, but not deleting, which is why it is refused
                  // beside the handle above.
                  Handle other = files().CreateFileW(path.c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
                  return other != kInvalidHandle && files().CloseHandle(other);
              }),
              ERROR_SHARING_VIOLATION);
    // This open is admitted because it shares both writing and deleting, which the first handle
    // uses, and the first handle shares the reading that it asks for.
    Handle reader = files().CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    ASSERT_NE(reader, kInvalidHandle) << GetLastError();
    // The handle that carries the flag is closed first. The file must still live on until the
    // reader is closed too, which the reads below rely on.
    EXPECT_TRUE(files().CloseHandle(h));
    // The reader still reads what was written.
    char buffer[8] = {};
    uint32_t count = 0;
    EXPECT_TRUE(files().ReadFile(reader, buffer, sizeof buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "data");
    EXPECT_TRUE(files().CloseHandle(reader));
    // Both handles are closed by now, and nobody has called DeleteFileW; the name is gone because
    // of the flag.
    EXPECT_EQ(Attributes(path), INVALID_FILE_ATTRIBUTES);

    // A file that may not be deleted cannot be opened to be deleted on close.
    const std::u16string locked = File(u"locked.txt", "kept");
    ASSERT_TRUE(files().SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    if (contract::ReadOnlyIsEnforced(locked)) {
        EXPECT_EQ(ErrorOf([&] {
                      Handle doomed = files().CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                          OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
                      // If the open wrongly succeeded, closing the handle would delete the file,
                      // and the content check below would report that as well.
                      return doomed != kInvalidHandle && files().CloseHandle(doomed);
                  }),
                  ERROR_ACCESS_DENIED);
        EXPECT_EQ(Content(locked), "kept");
    }
    ASSERT_TRUE(files().SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL));
}

// ---- listing

TEST_F(FilesContract, ListingAFolderGivesEveryEntryAsStoredThenNoMoreFiles) {
    Folder(u"list");
    File(u"list\\Alpha.TXT", "12345");
    File(u"list\\beta.bin", "");
    Folder(u"list\\Sub Folder");
    File(u"list\\noextension", "x");

    struct Entry {
        bool folder;
        uint32_t size;
    };
    std::vector<std::pair<std::u16string, Entry>> seen;
    WIN32_FIND_DATAW data{};
    // On Windows "*.*" also finds names without a dot, so "noextension" and "Sub Folder" are
    // expected in the result.
    Handle search = files().FindFirstFileW(Scratch(u"list\\*.*").c_str(), &data);
    ASSERT_NE(search, kInvalidHandle) << GetLastError();
    do {
        // The next call writes over data, so the name and the two values are copied out before it.
        seen.push_back(
            {data.cFileName, {(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, data.nFileSizeLow}});
        // Cleared before the next entry is asked for, so that the code read after the loop was set
        // by the call that ended it.
        SetLastError(0);
    } while (files().FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(files().FindClose(search));

    // Entry has no order of its own, so the pairs are sorted by name alone. The system's order is
    // not relied on. By code unit "Sub Folder" comes before "beta.bin".
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::vector<std::pair<std::u16string, Entry>> expected = {
        {u".", {true, 0}},          {u"..", {true, 0}},        {u"Alpha.TXT", {false, 5}},
        {u"Sub Folder", {true, 0}}, {u"beta.bin", {false, 0}}, {u"noextension", {false, 1}},
    };
    // An ASSERT, because the loop below indexes both lists by the same position.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].first, expected[i].first);
        EXPECT_EQ(seen[i].second.folder, expected[i].second.folder) << i;
        // Sizes are compared for files alone; what a folder reports as its size is left open.
        if (!expected[i].second.folder) {
            EXPECT_EQ(seen[i].second.size, expected[i].second.size) << i;
        }
    }
}

TEST_F(FilesContract, PatternsMatchWithoutRegardToCaseAndFailWhenNothingMatches) {
    Folder(u"list");
    File(u"list\\Alpha.TXT", "");
    File(u"list\\beta.bin", "");
    const struct {
        // A pattern without a wildcard is a search too: "alpha.txt" finds the one entry and gives
        // back its stored spelling, "Alpha.TXT".
        const char16_t* pattern;
        const char16_t* only;  // the one name found; null: nothing found
        uint32_t error;
    } cases[] = {
        {u"list\\*.txt", u"Alpha.TXT", 0},
        {u"list\\BETA.*", u"beta.bin", 0},
        {u"list\\alpha.txt", u"Alpha.TXT", 0},
        {u"list\\*.xyz", nullptr, ERROR_FILE_NOT_FOUND},
        {u"absent\\*.*", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.pattern));
        WIN32_FIND_DATAW data{};
        SetLastError(0);
        Handle search = files().FindFirstFileW(Scratch(c.pattern).c_str(), &data);
        if (c.only == nullptr) {
            EXPECT_EQ(search, kInvalidHandle);
            EXPECT_EQ(GetLastError(), c.error);
            // No search was opened, so there is no handle to step through or to close.
            continue;
        }
        ASSERT_NE(search, kInvalidHandle) << GetLastError();
        EXPECT_EQ(std::u16string(data.cFileName), c.only);
        // A second match would make this true, so it proves that the name above is the single one.
        EXPECT_FALSE(files().FindNextFileW(search, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        files().FindClose(search);
    }
}

// Patterns are read as Windows reads them, for the folder's own entries too.
TEST_F(FilesContract, PatternsFollowTheWindowsRulesForDotsQuestionMarksAndBlanks) {
    Folder(u"list");
    // The names differ in length and in the number of dots, so that each rule for "?", a dot and a
    // missing extension separates some of them from the others.
    for (const char16_t* name : {u"a", u"aa", u"aaa", u"aaaa", u"a.a", u"aa.b", u"a.b.c", u"ab.txt"}) {
        File(std::u16string(u"list\\") + name, "x");
    }
    using Names = std::vector<std::u16string>;
    // Written in the order in which Listing sorts: a dot sorts before letters, so "a.a" and
    // "a.b.c" come before "aa".
    const Names all = {u".", u"..", u"a", u"a.a", u"a.b.c", u"aa", u"aa.b", u"aaa", u"aaaa", u"ab.txt"};
    const struct {
        // For example, "aa? " loses its blank and becomes "aa?", which finds "aa" and "aaa" but
        // not "aaaa".
        const char16_t* pattern;
        Names windows;
        Names wine;  // where Wine differs
        // The list for Wine counts only where this is true; rows with false leave it empty and
        // expect the Windows names in both places.
        bool wineDiffers;
    } cases[] = {
        // No extension. Wine drops the final dot and lists everything.
        {u"*.", {u".", u"..", u"a", u"aa", u"aaa", u"aaaa"}, all, true},
        // Trailing dots and blanks fall away, as from names.
        {u"*. ", all, {}, false},
        // "?" matches one character, or none at the end; Wine always wants one.
        {u"aa? ", {u"aa", u"aaa"}, {u"aaa"}, true},
        {u"?", {u".", u"a"}, {}, false},
        // Wine drops the final dot and wants two characters.
        {u"??.", {u".", u"..", u"a", u"aa"}, {u"..", u"aa"}, true},
        {u".*", {u".", u".."}, {}, false},
        {u"*.txt", {u"ab.txt"}, {}, false},
        // An extension of one character or none; Wine wants a dot.
        {u"a*.?",
         {u"a", u"a.a", u"a.b.c", u"aa", u"aa.b", u"aaa", u"aaaa"},
         {u"a.a", u"a.b.c", u"aa.b"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.pattern));
        const Names& expected = contract::UnderWine() && c.wineDiffers ? c.wine : c.windows;
        // The pattern is appended as written, so its trailing dots and blanks reach the search
        // itself.
        EXPECT_EQ(Listing(Scratch(u"list\\") + c.pattern), expected);
    }
}

TEST_F(FilesContract, DevicesAreFoundInEveryFolderAsEmptyFiles) {
    // None of these files was created. The device names are found in the scratch folder and in the
    // root of the drive alike, so a program that looks for such a file gets a hit.
    for (const std::u16string& path : {Scratch(u"nul"), Scratch(u"LPT1"), std::u16string(u"C:\\nul")}) {
        SCOPED_TRACE(Show(path));
        WIN32_FIND_DATAW data{};
        Handle search = files().FindFirstFileW(path.c_str(), &data);
        ASSERT_NE(search, kInvalidHandle) << GetLastError();
        // Letter case is ignored, as the system may give the device's name in another case than
        // the path asked for.
        EXPECT_EQ(Lower(data.cFileName), Lower(NamePart(path)));
        EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(data.nFileSizeLow, 0u);
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        // A device is a single entry, so the search ends after it.
        EXPECT_FALSE(files().FindNextFileW(search, &data));
        files().FindClose(search);
    }
}

// ---- letter case

TEST_F(FilesContract, PathsIgnoreLetterCase) {
    Folder(u"Mixed Case");
    const std::u16string stored = File(u"Mixed Case\\File.Txt", "content");
    // One stored file is reached below by three spellings: as created, in capitals and in small
    // letters.
    const std::u16string upper = Scratch(u"MIXED CASE\\FILE.TXT");
    const std::u16string lower = Scratch(u"mixed case\\file.txt");

    EXPECT_TRUE(IsFile(upper));
    EXPECT_TRUE(IsFolder(Scratch(u"mIXED cASE")));
    EXPECT_EQ(Content(lower), "content");
    EXPECT_TRUE(WriteBytes(upper, "replaced"));  // the same file, not a second one
    EXPECT_EQ(Content(stored), "replaced");
    EXPECT_EQ(ErrorOf([&] { return files().CreateDirectoryW(Scratch(u"MIXED CASE").c_str()); }),
              ERROR_ALREADY_EXISTS);
    // The last argument true demands that no target exists. The copy goes into the folder under
    // yet another spelling, and the next line reads it back under a different one.
    ASSERT_TRUE(files().CopyFileW(lower.c_str(), Scratch(u"mixed CASE\\Copy.txt").c_str(), true));
    EXPECT_EQ(Content(Scratch(u"Mixed Case\\copy.TXT")), "replaced");

    WIN32_FIND_DATAW data{};
    // The pattern names just the one file, since "Copy.txt" also lies in the folder by now.
    Handle search = files().FindFirstFileW(Scratch(u"MIXED CASE\\file.*").c_str(), &data);
    ASSERT_NE(search, kInvalidHandle);
    EXPECT_EQ(std::u16string(data.cFileName), u"File.Txt");  // the name as stored
    files().FindClose(search);

    // Deleting by one spelling removes the file under its stored one, which the next line checks.
    ASSERT_TRUE(files().DeleteFileW(lower.c_str()));
    EXPECT_EQ(Attributes(stored), INVALID_FILE_ATTRIBUTES);
}

// ---- temporary files

TEST_F(FilesContract, TheTemporaryFolderExistsAndEndsInABackslash) {
    char16_t buffer[300] = {};
    const uint32_t length = files().GetTempPathW(300, buffer);
    ASSERT_GT(length, 0u);
    // A returned length of 300 or more would be the size that is needed, and the buffer would not
    // hold the path.
    ASSERT_LT(length, 300u);
    const std::u16string temp(buffer, length);
    // Read up to its terminator, the buffer gives the same text as the returned length, so the
    // length does not count the terminator.
    EXPECT_EQ(std::u16string(buffer), temp);
    EXPECT_EQ(temp.back(), u'\\');
    EXPECT_TRUE(IsFolder(temp)) << Show(temp);
    // The folder is found without its final backslash too, so callers may strip it.
    EXPECT_TRUE(IsFolder(temp.substr(0, temp.size() - 1)));

    // Too small a buffer: the size needed, with the terminator.
    char16_t small[2] = {};
    // When the path fits, the result leaves out the terminator; when it does not, the result
    // includes it. For a path of 8 characters that is 8 with the large buffer and 9 with this one.
    EXPECT_EQ(files().GetTempPathW(2, small), length + 1);
}

TEST_F(FilesContract, TemporaryFileNamesAreNewEmptyFilesWithThePrefix) {
    const std::u16string folder = Folder(u"temp");
    const struct {
        const char16_t* prefix;
        // At most three characters of the prefix are used, so "dorvo" gives names that start with
        // "dor". A shorter or empty prefix is taken as it is.
        const char16_t* start;
    } cases[] = {
        {u"dorvo", u"dor"},
        {u"ab", u"ab"},
        {u"", u""},
    };
    // Kept across the prefixes, so that a repetition between two rows is found as well.
    std::set<std::u16string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.prefix));
        for (int i = 0; i < 2; ++i) {
            char16_t buffer[260] = {};
            // With 0 as the number the system picks an unused one and creates the file. With the
            // file in place, the second round of the same prefix must get another name.
            ASSERT_NE(files().GetTempFileNameW(folder.c_str(), c.prefix, 0, buffer), 0u) << GetLastError();
            const std::u16string path(buffer);
            // Compares the folder and the backslash after it, hence one character more than the
            // folder's length.
            EXPECT_EQ(Lower(path.substr(0, folder.size() + 1)), Lower(folder + u"\\"));
            const std::u16string name = NamePart(path);
            EXPECT_EQ(name.substr(0, std::char_traits<char16_t>::length(c.start)), c.start);
            EXPECT_EQ(name.find(u'\\'), std::u16string::npos);
            EXPECT_TRUE(EndsWith(Lower(name), u".tmp")) << Show(name);
            EXPECT_TRUE(IsFile(path));
            EXPECT_EQ(Content(path), "");
            // insert gives false in second when the name is already there. The names are lowered
            // first, as two that differ in case alone would be the same file.
            EXPECT_TRUE(names.insert(Lower(name)).second) << "name given twice: " << Show(name);
        }
    }
    char16_t buffer[260] = {};
    // The folder does not exist, so no file can be made in it and the result is 0 instead of a
    // number.
    EXPECT_EQ(files().GetTempFileNameW(Scratch(u"absent").c_str(), u"abc", 0, buffer), 0u);
}

// ---- the process

TEST_F(FilesContract, ModuleFileNameIsTheRunningTestProgram) {
    char16_t buffer[1024] = {};
    // Null as the module asks for the program of the running process. A result equal to the
    // buffer's size would mean that the path was cut, which the check below excludes.
    const uint32_t length = files().GetModuleFileNameW(nullptr, buffer, 1024);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, 1024u);
    const std::u16string path(buffer, length);
    EXPECT_EQ(std::u16string(buffer), path);
    EXPECT_TRUE(IsFile(path)) << Show(path);
    const std::u16string name = Lower(NamePart(path));
    // The program's file has the ending .exe on Windows and none on other systems, so both names
    // are accepted.
    EXPECT_TRUE(name == u"files_contract_test" || name == u"files_contract_test.exe") << Show(path);
}

TEST_F(FilesContract, CurrentFolderIsSetAndRelativePathsFollowIt) {
    // Declared first, so that the old folder is restored however the test is left, also when an
    // ASSERT returns early, and before the fixture takes the scratch folder away.
    CurrentFolderGuard guard;
    const std::u16string folder = Folder(u"here");
    File(u"file.txt", "");
    ASSERT_TRUE(files().SetCurrentDirectoryW(folder.c_str())) << GetLastError();

    char16_t buffer[1024] = {};
    const uint32_t length = files().GetCurrentDirectoryW(1024, buffer);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, 1024u);
    EXPECT_EQ(Lower(std::u16string(buffer, length)), Lower(folder));
    char16_t small[2] = {};
    // As with the temporary folder, a buffer that is too small gives the size needed with the
    // terminator, one more than the length.
    EXPECT_EQ(files().GetCurrentDirectoryW(2, small), length + 1);

    // The path names no folder, so the file must land in "here"; the next line finds it there by
    // its full path.
    ASSERT_TRUE(WriteBytes(u"relative.txt", "relative"));
    EXPECT_EQ(Content(folder + u"\\relative.txt"), "relative");
    // file.txt was made in the scratch folder, one level above the current one, so ".." must be
    // resolved from the current folder too.
    EXPECT_TRUE(IsFile(u"..\\file.txt"));

    const struct {
        const char16_t* name;
        uint32_t error;
    } refused[] = {
        {u"absent", ERROR_FILE_NOT_FOUND},
        {u"absent\\deeper", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(Show(c.name));
        EXPECT_EQ(ErrorOf([&] { return files().SetCurrentDirectoryW(Scratch(c.name).c_str()); }), c.error);
    }
    // A file cannot become the current folder. Just the refusal is checked here and no particular
    // error.
    EXPECT_FALSE(files().SetCurrentDirectoryW(Scratch(u"file.txt").c_str()));
    // A refused change leaves the process where it was.
    EXPECT_EQ(files().GetCurrentDirectoryW(1024, buffer), length);
    EXPECT_EQ(Lower(std::u16string(buffer, length)), Lower(folder));
}

TEST_F(FilesContract, SystemFolderExists) {
    char16_t buffer[300] = {};
    // The buffer comes first and the size second, the other way round than in GetTempPathW and
    // GetCurrentDirectoryW.
    const uint32_t length = files().GetSystemDirectoryW(buffer, 300);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, 300u);
    const std::u16string folder(buffer, length);
    EXPECT_EQ(std::u16string(buffer), folder);
    // The result is lowered before it is compared, because installations spell the folder in
    // different letter case.
    EXPECT_TRUE(EndsWith(Lower(folder), u"\\system32")) << Show(folder);
    EXPECT_TRUE(IsFolder(folder)) << Show(folder);

    char16_t small[2] = {};
    // The rule for a small buffer holds here as well: the result is the length plus one for the
    // terminator.
    EXPECT_EQ(files().GetSystemDirectoryW(small, 2), length + 1);
}

}  // namespace
