/*
 * Runs the two per-connection jobs of the peer media form as self-owning objects on the transport.
 * Each callback holds a shared_ptr to its task, so a task lives only while one of its operations
 * is pending. The outbound task drains an OutboundQueue into one unidirectional stream. The accept
 * handler reads length-prefixed records from one incoming stream, checks them against the allow
 * list, and pushes decoded frames into the InboundQueue.
 */
#include "call/media_peer_tasks.h"

#include <cstdio>
#include <string>

#include "call/media_service.h"

namespace chat {

namespace {

class OutboundTask : public std::enable_shared_from_this<OutboundTask> {
public:
    explicit OutboundTask(std::shared_ptr<OutboundQueue> queue) : m_queue(std::move(queue)) {}

    void run(const std::shared_ptr<p2p::Endpoint>& endpoint, const p2p::EndpointAddr& peer) {
        // The task connects, then opens the stream, then starts writing; a failure at either of
        // the first two steps ends the task.
        endpoint->connect(peer, std::string(MediaService::kProtocol), [self = shared_from_this()](auto connection) {
            if (!connection) return self->end();
            self->m_connection = connection.value();
            self->m_connection.open_uni([self](p2p::Result<p2p::SendStream> stream) {
                if (!stream) return self->end();
                self->m_stream = stream.value();
                self->next();
            });
        });
    }

private:
    void next() {
        bool ended = false;
        // With nothing queued, pop_or_wait keeps the callback and runs next again on the next push
        // or close; `ended` reports a closed queue.
        auto frame = m_queue->pop_or_wait([self = shared_from_this()] { self->next(); }, ended);
        if (ended) {
            // Finishing the stream first lets the receiver read every record before the connection
            // is closed.
            m_stream.finish([self = shared_from_this()](p2p::Status) { self->m_connection.close(); });
            return;
        }
        if (!frame) return;  // woken by the next push or close
        // Whatever else is already queued goes out in the same write.
        std::vector<p2p::SharedBytes> records;
        std::size_t bytes = 0;
        for (;;) {
            bytes += (*frame)->size();
            records.push_back(std::make_shared<const p2p::Bytes>(stream_record_prefix(static_cast<std::uint32_t>((*frame)->size()))));
            records.push_back(std::move(*frame));
            // Each frame adds two records, its prefix and its bytes, so one write carries at most
            // 32 frames, or fewer once 256 KiB of frame bytes are gathered.
            if (records.size() >= 64 || bytes >= 256 * 1024) break;
            frame = m_queue->try_pop();
            if (!frame) break;
        }
        m_stream.write(std::move(records), [self = shared_from_this()](p2p::Status status) {
            if (!status) return self->end();
            self->next();
        });
    }

    void end() {
        // Abandoning the queue makes the service's next try_push report closed, and send then
        // drops this peer.
        m_queue->abandon();
        if (m_connection.valid()) m_connection.close();
    }

    std::shared_ptr<OutboundQueue> m_queue;
    p2p::Connection m_connection;
    p2p::SendStream m_stream;
};

class AcceptHandler : public std::enable_shared_from_this<AcceptHandler> {
public:
    AcceptHandler(p2p::Connection connection, std::shared_ptr<InboundQueue> inbound,
                  std::shared_ptr<const MediaAllowList> allow)
        : m_connection(std::move(connection)), m_inbound(std::move(inbound)), m_allow(std::move(allow)) {}

    void run() {
        // The endpoint is checked only once, when the connection arrives; later allow-list changes
        // reach this connection only through allows_frame.
        if (!m_allow->allows_endpoint(m_connection.remote_id())) {
            m_connection.close(p2p::kCloseRefused, "not a participant of the call");
            return;
        }
        // Only the connection's first unidirectional stream is read.
        m_connection.accept_uni([self = shared_from_this()](p2p::Result<p2p::RecvStream> stream) {
            if (!stream) return self->end({});
            self->m_stream = stream.value();
            self->read_length();
        });
    }

private:
    void read_length() {
        m_stream.read_exact(4, [self = shared_from_this()](p2p::Result<p2p::Bytes> bytes) {
            if (!bytes) return self->end({});
            std::uint32_t length = read_stream_record_prefix(std::span<const std::uint8_t, 4>(bytes.value().data(), 4));
            // An empty record is skipped and the next length is read.
            if (length == 0) return self->read_length();
            // The length is checked before reading, so no more than 2,097,431 bytes are awaited
            // for one record.
            if (length > kMaxEncodedMediaFrame) return self->end("media frame too large: " + std::to_string(length));
            self->read_record(length);
        });
    }

    void read_record(std::uint32_t length) {
        m_stream.read_exact(length, [self = shared_from_this()](p2p::Result<p2p::Bytes> bytes) {
            if (!bytes) return self->end({});
            auto frame = decode_media_frame(bytes.value());
            // Records that do not decode, or carry a sender this endpoint may not use, are dropped
            // and reading goes on. A full queue drops the frame; a closed one ends reading.
            if (frame && self->m_allow->allows_frame(self->m_connection.remote_id(), frame->sender)) {
                if (self->m_inbound->try_push(std::move(*frame)) == orvo_base::PushResult::closed) return self->end({});
            }
            self->read_length();
        });
    }

    // A stream that ended cleanly leaves the connection to its sender, which closes it once the
    // end is acknowledged; a protocol error closes it from here.
    void end(const std::string& error) {
        if (error.empty()) return;
        std::fprintf(stderr, "chat: media connection ended: %s\n", error.c_str());
        m_connection.close(p2p::kCloseProtocolError, error);
    }

    p2p::Connection m_connection;
    std::shared_ptr<InboundQueue> m_inbound;
    std::shared_ptr<const MediaAllowList> m_allow;
    p2p::RecvStream m_stream;
};

}  // namespace

void start_media_outbound_task(const std::shared_ptr<p2p::Endpoint>& endpoint, const p2p::EndpointAddr& peer,
                               std::shared_ptr<OutboundQueue> queue) {
    std::make_shared<OutboundTask>(std::move(queue))->run(endpoint, peer);
}

void start_media_accept_handler(p2p::Connection connection, std::shared_ptr<InboundQueue> inbound,
                                std::shared_ptr<const MediaAllowList> allow) {
    std::make_shared<AcceptHandler>(std::move(connection), std::move(inbound), std::move(allow))->run();
}

}  // namespace chat
