/*
 * Implements the test helpers: ScopedEnvironment records each variable's value the first time set
 * touches it and restores every recorded one on destruction, TemporaryFolder makes a unique folder
 * with mkdtemp and deletes it recursively, and write_text and read_text move whole files in binary
 * mode.
 */
#include "scoped_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set of a name saves its old value, so repeated sets still restore the value
    // from before the scope.
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-identity-XXXXXX").string();
    // If mkdtemp fails, m_path stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data())) m_path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

void write_text(const std::filesystem::path& path, const std::string& text, int mode) {
    // Missing parent folders are created first; the inner block closes the stream, flushing the
    // text, before chmod sets the mode.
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
