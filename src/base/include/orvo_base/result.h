#pragma once

#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <variant>

namespace orvo_base {

// Success, or a failure with one line of text.
class Status {
public:
    Status() = default;
    static Status ok() { return {}; }
    static Status failure(std::string message) {
        Status s;
        s.m_error = std::move(message);
        return s;
    }
    bool is_ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return is_ok(); }
    const std::string& error() const { return *m_error; }

private:
    std::optional<std::string> m_error;
};

// A value, or an error of type E (an error text unless stated).
template <typename T, typename E = std::string>
class Result {
public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    // An error of its own type converts too, where it cannot be taken for a value.
    Result(E error)
        requires(!std::is_convertible_v<E, T> && !std::is_convertible_v<T, E>)
        : m_value(std::in_place_index<1>, std::move(error)) {}
    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool is_ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return is_ok(); }
    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const E& error() const { return std::get<1>(m_value); }

private:
    template <size_t I, typename V>
    Result(std::in_place_index_t<I> tag, V&& v) : m_value(tag, std::forward<V>(v)) {}
    std::variant<T, E> m_value;
};

}  // namespace orvo_base
