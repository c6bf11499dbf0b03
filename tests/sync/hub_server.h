#pragma once

// A sync server for tests that behaves like the real one where it matters to its clients: it
// keeps one document per id, syncs it with every client that asks for it, and passes every
// change on to the other clients of that document at once. Plain WebSocket, or WebSocket over
// TLS with a certificate the test made. Loopback only; everything runs on one thread of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <automerge/document.h>

namespace sync_test {

struct HubTls {
    std::string certificate_chain_file;  // PEM
    std::string private_key_file;        // PEM
};

class HubServer {
public:
    explicit HubServer(std::optional<HubTls> tls = std::nullopt);
    ~HubServer();
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    // "ws://127.0.0.1:<port>" or "wss://127.0.0.1:<port>".
    std::string url() const;
    // Runs `visit` on the server's copy of `document_id` (made empty when new) on the server's
    // thread, then passes any change on to the document's clients.
    void with_document(const std::string& document_id, const std::function<void(automerge::Document&)>& visit);
    // Connections accepted so far (TLS handshakes that failed included).
    int connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sync_test
