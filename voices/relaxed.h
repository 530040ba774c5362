#pragma once

#include <atomic>

// Fields that an entry and the host's timer thread both touch are read and
// written whole through these, so that neither side can see a torn value.
// On x86 they compile to the plain loads and stores they stand for.
template <typename T> inline T relaxed_load(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <typename T, typename V> inline void relaxed_store(T& field, V value) {
    std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}
