// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-capacity text: assigning a longer text keeps its first characters.
// Used for the short fields of the telemetry record, NMEA lines and the
// receiver's receive buffer.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace sondalis {

template <std::size_t Capacity>
class ShortString {
    static_assert(Capacity > 0 && Capacity <= 255, "a short string holds 1..255 characters");

public:
    ShortString() = default;
    ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
    ShortString(const char* text) { assign(text); }       // NOLINT

    ShortString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ShortString& operator=(const char* text) {
        assign(text);
        return *this;
    }
    ShortString& operator=(const std::string& text) {
        assign(text);
        return *this;
    }

    void assign(std::string_view text) {
        length_ = text.size() < Capacity ? text.size() : Capacity;
        for (std::size_t i = 0; i < length_; ++i) data_[i] = text[i];
    }

    // Appends as much of the text as still fits.
    void append(std::string_view text) {
        for (char c : text) {
            if (length_ >= Capacity) break;
            data_[length_++] = c;
        }
    }

    void clear() { length_ = 0; }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    static constexpr std::size_t capacity() { return Capacity; }
    std::string_view view() const { return {data_.data(), length_}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT
    char operator[](std::size_t i) const { return data_[i]; }

    friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

private:
    std::array<char, Capacity> data_{};
    std::size_t length_ = 0;
};

}  // namespace sondalis
