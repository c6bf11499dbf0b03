// ChatApp: input events (pointer, wheel, keys, text) and the click effect of every region.

#include <algorithm>
#include <array>
#include <type_traits>

#include "app/chat_app.h"
#include "app/overload.h"
#include "app/sidebar_order.h"
#include "doc/new_id.h"

namespace chat {
namespace {

// One line-based wheel notch scrolls this many logical pixels, so dy 2 scrolls 88.
constexpr double kWheelLinePixels = 44;

}  // namespace

// Routing order matters. The quick switcher sees each event first, then open menus, and whichever
// one consumes the event ends routing. Only after that is the event dispatched by its type.
bool ChatApp::input_event(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx) {
    adopt_store(ctx.store);
    if (route_to_quick_switcher(event, ctx)) return true;
    m_composer.sync_focus();
    if (m_menus.route_event(event)) return true;
    if (const auto* move = std::get_if<orvo_ui::PointerMoveEvent>(&event)) {
        m_overlays.pointer = move->position;
        m_menus.hover(m_overlays.pointer, ctx.now);
        // The active input also receives moves, so a selection drag begun on a press follows the
        // pointer.
        m_composer.active_text_input().handle_event(event, ctx);
        return true;
    }
    if (const auto* wheel = std::get_if<orvo_ui::WheelEvent>(&event)) {
        // Precise deltas are divided by the scale factor. The divisor is floored at 1e-6, so a
        // zero scale factor cannot divide by zero.
        const double amount = wheel->precise ? wheel->dy / std::max(1e-6, ctx.scale_factor) : wheel->dy * kWheelLinePixels;
        m_nav.scroll_by(amount);
        return true;
    }
    if (const auto* button = std::get_if<orvo_ui::PointerButtonEvent>(&event)) return route_pointer_button(*button, ctx);
    if (const auto* key = std::get_if<orvo_ui::KeyEvent>(&event)) return route_key(*key, ctx);
    // Both committed text and in-progress composition events go to the text route.
    if (std::holds_alternative<orvo_ui::TextEvent>(event) || std::holds_alternative<orvo_ui::TextEditingEvent>(event))
        return route_text(event, ctx);
    return false;
}

bool ChatApp::route_pointer_button(const orvo_ui::PointerButtonEvent& button, orvo_ui::EventContext& ctx) {
    m_overlays.pointer = button.position;
    // The context menu opens on release of the secondary button, not on its press.
    if (button.button == orvo_ui::PointerButton::Secondary && !button.pressed) {
        m_menus.open_at(button.position);
        return true;
    }
    if (button.button != orvo_ui::PointerButton::Primary) return false;
    orvo_ui::TextInput& input = m_composer.active_text_input();
    // A press only goes to the active input, and it counts as used only inside that input's rect.
    // Region clicks are resolved on release, at the release position.
    if (button.pressed) {
        // Caret placement and drag selection inside the input that has the keyboard.
        const bool used = input.rect().contains(button.position) && input.handle_event(button, ctx).consumed;
        m_composer.sync_focus();
        request_repaint();
        return used;
    }
    input.handle_event(button, ctx);  // ends a drag selection
    const HitRegion* region = m_overlays.regions.at(button.position);
    // A release over no region is left unhandled after resyncing focus.
    if (!region) {
        m_composer.sync_focus();
        return false;
    }
    // The target is copied so that the anchor can be rewritten without touching the painted
    // region.
    HitTarget target = region->target;
    // The edit history opens where it was clicked.
    if (auto* history = std::get_if<hit::EditHistory>(&target)) history->anchor = button.position;
    // A click anywhere but on the rename field ends the rename, as Enter does.
    if (m_composer.state().renaming && !std::holds_alternative<hit::FocusRename>(target)) m_composer.confirm_rename();
    // A click takes the keyboard focus from where the focus key left it: to the text field
    // clicked, else back to the text input.
    clear_keyboard_focus();
    // The keyboard focus is cleared before the effect runs, so a focus target's effect starts from
    // the text input.
    click(target);
    if (is_focus_target(target)) {
        focus_clicked_text_field(*region);
        // The newly active input places its caret where the pointer was released.
        orvo_ui::TextInput& focused = m_composer.active_text_input();
        // The real press went to the input that was active before the click. A synthetic press is
        // replayed to the newly focused input, followed by the real release, so its caret lands
        // under the pointer.
        orvo_ui::PointerButtonEvent press = button;
        press.pressed = true;
        focused.handle_event(press, ctx);
        focused.handle_event(button, ctx);
        m_composer.sync_focus();
    }
    return true;
}

bool ChatApp::route_text(const orvo_ui::InputEvent& event, orvo_ui::EventContext& ctx) {
    const auto* typed = std::get_if<orvo_ui::TextEvent>(&event);
    const ComposerState& in = m_composer.state();
    // Space activates a focused control only when no edit or rename is underway; there it must
    // type a space. If activate_keyboard_focus finds nothing to activate, the space falls through.
    if (typed && typed->text == " " && !in.editing && !in.renaming && activate_keyboard_focus()) return true;
    // Text typed while a control other than a text field has the focus goes nowhere.
    if (keyboard_on_control()) return true;
    const ActiveInput which = m_composer.active_input();
    orvo_ui::TextInput& input = m_composer.active_text_input();
    const orvo_ui::TextInputResponse response = input.handle_event(event, ctx);
    // Any change is written to the draft belonging to the input that took the text.
    if (response.changed) m_composer.write_draft(which);
    if (response.consumed || response.changed) request_repaint();
    // A change without consumption still repaints but reports the event as not handled.
    return response.consumed;
}

bool ChatApp::route_key(const orvo_ui::KeyEvent& key, orvo_ui::EventContext& ctx) {
    // Key releases are ignored entirely.
    if (!key.pressed) return false;
    const ActiveInput which = m_composer.active_input();
    orvo_ui::TextInput& input = m_composer.active_text_input();
    // Every key press repaints, whatever it ends up doing.
    request_repaint();
    // plain means none of Ctrl, Alt, Super or Shift is held.
    const bool plain = (key.modifiers & (orvo_ui::kModCtrl | orvo_ui::kModAlt | orvo_ui::kModSuper |
                                         orvo_ui::kModShift)) == 0;

    // The focus and activate keys, unless a rename or a message edit has the keyboard.
    if (!m_composer.state().editing && !m_composer.state().renaming) {
        if (key.key == orvo_ui::Key::Tab) {
            // Shift reverses the traversal direction.
            move_keyboard_focus(key.has(orvo_ui::kModShift));
            return true;
        }
        // Enter activates only when a control holds the focus. Otherwise it goes on to the input,
        // where it may submit.
        if (key.key == orvo_ui::Key::Enter && activate_keyboard_focus()) return true;
    }

    if (keyboard_on_control()) {
        // The keys of text editing do nothing on a button; Escape gives the keyboard back to the
        // text input.
        if (key.key == orvo_ui::Key::Escape && plain) {
            clear_keyboard_focus();
            return true;
        }
        // Other keys on a focused control are reported unhandled.
        return false;
    }

    if (key.key == orvo_ui::Key::Escape && plain) {
        // Escape backs out of the innermost mode. An edit or rename is cancelled, leaving its text
        // unsaved, and otherwise the app-level escape runs.
        if (which == ActiveInput::Editor) m_composer.cancel_edit();
        else if (which == ActiveInput::Rename) m_composer.cancel_rename();
        else escape();
        return true;
    }
    if (key.key == orvo_ui::Key::End && key.has(orvo_ui::kModCtrl)) {
        m_nav.jump_to_latest();
        return true;
    }
    // Plain Up starts editing the last message only when edit_last_message accepts. Otherwise Up
    // reaches the input as caret movement.
    if (key.key == orvo_ui::Key::Up && plain && m_composer.edit_last_message()) return true;

    const orvo_ui::TextInputResponse response = input.handle_event(key, ctx);
    if (response.changed) m_composer.write_draft(which);
    // Submission depends on the input the key was typed into: a send for the composer and reply, a
    // save for the editor, a confirm for a rename.
    if (response.submit) {
        switch (which) {
            case ActiveInput::Composer:
            case ActiveInput::Reply: m_composer.send_from_active_input(); break;
            case ActiveInput::Editor: m_composer.save_edit(); break;
            case ActiveInput::Rename: m_composer.confirm_rename(); break;
        }
        return true;
    }
    return response.consumed;
}

void ChatApp::click(const HitTarget& target) {
    // Every click clears the reveal and closes menus before its own effect runs.
    m_nav.clear_reveal();
    m_menus.close();
    request_repaint();
    // A click elsewhere closes the edit history popover (the backdrop's own order handles it
    // when one is painted behind the popover).
    if (!std::holds_alternative<hit::Dismiss>(target) && !std::holds_alternative<hit::Surface>(target))
        m_composer.close_edit_history();
    // The model is refreshed first, so the channel and category lookups below see current data.
    refresh_model();
    // The Change permission is read once. It gates collapsing categories, creating channels and
    // categories, and starting a call.
    const bool may_change = m_permissions.check(orvo_ui::Permission::Change);

    // The effects that need nothing from the target, by kind; the other kinds are in `by_target`.
    using Effect = void (*)(ChatApp& app);
    // The table is built at compile time, with one row per kind. Kinds whose effect needs the
    // target's fields stay null here and are handled by by_target.
    static constexpr auto kFixedEffects = [] {
        constexpr Effect kNothing = [](ChatApp&) {};
        // Value-initialising the array leaves every row null until it is assigned.
        std::array<Effect, kHitKindCount> rows{};
        rows[kHitKindIndex<hit::Inbox>] = [](ChatApp& app) { app.m_nav.open_inbox(); };
        rows[kHitKindIndex<hit::CurrentContext>] = [](ChatApp& app) { app.m_nav.show_sidebar_workspace(); };
        rows[kHitKindIndex<hit::FocusRename>] = kNothing;
        rows[kHitKindIndex<hit::MessageMenu>] = kNothing;
        rows[kHitKindIndex<hit::EditSave>] = [](ChatApp& app) { app.m_composer.save_edit(); };
        rows[kHitKindIndex<hit::EditCancel>] = [](ChatApp& app) { app.m_composer.cancel_edit(); };
        rows[kHitKindIndex<hit::FocusEdit>] = kNothing;
        rows[kHitKindIndex<hit::FocusMain>] = [](ChatApp& app) { app.m_nav.focus_composer(); };
        rows[kHitKindIndex<hit::FocusThread>] = [](ChatApp& app) { app.m_nav.focus_reply(); };
        rows[kHitKindIndex<hit::Send>] = [](ChatApp& app) { app.m_composer.send_from_active_input(); };
        rows[kHitKindIndex<hit::JumpToLatest>] = [](ChatApp& app) { app.m_nav.jump_to_latest(); };
        rows[kHitKindIndex<hit::ComposerEmoji>] = [](ChatApp& app) { app.m_composer.open_emoji_picker(std::nullopt); };
        rows[kHitKindIndex<hit::Attach>] = [](ChatApp& app) { app.open_attachment_tray(); };
        rows[kHitKindIndex<hit::CloseThread>] = [](ChatApp& app) { app.m_nav.close_thread(); };
        rows[kHitKindIndex<hit::CallDragHandle>] = kNothing;
        rows[kHitKindIndex<hit::CallParticipantsToggle>] = [](ChatApp& app) { app.m_call.toggle_participants(); };
        rows[kHitKindIndex<hit::CallMute>] = [](ChatApp& app) { app.m_call.toggle_mute(); };
        rows[kHitKindIndex<hit::CallDeafen>] = [](ChatApp& app) { app.m_call.toggle_deafen(); };
        rows[kHitKindIndex<hit::CallAudioOnly>] = [](ChatApp& app) { app.m_call.toggle_audio_only(); };
        rows[kHitKindIndex<hit::CallShareScreen>] = kNothing;
        rows[kHitKindIndex<hit::CallExpand>] = [](ChatApp& app) { app.m_call.toggle_expanded(); };
        rows[kHitKindIndex<hit::CallLeave>] = [](ChatApp& app) { app.m_call.leave(); };
        rows[kHitKindIndex<hit::ToggleLeftFlap>] = [](ChatApp& app) { app.m_overlays.left_flap.toggle(); };
        rows[kHitKindIndex<hit::ToggleRightFlap>] = [](ChatApp& app) { app.m_overlays.right_flap.toggle(); };
        rows[kHitKindIndex<hit::Dismiss>] = [](ChatApp& app) { app.dismiss(); };
        rows[kHitKindIndex<hit::Surface>] = kNothing;
        return rows;
    }();

    auto by_target = Overload{
        [&](const hit::Channel& t) {
            std::optional<std::string> workspace;
            // Every channel is scanned and the last match wins. An id not found in the model
            // leaves workspace empty, and the click does nothing.
            for (const Channel& channel : model().channels)
                if (channel.id == t.channel) workspace = channel.workspace_id;
            if (!workspace) return;
            // A newly chosen conversation starts at its latest message (and so is read).
            m_nav.open_conversation(*workspace, t.channel);
            // In a narrow layout the drawer covers the conversation, so choosing one closes the
            // drawer.
            if (m_layout.narrow) m_overlays.left_flap.set_override(FlapOverride::Closed);
            mark_read_if_at_bottom();
        },
        [&](const hit::VoiceChannel& t) { join_call(t.channel); },
        [&](const hit::CategoryToggle& t) {
            if (!may_change) return;
            for (const Category& category : model().categories)
                if (category.id == t.category) {
                    // The dispatch sends the negation of the category's current collapsed flag, so
                    // each click flips it.
                    dispatch(ChatAction{ChatAction::SetCategoryCollapsed{t.category, !category.collapsed}});
                    break;
                }
        },
        [&](const hit::AddChannel& t) {
            if (!may_change) return;
            // The channel is created under a placeholder name with a fresh id. That id then goes
            // straight into rename mode so it can be named.
            const std::string id = new_id("c_");
            dispatch(ChatAction{ChatAction::CreateChannel{t.workspace, t.category, id, "new-channel", ChannelKind::Text}});
            m_composer.start_rename(RenameTarget{RenameTarget::Kind::Channel, id});
        },
        [&](const hit::AddCategory& t) {
            if (!may_change) return;
            const std::string id = new_id("cat_");
            dispatch(ChatAction{ChatAction::CreateCategory{t.workspace, id, "New Category"}});
            m_composer.start_rename(RenameTarget{RenameTarget::Kind::Category, id});
        },
        [&](const hit::Reaction& t) { m_composer.toggle_reaction(t.msg, t.emoji); },
        [&](const hit::AddReaction& t) { m_composer.open_emoji_picker(t.msg, t.anchor); },
        [&](const hit::OpenThread& t) { m_nav.toggle_thread(t.msg); },
        [&](const hit::EditHistory& t) { m_composer.show_edit_history(t.msg, t.anchor); },
        [&](const hit::EmojiChoice& t) { m_composer.choose_emoji(t.emoji); },
        [&](const hit::AttachPick& t) { pick_attachment(t.path); },
        [&](const hit::StartCall&) {
            if (!may_change) return;
            // While already in a call, the button toggles the expanded call view instead of
            // joining again.
            if (m_call.local().in_call) {
                m_call.toggle_expanded();
                return;
            }
            const std::string workspace = m_nav.state().selected_workspace;
            std::string voice;
            // The first voice channel in sidebar order of the selected workspace is joined. If
            // there is none, a voice channel with an empty category is created first.
            for (const Channel* channel : sidebar_channels(model(), workspace))
                if (channel->kind == ChannelKind::Voice) {
                    voice = channel->id;
                    break;
                }
            if (voice.empty()) {
                voice = new_id("c_");
                dispatch(ChatAction{ChatAction::CreateChannel{workspace, "", voice, "Voice", ChannelKind::Voice}});
            }
            join_call(voice);
        },
    };
    // The visitor checks each kind at compile time. A kind handled by by_target must have a null
    // table row, and every other kind needs a non-null row, so adding a kind without a click
    // effect fails to build.
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            constexpr Effect kEffect = kFixedEffects[kHitKindIndex<Kind>];
            if constexpr (std::is_invocable_v<decltype(by_target)&, const Kind&>) {
                static_assert(kEffect == nullptr, "a kind's effect is either in the table or in the visitor");
                by_target(kind);
            } else {
                static_assert(kEffect != nullptr, "every kind of region has a click effect");
                kEffect(*this);
            }
        },
        target);
    // The views are refreshed after the effect, then focus is resynced with any input the effect
    // activated.
    refresh();
    m_composer.sync_focus();
}

}  // namespace chat
