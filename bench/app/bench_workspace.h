#pragma once

// The generated workspaces the application benchmarks open: the first channel of the sidebar
// ("general") holds 5,000 messages, the rest are spread over 49 more text channels; every fifth
// message answers a thread, every sixth carries a reaction. The workspace is written as the legacy
// file and imported into the data directory's store, which is then compacted, so a measured open
// reads a snapshot as a long-used store does.

#include <filesystem>

namespace bench_workspace {

inline constexpr const char* kStoreName = "so.orvo.chat";

// $TMPDIR (default /tmp) / "<prefix>-<messages>".
std::filesystem::path data_dir(const char* prefix, int messages);

// Writes the workspace into a fresh `dir` (in a child process, so the generation leaves nothing
// behind in the caller's memory); aborts when the store cannot be written.
void generate(int messages, const std::filesystem::path& dir);

}  // namespace bench_workspace
