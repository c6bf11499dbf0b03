#pragma once
// The endpoint's Ed25519 key pair and the GnuTLS pieces built on it: credentials holding the key
// as an RFC 7250 raw public key, and QUIC-ready TLS sessions that check the peer's key.
#include <gnutls/gnutls.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "p2p/result.h"

struct ngtcp2_conn;

namespace p2p::detail {

// What the TLS layer needs from the QUIC connection that owns a session. The session's pointer
// (gnutls_session_set_ptr) is the connection's ngtcp2_crypto_conn_ref, whose user_data is a TlsPeer.
class TlsPeer {
public:
    virtual ~TlsPeer() = default;
    virtual ngtcp2_conn* quic_conn() = 0;
    // Called during the handshake with the peer's key as 64 hex digits; false aborts the handshake.
    virtual bool accept_peer_key(const std::string& endpoint_id) = 0;
};

class Identity {
public:
    // From a 32-byte Ed25519 seed; a random one when `seed` is empty.
    static Result<std::shared_ptr<Identity>> make(const std::vector<std::uint8_t>& seed);
    ~Identity();
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    const std::string& id() const { return m_id; }

    // A session for one QUIC connection. `conn_ref` must stay valid for the session's life.
    Result<gnutls_session_t> make_session(bool server, const std::vector<std::string>& protocols,
                                          void* conn_ref) const;

private:
    Identity() = default;
    gnutls_certificate_credentials_t m_credentials = nullptr;
    std::string m_id;
};

std::string to_hex(const unsigned char* data, std::size_t size);
std::optional<std::string> selected_protocol(gnutls_session_t session);

}  // namespace p2p::detail
