// Encoding of sync messages and of the persisted sync state.
#include "leb128.h"

#include <automerge/sync.h>

#include <algorithm>
#include <cstring>

namespace automerge {

namespace {

constexpr uint8_t kMessageV1 = 0x42;
constexpr uint8_t kMessageV2 = 0x43;
constexpr uint8_t kSyncState = 0x43;

// Trailer bytes below the marker are capabilities, and bytes with the marker bit set carry these
// flag bits.
constexpr uint8_t kFlagMarker = 0x80;
constexpr uint8_t kFlagSyncReset = 0x01;
constexpr uint8_t kFlagReadOnly = 0x02;
constexpr uint8_t kFlagSupportsSyncReset = 0x04;

// A ULEB128 count followed by each hash's 32 raw bytes, with no separators.
void write_hashes(Bytes& out, const std::vector<ChangeHash>& hashes) {
    detail::write_uleb(out, hashes.size());
    for (const ChangeHash& hash : hashes) out.insert(out.end(), hash.bytes.begin(), hash.bytes.end());
}

void write_bytes(Bytes& out, std::span<const uint8_t> bytes) {
    detail::write_uleb(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads a list count whose items take at least `min_item_size` bytes each, so that a count the
// input cannot hold fails before anything is allocated.
std::optional<size_t> read_count(std::span<const uint8_t>& in, size_t min_item_size) {
    auto count = detail::read_uleb(in);
    // Dividing rather than multiplying avoids overflow. For example, with 100 bytes left and
    // 32-byte items the count may be at most 3; a count of 4 fails.
    if (!count || *count > in.size() / min_item_size) return std::nullopt;
    return static_cast<size_t>(*count);
}

std::optional<std::vector<ChangeHash>> read_hashes(std::span<const uint8_t>& in) {
    // Because read_count() guaranteed count * 32 <= in.size(), each 32-byte memcpy below stays
    // within the input.
    auto count = read_count(in, 32);
    if (!count) return std::nullopt;
    std::vector<ChangeHash> hashes(*count);
    for (ChangeHash& hash : hashes) {
        std::memcpy(hash.bytes.data(), in.data(), 32);
        in = in.subspan(32);
    }
    return hashes;
}

std::optional<Bytes> read_bytes(std::span<const uint8_t>& in) {
    auto length = detail::read_uleb(in);
    // A length longer than what remains fails without consuming anything further.
    if (!length || *length > in.size()) return std::nullopt;
    Bytes bytes(in.begin(), in.begin() + static_cast<ptrdiff_t>(*length));
    in = in.subspan(static_cast<size_t>(*length));
    return bytes;
}

// Sorting makes the encoding independent of the order the caller's hashes came in; the argument is
// taken by value, so the caller's vector is unchanged.
std::vector<ChangeHash> sorted(std::vector<ChangeHash> hashes) {
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

}  // namespace

Bytes SyncMessage::encode() const {
    Bytes out;
    // Layout: type byte, heads, need, have entries (last_sync plus bloom), changes, then an
    // optional length-prefixed trailer.
    out.push_back(version == Version::V2 ? kMessageV2 : kMessageV1);
    write_hashes(out, sorted(heads));
    write_hashes(out, sorted(need));
    detail::write_uleb(out, have.size());
    for (const SyncHave& entry : have) {
        write_hashes(out, sorted(entry.last_sync));
        write_bytes(out, entry.bloom);
    }
    detail::write_uleb(out, changes.size());
    for (const Bytes& change : changes) write_bytes(out, change);
    if (has_trailer) {
        Bytes trailer;
        for (uint8_t capability : capabilities)
            if (capability < kFlagMarker) trailer.push_back(capability);
        // One flag byte follows the capabilities. For example, sync_reset and read_only give 0x80
        // | 0x01 | 0x02 = 0x83.
        uint8_t bits = kFlagMarker;
        if (flags.sync_reset) bits |= kFlagSyncReset;
        if (flags.read_only) bits |= kFlagReadOnly;
        if (flags.supports_sync_reset) bits |= kFlagSupportsSyncReset;
        trailer.push_back(bits);
        write_bytes(out, trailer);
    }
    return out;
}

Result<SyncMessage> SyncMessage::decode(std::span<const uint8_t> in) {
    SyncMessage message;
    if (in.empty()) return Error{"empty sync message"};
    if (in[0] == kMessageV1)
        message.version = Version::V1;
    else if (in[0] == kMessageV2)
        message.version = Version::V2;
    else
        return Error{"not a sync message (type byte " + std::to_string(in[0]) + ")"};
    in = in.subspan(1);

    auto heads = read_hashes(in);
    if (!heads) return Error{"bad heads in sync message"};
    message.heads = std::move(*heads);
    auto need = read_hashes(in);
    if (!need) return Error{"bad need list in sync message"};
    message.need = std::move(*need);

    // Each have entry needs at least 2 bytes, one for the hash count and one for the bloom length.
    auto have_count = read_count(in, 2);
    if (!have_count) return Error{"bad have list in sync message"};
    message.have.resize(*have_count);
    for (SyncHave& entry : message.have) {
        auto last_sync = read_hashes(in);
        // The bloom filter is read only when its last_sync list parsed, so one check covers both
        // failures.
        auto bloom = last_sync ? read_bytes(in) : std::nullopt;
        if (!bloom) return Error{"bad have entry in sync message"};
        entry.last_sync = std::move(*last_sync);
        entry.bloom = std::move(*bloom);
    }

    // Each change costs at least its one-byte length prefix.
    auto change_count = read_count(in, 1);
    if (!change_count) return Error{"bad change list in sync message"};
    message.changes.reserve(*change_count);
    for (size_t i = 0; i < *change_count; ++i) {
        auto change = read_bytes(in);
        if (!change) return Error{"bad change in sync message"};
        message.changes.push_back(std::move(*change));
    }

    message.capabilities.clear();
    // Any bytes left after the changes are taken as a trailer; a message ending exactly after the
    // changes has none.
    message.has_trailer = !in.empty();
    if (message.has_trailer) {
        auto trailer = read_bytes(in);
        if (!trailer) return Error{"bad trailer in sync message"};
        for (uint8_t byte : *trailer) {
            if (byte < kFlagMarker) {
                message.capabilities.push_back(byte);
                continue;
            }
            // Flag bits are only ever set, so several flag bytes combine by OR.
            if (byte & kFlagSyncReset) message.flags.sync_reset = true;
            if (byte & kFlagReadOnly) message.flags.read_only = true;
            if (byte & kFlagSupportsSyncReset) message.flags.supports_sync_reset = true;
        }
        // Bytes after the trailer belong to later protocol versions; they are ignored.
    }
    return message;
}

// Only the shared heads persist; a decoded state has every other field at its default.
Bytes SyncState::encode() const {
    Bytes out{kSyncState};
    write_hashes(out, sorted(shared_heads));
    return out;
}

Result<SyncState> SyncState::decode(std::span<const uint8_t> in) {
    if (in.empty() || in[0] != kSyncState) return Error{"not an encoded sync state"};
    in = in.subspan(1);
    auto shared = read_hashes(in);
    if (!shared) return Error{"bad shared heads in sync state"};
    SyncState state;
    state.shared_heads = std::move(*shared);
    return state;
}

}  // namespace automerge
