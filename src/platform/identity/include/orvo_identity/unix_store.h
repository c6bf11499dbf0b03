#pragma once

// Where the machine user's identity lives and how it is read and made.
//
// The identity folder is $ORVO_IDENTITY_DIR, else $XDG_CONFIG_HOME/orvo/identity, else
// ~/.config/orvo/identity. It holds "ed25519.key" (the private seed as 64 hexadecimal digits;
// mode 0600, refused when group or others may access it) and optionally "name" (the display
// name, UTF-8). Nothing here creates an identity except `create`, the user's deliberate act
// (`orvo-identity init`).

#include <filesystem>
#include <optional>
#include <string>

#include "orvo_identity/identity.h"
#include "orvo_identity/result.h"

namespace orvo_identity::unix {

inline constexpr const char* kKeyFileName = "ed25519.key";
inline constexpr const char* kNameFileName = "name";

// The identity folder by the rules above; an error when none of the variables is set.
Result<std::filesystem::path> identity_dir();

// The identity of the folder, or an error saying why there is none.
Result<Identity> load();
Result<Identity> load_from(const std::filesystem::path& dir);

// Makes a new key pair (and the name file when `name` is given) in the folder; refuses to
// replace an identity that exists.
Result<Identity> create(const std::optional<std::string>& name);
Result<Identity> create_in(const std::filesystem::path& dir, const std::optional<std::string>& name);

}  // namespace orvo_identity::unix
