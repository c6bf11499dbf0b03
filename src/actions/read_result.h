#pragma once

#include <optional>
#include <string>
#include <utility>

namespace chat {

// What a JSON reader returns: the whole record, or the text of the first problem found
// (never a partly read record).
template <typename T>
class ReadResult {
public:
    static ReadResult success(T value) { return ReadResult(std::move(value), {}); }
    static ReadResult failure(std::string error) { return ReadResult(std::nullopt, std::move(error)); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }

    // Empty when ok().
    const std::string& error() const { return m_error; }

private:
    ReadResult(std::optional<T> value, std::string error) : m_value(std::move(value)), m_error(std::move(error)) {}

    std::optional<T> m_value;
    std::string m_error;
};

}
