#include <orvo_ui/launch.h>

#include "app/launch_setup.h"

int main() {
    static const orvo_ui::LaunchConfig config = chat::chat_launch_config();
    orvo_ui::launch::run_or_exit(config);
}
