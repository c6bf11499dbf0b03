#pragma once

#include <filesystem>

namespace chat {

// Where attachable files are listed from and imported: ORVO_CHAT_ATTACH_DIR when set, else
// "/var/workspace".
std::filesystem::path attach_dir();

}
