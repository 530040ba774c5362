#pragma once

#include <cstdint>

// A message made at compile time from the limits it names, so that it
// cannot name other ones.
struct CONSTANT_TEXT {
    char text[48] = {};
    int length = 0;

    constexpr CONSTANT_TEXT& add(const char* part) {
        while (*part != '\0') {
            text[length++] = *part++;
        }
        return *this;
    }
    constexpr CONSTANT_TEXT& add(uint32_t number) {
        char digits[10] = {};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count != 0) {
            text[length++] = digits[--count];
        }
        return *this;
    }
};
