/*
 * Builds the default permission context, which is view-only exactly when ORVO_UI_VIEW_ONLY is "1"
 * or "true".
 */
#include "orvo_ui/permission_context.h"

#include <cstdlib>
#include <cstring>

namespace orvo_ui {

PermissionContext PermissionContext::permissive() {
    const char* setting = std::getenv("ORVO_UI_VIEW_ONLY");
    bool view_only = setting && (std::strcmp(setting, "1") == 0 || std::strcmp(setting, "true") == 0);
    return PermissionContext(view_only);
}

}  // namespace orvo_ui
