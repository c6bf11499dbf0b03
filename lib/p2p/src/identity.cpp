/*
 * Builds the endpoint's Ed25519 identity and its TLS sessions with GnuTLS. Identity::make takes
 * the private key from a seed or generates one. It records the public key as 64 lowercase hex
 * digits, the endpoint id, and installs the key as a raw-public-key credential with verify_peer as
 * the check. make_session creates a client or server session limited by kPriority and prepared for
 * QUIC, with the ALPN list and a pointer to the connection's ngtcp2_crypto_conn_ref. During the
 * handshake verify_peer follows that pointer to the TlsPeer, which accepts or rejects the peer's
 * key by its hex id.
 */
#include "identity.h"

#include <gnutls/abstract.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <nettle/eddsa.h>

namespace p2p::detail {

namespace {

// TLS 1.3 only, raw public keys only, Ed25519 signatures only; QUIC forbids the compatibility mode.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "-CTYPE-ALL:+CTYPE-CLI-RAWPK:+CTYPE-SRV-RAWPK:-SIGN-ALL:+SIGN-EDDSA-ED25519:%DISABLE_TLS13_COMPAT_MODE";

// Wraps a GnuTLS failure as Errc::protocol, giving the step name followed by GnuTLS's message for
// the code.
Error tls_error(const char* step, int code) {
    return Error{Errc::protocol, std::string(step) + ": " + gnutls_strerror(code)};
}

// Yields 64 hex digits only for an Ed25519 key whose raw point is exactly 32 bytes, and nullopt
// for any other algorithm, curve or size. NO_LZ stops GnuTLS from prepending a zero byte, which
// would make the size 33.
std::optional<std::string> ed25519_key_hex(gnutls_pubkey_t key) {
    if (gnutls_pubkey_get_pk_algorithm(key, nullptr) != GNUTLS_PK_EDDSA_ED25519) return std::nullopt;
    gnutls_ecc_curve_t curve{};
    gnutls_datum_t x{};
    if (gnutls_pubkey_export_ecc_raw2(key, &curve, &x, nullptr, GNUTLS_EXPORT_FLAG_NO_LZ) < 0) return std::nullopt;
    std::optional<std::string> hex;
    if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == 32) hex = to_hex(x.data, x.size);
    // The exported buffer is GnuTLS-allocated and freed whether or not it was accepted.
    gnutls_free(x.data);
    return hex;
}

// Runs inside the handshake when the peer's Certificate message has arrived.
int verify_peer(gnutls_session_t session) {
    // make_session stored the connection's ngtcp2_crypto_conn_ref as the session pointer, and
    // QuicConnection sets its user_data to the TlsPeer.
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    auto* peer = static_cast<TlsPeer*>(ref->user_data);
    // Only a raw public key is accepted, never an X.509 certificate.
    if (gnutls_certificate_type_get2(session, GNUTLS_CTYPE_PEERS) != GNUTLS_CRT_RAWPK) return -1;
    unsigned count = 0;
    const gnutls_datum_t* list = gnutls_certificate_get_peers(session, &count);
    // The peer must present exactly one key.
    if (list == nullptr || count != 1) return -1;
    gnutls_pubkey_t key = nullptr;
    if (gnutls_pubkey_init(&key) < 0) return -1;
    std::optional<std::string> id;
    if (gnutls_pubkey_import(key, list, GNUTLS_X509_FMT_DER) >= 0) id = ed25519_key_hex(key);
    gnutls_pubkey_deinit(key);
    // Any negative return aborts the handshake, so a non-Ed25519 key and a key the TlsPeer refuses
    // both end it.
    if (!id || !peer->accept_peer_key(*id)) return -1;
    return 0;
}

}  // namespace

// Each byte becomes two lowercase digits, high nibble first: 0xa5 gives "a5", so the output always
// has 2 * size characters.
std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 15];
    }
    return out;
}

namespace {

// The private key from `seed`, or a random one.
Result<gnutls_privkey_t> make_private_key(const std::vector<std::uint8_t>& seed) {
    gnutls_privkey_t priv = nullptr;
    int rv = gnutls_privkey_init(&priv);
    if (rv < 0) return tls_error("privkey init", rv);
    // An empty seed means a fresh random 256-bit Ed25519 key.
    if (seed.empty()) {
        rv = gnutls_privkey_generate2(priv, GNUTLS_PK_EDDSA_ED25519, 256, 0, nullptr, 0);
    } else {
        std::uint8_t public_key[ED25519_KEY_SIZE];
        // The raw import needs the public point as well as the secret, so it is derived from the
        // 32-byte seed with nettle.
        ed25519_sha512_public_key(public_key, seed.data());
        gnutls_datum_t x{public_key, ED25519_KEY_SIZE};
        // GnuTLS datums take a non-const pointer; the seed is only read.
        gnutls_datum_t k{const_cast<unsigned char*>(seed.data()), static_cast<unsigned>(seed.size())};
        rv = gnutls_privkey_import_ecc_raw(priv, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k);
    }
    if (rv < 0) {
        gnutls_privkey_deinit(priv);
        return tls_error(seed.empty() ? "generate Ed25519 key" : "import Ed25519 key", rv);
    }
    return priv;
}

}  // namespace

Result<std::shared_ptr<Identity>> Identity::make(const std::vector<std::uint8_t>& seed) {
    // Only an empty seed or one of exactly 32 bytes passes; a 31-byte seed is rejected before any
    // GnuTLS object is made.
    if (!seed.empty() && seed.size() != ED25519_KEY_SIZE)
        return Error{Errc::invalid_argument, "an endpoint key seed has 32 bytes"};
    std::shared_ptr<Identity> identity(new Identity());
    auto made = make_private_key(seed);
    if (!made) return made.error();
    gnutls_privkey_t priv = made.value();
    gnutls_pubkey_t pub = nullptr;
    int rv = gnutls_pubkey_init(&pub);
    // The public key is derived from the private key, so the id always matches the key the
    // credentials will sign with.
    if (rv >= 0) rv = gnutls_pubkey_import_privkey(pub, priv, 0, 0);
    if (rv < 0) {
        if (pub) gnutls_pubkey_deinit(pub);
        gnutls_privkey_deinit(priv);
        return tls_error("Ed25519 public key", rv);
    }
    auto id = ed25519_key_hex(pub);
    if (!id) {
        gnutls_pubkey_deinit(pub);
        gnutls_privkey_deinit(priv);
        return Error{Errc::protocol, "generated key is not Ed25519"};
    }
    identity->m_id = *id;

    // calloc leaves the pcert zeroed, which the raw-key import expects to fill.
    auto* pcert = static_cast<gnutls_pcert_st*>(gnutls_calloc(1, sizeof(gnutls_pcert_st)));
    rv = gnutls_pcert_import_rawpk(pcert, pub, 0);  // takes ownership of pub
    if (rv < 0) {
        gnutls_free(pcert);
        gnutls_pubkey_deinit(pub);
        gnutls_privkey_deinit(priv);
        return tls_error("import raw public key", rv);
    }
    rv = gnutls_certificate_allocate_credentials(&identity->m_credentials);
    if (rv >= 0) {
        // The credentials take ownership of the pcert contents and the private key.
        rv = gnutls_certificate_set_key(identity->m_credentials, nullptr, 0, pcert, 1, priv);
    }
    gnutls_free(pcert);
    if (rv < 0) {
        gnutls_privkey_deinit(priv);
        return tls_error("set raw public key", rv);
    }
    // Every session built from these credentials runs verify_peer, on clients as well as servers.
    gnutls_certificate_set_verify_function(identity->m_credentials, verify_peer);
    return identity;
}

// Freeing the credentials also releases the private key and the public key they took over in make.
Identity::~Identity() {
    if (m_credentials) gnutls_certificate_free_credentials(m_credentials);
}

Result<gnutls_session_t> Identity::make_session(bool server, const std::vector<std::string>& protocols,
                                                void* conn_ref) const {
    gnutls_session_t session = nullptr;
    // RAWPK allows raw public keys in place of certificates, and QUIC carries no EndOfEarlyData
    // message, hence the last flag.
    int rv = gnutls_init(&session, (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_ENABLE_RAWPK |
                                       GNUTLS_NO_END_OF_EARLY_DATA);
    if (rv < 0) return tls_error("gnutls_init", rv);
    // From here on, each error path releases the half-built session before returning.
    auto fail = [&](const char* step, int code) -> Result<gnutls_session_t> {
        gnutls_deinit(session);
        return tls_error(step, code);
    };
    int configured = server ? ngtcp2_crypto_gnutls_configure_server_session(session)
                            : ngtcp2_crypto_gnutls_configure_client_session(session);
    // The ngtcp2 helper returns no GnuTLS code, so a generic internal error stands in for its
    // failure.
    if (configured != 0) return fail("configure QUIC session", GNUTLS_E_INTERNAL_ERROR);
    if ((rv = gnutls_priority_set_direct(session, kPriority, nullptr)) < 0) return fail("priority", rv);
    if ((rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, m_credentials)) < 0)
        return fail("credentials", rv);
    // The server demands a client key, so both sides pass through verify_peer and learn each
    // other's id.
    if (server) gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUIRE);
    std::vector<gnutls_datum_t> alpn;
    for (const auto& name : protocols)
        alpn.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(name.data())),
                        static_cast<unsigned>(name.size())});
    // An empty list sets no ALPN at all; otherwise MANDATORY makes the handshake fail when no
    // protocol is shared.
    if (!alpn.empty() &&
        (rv = gnutls_alpn_set_protocols(session, alpn.data(), static_cast<unsigned>(alpn.size()),
                                        GNUTLS_ALPN_MANDATORY)) < 0)
        return fail("alpn", rv);
    // Both the ngtcp2 crypto callbacks and verify_peer read this pointer, so it must outlive the
    // session.
    gnutls_session_set_ptr(session, conn_ref);
    return session;
}

// Returns a copy of the negotiated ALPN name, or nullopt when none was agreed.
std::optional<std::string> selected_protocol(gnutls_session_t session) {
    gnutls_datum_t proto{};
    if (gnutls_alpn_get_selected_protocol(session, &proto) < 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(proto.data), proto.size);
}

}  // namespace p2p::detail
