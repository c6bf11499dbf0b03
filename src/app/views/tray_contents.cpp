/*
 * Builds what the attachment tray shows from the app's attachment flow: whether a listing is still
 * pending, the attachment directory for the empty text, and one tile per listed candidate file.
 */
#include "app/views/tray_contents.h"

#include "app/attachments/attach_dir.h"
#include "app/attachments/blob_uri.h"
#include "app/attachments/file_kinds.h"
#include "app/views/app_view.h"

namespace chat::views {

TrayContents tray_contents(const AppView& app) {
    const AttachmentFlow& flow = app.attachments;
    TrayContents tray;
    tray.loading = flow.pending_listing().has_value();
    tray.directory = attach_dir().string();
    for (const CandidateFile& file : flow.files()) {
        TrayTile tile;
        tile.path = file.path.string();
        tile.name = file.name;
        tile.size = file.size;
        tile.video = file.video;
        // A video never counts as an image, even when is_image_name accepts its name, and only
        // images get a blob URI.
        tile.image = !file.video && is_image_name(file.name);
        if (tile.image) tile.image_uri = blob_uri(tile.path);
        tray.files.push_back(std::move(tile));
    }
    return tray;
}

}  // namespace chat::views
