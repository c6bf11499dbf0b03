#pragma once
// Errors as values for the transport: every fallible call returns a Result or a Status.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace p2p {

enum class Errc {
    invalid_argument,  // bad ticket, bad address, bad protocol name
    bind_failed,       // no socket could be bound
    unreachable,       // no address of the ticket can be dialled from our sockets
    timeout,           // handshake or idle time-out
    refused,           // the peer refused us, or we refused the peer
    auth_failed,       // the peer's key does not match the ticket's id
    closed,            // connection or endpoint closed
    end_of_stream,     // the peer finished the stream before enough bytes arrived
    protocol,          // QUIC or TLS failure
};

struct Error {
    Errc code;
    std::string message;
};

template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_value(std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_value); }
    const T& value() const { return std::get<0>(m_value); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const Error& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, Error> m_value;
};

// The outcome of an operation that yields nothing.
struct Status {
    std::optional<Error> error;
    bool ok() const { return !error.has_value(); }
    explicit operator bool() const { return ok(); }
    static Status success() { return {}; }
    static Status failure(Errc code, std::string message) { return {Error{code, std::move(message)}}; }
};

}  // namespace p2p
