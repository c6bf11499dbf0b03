// Value types shared by the automerge public API.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace automerge {

using Bytes = std::vector<uint8_t>;

// An error as a value: a short text saying what was wrong ("bad checksum", "mismatching heads").
struct Error {
    std::string message;
};

// A value or an Error. `ok()` tells which; `value()` and `error()` read them.
template <class T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// Success or an Error, for operations that return nothing.
class Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

// The SHA-256 of a change chunk; heads are sorted lists of these.
struct ChangeHash {
    std::array<uint8_t, 32> bytes{};

    std::string hex() const;
    static std::optional<ChangeHash> from_hex(std::string_view hex);
    auto operator<=>(const ChangeHash&) const = default;
};

// Any byte string; shown as lower-case hex. New documents get 16 random bytes.
struct ActorId {
    Bytes bytes;

    std::string hex() const;
    static std::optional<ActorId> from_hex(std::string_view hex);
    static ActorId random();
    auto operator<=>(const ActorId&) const = default;
};

enum class ObjType : uint8_t { Map, List, Text, Table };

// Identifies an object of one Document: the root, or the op that created it. The actor is an
// index into that document's actor table, so an ObjId is only meaningful for the document it
// came from (use Document::obj_id_text / parse_obj_id to carry one across).
struct ObjId {
    uint64_t counter = 0;
    uint32_t actor = 0;

    bool is_root() const { return counter == 0; }
    auto operator<=>(const ObjId&) const = default;
};

inline constexpr ObjId kRoot{};

enum class ScalarType : uint8_t { Null, Boolean, Int, Uint, F64, String, Bytes, Counter, Timestamp, Unknown };

// A primitive value. Int, Counter and Timestamp (milliseconds) use `int_value`, Uint uses
// `uint_value`, String and Bytes (and Unknown's raw bytes) use `bytes`.
struct Scalar {
    ScalarType type = ScalarType::Null;
    bool bool_value = false;
    int64_t int_value = 0;
    uint64_t uint_value = 0;
    double f64_value = 0;
    std::string bytes;
    uint8_t unknown_type_code = 0;

    static Scalar null() { return {}; }
    static Scalar boolean(bool v) { Scalar s; s.type = ScalarType::Boolean; s.bool_value = v; return s; }
    static Scalar int64(int64_t v) { Scalar s; s.type = ScalarType::Int; s.int_value = v; return s; }
    static Scalar uint64(uint64_t v) { Scalar s; s.type = ScalarType::Uint; s.uint_value = v; return s; }
    static Scalar f64(double v) { Scalar s; s.type = ScalarType::F64; s.f64_value = v; return s; }
    static Scalar str(std::string_view v) { Scalar s; s.type = ScalarType::String; s.bytes = v; return s; }
    static Scalar byte_string(std::string_view v) { Scalar s; s.type = ScalarType::Bytes; s.bytes = v; return s; }
    static Scalar counter(int64_t v) { Scalar s; s.type = ScalarType::Counter; s.int_value = v; return s; }
    static Scalar timestamp(int64_t ms) { Scalar s; s.type = ScalarType::Timestamp; s.int_value = ms; return s; }
    static Scalar unknown(uint8_t type_code, std::string_view raw) {
        Scalar s; s.type = ScalarType::Unknown; s.unknown_type_code = type_code; s.bytes = raw; return s;
    }

    bool operator==(const Scalar& other) const;
};

// What a map key or list position holds: an object (with its type) or a scalar.
struct Value {
    bool is_object = false;
    ObjType obj_type = ObjType::Map;
    ObjId obj;
    Scalar scalar;

    static Value object(ObjType type, ObjId id) { Value v; v.is_object = true; v.obj_type = type; v.obj = id; return v; }
    static Value of(Scalar s) { Value v; v.scalar = std::move(s); return v; }
};

// A change as stored: its hash, author, place in the author's sequence and its encoded bytes
// (an uncompressed change chunk, exactly as hashed).
struct ChangeInfo {
    ChangeHash hash;
    ActorId actor;
    uint64_t seq = 0;
    uint64_t start_op = 0;
    int64_t time = 0;
    std::optional<std::string> message;
    std::vector<ChangeHash> deps;
    size_t op_count = 0;
};

}  // namespace automerge
