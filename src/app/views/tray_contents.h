#pragma once

// What the attachment tray shows: the listed workspace files and whether a listing is still
// outstanding, read from the application's attachment flow.

#include <cstdint>
#include <string>
#include <vector>

#include "app/views/app_view.h"

namespace chat::views {

struct TrayTile {
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    bool video = false;
    bool image = false;
    std::string image_uri;  // the picture of an image file
};

struct TrayContents {
    std::vector<TrayTile> files;
    bool loading = false;   // a listing is outstanding
    std::string directory;  // the attachment directory, for the empty text
};

TrayContents tray_contents(const AppView& app);

}  // namespace chat::views
