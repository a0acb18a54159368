/*
 * Holds either a value or an Error sentence, so functions can return failures without throwing;
 * the void specialization holds only an optional Error.
 */
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace core {

// A failure: a plain, human-readable sentence handed to the web interface unchanged.
struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function can return a T or fail(...) directly;
    // in_place_index picks the variant slot by position.
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    // On an error result, std::get throws std::bad_variant_access, so check ok() first.
    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(m_v).text; }
    // Moves the Error out so it can be passed up as a Result of another type.
    Error take_error() && { return std::get<1>(std::move(m_v)); }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}
    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error->text; }
    Error take_error() && { return std::move(*m_error); }

private:
    std::optional<Error> m_error;
};

}  // namespace core
