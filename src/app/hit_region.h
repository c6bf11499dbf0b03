#pragma once

// Clickable regions the views register while painting. Each frame's paint collects them in
// painting order; a lookup by position searches from the last one backwards, so the element
// painted on top wins. Each region also carries the accessibility node that describes it.

#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <orvo_ui/access_node.h>
#include <orvo_ui/geometry.h>

namespace chat {

// The kinds of clickable element; what a click does is the painting view's rule.
namespace hit {

struct Inbox {
    bool operator==(const Inbox&) const = default;
};
struct CurrentContext {
    bool operator==(const CurrentContext&) const = default;
};
struct Channel {
    std::string channel;
    bool operator==(const Channel&) const = default;
};
struct VoiceChannel {
    std::string channel;
    bool operator==(const VoiceChannel&) const = default;
};
struct CategoryToggle {
    std::string category;
    bool operator==(const CategoryToggle&) const = default;
};
struct AddChannel {
    std::string workspace;
    std::string category;
    bool operator==(const AddChannel&) const = default;
};
struct AddCategory {
    std::string workspace;
    bool operator==(const AddCategory&) const = default;
};
struct FocusRename {
    bool operator==(const FocusRename&) const = default;
};
struct Reaction {
    std::string msg;
    std::string emoji;
    bool operator==(const Reaction&) const = default;
};
struct AddReaction {
    std::string msg;
    orvo_ui::Point anchor;
    bool operator==(const AddReaction&) const = default;
};
struct OpenThread {
    std::string msg;
    bool operator==(const OpenThread&) const = default;
};
struct EditHistory {
    std::string msg;
    orvo_ui::Point anchor;
    bool operator==(const EditHistory&) const = default;
};
struct MessageMenu {
    std::string msg;
    bool operator==(const MessageMenu&) const = default;
};
struct EditSave {
    bool operator==(const EditSave&) const = default;
};
struct EditCancel {
    bool operator==(const EditCancel&) const = default;
};
struct FocusEdit {
    bool operator==(const FocusEdit&) const = default;
};
struct EmojiChoice {
    std::string emoji;
    bool operator==(const EmojiChoice&) const = default;
};
struct FocusMain {
    bool operator==(const FocusMain&) const = default;
};
struct FocusThread {
    bool operator==(const FocusThread&) const = default;
};
struct Send {
    bool operator==(const Send&) const = default;
};
struct JumpToLatest {
    bool operator==(const JumpToLatest&) const = default;
};
struct ComposerEmoji {
    bool operator==(const ComposerEmoji&) const = default;
};
struct Attach {
    bool operator==(const Attach&) const = default;
};
struct AttachPick {
    std::string path;
    bool operator==(const AttachPick&) const = default;
};
struct StartCall {
    bool operator==(const StartCall&) const = default;
};
struct CloseThread {
    bool operator==(const CloseThread&) const = default;
};
struct CallDragHandle {
    bool operator==(const CallDragHandle&) const = default;
};
struct CallParticipantsToggle {
    bool operator==(const CallParticipantsToggle&) const = default;
};
struct CallMute {
    bool operator==(const CallMute&) const = default;
};
struct CallDeafen {
    bool operator==(const CallDeafen&) const = default;
};
struct CallAudioOnly {
    bool operator==(const CallAudioOnly&) const = default;
};
struct CallShareScreen {
    bool operator==(const CallShareScreen&) const = default;
};
struct CallExpand {
    bool operator==(const CallExpand&) const = default;
};
struct CallLeave {
    bool operator==(const CallLeave&) const = default;
};
struct ToggleLeftFlap {
    bool operator==(const ToggleLeftFlap&) const = default;
};
struct ToggleRightFlap {
    bool operator==(const ToggleRightFlap&) const = default;
};
// The dimmed backdrop behind an open overlay.
struct Dismiss {
    bool operator==(const Dismiss&) const = default;
};
// The body of a surface drawn over the backdrop (the tray, the emoji picker, the edit-history
// popover, the folded-out side panel or drawer): it takes the clicks that reach no control of its
// own, so they do not fall through to the backdrop.
struct Surface {
    bool operator==(const Surface&) const = default;
};

}  // namespace hit

using HitTarget =
    std::variant<hit::Inbox, hit::CurrentContext, hit::Channel, hit::VoiceChannel, hit::CategoryToggle,
                 hit::AddChannel, hit::AddCategory, hit::FocusRename, hit::Reaction, hit::AddReaction,
                 hit::OpenThread, hit::EditHistory, hit::MessageMenu, hit::EditSave, hit::EditCancel,
                 hit::FocusEdit, hit::EmojiChoice, hit::FocusMain, hit::FocusThread, hit::Send, hit::JumpToLatest,
                 hit::ComposerEmoji, hit::Attach, hit::AttachPick, hit::StartCall, hit::CloseThread,
                 hit::CallDragHandle, hit::CallParticipantsToggle, hit::CallMute, hit::CallDeafen,
                 hit::CallAudioOnly, hit::CallShareScreen, hit::CallExpand, hit::CallLeave, hit::ToggleLeftFlap,
                 hit::ToggleRightFlap, hit::Dismiss, hit::Surface>;

inline constexpr std::size_t kHitKindCount = std::variant_size_v<HitTarget>;

namespace detail {
template <class Kind, class... Kinds>
constexpr std::size_t kind_index(const std::variant<Kinds...>*) {
    constexpr bool kMatches[] = {std::is_same_v<Kind, Kinds>...};
    for (std::size_t i = 0; i < sizeof...(Kinds); ++i)
        if (kMatches[i]) return i;
    return sizeof...(Kinds);
}
}  // namespace detail

// The position of `Kind` among HitTarget's alternatives: the row of tables indexed by kind.
template <class Kind>
inline constexpr std::size_t kHitKindIndex = detail::kind_index<Kind>(static_cast<const HitTarget*>(nullptr));

// True for the regions whose click also goes on to the active text input (caret placement).
bool is_focus_target(const HitTarget& target);

// One clickable element: where it is (logical pixels), what it is, and how assistive
// technology names it (the node's rect is taken from `rect` when registered).
struct HitRegion {
    orvo_ui::Rect rect;
    HitTarget target;
    orvo_ui::AccessNode node;
};

// The regions of one paint, in painting order.
class HitRegions {
public:
    // Appends a region; `node.rect` is set to `rect`.
    void push(orvo_ui::Rect rect, HitTarget target, orvo_ui::AccessNode node = {});

    // The topmost region containing `position`, or null.
    const HitRegion* at(orvo_ui::Point position) const;

    const std::vector<HitRegion>& regions() const { return m_regions; }
    std::size_t size() const { return m_regions.size(); }
    bool empty() const { return m_regions.empty(); }
    void clear() { m_regions.clear(); }

private:
    std::vector<HitRegion> m_regions;
};

}  // namespace chat
