/*
 * File, folder and environment helpers for tests. ScopedEnvironment records the value each
 * variable had the first time it is set and puts it back in its destructor. TemporaryFolder makes
 * a unique directory with mkdtemp and deletes it recursively when it goes. The read and write
 * helpers work in binary and truncate, and writers create missing parent folders first. Readers
 * return an empty result when the file cannot be opened.
 */
#include "content_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Variables are restored in the map's sorted name order. Because only the first value per name was
// saved, several set calls on one name still end with the value from before the test.
ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
    // Saves only on the first set of a name, so a second set does not overwrite the original with
    // a value the test wrote.
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name.c_str());
        // nullopt records that the variable was absent, so the destructor unsets it instead of
        // setting it to an empty value.
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-content-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern's own buffer in place; throwing means no object
    // exists with an empty path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    // Opening at the end (ios::ate) makes tellg the file's size. A missing file gives an empty
    // vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void make_sparse_file(const std::filesystem::path& path, std::uint64_t size) {
    // O_TRUNC drops any old contents, and ftruncate then extends the length without writing data,
    // which leaves the hole.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    int result = ::ftruncate(fd, static_cast<off_t>(size));
    ::close(fd);
    if (result != 0) throw std::runtime_error("cannot size " + path.string());
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form stops at the first error, so a missing folder yields an empty list
    // instead of an exception.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory iteration order is unspecified; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void write_text(const std::filesystem::path& path, const std::string& text, int mode) {
    std::filesystem::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
