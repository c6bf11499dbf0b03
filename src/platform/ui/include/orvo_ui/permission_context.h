#pragma once

namespace orvo_ui {

// What the user may do in the current context.
enum class Permission {
    View,    // read and navigate
    Change,  // write: send, edit, react, rename, create, delete
    Attach,  // share files
    Call,    // join calls and change call state
};

// Asked before every change. `permissive()` allows everything unless the view-only setting
// (`ORVO_UI_VIEW_ONLY=1`) is on, so the view-only paths can be seen and tested without code changes.
class PermissionContext {
public:
    static PermissionContext permissive();
    static PermissionContext full() { return PermissionContext(false); }
    static PermissionContext view_only() { return PermissionContext(true); }

    bool check(Permission permission = Permission::Change) const {
        return permission == Permission::View || !m_view_only;
    }
    bool is_view_only() const { return m_view_only; }

private:
    explicit PermissionContext(bool view_only) : m_view_only(view_only) {}
    bool m_view_only;
};

}  // namespace orvo_ui
