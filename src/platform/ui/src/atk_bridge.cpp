/*
 * Mirrors the application's accessibility tree as ATK objects on the desktop accessibility bus and
 * carries tools' actions back to the application. start_if_available checks the environment and
 * starts an Impl. Impl builds the root object, syncs the tree, starts the bridge and launches a
 * watcher thread. The main loop calls pump each pass to dispatch bus traffic when the watcher
 * hands it the turn, and calls refresh after frames to push tree changes. Actions from tools come
 * back through deliver, which marks the pass so the loop redraws.
 */
#include "atk_bridge.h"

#include <SDL.h>
#include <atk-bridge.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "atk_node_object.h"
#include "orvo_ui/application.h"

namespace orvo_ui {

namespace {

bool same_rect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Deep comparison of every listed field and of the children in order; a reordering counts as a
// change.
bool same_tree(const AccessNode& a, const AccessNode& b) {
    if (a.id != b.id || a.label != b.label || a.description != b.description || a.value != b.value || a.role != b.role ||
        a.state != b.state || !same_rect(a.rect, b.rect) || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!same_tree(a.children[i], b.children[i])) return false;
    return true;
}

// True only when the variable is set to exactly `value`.
bool setting_is(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set && std::strcmp(set, value) == 0;
}

}  // namespace

// The bus is served on the loop's thread. GLib's default main context holds the bridge's bus
// connection; it is never iterated with a wait. Instead the loop prepares it and hands the
// descriptors and timeout it asks for to a watcher thread, which only polls them (plus its own
// stop descriptor) and wakes the loop when something is due. The loop then dispatches, prepares
// again and hands the turn back. While nothing arrives both threads sleep.
class AtkBridge::Impl : public atk_objects::Host {
public:
    Impl(Application& application, Window window) : m_application(application), m_window(std::move(window)) {}

    // Setting m_stopping and notifying wakes a watcher waiting for its turn, and the eventfd write
    // wakes one blocked in g_poll. The watcher is joined before the bridge, the objects and the
    // stop descriptor it polls are torn down.
    ~Impl() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_turn_changed.notify_all();
        if (m_stop_fd >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] auto written = write(m_stop_fd, &one, sizeof one);
        }
        if (m_watcher.joinable()) m_watcher.join();
        if (m_bridge_started) atk_bridge_adaptor_cleanup();
        atk_objects::install_util_hooks(nullptr);
        atk_objects::set_host(nullptr);
        if (m_root) g_object_unref(m_root);
        if (m_stop_fd >= 0) close(m_stop_fd);
    }

    // The first refresh runs with m_bridge_started false, so it builds the tree without announcing
    // changes. A later failure returns false, and the destructor then undoes whatever was started.
    bool start() {
        m_context = g_main_context_default();
        m_root = atk_objects::make_application_object(m_window.title);
        atk_objects::set_host(this);
        atk_objects::install_util_hooks(m_root);
        refresh();
        if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
            std::fprintf(stderr, "orvo_ui: the desktop accessibility bus is not available; assistive tools "
                                 "will not see this window\n");
            return false;
        }
        m_bridge_started = true;
        // A non-blocking eventfd serves as the watcher's stop signal.
        m_stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_wake_event = SDL_RegisterEvents(1);
        if (m_stop_fd < 0 || m_wake_event == static_cast<Uint32>(-1)) {
            std::fprintf(stderr, "orvo_ui: cannot watch the accessibility bus\n");
            return false;
        }
        // The first poll set is prepared on this thread before the watcher gets its first turn.
        prepare_poll();
        m_turn = Turn::Watcher;
        m_watcher = std::thread([this] { watch(); });
        return true;
    }

    // Runs only on the loop's turn and returns false otherwise.
    bool pump() {
        {
            std::lock_guard lock(m_mutex);
            if (m_turn != Turn::Loop) return false;
        }
        m_delivered = false;
        // Bounded, so a flood of requests cannot starve the window. After an action reached
        // the application the loop draws first, so the next request sees the tree it changed
        // (a text field's new text, for positions in it).
        for (int i = 0; i < 64 && !m_delivered && g_main_context_iteration(m_context, FALSE); ++i) {
        }
        // Preparing again before handing back gives the watcher descriptors and a timeout that
        // match the context after this dispatch.
        prepare_poll();
        {
            std::lock_guard lock(m_mutex);
            m_turn = Turn::Watcher;
        }
        m_turn_changed.notify_all();
        return m_delivered;
    }

    void refresh() {
        std::optional<AccessNode> tree = m_application.accessibility_tree();
        // Nothing is synced when the tree is unchanged, or when there was none before and there is
        // none now.
        if (tree && m_last_tree && same_tree(*tree, *m_last_tree)) return;
        if (!tree && !m_last_tree) return;
        std::vector<AccessNode> top;
        // The root holds zero or one child: the application's whole tree.
        if (tree) top.push_back(*tree);
        sync_children(m_root, top, m_bridge_started);
        m_last_tree = std::move(tree);
        // The changes may have queued bus messages or new sources: let the watcher look again.
        if (m_bridge_started) g_main_context_wakeup(m_context);
    }

    bool deliver(const std::string& node_id, const SemanticAction& action) override {
        // Setting m_delivered ends pump's dispatch loop early and makes pump report that a frame
        // is needed.
        m_delivered = true;
        return m_application.semantic_action(node_id, action);
    }
    // Without callbacks, rects stay in logical units and the origin is 0,0.
    Rect to_window(Rect logical) const override { return m_window.to_window ? m_window.to_window(logical) : logical; }
    Point screen_origin() const override { return m_window.screen_origin ? m_window.screen_origin() : Point{}; }

private:
    enum class Turn { Loop, Watcher };

    // An object is reused only for the same id and the same text-field status, since that status
    // decides its interfaces, such as its action count.
    static bool reusable(AtkObject* object, const AccessNode& node) {
        const atk_objects::NodeData& data = atk_objects::node_data(object);
        return data.id == node.id && atk_objects::is_text_field(data.role) == atk_objects::is_text_field(node.role);
    }

    // Makes `parent`'s children mirror `nodes`: objects at the same place with the same id are
    // kept (assistive tools may hold them), others are replaced. With `announce`, tools hear
    // about removed and added children and changed fields.
    void sync_children(AtkObject* parent, const std::vector<AccessNode>& nodes, bool announce) {
        atk_objects::NodeData& parent_data = atk_objects::node_data(parent);
        std::vector<AtkObject*> old = parent_data.children;
        std::vector<bool> kept(old.size(), false);
        std::vector<AtkObject*> next;
        std::vector<bool> added;
        next.reserve(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            AtkObject* object;
            // Matching is by position: old [a,b,c] against new [a,c] keeps a; c at index 1 meets
            // old b and is created fresh; old b and c are removed.
            bool fresh = !(i < old.size() && reusable(old[i], nodes[i]));
            if (!fresh) {
                object = old[i];
                kept[i] = true;
                atk_objects::apply_node(object, nodes[i], announce);
            } else {
                object = atk_objects::make_node_object(nodes[i]);
                atk_objects::node_data(object).parent = parent;
            }
            atk_objects::node_data(object).index_in_parent = static_cast<int>(i);
            // Children of a fresh object are synced without announcements, because the fresh
            // object itself is announced as added.
            sync_children(object, nodes[i].children, announce && !fresh);
            next.push_back(object);
            added.push_back(fresh);
        }
        std::vector<AtkObject*> removed;
        // Removals are announced from the highest old index down, using old indexes, before the
        // child list is swapped.
        for (size_t j = old.size(); j-- > 0;) {
            if (kept[j]) continue;
            if (announce) g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(j), old[j]);
            removed.push_back(old[j]);
        }
        parent_data.children = std::move(next);
        // Additions are announced after the swap, with their new indexes.
        if (announce)
            for (size_t i = 0; i < added.size(); ++i)
                if (added[i])
                    g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i),
                                          parent_data.children[i]);
        // Removed objects are unparented and released only after all signals are emitted.
        for (AtkObject* gone : removed) {
            atk_objects::node_data(gone).parent = nullptr;
            g_object_unref(gone);
        }
    }

    // Loop side: asks the context what to watch, for the watcher's next poll.
    void prepare_poll() {
        // If another thread owns the context, the previous poll set and timeout are kept.
        if (!g_main_context_acquire(m_context)) return;
        gint priority = 0;
        g_main_context_prepare(m_context, &priority);
        // The buffer starts at the last set's size, and at least 8. query reports how many
        // descriptors it needs, so the loop grows and retries until they fit, then trims to the
        // count.
        std::vector<GPollFD> fds(std::max<size_t>(m_fds.size(), 8));
        gint timeout = -1;
        gint count;
        while ((count = g_main_context_query(m_context, priority, &timeout, fds.data(),
                                             static_cast<gint>(fds.size()))) > static_cast<gint>(fds.size()))
            fds.resize(static_cast<size_t>(count));
        fds.resize(static_cast<size_t>(count));
        g_main_context_release(m_context);
        std::lock_guard lock(m_mutex);
        m_fds = std::move(fds);
        m_timeout = timeout;
    }

    // Watcher thread: it waits for its turn, copies the poll set, adds the stop descriptor, and
    // polls.
    void watch() {
        for (;;) {
            std::vector<GPollFD> fds;
            gint timeout;
            {
                std::unique_lock lock(m_mutex);
                m_turn_changed.wait(lock, [this] { return m_stopping || m_turn == Turn::Watcher; });
                if (m_stopping) return;
                fds = m_fds;
                timeout = m_timeout;
            }
            fds.push_back(GPollFD{m_stop_fd, G_IO_IN, 0});
            // The poll result is not inspected. A ready descriptor, an expired timeout or the stop
            // signal all end the wait, and -1 waits indefinitely.
            g_poll(fds.data(), static_cast<guint>(fds.size()), timeout);
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) return;
                // The turn passes to the loop before the SDL event is pushed. That event only ends
                // the loop's wait, and the loop's next pump sees Turn::Loop.
                m_turn = Turn::Loop;
            }
            SDL_Event wake{};
            wake.type = m_wake_event;
            SDL_PushEvent(&wake);
        }
    }

    Application& m_application;
    Window m_window;
    GMainContext* m_context = nullptr;
    AtkObject* m_root = nullptr;
    std::optional<AccessNode> m_last_tree;
    bool m_bridge_started = false;
    bool m_delivered = false;
    int m_stop_fd = -1;
    Uint32 m_wake_event = static_cast<Uint32>(-1);

    std::mutex m_mutex;
    std::condition_variable m_turn_changed;
    Turn m_turn = Turn::Loop;
    bool m_stopping = false;
    std::vector<GPollFD> m_fds;
    gint m_timeout = -1;
    std::thread m_watcher;
};

// Disabled by NO_AT_BRIDGE=1 or ORVO_UI_ACCESSIBILITY=0, and skipped when neither bus address
// variable is set. A failed start returns null, and the Impl destructor cleans up.
std::unique_ptr<AtkBridge> AtkBridge::start_if_available(Application& application, Window window) {
    if (setting_is("NO_AT_BRIDGE", "1") || setting_is("ORVO_UI_ACCESSIBILITY", "0")) return nullptr;
    if (!std::getenv("AT_SPI_BUS_ADDRESS") && !std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    auto impl = std::make_unique<Impl>(application, std::move(window));
    if (!impl->start()) return nullptr;
    return std::unique_ptr<AtkBridge>(new AtkBridge(std::move(impl)));
}

AtkBridge::AtkBridge(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
AtkBridge::~AtkBridge() = default;

bool AtkBridge::pump() { return m_impl->pump(); }
void AtkBridge::refresh() { m_impl->refresh(); }

}  // namespace orvo_ui
