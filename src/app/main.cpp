/*
 * Starts the chat program. It may first re-execute itself with huge pages, then installs a
 * file-system blob store under its default root as the process-wide blob store, builds the launch
 * configuration and hands it to the toolkit's run loop.
 */
#include <memory>

#include <orvo_content/blobstore.h>
#include <orvo_content/fs_blob_store.h>
#include <orvo_ui/launch.h>

#include "app/launch_setup.h"

int main() {
    // This runs before any other setup because it may re-execute the process, which would repeat
    // any work done earlier.
    chat::prefer_huge_pages_for_a_large_workspace();
    orvo_content::blobstore::set_store(std::make_shared<orvo_content::FsBlobStore>(
        orvo_content::FsBlobStore::default_root(),
        orvo_content::FsBlobStoreLimits{33554432, 268435456, 8192, 16384}));
    // Being static, the configuration lasts until the process ends.
    static const orvo_ui::LaunchConfig config = chat::chat_launch_config();
    orvo_ui::launch::run_or_exit(config);
}
