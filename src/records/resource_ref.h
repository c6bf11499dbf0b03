#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace chat {

// Whether a span's `start` and `end` count characters or bytes of the text.
enum class SpanUnit { Chars, Bytes };

struct Span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    SpanUnit unit = SpanUnit::Chars;

    bool operator==(const Span&) const = default;
};

// A message's reference to an addressable resource, e.g. kind "chat.message" and its id.
struct ResourceRef {
    std::string kind;
    std::string id;
    std::string label;
    std::optional<Span> span;

    bool operator==(const ResourceRef&) const = default;
};

}
