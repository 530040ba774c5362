#pragma once

#include <atomic>

// A field that more than one thread touches: the host's timer thread runs the
// services, and an entry of one host thread runs while another's waits for a
// voice with the host mutex given up. The value is reached only whole,
// through these, so that no side can see a torn one. Loads and stores are
// relaxed (on x86 the plain moves they stand for); the read-modify-writes are
// sequentially consistent unless asked otherwise. The layout is the bare
// value's, so records keep their field offsets, and the type stays trivially
// copyable, so records can be cleared and copied whole while no other thread
// can look.
template <typename T> class shared {
  public:
    shared() = default;
    // For records initialised at load; not for a field another thread sees.
    constexpr shared(T value) : value_(value) {}

    T load(std::memory_order order = std::memory_order_relaxed) const {
        return std::atomic_ref<T>(const_cast<T&>(value_)).load(order);
    }
    void store(T value, std::memory_order order = std::memory_order_relaxed) {
        std::atomic_ref<T>(value_).store(value, order);
    }
    T exchange(T value, std::memory_order order = std::memory_order_seq_cst) {
        return std::atomic_ref<T>(value_).exchange(value, order);
    }
    // Stores desired only if the field still holds expected.
    bool compare_exchange(T expected, T desired,
                          std::memory_order order = std::memory_order_seq_cst) {
        return std::atomic_ref<T>(value_).compare_exchange_strong(expected, desired, order);
    }
    T fetch_add(T value, std::memory_order order = std::memory_order_seq_cst) {
        return std::atomic_ref<T>(value_).fetch_add(value, order);
    }
    T fetch_sub(T value, std::memory_order order = std::memory_order_seq_cst) {
        return std::atomic_ref<T>(value_).fetch_sub(value, order);
    }
    T fetch_or(T value, std::memory_order order = std::memory_order_seq_cst) {
        return std::atomic_ref<T>(value_).fetch_or(value, order);
    }
    T fetch_and(T value, std::memory_order order = std::memory_order_seq_cst) {
        return std::atomic_ref<T>(value_).fetch_and(value, order);
    }

  private:
    alignas(std::atomic_ref<T>::required_alignment) T value_;
};
