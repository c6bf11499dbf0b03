// A sync server on 127.0.0.1 that attacks its clients, for measuring what a client holds under
// attack (run the client under /usr/bin/time -v):
//   hostile_sync_server PORT ATTACK ROUNDS [BOMB_FRAME...]
// ATTACK, on each of the first ROUNDS connections after the join:
//   frames     a sync message of junk just under the client's message limit, or (every other
//              connection) a frame just over it
//   ephemeral  presence messages just under the limit, 8 per connection, then a bad sync message
//   bombs      the BOMB_FRAMEs (envelopes as in the fuzz corpus), re-addressed to the client's
//              document, each 16 times
//   all        each of the above in turn, one per connection
// After that it serves the document honestly, so that `sync --once` ends in sync. Prints one line
// per connection to standard error.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sync/repo_message.h"
#include "sync/sync_link.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using chat::sync::Bytes;
using chat::sync::RepoMessage;

constexpr size_t kEnvelopeRoom = 512;

struct Client {
    std::string peer_id;
    std::string document_id;
};

class Connection {
public:
    explicit Connection(tcp::socket socket) : m_ws(std::move(socket)) {
        m_ws.accept();
        m_ws.binary(true);
        // One frame per message, as the JS sync server sends them.
        m_ws.auto_fragment(false);
        m_ws.read_message_max(chat::sync::kMaxEnvelopeBytes);
    }

    std::optional<RepoMessage> read() {
        beast::flat_buffer buffer;
        beast::error_code ec;
        m_ws.read(buffer, ec);
        if (ec) return std::nullopt;
        auto data = buffer.cdata();
        auto decoded = chat::sync::decode_repo_message({static_cast<const uint8_t*>(data.data()), data.size()});
        if (!decoded) return std::nullopt;
        return std::move(decoded.value());
    }

    bool write(const Bytes& frame) {
        beast::error_code ec;
        m_ws.write(asio::buffer(frame), ec);
        return !ec;
    }
    bool write(const RepoMessage& message) { return write(chat::sync::encode_repo_message(message)); }

    std::optional<Client> accept_join() {
        auto join = read();
        if (!join || join->type != "join") return std::nullopt;
        RepoMessage peer{.type = "peer", .sender_id = "hostile-server", .target_id = join->sender_id,
                         .is_ephemeral = false, .selected_protocol_version = "1"};
        if (!write(peer)) return std::nullopt;
        Client client{join->sender_id, {}};
        return client;
    }

    // The client's first message names its document.
    bool learn_document(Client& client) {
        auto first = read();
        if (!first) return false;
        client.document_id = first->document_id;
        m_pending = std::move(first);
        return true;
    }

    void serve_honestly(const Client& client) {
        automerge::Document doc;
        chat::sync::SyncLink link;
        for (;;) {
            std::optional<RepoMessage> m = std::move(m_pending);
            m_pending.reset();
            if (!m) m = read();
            if (!m) return;
            if (m->type != "sync" && m->type != "request") continue;
            bool changed = false;
            if (!link.receive(doc, m->data, changed)) return;
            while (auto out = link.next(doc))
                if (!write(RepoMessage{.type = "sync", .sender_id = "hostile-server", .target_id = client.peer_id,
                                       .document_id = client.document_id, .data = std::move(*out)}))
                    return;
        }
    }

private:
    websocket::stream<tcp::socket> m_ws;
    std::optional<RepoMessage> m_pending;
};

Bytes junk(size_t size) {
    Bytes bytes(size);
    std::mt19937_64 random(42);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

void write_uleb(Bytes& out, uint64_t value) {
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        out.push_back(value ? byte | 0x80 : byte);
    } while (value);
}

// A sync message with one change entry of junk filling `size` bytes.
Bytes junk_sync_message(size_t size) {
    Bytes message = {0x42, 0x00, 0x00, 0x00, 0x01};
    size_t change = size - message.size() - 5;
    write_uleb(message, change);
    Bytes tail = junk(change);
    message.insert(message.end(), tail.begin(), tail.end());
    return message;
}

std::vector<RepoMessage> read_bombs(const std::vector<std::string>& paths) {
    std::vector<RepoMessage> bombs;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        auto decoded = chat::sync::decode_repo_message(bytes);
        if (!decoded) std::fprintf(stderr, "%s: %s\n", path.c_str(), decoded.error().c_str());
        else bombs.push_back(std::move(decoded.value()));
    }
    return bombs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: hostile_sync_server PORT frames|ephemeral|bombs|all ROUNDS [BOMB_FRAME...]\n");
        return 2;
    }
    const std::string attack = argv[2];
    const int rounds = std::stoi(argv[3]);
    const auto bombs = read_bombs({argv + 4, argv + argc});
    const std::vector<std::string> kinds = {"bombs", "ephemeral", "frames"};
    if (attack != "all" && std::find(kinds.begin(), kinds.end(), attack) == kinds.end()) {
        std::fprintf(stderr, "unknown attack %s\n", attack.c_str());
        return 2;
    }
    const Bytes big_data = junk_sync_message(chat::sync::kMaxEnvelopeBytes - kEnvelopeRoom);
    const Bytes over_limit(chat::sync::kMaxEnvelopeBytes + 1, 0x40);

    asio::io_context ctx;
    tcp::acceptor acceptor(ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(std::stoi(argv[1]))));
    for (int index = 0;; ++index) {
        tcp::socket socket(ctx);
        acceptor.accept(socket);
        try {
            Connection connection(std::move(socket));
            auto client = connection.accept_join();
            if (!client || !connection.learn_document(*client)) continue;
            if (index >= rounds) {
                std::fprintf(stderr, "connection %d: serving honestly\n", index);
                connection.serve_honestly(*client);
                continue;
            }
            const std::string& kind = attack == "all" ? kinds[index % kinds.size()] : attack;
            std::fprintf(stderr, "connection %d: %s\n", index, kind.c_str());
            RepoMessage message{.type = "sync", .sender_id = "hostile-server", .target_id = client->peer_id,
                                .document_id = client->document_id};
            if (kind == "bombs") {
                for (int i = 0; i < 16; ++i)
                    for (RepoMessage bomb : bombs) {
                        bomb.sender_id = message.sender_id;
                        bomb.target_id = message.target_id;
                        bomb.document_id = message.document_id;
                        if (!connection.write(bomb)) break;
                    }
            }
            if (kind == "ephemeral") {
                RepoMessage presence = message;
                presence.type = "ephemeral";
                presence.session_id = "s";
                presence.data = big_data;
                for (uint64_t i = 1; i <= 8; ++i) {
                    presence.count = i;
                    if (!connection.write(presence)) break;
                }
                // Then a sync message that does not apply, so that the client leaves.
                message.data = {0x42, 0xff};
                connection.write(message);
            }
            if (kind == "frames" && index / (attack == "all" ? kinds.size() : 1) % 2 == 0) {
                message.data = big_data;
                connection.write(message);
            } else if (kind == "frames") {
                connection.write(over_limit);
            }
            while (connection.read()) {
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "connection %d: %s\n", index, e.what());
        }
    }
}
