#pragma once

// How assistive technology names the clickable regions: each region's node id, label, role and
// state, derived from its target and the application's current state (unread counts, the
// selection, reactions, call flags). The same names serve as hover tooltips.
//
//   RegionNamer namer(app);
//   for (const HitRegion& region : app.state().overlays.regions.regions())
//       if (auto node = namer.node(region)) ...

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <orvo_ui/access_node.h>

#include "app/hit_region.h"
#include "call/local_call.h"
#include "doc/read_model_cache.h"

namespace chat {

class ChatApp;
struct Navigation;

class RegionNamer {
public:
    // Names from the application's read model, navigation, call and text inputs.
    explicit RegionNamer(const ChatApp& app);
    // Names from explicit state; `composer_rect` and `reply_rect` are the inputs' own laid-out
    // rectangles (empty: the region's rectangle is used).
    RegionNamer(const ReadModelSnapshot& model, const Navigation& nav, const LocalCall& call, std::string local_user,
                orvo_ui::Rect composer_rect = {}, orvo_ui::Rect reply_rect = {});

    // The node of one region, its rectangle included; none for message bodies, the call's drag
    // handle, the backdrop and the row of a channel that no longer exists.
    std::optional<orvo_ui::AccessNode> node(const HitRegion& region) const;

    const Channel* channel(std::string_view id) const;
    const Person* person(std::string_view id) const;

private:
    void index();
    const Category* category(std::string_view id) const;
    const Workspace* workspace(std::string_view id) const;
    const Message* message(std::string_view id) const;
    std::string channel_label(const Channel& channel) const;

    const ReadModelSnapshot& m_model;
    const Navigation& m_nav;
    const LocalCall& m_call;
    std::string m_local_user;
    orvo_ui::Rect m_composer_rect;
    orvo_ui::Rect m_reply_rect;
    std::uint64_t m_total_unread = 0;
    std::unordered_map<std::string_view, const Channel*> m_channels;
    std::unordered_map<std::string_view, const Category*> m_categories;
    std::unordered_map<std::string_view, const Workspace*> m_workspaces;
    std::unordered_map<std::string_view, const Person*> m_people;
    std::unordered_map<std::string_view, const Message*> m_messages;
};

// The name a channel goes by in headings and node labels: "#" or "🔊", a space, its name.
std::string channel_title(const Channel& channel);

}  // namespace chat
