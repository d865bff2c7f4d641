/*
 * Tests, splits, extends and creates paths held as text in the callers' buffers. The file name
 * functions share one template for narrow and wide text, and the install folder functions build on
 * util_InstallFilePath. util_CreateFolderPath cuts a copy of its path into components and creates
 * those that util_FolderExists does not find.
 */
#include "common/util_path.h"

#include "common/util_os.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"

namespace {

// The result points into path itself: "C:\a\b.txt" gives "b.txt", and a path ending in a backslash
// gives its empty end. Forward slashes do not separate here.
template <typename Ch>
Ch* FileNamePartOf(Ch* path) {
    if (path == nullptr) {
        return nullptr;
    }
    Ch* part = path;
    for (Ch* p = path; *p != 0; ++p) {
        if (*p == '\\') {
            part = p + 1;
        }
    }
    return part;
}

// The next separator from p: a backslash, or when there is none a forward slash. Null for neither.
char16_t* NextSeparator(char16_t* p) {
    // The first forward slash is only remembered, since a backslash further on takes precedence:
    // in "a/b\c" the backslash is returned and "a/b" stays one component.
    char16_t* slash = nullptr;
    for (; *p != 0; ++p) {
        if (*p == '\\') {
            return p;
        }
        if (*p == '/' && slash == nullptr) {
            slash = p;
        }
    }
    return slash;
}

}  // namespace

bool util_FileExists(const char16_t* path) {
    if (path == nullptr) {
        return false;
    }
    const uint32_t attributes = plat::files().GetFileAttributesW(path);
    return attributes != plat::INVALID_FILE_ATTRIBUTES && (attributes & plat::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool util_FolderExists(const char16_t* path) {
    if (path == nullptr) {
        return false;
    }
    const uint32_t attributes = plat::files().GetFileAttributesW(path);
    // The invalid value has all bits set, the folder bit included, so without the first test a
    // missing path would pass as a folder.
    return attributes != plat::INVALID_FILE_ATTRIBUTES && (attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool util_CreateFolderPath(const char16_t* path, bool lastIsFile) {
    char16_t copy[UTIL_TEXT_CAPACITY];
    // A cut path would name other folders than the caller's.
    if (util_CopyString(copy, UTIL_TEXT_CAPACITY, path) != UTIL_S_OK) {
        return false;
    }
    char16_t* separator = NextSeparator(copy);
    if (separator == nullptr) {
        return false;
    }
    char16_t built[UTIL_TEXT_CAPACITY];
    *separator = 0;
    // built starts with the part taken as given and grows by one component per round.
    // "C:\a\b\f.txt" gives "C:", "C:\a" and "C:\a\b"; f.txt is then left out or created as a
    // folder, depending on lastIsFile.
    util_CopyString(built, UTIL_TEXT_CAPACITY, copy);
    char16_t* component = separator + 1;
    for (;;) {
        separator = NextSeparator(component);
        if (separator == nullptr && lastIsFile) {
            return true;
        }
        if (separator != nullptr) {
            *separator = 0;
        }
        // Components are joined with backslashes, so a forward slash that served as separator
        // becomes one in the created path.
        if (util_AppendString(built, UTIL_TEXT_CAPACITY, u"\\") != UTIL_S_OK ||
            util_AppendString(built, UTIL_TEXT_CAPACITY, component) != UTIL_S_OK) {
            return false;
        }
        // The test comes first because CreateDirectoryW also fails for a folder that already
        // exists.
        if (!util_FolderExists(built) && !plat::files().CreateDirectoryW(built)) {
            return false;
        }
        if (separator == nullptr) {
            return true;
        }
        component = separator + 1;
    }
}

void util_FolderOfPath(const char16_t* path, char16_t* output) {
    if (path == nullptr || output == nullptr) {
        return;
    }
    util_CopyString(output, UTIL_TEXT_CAPACITY, path);
    // The cut removes the backslash too, so "C:\a.txt" becomes "C:" and not the root folder.
    char16_t* last = nullptr;
    for (char16_t* p = output; *p != 0; ++p) {
        if (*p == '\\') {
            last = p;
        }
    }
    if (last != nullptr) {
        *last = 0;
    }
}

void util_AddBackslash(char16_t* path) {
    if (path == nullptr || path[0] == 0) {
        return;
    }
    size_t length = 0;
    // The scan is bounded by the capacity; a path without a terminator within it is left
    // unchanged.
    while (length < UTIL_TEXT_CAPACITY && path[length] != 0) {
        ++length;
    }
    if (length < UTIL_TEXT_CAPACITY && path[length - 1] != '\\') {
        util_AppendString(path, UTIL_TEXT_CAPACITY, u"\\");
    }
}

const char16_t* util_FileNamePart(const char16_t* path) {
    return FileNamePartOf(path);
}
char16_t* util_FileNamePart(char16_t* path) {
    return FileNamePartOf(path);
}
const char* util_FileNamePartA(const char* path) {
    return FileNamePartOf(path);
}
char* util_FileNamePartA(char* path) {
    return FileNamePartOf(path);
}

void util_StripExtension(char16_t* name) {
    const size_t length = util_Length(name);
    // In "a.txt" the dot is at index 5 - 4 = 1. ".txt" alone is too short and stays, as does
    // "a.jpeg", whose fourth character from the end is no dot.
    if (length >= 5 && name[length - 4] == '.') {
        name[length - 4] = 0;
    }
}

bool util_HasBackslash(const char16_t* text) {
    if (text == nullptr) {
        return false;
    }
    for (; *text != 0; ++text) {
        if (*text == '\\') {
            return true;
        }
    }
    return false;
}

uint32_t util_ResourceLibraryPath(char16_t* output) {
    return util_InstallFilePath(u"dorvores.dll", output);
}

bool util_InstallFileExists(const char16_t* fileName, char16_t* output) {
    // The file is looked for only when the path was built whole. When it is missing, output still
    // holds the path.
    return util_InstallFilePath(fileName, output) == UTIL_S_OK && util_FileExists(output);
}
