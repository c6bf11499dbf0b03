#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvo_identity {

// The machine user's identity: an Ed25519 key pair and the name the user chose (may be empty).
struct Identity {
    std::array<uint8_t, 32> public_key{};
    std::array<uint8_t, 32> secret_key{};  // the 32-byte private seed
    std::string name;
};

}  // namespace orvo_identity
