/*
 * Serves automation requests for one data directory on the session bus, from a dedicated thread
 * that owns its own GLib main context. start connects, exports the object and claims the
 * directory's name on that thread, and waits for the outcome before returning. Each incoming call
 * is turned into an AutomationRequest, and the caller's uid is checked asynchronously with the bus
 * daemon. Accepted calls go into a bounded queue under a mutex; the owning thread drains it with
 * poll, and send posts every answer back to the bus thread. Destruction fails whatever is still
 * queued, stops the loop and joins the thread.
 */
#include "actions/bus/bus_server.h"

#include <gio/gio.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "actions/bus/bus_name.h"

namespace chat {
namespace {

// GDBus dispatches only calls whose method and argument types match this description, which lets
// the handlers read parameters with fixed formats.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.orvo.Chat.Automation">
    <method name="Dump"><arg type="s" name="json" direction="out"/></method>
    <method name="Apply">
      <arg type="s" name="action" direction="in"/><arg type="s" name="json" direction="out"/>
    </method>
    <method name="Resources"><arg type="s" name="json" direction="out"/></method>
    <method name="Invoke">
      <arg type="s" name="resource" direction="in"/><arg type="s" name="action" direction="in"/>
      <arg type="a{ss}" name="arguments" direction="in"/><arg type="s" name="json" direction="out"/>
    </method>
    <method name="Search">
      <arg type="s" name="query" direction="in"/><arg type="s" name="json" direction="out"/>
    </method>
    <method name="Invite"><arg type="s" name="text" direction="out"/></method>
    <method name="SyncServer">
      <arg type="a{ss}" name="arguments" direction="in"/><arg type="s" name="text" direction="out"/>
    </method>
    <method name="DataDirectory"><arg type="ay" name="path" direction="out"/></method>
  </interface>
</node>)";

// The RequestName flag that makes the request fail at once instead of waiting in line for a held
// name, and the reply code for having become the owner.
constexpr guint32 kNameDoNotQueue = 4;
constexpr guint32 kNamePrimaryOwner = 1;

// Texts on the bus must be UTF-8; anything else is shown with replacement characters.
std::string valid_utf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Answering an invocation, with a value or an error, consumes it, so it must not be touched after
// this call.
void return_error(GDBusMethodInvocation* invocation, const char* name, const std::string& message) {
    g_dbus_method_invocation_return_dbus_error(invocation, name, valid_utf8(message).c_str());
}

// Unlike the client's version, this accepts a null error and keeps any remote prefix; it still
// frees the error it is given.
std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

struct BusServer::Impl {
    // Built on the bus thread and moved through the uid check into the queue. DataDirectory calls
    // carry no request and never reach the queue.
    struct Call {
        AutomationRequest request;
        GDBusMethodInvocation* invocation;  // one reference, given up by answering
        bool data_directory = false;
    };

    std::filesystem::path data_dir;
    std::string bus_name;
    std::function<void()> wake;
    // At most this many accepted calls wait for poll; start turns 0 into 1.
    std::size_t capacity = kQueueCapacity;

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    // Counted so that close can wait for uid lookups whose callbacks still own heap data.
    int checks_in_flight = 0;  // bus thread only
    std::thread thread;

    // Guards `queue` and `stopping`, which the bus thread, poll, wait_for_request and the
    // destructor all touch.
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Call> queue;
    bool stopping = false;

    // close releases the connection on the bus thread; only the objects created in start are freed
    // here.
    ~Impl() {
        if (node) g_dbus_node_info_unref(node);
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }

    // Bus thread: connect, export, take the name. Returns the error text, empty on success.
    std::string open(const std::string& address) {
        GError* error = nullptr;
        // The object is exported before the name is requested, so a caller that sees the name
        // owned already finds the object. Any partial state left by a failure is undone by close,
        // which the thread runs in every case.
        node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
        if (!node) return "bus interface: " + error_text(error);
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) return "cannot connect to the session bus: " + error_text(error);
        g_dbus_connection_set_exit_on_close(connection, FALSE);

        // static, so the table outlives the registration; `this` reaches on_method_call as user
        // data.
        static const GDBusInterfaceVTable vtable = {&Impl::on_method_call, nullptr, nullptr, {}};
        registration = g_dbus_connection_register_object(connection, kBusObjectPath, node->interfaces[0], &vtable,
                                                         this, nullptr, &error);
        if (registration == 0) return "cannot export the bus object: " + error_text(error);

        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", bus_name.c_str(), kNameDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, &error);
        if (!reply) return "cannot take the bus name " + bus_name + ": " + error_text(error);
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // With DO_NOT_QUEUE, a name that is already held gives a reply other than primary owner,
        // and that is reported as another instance serving the directory.
        if (result != kNamePrimaryOwner)
            return "another instance already serves " + data_dir.string() + " on the session bus (" + bus_name + ")";
        return {};
    }

    // Bus thread: give up the object and the connection (and with it the name), and finish
    // what is still under way on this context.
    void close() {
        if (connection) {
            // Unregistering first stops new calls; the iteration then dispatches sources already
            // pending on this context, such as replies posted by send.
            if (registration) g_dbus_connection_unregister_object(connection, registration);
            while (g_main_context_iteration(context, FALSE)) {
            }
            // Flushing before closing lets replies that are already queued leave the process.
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            // Caller checks still under way end with an error once the connection is closed;
            // give them a moment, but never hang on them.
            const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
            // Each lookup callback decrements checks_in_flight and frees its pair. After two
            // seconds the wait ends even if some of them have not run.
            while (checks_in_flight > 0 && g_get_monotonic_time() < deadline)
                if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
            // A last drain runs whatever closing produced, before the connection is released.
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_object_unref(connection);
            connection = nullptr;
        }
    }

    static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer user_data) {
        // Runs on the bus thread, because open ran there with this context pushed as thread
        // default.
        auto* self = static_cast<Impl*>(user_data);
        Call call{AutomationRequest{}, invocation};
        const std::string_view name = method;
        if (name == "Dump") {
            call.request = AutomationRequest::dump();
        } else if (name == "Resources") {
            call.request = AutomationRequest::resources();
        } else if (name == "Apply") {
            const gchar* json = nullptr;
            g_variant_get(parameters, "(&s)", &json);
            call.request = AutomationRequest::apply(json);
        } else if (name == "Search") {
            const gchar* query = nullptr;
            g_variant_get(parameters, "(&s)", &query);
            call.request = AutomationRequest::search(query);
        } else if (name == "Invoke") {
            const gchar* resource = nullptr;
            const gchar* action = nullptr;
            GVariant* arguments = nullptr;
            g_variant_get(parameters, "(&s&s@a{ss})", &resource, &action, &arguments);
            std::optional<std::string> value;
            const gchar* text = nullptr;
            // Only the "value" entry is read and any other keys are ignored; without it, `value`
            // stays empty.
            if (g_variant_lookup(arguments, "value", "&s", &text)) value = text;
            g_variant_unref(arguments);
            call.request = AutomationRequest::invoke(resource, action, std::move(value));
        } else if (name == "Invite") {
            call.request = AutomationRequest::invite();
        } else if (name == "SyncServer") {
            GVariant* arguments = nullptr;
            g_variant_get(parameters, "(@a{ss})", &arguments);
            std::optional<std::string> url;
            const gchar* text = nullptr;
            // Only the "url" entry is read; without it, the request carries no URL.
            if (g_variant_lookup(arguments, "url", "&s", &text)) url = text;
            g_variant_unref(arguments);
            call.request = AutomationRequest::sync_server(std::move(url));
        } else if (name == "DataDirectory") {
            call.data_directory = true;
        } else {
            // Answered at once, with no uid check and no queueing.
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "unknown method");
            return;
        }
        // Served only when the caller runs as this process's user; the bus daemon knows.
        ++self->checks_in_flight;
        // Asynchronous, so the bus thread keeps serving while the daemon answers. The call moves
        // into a heap pair, which on_caller_checked takes ownership of.
        g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &Impl::on_caller_checked,
                               new std::pair<Impl*, Call>(self, std::move(call)));
    }

    static void on_caller_checked(GObject* source, GAsyncResult* result, gpointer data) {
        // The unique_ptr frees the pair on every return below; by then the invocation has been
        // answered or moved into the queue.
        std::unique_ptr<std::pair<Impl*, Call>> owned(static_cast<std::pair<Impl*, Call>*>(data));
        Impl* self = owned->first;
        Call& call = owned->second;
        --self->checks_in_flight;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        guint32 uid = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &uid);
            g_variant_unref(reply);
        } else {
            g_error_free(error);
        }
        // A failed lookup is treated like a caller of another user, and the call is refused.
        if (!reply || uid != static_cast<guint32>(::geteuid())) {
            return_error(call.invocation, kBusErrorAccessDenied, "the chat serves only callers of its own user");
            return;
        }
        // Answered here, outside the queue, so BusClient::find can check even a busy or closing
        // instance. The path goes out as bytes, not as a string.
        if (call.data_directory) {
            g_dbus_method_invocation_return_value(
                call.invocation, g_variant_new("(@ay)", g_variant_new_bytestring(self->data_dir.c_str())));
            return;
        }
        {
            std::lock_guard lock(self->mutex);
            // Checked under the same lock the destructor uses to set it, so no call enters the
            // queue after the destructor has emptied it.
            if (self->stopping) {
                return_error(call.invocation, kBusErrorFailed, "the chat is closing");
                return;
            }
            // Example: with capacity 1 and one call still waiting for poll, the next checked call
            // gets Busy instead of being queued.
            if (self->queue.size() >= self->capacity) {
                return_error(call.invocation, kBusErrorBusy, "the chat has too many requests waiting; try again");
                return;
            }
            self->queue.push_back(std::move(call));
        }
        self->queued.notify_all();
        // wake lets the owner's loop know it should call poll; it runs on the bus thread, outside
        // the lock.
        if (self->wake) self->wake();
    }

    struct Reply {
        GDBusMethodInvocation* invocation;
        orvo_base::Result<std::string> answer;
    };

    // Any thread: the answer goes out from the bus thread.
    void send(GDBusMethodInvocation* invocation, orvo_base::Result<std::string> answer) {
        // g_main_context_invoke_full runs the callback at once only when the calling thread owns
        // the bus context; otherwise it runs when the bus loop, or close's drain, dispatches it.
        // The heap Reply is freed in the callback.
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
                // Answers are made valid UTF-8 before sending, and failures go out as Failed
                // errors carrying the result's text.
                if (reply->answer)
                    g_dbus_method_invocation_return_value(
                        reply->invocation, g_variant_new("(s)", valid_utf8(reply->answer.value()).c_str()));
                else
                    return_error(reply->invocation, kBusErrorFailed, reply->answer.error());
                return G_SOURCE_REMOVE;
            },
            new Reply{invocation, std::move(answer)}, nullptr);
    }
};

orvo_base::Result<std::unique_ptr<BusServer>> BusServer::start(const std::filesystem::path& data_dir,
                                                             std::function<void()> wake, std::size_t capacity) {
    using R = orvo_base::Result<std::unique_ptr<BusServer>>;
    const std::optional<std::string> address = session_bus_address();
    // Without an address nothing can be served, which is a failure here, unlike BusClient::find,
    // which reports no instance.
    if (!address) return R::failure("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");

    auto impl = std::make_unique<Impl>();
    // The normalized path is what DataDirectory reports, and it is the form that clients compare
    // against.
    impl->data_dir = normalized_data_dir(data_dir);
    impl->bus_name = bus_name_for_data_dir(data_dir);
    impl->wake = std::move(wake);
    impl->capacity = capacity == 0 ? 1 : capacity;
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);

    std::promise<std::string> opened;
    std::future<std::string> opened_result = opened.get_future();
    Impl* raw = impl.get();
    // `opened` refers to a local of start. The thread touches it only through set_value, and start
    // blocks on the future until then.
    impl->thread = std::thread([raw, address = *address, &opened] {
        g_main_context_push_thread_default(raw->context);
        std::string error = raw->open(address);
        const bool ok = error.empty();
        opened.set_value(std::move(error));
        // The loop runs until the destructor posts a quit. close runs in both cases, also after a
        // failed open, to undo partial setup.
        if (ok) g_main_loop_run(raw->loop);
        raw->close();
        g_main_context_pop_thread_default(raw->context);
    });
    // Blocks until open has finished on the bus thread.
    std::string error = opened_result.get();
    if (!error.empty()) {
        // After a failure the thread skips the loop, so join returns as soon as close is done.
        impl->thread.join();
        return R::failure(std::move(error));
    }
    return R(std::unique_ptr<BusServer>(new BusServer(std::move(impl))));
}

BusServer::BusServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

BusServer::~BusServer() {
    // Taken together with setting `stopping`, under one lock, so no checked call can join the
    // queue afterwards.
    std::deque<Impl::Call> left;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        left.swap(m_impl->queue);
    }
    // These replies and the quit below are all posted to the bus context; any reply that runs
    // after the quit is still sent by the drain in close.
    for (Impl::Call& call : left)
        m_impl->send(call.invocation, orvo_base::Result<std::string>::failure("the chat closed before answering"));
    g_main_context_invoke(
        m_impl->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_impl->loop);
    // After the join, the bus thread has closed the connection, and Impl's destructor frees the
    // remaining GLib objects.
    m_impl->thread.join();
}

std::size_t BusServer::poll(const Handler& handler) {
    std::deque<Impl::Call> calls;
    {
        std::lock_guard lock(m_impl->mutex);
        // Taking the whole queue at once lets the handler run without holding the lock, so the bus
        // thread keeps accepting calls meanwhile.
        calls.swap(m_impl->queue);
    }
    // The handler runs on poll's thread, and each answer is posted back to the bus thread. The
    // return value is the number of calls answered.
    for (Impl::Call& call : calls) m_impl->send(call.invocation, handler(call.request));
    return calls.size();
}

bool BusServer::wait_for_request(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_impl->mutex);
    // True as soon as the queue is non-empty, including calls that were already waiting, and false
    // when the timeout passes with none. Nothing is taken from the queue.
    return m_impl->queued.wait_for(lock, timeout, [this] { return !m_impl->queue.empty(); });
}

const std::string& BusServer::bus_name() const { return m_impl->bus_name; }

}
