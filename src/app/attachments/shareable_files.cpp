/*
 * Lists the files an attachment picker may offer from a workspace directory. scan walks the
 * directory and its direct subdirectories, and for each other entry shareable_target decides
 * whether it stands for a regular file, following a symbolic link only when its canonical target
 * stays inside the canonical root, and records that file's device, inode and size.
 * list_shareable_files then sorts the gathered candidates by lower-cased name and keeps the first
 * kMaxListedFiles. The device and inode pair is what an import later compares against the file it
 * opens.
 */
#include "app/attachments/shareable_files.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/attachments/file_kinds.h"
#include "app/attachments/lossy_utf8.h"

namespace chat {

namespace {

// g_utf8_strdown lower-cases by Unicode rules; if it returns null the original text is used
// unchanged, and the returned buffer is released with g_free. The result serves only as a sort
// key.
std::string lower_case(const std::string& utf8) {
    gchar* lowered = g_utf8_strdown(utf8.c_str(), static_cast<gssize>(utf8.size()));
    std::string text = lowered ? lowered : utf8;
    g_free(lowered);
    return text;
}

// Whether `path`, already resolved, lies inside the resolved directory `root`.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Compares component by component: every component of root must match in order, and the path
    // must have at least one more. Root /w and path /w/a.txt match on "/" and "w", leaving
    // "a.txt", so true; /w itself ends there, false; /wx/a fails at "wx".
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return p != path.end();
}

// The regular file an entry stands for (a link's target when it stays inside `root`), with
// its size; nothing for anything else.
std::optional<std::pair<FileIdentity, std::uint64_t>> shareable_target(const std::filesystem::directory_entry& entry,
                                                                       std::filesystem::file_type type,
                                                                       const std::filesystem::path& root) {
    struct stat info {};
    if (type == std::filesystem::file_type::regular) {
        // lstat does not follow links, so an entry that has turned into a link since the scan read
        // it is rejected by the S_ISREG check below.
        if (::lstat(entry.path().c_str(), &info) != 0) return std::nullopt;
    } else if (type == std::filesystem::file_type::symlink) {
        std::error_code error;
        // canonical resolves the whole chain of links; a dangling or looping link sets the error
        // and the entry is dropped.
        const std::filesystem::path target = std::filesystem::canonical(entry.path(), error);
        // The resolved target is what gets stat'ed, so the identity and size belong to the same
        // file whose containment was just checked.
        if (error || !is_inside(target, root) || ::stat(target.c_str(), &info) != 0) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Links to directories, pipes, sockets and devices all stop here.
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return std::pair{FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
                     static_cast<std::uint64_t>(info.st_size)};
}

// Adds the entries of `directory` until `files` holds the most that are scanned; a
// subdirectory is scanned too while `depth` allows. Returns false when it cannot be opened.
bool scan(const std::filesystem::path& directory, const std::filesystem::path& root, int depth,
          std::vector<CandidateFile>& files) {
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    if (error) return false;
    // An iteration error ends the loop but keeps what was gathered, and the scan still reports
    // success.
    for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        // files is shared with the recursive calls, so a subdirectory can fill it and the parent
        // stops at its next entry.
        if (files.size() >= kMaxScannedFiles) break;
        std::error_code status_error;
        // symlink_status does not follow links, so a link to a directory is never descended into;
        // it reaches shareable_target and is rejected there.
        std::filesystem::file_status status = it->symlink_status(status_error);
        if (status_error) continue;
        if (status.type() == std::filesystem::file_type::directory) {
            // The result of the nested scan is ignored: a subdirectory that cannot be opened is
            // just skipped.
            if (depth > 0) scan(it->path(), root, depth - 1, files);
            continue;
        }
        auto target = shareable_target(*it, status.type(), root);
        if (!target) continue;
        CandidateFile file;
        file.path = it->path();
        // The name is the entry's own, so a link is listed under the link's name, not its
        // target's.
        file.name = lossy_utf8(it->path().filename().native());
        file.identity = target->first;
        file.size = target->second;
        file.video = is_video_name(file.name);
        files.push_back(std::move(file));
    }
    return true;
}

}

orvo_ui::Result<std::vector<CandidateFile>> list_shareable_files(const std::filesystem::path& directory) {
    using Listing = orvo_ui::Result<std::vector<CandidateFile>>;
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(directory, error);
    std::vector<CandidateFile> files;
    // depth 1 covers the directory and its direct subdirectories; a failed canonical and an
    // unopenable top directory give the same failure.
    if (error || !scan(directory, root, 1, files)) return Listing::failure("workspace is unavailable");

    std::vector<std::pair<std::string, CandidateFile>> keyed;
    keyed.reserve(files.size());
    // Each key is computed once here rather than inside the comparator.
    for (CandidateFile& file : files) keyed.emplace_back(lower_case(file.name), std::move(file));
    // Bytewise order of the lower-cased UTF-8; stable_sort keeps scan order among equal keys, so
    // "Notes.txt" and "notes.txt" stay in the order they were found.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<CandidateFile> listed;
    // The cut comes after sorting, so the 60 listed are the alphabetically first of up to 200
    // scanned, not the first 60 found.
    for (std::size_t i = 0; i < keyed.size() && i < kMaxListedFiles; ++i) listed.push_back(std::move(keyed[i].second));
    return listed;
}

}
