// The server client over wss:// against a loopback server whose certificate comes from a test
// certificate authority made here (openssl command line): a trusted chain syncs, anything else
// is refused before a byte of the document leaves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_repo_server.h"
#include "hub_server.h"
#include "sync/server_sync.h"

namespace {

using namespace std::chrono_literals;
using sync_test::HubServer;
using sync_test::HubTls;
using sync_test::wait_until;

// The same id is given to the client and used to look up the hub's copy, so the two must match for
// server_has_note to find anything.
const std::string kDocId = "262uvZPFtnACoRf6EjSiTjnTazW7";

// A certificate authority and server certificates signed by it, in a temporary folder.
class TestPki {
public:
    TestPki() {
        // mkdtemp fills in the six X characters in place in the string's buffer, so pattern names
        // the created folder afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvo-wss-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_dir = pattern;
    }
    ~TestPki() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(m_dir, ignored);
    }

    // A self-signed authority named `name`; false when openssl failed.
    bool make_authority(const std::string& name) {
        // -nodes leaves the key unencrypted so make_server can sign with it without a passphrase;
        // the name.key and name.pem written here are what make_server reads through -CAkey and
        // -CA.
        return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=" +
                   name + "' -keyout " + path(name + ".key") + " -out " + path(name + ".pem"));
    }
    // A server certificate `name` for `alt_names` (e.g. "IP:127.0.0.1"), signed by `authority`.
    bool make_server(const std::string& name, const std::string& authority, const std::string& alt_names) {
        // Written before the signing step, which reads it through -extfile to put these subject
        // alternative names into the certificate.
        std::ofstream(path(name + ".ext")) << "subjectAltName=" << alt_names << "\n";
        // The && stops before signing when making the request fails; -CAcreateserial creates the
        // authority's serial file on the first signature.
        return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name + "' -keyout " +
                   path(name + ".key") + " -out " + path(name + ".csr")) &&
               run("openssl x509 -req -days 2 -in " + path(name + ".csr") + " -CA " + path(authority + ".pem") +
                   " -CAkey " + path(authority + ".key") + " -CAcreateserial -extfile " + path(name + ".ext") + " -out " +
                   path(name + ".pem"));
    }
    HubTls tls(const std::string& name) const { return {path(name + ".pem"), path(name + ".key")}; }
    std::string path(const std::string& file) const { return (m_dir / file).string(); }

private:
    // Output is discarded, so the only signal is a shell exit status of 0.
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    std::filesystem::path m_dir;
};

// Short backoffs make the client reconnect quickly, so the refusal test sees repeated connections
// within its wait.
chat::sync::ServerSyncOptions options_for(const std::string& url, const std::string& ca_file) {
    chat::sync::ServerSyncOptions options;
    options.url = url;
    options.ca_file = ca_file;
    options.document_id = kDocId;
    options.backoff_min = 20ms;
    options.backoff_max = 200ms;
    options.handshake_timeout = 2000ms;
    return options;
}

class Wss : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_pki.make_authority("ca") || !m_pki.make_authority("stranger") ||
            !m_pki.make_server("good", "ca", "IP:127.0.0.1") ||
            !m_pki.make_server("elsewhere", "ca", "IP:127.0.0.2,DNS:sync.invalid") ||
            !m_pki.make_server("unknown", "stranger", "IP:127.0.0.1"))
            GTEST_SKIP() << "the openssl command could not make the test certificates";
        // Written and committed before any sync, so finding the note on the hub proves the
        // document left the client.
        ASSERT_TRUE(m_local.put(automerge::kRoot, "note", automerge::Scalar::str("secret plans")));
        m_local.commit();
    }

    bool server_has_note(HubServer& hub) {
        bool found = false;
        hub.with_document(kDocId, [&](automerge::Document& d) { found = d.get(automerge::kRoot, "note").has_value(); });
        return found;
    }

    TestPki m_pki;
    automerge::Document m_local;
};

}  // namespace

TEST_F(Wss, ATrustedCertificateForTheAddressSyncsBothWays) {
    HubServer hub(m_pki.tls("good"));
    ASSERT_TRUE(hub.url().starts_with("wss://127.0.0.1:"));
    chat::sync::ServerSync sync(options_for(hub.url(), m_pki.path("ca.pem")));
    // Both conditions are needed: the hub holds the note and the client reports itself in sync; on
    // timeout the client's last error is printed.
    ASSERT_TRUE(wait_until([&] { return server_has_note(hub) && sync.status().in_sync; }, [&] { sync.poll(m_local); }))
        << sync.status().last_error;
    // An edit made on the hub side checks the other direction.
    hub.with_document(kDocId, [](automerge::Document& d) {
        ASSERT_TRUE(d.put(automerge::kRoot, "reply", automerge::Scalar::str("noted")));
        d.commit();
    });
    ASSERT_TRUE(wait_until([&] { return m_local.get(automerge::kRoot, "reply").has_value(); }, [&] { sync.poll(m_local); }));
}

TEST_F(Wss, UntrustedOrMisnamedCertificatesAreRefused) {
    struct Case {
        const char* server;
        std::string ca_file;
        const char* why;
    };
    const Case cases[] = {
        {"unknown", m_pki.path("ca.pem"), "signed by an authority the client does not trust"},
        {"elsewhere", m_pki.path("ca.pem"), "trusted, but for another address"},
        {"good", "", "trusted only by the test authority, not by the system"},
        {"good", m_pki.path("missing.pem"), "an authority file that cannot be read trusts nothing"},
    };
    for (const Case& c : cases) {
        HubServer hub(m_pki.tls(c.server));
        chat::sync::ServerSync sync(options_for(hub.url(), c.ca_file));
        // Several attempts, each refused during the handshake.
        ASSERT_TRUE(wait_until([&] { return hub.connections() >= 2; }, [&] { sync.poll(m_local); })) << c.why;
        EXPECT_FALSE(sync.status().connected) << c.why;
        EXPECT_FALSE(sync.status().last_error.empty()) << c.why;
        // The note missing from the hub shows no document content was sent over the refused
        // connection.
        EXPECT_FALSE(server_has_note(hub)) << c.why;
    }
}
