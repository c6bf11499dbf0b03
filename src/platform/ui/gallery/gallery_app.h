/*
 * Declares the gallery application that a host drives through the Application overrides: per-frame
 * update, build, after_layout and paint, input, accessibility and semantic actions, and a floating
 * surface for the detached call card. Private state holds the widgets, the hit regions of the last
 * paint, the latest time and pointer position, and the copy of the last scene that the F12 report
 * renders.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/application.h"
#include "orvo_ui/context_menu.h"
#include "orvo_ui/floating_placement.h"
#include "orvo_ui/image_store.h"
#include "orvo_ui/permission_context.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_input.h"
#include "orvo_ui/tooltip_host.h"
#include "orvo_ui/transition.h"
#include "orvo_ui/video_player.h"

namespace gallery {

// The toolkit's living test bed: one window showing every widget and painter.
class GalleryApp : public orvo_ui::Application {
public:
    // With a report folder (window tests), F12 writes the current frame rendered offscreen and a
    // summary of what the widgets received.
    explicit GalleryApp(std::optional<std::filesystem::path> report_folder = std::nullopt);

    // Scene setups for shots: "gallery", "gallery-menu", "gallery-panel".
    void apply_scene(const std::string& name);
    // Waits for pictures still being decoded (shots).
    void settle();

    void update(orvo_ui::FrameContext& ctx) override;
    orvo_ui::WidgetNode build(orvo_ui::FrameContext& ctx) override;
    void after_layout(const orvo_ui::WidgetLayout& layout, orvo_ui::FrameContext& ctx) override;
    bool input_event(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx) override;
    std::string name() const override { return "GalleryApp"; }
    // Empty until after_layout sets it from the window size.
    std::optional<orvo_ui::Rect> viewport() const override { return m_viewport; }
    bool has_overlay() const override { return m_menu.is_placed(); }
    std::optional<orvo_ui::Rect> overlay_rect() const override { return m_menu.rect(); }
    std::optional<orvo_ui::AccessNode> accessibility_tree() override;
    bool semantic_action(const std::string& target_id, const orvo_ui::SemanticAction& action) override;
    // Reports pointer capture for exactly as long as a card drag lasts.
    bool pointer_captured() const override { return m_placement.is_dragging(); }
    bool is_busy() const override;
    bool take_repaint_request() override;
    void paint(orvo_ui::PaintContext& ctx) override;
    std::optional<orvo_ui::FloatingSurfaceDescriptor> floating_surface() override;
    void paint_floating_surface(const std::string& id, orvo_ui::PaintContext& ctx) override;
    void floating_surface_report(const orvo_ui::FloatingSurfaceReport& report) override;

    int clicks() const { return m_clicks; }
    const orvo_ui::TextInput& composer() const { return m_composer; }

private:
    // What a painted region does when activated; the enum value also appears in the hover ids
    // built by input_event.
    enum class Target { ClickMe, TogglePanel, OpenMenu, Leave, Composer, Name, DragGrip };
    struct Region {
        orvo_ui::Rect rect;
        Target target;
        std::string label;
    };

    void run(Target target, orvo_ui::Point at);
    void open_menu(orvo_ui::Point at);
    std::optional<size_t> region_at(orvo_ui::Point p) const;
    void paint_card(orvo_ui::PaintContext& ctx, const orvo_ui::Rect& card);
    void write_report();

    std::optional<std::filesystem::path> m_report_folder;
    orvo_ui::TextInput m_composer = orvo_ui::TextInput::local(15);
    orvo_ui::TextInput m_name{14, false};
    orvo_ui::ContextMenu m_menu;
    orvo_ui::TooltipHost m_tooltips;
    orvo_ui::Transition m_panel = orvo_ui::Transition::closed(0.25);
    orvo_ui::ImageStore m_images;
    orvo_ui::VideoPlayer m_video;
    orvo_ui::FloatingPlacement m_placement;
    orvo_ui::PermissionContext m_permissions = orvo_ui::PermissionContext::permissive();
    // Rebuilt by every paint; index order is paint order, and accessibility ids use these indices.
    std::vector<Region> m_regions;
    orvo_ui::Rect m_viewport;
    orvo_ui::Point m_pointer;
    // Time of the latest frame or event; animations and the placement are read at this time.
    double m_now = 0;
    double m_scale_factor = 1;
    int m_clicks = 0;
    std::string m_menu_choice = "none";
    std::vector<std::string> m_sent;
    // Starts true so the first frame is painted.
    bool m_dirty = true;
    // Set when the card moves to the desktop and cleared when its surface is returned or closed.
    bool m_detached = false;
    // Copy of the last painted scene and its size, kept only with a report folder.
    orvo_ui::Scene m_last_scene;
    orvo_ui::Size m_last_size;
};

}  // namespace gallery
