#pragma once

// Numbers read back from stored JSON (journal entries, state files): a value
// outside the range of the field's type reads as a wrong type, so the entry
// is unreadable instead of being converted with undefined results.

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

template <class T>
T storedNumber(const nlohmann::json& j, const char* field) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    const auto refuse = [&] {
        return nlohmann::json::type_error::create(302, std::string(field) + " is not a number in range", &j);
    };
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if constexpr (std::is_integral_v<T>) {
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw refuse();
        }
        return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if constexpr (std::is_integral_v<T>) {
            if constexpr (std::is_unsigned_v<T>) {
                if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) throw refuse();
            } else if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                       v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                throw refuse();
            }
        }
        return static_cast<T>(v);
    }
    if (j.is_number_float()) {
        const double v = j.get<double>();
        if (!std::isfinite(v)) throw refuse();
        if constexpr (std::is_integral_v<T>) {
            // Whole numbers only, within the type: the bounds are exact powers of two.
            const double low = std::is_signed_v<T> ? -std::ldexp(1.0, std::numeric_limits<T>::digits) : 0.0;
            const double high = std::ldexp(1.0, std::numeric_limits<T>::digits);
            if (v != std::trunc(v) || v < low || v >= high) throw refuse();
        } else if (std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())) {
            throw refuse();
        }
        return static_cast<T>(v);
    }
    throw refuse();
}
