// Errors as values: a number and a description, carried from the store and the text
// operations up to the procedure that shows them in a message box.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tallowick {

// Texts inside the program's logic are Windows-1252 codes, one byte per character.
using Text = std::string;

struct Error {
    long number = 0;
    Text description;
};

// E is what a failure carries: an Error unless a caller names its own kind of failure.
template <typename T, typename E = Error> class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

template <typename E> class [[nodiscard]] Outcome<void, E> {
public:
    Outcome() = default;
    Outcome(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

using Status = Outcome<void>;

} // namespace tallowick
