/*
 * Picks the attachment directory: an environment override, else a fixed default.
 */
#include "app/attachments/attach_dir.h"

#include <cstdlib>

namespace chat {

std::filesystem::path attach_dir() {
    if (const char* dir = std::getenv("ORVO_CHAT_ATTACH_DIR")) return dir;
    return "/var/workspace";
}

}
