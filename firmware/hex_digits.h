#pragma once
// The value of each character as a hexadecimal digit, either case; -1 for anything else. One
// table for the validation (which refuses non-digits) and the record conversion (which reads
// them as 0).

#include <array>
#include <cstdint>

inline constexpr std::array<std::int8_t, 256> kHexDigitValue = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::int8_t>(10 + i);
        table['a' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();
