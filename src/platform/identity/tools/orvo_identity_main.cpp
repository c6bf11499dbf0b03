// orvo-identity: make or show the machine user's identity.
//
//   orvo-identity init [--name NAME]   make a new Ed25519 key pair (never replaces one)
//   orvo-identity show                 print the folder, public key and name

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <orvo_base/hex.h>

#include "orvo_identity/unix_store.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: orvo-identity init [--name NAME]\n       orvo-identity show\n");
    return 2;
}

void print(const orvo_identity::Identity& identity) {
    auto dir = orvo_identity::unix::identity_dir();
    std::printf("folder: %s\npublic key: %s\nname: %s\n", dir ? dir->c_str() : "?",
                orvo_base::to_hex(identity.public_key).c_str(), identity.name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view command = argv[1];
    if (command == "init") {
        std::optional<std::string> name;
        if (argc == 4 && std::string_view(argv[2]) == "--name") {
            name = argv[3];
        } else if (argc != 2) {
            return usage();
        }
        auto identity = orvo_identity::unix::create(name);
        if (!identity) {
            std::fprintf(stderr, "orvo-identity: %s\n", identity.error().c_str());
            return 1;
        }
        print(identity.value());
        return 0;
    }
    if (command == "show" && argc == 2) {
        auto identity = orvo_identity::unix::load();
        if (!identity) {
            std::fprintf(stderr, "orvo-identity: %s\n", identity.error().c_str());
            return 1;
        }
        print(identity.value());
        return 0;
    }
    return usage();
}
