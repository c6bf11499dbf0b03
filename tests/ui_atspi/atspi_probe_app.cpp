// A small toolkit application with a fixed accessibility tree, for the AT-SPI test. Every
// semantic action it receives is printed as one line on standard output:
//   action <node id> <kind> <handled 0|1> [text]
#include <cstdio>
#include <memory>
#include <string>

#include "orvo_ui/application.h"
#include "orvo_ui/launch.h"
#include "orvo_ui/text_input.h"

namespace {

using orvo_ui::AccessNode;
using orvo_ui::AccessRole;
using orvo_ui::SemanticAction;
using orvo_ui::SemanticActionKind;

// Gives the word printed for each action kind in the "action" line; "?" covers a value outside the
// listed kinds.
const char* kind_name(SemanticActionKind kind) {
    switch (kind) {
        case SemanticActionKind::Activate: return "activate";
        case SemanticActionKind::Focus: return "focus";
        case SemanticActionKind::Press: return "press";
        case SemanticActionKind::SetValue: return "set-value";
        case SemanticActionKind::Insert: return "insert";
        case SemanticActionKind::Delete: return "delete";
        case SemanticActionKind::Select: return "select";
    }
    return "?";
}

class ProbeApp : public orvo_ui::Application {
public:
    std::string name() const override { return "ProbeApp"; }

    // Rebuilt on every call, so the count label and the flags of the room entries and the message
    // entry reflect m_presses, m_room and the input's focus at that moment; the flag on
    // "probe.mute" is always true.
    std::optional<AccessNode> accessibility_tree() override {
        return AccessNode("probe", "Atspi Probe", AccessRole::Window, false, {0, 0, 400, 300})
            .with_children({
                AccessNode("probe.button", "Press me", AccessRole::Button, false, {20, 30, 120, 40}),
                AccessNode("probe.count", "Pressed " + std::to_string(m_presses) + " times", AccessRole::Label, false,
                           {160, 30, 200, 40}),
                AccessNode("probe.rooms", "Rooms", AccessRole::List, false, {20, 90, 200, 80})
                    .with_children({
                        AccessNode("probe.room:general", "# general", AccessRole::ListEntry, m_room == 0,
                                   {20, 90, 200, 40}),
                        AccessNode("probe.room:random", "# random", AccessRole::ListEntry, m_room == 1,
                                   {20, 130, 200, 40}),
                    }),
                AccessNode("probe.mute", "Mute", AccessRole::Toggle, true, {240, 90, 100, 40}),
                entry_node(),
            });
    }

    // Entry actions go to the text input, which decides whether they were handled; Activate on the
    // button adds a press and on the random room selects room 1; any action on the count label is
    // refused. Every other target and kind, including the general room and Mute, is reported
    // handled without any change of state.
    bool semantic_action(const std::string& target, const SemanticAction& action) override {
        bool handled = true;
        if (target == "probe.entry")
            handled = m_input.perform_action(action);
        else if (target == "probe.button" && action.kind == SemanticActionKind::Activate)
            ++m_presses;
        else if (target == "probe.room:random" && action.kind == SemanticActionKind::Activate)
            m_room = 1;
        else if (target == "probe.count")
            handled = false;
        // Any handled action requests a repaint, even one that changed nothing.
        m_changed |= handled;
        // For example, activating the button prints "action probe.button activate 1".
        std::printf("action %s %s %d", target.c_str(), kind_name(action.kind), handled ? 1 : 0);
        // A Select action also prints its range, e.g. " 2-5".
        if (action.kind == SemanticActionKind::Select) std::printf(" %zu-%zu", action.start, action.end);
        if (!action.text.empty()) std::printf(" %s", action.text.c_str());
        std::printf("\n");
        // Flushing after every line lets a reader on a pipe see each action as soon as it happens,
        // not when the buffer fills.
        std::fflush(stdout);
        return handled;
    }

    // Reading clears the flag, so a second call with no handled action in between returns false.
    bool take_repaint_request() override {
        bool changed = m_changed;
        m_changed = false;
        return changed;
    }

private:
    AccessNode entry_node() const {
        // The entry's flag follows the input's focus, and its value carries the input's current
        // text.
        AccessNode entry("probe.entry", "Message", AccessRole::MultiLineTextField, m_input.focused(), {20, 200, 360, 60});
        entry.value = m_input.text();
        return entry;
    }

    orvo_ui::TextInput m_input;
    int m_presses = 0;
    int m_room = 0;
    bool m_changed = false;
};

}  // namespace

int main() {
    orvo_ui::LaunchConfig config;
    config.application_id = "orvo-atspi-probe";
    config.window_title = [] { return std::string("Atspi Probe"); };
    // Matches the 400 by 300 bounds of the root window node in the accessibility tree.
    config.default_window_size = [] { return orvo_ui::PixelSize{400, 300}; };
    config.application_factory = [] { return std::make_unique<ProbeApp>(); };
    orvo_ui::launch::run_or_exit(config);
}
