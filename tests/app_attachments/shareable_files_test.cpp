/*
 * Tests how the attachment picker lists shareable files: which entries are kept, how they are
 * sorted and capped, and what a bad folder gives. Helpers read the raw directory order with
 * readdir. They rebuild the expected listing by lower-casing names with GLib, stable-sorting them
 * and truncating the result. This lets the test tell a cap on scanned entries apart from a cap on
 * listed ones.
 */
#include "app/attachments/shareable_files.h"

#include <dirent.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "attachment_test_support.h"

namespace chat {
namespace {

std::vector<std::string> names_of(const std::vector<CandidateFile>& files) {
    std::vector<std::string> names;
    for (const CandidateFile& file : files) names.push_back(file.name);
    return names;
}

std::string lower(const std::string& text) {
    // g_utf8_strdown lowers by Unicode rules, not ASCII alone, and returns memory that must be
    // released with g_free.
    gchar* lowered = g_utf8_strdown(text.c_str(), -1);
    std::string result = lowered;
    g_free(lowered);
    return result;
}

// The names in the order the file system yields them.
std::vector<std::string> directory_order(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // readdir yields entries in the file system's own order, which decides which 200 names count
    // as scanned first.
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<std::string> first_sorted(std::vector<std::string> names, std::size_t keep) {
    // Stable sort keeps directory order among names that lower to the same text.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return lower(a) < lower(b); });
    names.resize(std::min(keep, names.size()));
    return names;
}

TEST(ListShareableFiles, KeepsSixtyOfTheFirstTwoHundredScannedSortedByLowerCasedName) {
    TemporaryFolder folder;
    // Names alternate the "file" and "File" prefixes and take (i × 7919) mod 1000 as the number.
    // 7919 and 1000 share no factor, so all 300 numbers differ; for example i = 1 gives
    // File-919.txt and i = 2 gives file-838.txt.
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s-%03d.txt", i % 2 ? "File" : "file", (i * 7919) % 1000);
        write_bytes(folder.path() / name, bytes_of("x"));
    }
    std::vector<std::string> scanned = directory_order(folder.path());
    ASSERT_EQ(scanned.size(), 300u);
    // Expected listing: the first 200 names in directory order, sorted and cut to 60. The next
    // assertion makes sure this differs from sorting all 300.
    std::vector<std::string> expected = first_sorted({scanned.begin(), scanned.begin() + 200}, 60);
    ASSERT_NE(expected, first_sorted(scanned, 60)) << "the fixture does not tell the first 200 from all 300";

    auto listing = list_shareable_files(folder.path());
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(names_of(listing.value()), expected);
}

TEST(ListShareableFiles, SortsByLowerCasedNameInByteOrder) {
    TemporaryFolder folder;
    for (const char* name : {"Zeta.txt", "alpha.png", "Beta.MP4", "\xC3\x89t\xC3\xA9.txt", "_notes"})
        write_bytes(folder.path() / name, bytes_of("x"));
    auto listing = list_shareable_files(folder.path());
    ASSERT_TRUE(listing);
    // "_" (0x5F) sorts before lower-case letters; "É" lowers to "é" (0xC3 0xA9), after "z".
    EXPECT_EQ(names_of(listing.value()),
              (std::vector<std::string>{"_notes", "alpha.png", "Beta.MP4", "Zeta.txt", "\xC3\x89t\xC3\xA9.txt"}));
}

TEST(ListShareableFiles, ListsRegularFilesAndLinksThatStayInside) {
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const auto& root = folder.path();
    write_bytes(root / "notes.txt", std::vector<std::uint8_t>(1234, 'n'));
    write_bytes(root / "clip.MOV", bytes_of("clip"));
    write_bytes(root / "sub" / "inner.webm", bytes_of("inner"));
    write_bytes(root / "sub" / "deeper" / "hidden.txt", bytes_of("too deep"));
    std::filesystem::create_directory(root / "empty-folder");
    std::filesystem::create_symlink(root / "notes.txt", root / "link-to-notes");
    // Resolved from sub, this relative target is the root's clip.MOV, which stays inside the
    // folder.
    std::filesystem::create_symlink("../clip.MOV", root / "sub" / "relative-link");
    // Directory links are not followed, so inner.webm appears only once in the listing.
    std::filesystem::create_symlink(root / "sub", root / "link-to-sub");
    write_bytes(root / "bad\xFFname.mp4", bytes_of("v"));
    // Left out: what is not a regular file, and links that lead out of the folder.
    write_bytes(elsewhere.path() / "secret.key", bytes_of("private"));
    std::filesystem::create_symlink(elsewhere.path() / "secret.key", root / "key-link");
    std::filesystem::create_symlink("/etc/passwd", root / "passwd-link");
    std::filesystem::create_symlink(root / "missing", root / "dangling-link");
    std::filesystem::create_symlink(root / "loop-link", root / "loop-link");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    auto listing = list_shareable_files(root);
    ASSERT_TRUE(listing) << listing.error();
    // Kept are regular files at the top and one folder down, plus links whose targets stay inside.
    // Each link is listed under its own name but with its target's size and identity. Left out are
    // the deeper file, the directory link, the empty folder, and the links that lead out, dangle
    // or loop.
    const std::vector<CandidateFile> expected = {
        {root / "bad\xFFname.mp4", "bad\xEF\xBF\xBDname.mp4", 1, true, file_identity_of(root / "bad\xFFname.mp4")},
        {root / "clip.MOV", "clip.MOV", 4, true, file_identity_of(root / "clip.MOV")},
        {root / "sub" / "inner.webm", "inner.webm", 5, true, file_identity_of(root / "sub" / "inner.webm")},
        {root / "link-to-notes", "link-to-notes", 1234, false, file_identity_of(root / "notes.txt")},
        {root / "notes.txt", "notes.txt", 1234, false, file_identity_of(root / "notes.txt")},
        {root / "sub" / "relative-link", "relative-link", 4, false, file_identity_of(root / "clip.MOV")},
    };
    EXPECT_EQ(listing.value(), expected);
}

TEST(ListShareableFiles, AMissingDirectoryIsUnavailable) {
    TemporaryFolder folder;
    write_bytes(folder.path() / "a-file", bytes_of("x"));
    // Both a path that does not exist and a path naming a regular file give the same error.
    for (const auto& path : {folder.path() / "missing", folder.path() / "a-file"}) {
        auto listing = list_shareable_files(path);
        ASSERT_FALSE(listing);
        EXPECT_EQ(listing.error(), "workspace is unavailable");
    }
}

}  // namespace
}  // namespace chat
