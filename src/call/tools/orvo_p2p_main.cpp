// orvo-p2p: checks peer media connectivity by hand.
//   orvo-p2p listen [--bind ADDR] [--allow ENDPOINT_ID[=USER]]... [--allow-any]
//       prints its ticket on the first line, then "SENDER KIND SEQUENCE PAYLOAD_BYTES" per frame
//   orvo-p2p send TICKET [--count N] [--size BYTES] [--kind audio|camera|screen] [--sender ID] [--bind ADDR]
//       sends N frames over the media protocol, waiting for room instead of dropping, and exits
//       once the receiver has acknowledged all of them
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "call/media_frame.h"
#include "call/media_service.h"
#include "p2p/endpoint.h"
#include "p2p/runtime.h"

namespace {

// Set by the signal handler and polled only by the listen loop, so SIGINT or SIGTERM ends
// listening on the loop's next pass; the send path never reads it.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// Prints both command forms to stderr and returns 2, the exit code this tool gives for every
// argument error, which is why callers write "return usage();".
int usage() {
    std::fprintf(stderr,
                 "usage: orvo-p2p listen [--bind ADDR] [--allow ENDPOINT_ID[=USER]]... [--allow-any]\n"
                 "       orvo-p2p send TICKET [--count N] [--size BYTES] [--kind audio|camera|screen] "
                 "[--sender ID] [--bind ADDR]\n");
    return 2;
}

// The word printed for a frame's kind; "?" covers any value outside the three enumerators, since
// the switch has no default.
const char* kind_word(chat::MediaKind kind) {
    switch (kind) {
        case chat::MediaKind::audio: return "audio";
        case chat::MediaKind::camera: return "camera";
        case chat::MediaKind::screen: return "screen";
    }
    return "?";
}

// Accepts only a whole decimal text. strtoull would take a leading minus and wrap it, so a text
// starting with '-' is refused here, as is an empty text and anything with trailing characters:
// "12" gives 12 and true, "12x" and "-1" give false. `out` is written even when false is returned.
bool parse_count(const char* text, unsigned long long& out) {
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return end && *end == '\0' && text[0] != '-' && text[0] != '\0';
}

// Receives only the arguments after "listen". Flags are read in order, and any unknown word, or a
// flag with no value after it, ends in usage.
int listen(int argc, char** argv) {
    chat::MediaServiceOptions options;
    std::vector<chat::AllowedPeer> allowed;
    bool any = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--bind" && i + 1 < argc) options.bind_addrs.push_back(argv[++i]);
        else if (arg == "--allow" && i + 1 < argc) {
            // "--allow ID" allows the endpoint for any user, while "--allow ID=USER" splits at the
            // first '=', so "abc=alice" gives {"abc", "alice"} and a user may itself contain '='.
            std::string value = argv[++i];
            auto eq = value.find('=');
            if (eq == std::string::npos) allowed.push_back({value, std::nullopt});
            else allowed.push_back({value.substr(0, eq), value.substr(eq + 1)});
        } else if (arg == "--allow-any") any = true;
        else return usage();
    }
    auto service = chat::MediaService::create_peer(options);
    // A service that comes back in loopback form is treated as a transport that did not start, and
    // the tool exits with 1.
    if (service->is_loopback()) {
        std::fprintf(stderr, "orvo-p2p: cannot start the transport\n");
        return 1;
    }
    // Only a warning: with neither flag the empty list is still installed below, so every
    // connection is refused.
    if (!any && allowed.empty()) std::fprintf(stderr, "orvo-p2p: no --allow given; every connection is refused\n");
    service->set_allowed_peers(std::move(allowed));
    service->allow_any_peer(any);
    // The ticket is printed only after the allowed peers and the allow-any switch are set, and it
    // is flushed at once so a script reading the pipe gets it before any frame line.
    std::printf("%s\n", service->local_ticket().c_str());
    std::fflush(stdout);
    // Each pass prints one line per drained frame and flushes once per batch. An empty drain
    // sleeps 2 ms instead of spinning.
    while (!g_stop) {
        auto frames = service->drain();
        for (const auto& frame : frames)
            std::printf("%s %s %llu %zu\n", frame.sender.c_str(), kind_word(frame.kind),
                        static_cast<unsigned long long>(frame.sequence), frame.payload.size());
        if (!frames.empty()) std::fflush(stdout);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

// Writes the frames one record (length prefix and frame) at a time; each write waits for the
// previous one, so nothing is dropped.
class Sender : public std::enable_shared_from_this<Sender> {
public:
    // `done` is held by reference, so the caller's promise must stay alive until this Sender sets
    // it.
    Sender(std::vector<std::vector<p2p::SharedBytes>> records, std::promise<p2p::Status>& done)
        : m_records(std::move(records)), m_done(done) {}

    void run(const std::shared_ptr<p2p::Endpoint>& endpoint, const p2p::EndpointAddr& peer) {
        // Each callback captures a shared_ptr to the Sender. The pointer made in send() is dropped
        // right after run() returns, so these captures alone keep the Sender alive until its last
        // callback.
        endpoint->connect(peer, std::string(chat::MediaService::kProtocol), [self = shared_from_this()](auto conn) {
            if (!conn) return self->fail(conn.error());
            self->m_connection = conn.value();
            self->m_connection.open_uni([self](p2p::Result<p2p::SendStream> stream) {
                if (!stream) return self->fail(stream.error());
                self->m_stream = stream.value();
                self->next();
            });
        });
    }

private:
    // Runs again from each write's completion, so at most one write is outstanding. Once m_index
    // reaches the end, the stream is finished, the connection is closed and the finish status is
    // reported. With a count of 0 the stream is finished at once.
    void next() {
        if (m_index == m_records.size()) {
            m_stream.finish([self = shared_from_this()](p2p::Status status) {
                self->m_connection.close();
                self->m_done.set_value(status);
            });
            return;
        }
        m_stream.write(m_records[m_index++], [self = shared_from_this()](p2p::Status status) {
            if (!status) return self->fail(*status.error);
            self->next();
        });
    }
    // The connection is closed only if one was set up, since a failed connect leaves it invalid;
    // then the error is reported through the promise.
    void fail(const p2p::Error& error) {
        if (m_connection.valid()) m_connection.close();
        m_done.set_value(p2p::Status{error});
    }

    // Each record is two buffers, the length prefix and then the encoded frame, passed to one
    // write together.
    std::vector<std::vector<p2p::SharedBytes>> m_records;
    // Index of the next record to write; it equals m_records.size() once every record has been
    // handed to a write.
    std::size_t m_index = 0;
    std::promise<p2p::Status>& m_done;
    p2p::Connection m_connection;
    p2p::SendStream m_stream;
};

int send(int argc, char** argv) {
    if (argc < 1) return usage();
    // The ticket is parsed before any option, so a bad ticket reports its own parse error and
    // exits with 2.
    auto peer = p2p::parse_ticket(argv[0]);
    if (!peer) {
        std::fprintf(stderr, "orvo-p2p: %s\n", peer.error().message.c_str());
        return 2;
    }
    unsigned long long count = 1;
    unsigned long long size = 1000;
    chat::MediaKind kind = chat::MediaKind::audio;
    std::string sender = "orvo-p2p";
    p2p::EndpointConfig config;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Every send option takes a value, so a flag in the last position is a usage error.
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        // A value that fails to parse, or a --size above kMaxMediaPayload, falls through the later
        // tests and ends in usage. "--count 0" is accepted.
        if (arg == "--count" && parse_count(value.c_str(), count)) continue;
        if (arg == "--size" && parse_count(value.c_str(), size) && size <= chat::kMaxMediaPayload) continue;
        if (arg == "--sender") { sender = value; continue; }
        if (arg == "--bind") { config.bind_addrs.push_back(value); continue; }
        if (arg == "--kind") {
            if (value == "audio") kind = chat::MediaKind::audio;
            else if (value == "camera") kind = chat::MediaKind::camera;
            else if (value == "screen") kind = chat::MediaKind::screen;
            else return usage();
            continue;
        }
        return usage();
    }
    std::vector<std::vector<p2p::SharedBytes>> records;
    // All frames are encoded before connecting. Frame n gets sequence n and timestamp n×20 ms for
    // audio or n×33 ms otherwise, so camera frame 3 is at 99 ms. Its payload is `size` copies of
    // n's low byte, so frame 257 is filled with 1.
    for (unsigned long long n = 0; n < count; ++n) {
        chat::MediaFrame frame;
        frame.sender = sender;
        frame.kind = kind;
        frame.sequence = n;
        frame.timestamp = chat::media_time_from_ms(n * (kind == chat::MediaKind::audio ? 20 : 33));
        frame.payload.assign(size, static_cast<std::uint8_t>(n));
        auto encoded = chat::encode_media_frame(frame);
        if (!encoded) {
            std::fprintf(stderr, "orvo-p2p: invalid frame (sender must be 1 to 256 bytes)\n");
            return 2;
        }
        auto prefix = chat::stream_record_prefix(static_cast<std::uint32_t>(encoded->size()));
        records.push_back({std::make_shared<const p2p::Bytes>(std::move(prefix)),
                           std::make_shared<const p2p::Bytes>(std::move(*encoded))});
    }
    // Declared before the endpoint, so it is destroyed after it.
    p2p::Runtime runtime(2);
    auto endpoint = p2p::Endpoint::bind(runtime, config);
    if (!endpoint) {
        std::fprintf(stderr, "orvo-p2p: %s\n", endpoint.error().message.c_str());
        return 1;
    }
    std::promise<p2p::Status> done;
    auto finished = done.get_future();
    std::make_shared<Sender>(std::move(records), done)->run(endpoint.value(), peer.value());
    // Waits at most two minutes for the Sender to set the promise; past that the tool reports a
    // timeout and exits with 1.
    if (finished.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        std::fprintf(stderr, "orvo-p2p: timed out\n");
        return 1;
    }
    auto status = finished.get();
    endpoint.value()->close();
    if (!status) {
        std::fprintf(stderr, "orvo-p2p: %s\n", status.error->message.c_str());
        return 1;
    }
    // Reported on stderr like every other message from send, so stdout stays empty.
    std::fprintf(stderr, "orvo-p2p: sent %llu frames\n", count);
    return 0;
}

}  // namespace

// Installs the handlers before dispatching. Each subcommand gets only the arguments after its own
// name.
int main(int argc, char** argv) {
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    if (argc < 2) return usage();
    std::string command = argv[1];
    if (command == "listen") return listen(argc - 2, argv + 2);
    if (command == "send") return send(argc - 2, argv + 2);
    return usage();
}
