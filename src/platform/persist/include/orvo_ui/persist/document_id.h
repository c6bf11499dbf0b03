#pragma once

// Document ids in the automerge-repo form: bs58check (Bitcoin alphabet, 4-byte double-SHA-256
// checksum) of 16 bytes, which new ids fill as a random UUID v4. The URL form is
// "automerge:<id>".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo_ui::persist {

inline constexpr std::string_view kAutomergeUrlPrefix = "automerge:";

std::string bs58check_encode(std::span<const uint8_t> payload);
// The payload, or nothing for a text outside the alphabet or with a wrong checksum.
std::optional<std::vector<uint8_t>> bs58check_decode(std::string_view text);

// A new random id (its payload is a UUID v4).
std::string new_document_id();
// True for a bs58check text whose payload is 16 bytes.
bool is_document_id(std::string_view text);
// "automerge:<id>"
std::string document_url(std::string_view document_id);
// The id of "automerge:<id>" (a "#heads" suffix is ignored) or of a bare id; nothing when the
// text is neither.
std::optional<std::string> parse_document_url(std::string_view text);

}  // namespace orvo_ui::persist
