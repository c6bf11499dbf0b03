/*
 * Result holds either a value or a user-facing error text in one variant. A value converts
 * implicitly into a success, and failures are made only through failure(). Its index-tagged
 * constructor keeps Result<std::string> unambiguous, where both alternatives are strings.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvo_content {

// A value, or an error text for the user.
template <typename T>
class Result {
public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    static Result failure(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool is_ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return is_ok(); }
    // Calling value() on a failure, or error() on a success, throws std::bad_variant_access from
    // std::get.
    T& value() { return std::get<0>(m_value); }
    const T& value() const { return std::get<0>(m_value); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(m_value); }

private:
    template <size_t I, typename V>
    Result(std::in_place_index_t<I> tag, V&& v) : m_value(tag, std::forward<V>(v)) {}
    std::variant<T, std::string> m_value;
};

}  // namespace orvo_content
