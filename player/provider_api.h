#pragma once

// Every entry of the provider's two interfaces, bound by name through the
// host's broker and typed from the public header's list. With --verbose each
// call is printed with its arguments and result.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "sorvane/provider.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

namespace trace {

void enable(bool on);
bool enabled();
// Calls name these handles ("voice 2", "listener") instead of an address.
void name(const void* handle, const std::string& text);
void forget(const void* handle);
// Each line carries its time in seconds from the scene's time 0, once it is
// set; the calls before it are marked "setup".
void set_origin(std::chrono::steady_clock::time_point origin);
void line(const std::string& text);

void append(std::string& out, const void* pointer);
void append(std::string& out, const char* text);
void append(std::string& out, const SORVANE_SAMPLE_INFO* info);
void append(std::string& out, double number);
void append(std::string& out, long long number);
void append(std::string& out, unsigned long long number);

template <typename T> void append_value(std::string& out, T value) {
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, const SORVANE_SAMPLE_INFO*>) {
        append(out, value);
    } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
        out += value != nullptr ? "(callback)" : "(none)";
    } else if constexpr (std::is_pointer_v<T> && std::is_arithmetic_v<std::remove_pointer_t<T>> &&
                         !std::is_const_v<std::remove_pointer_t<T>>) {
        // An out-parameter: the value the call wrote (lines are made after it).
        if (value == nullptr) {
            out += "null";
        } else {
            out += "out ";
            append_value(out, *value);
        }
    } else if constexpr (std::is_pointer_v<T>) {
        append(out, static_cast<const void*>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        append(out, static_cast<double>(value));
    } else if constexpr (std::is_signed_v<T>) {
        append(out, static_cast<long long>(value));
    } else {
        append(out, static_cast<unsigned long long>(value));
    }
}

} // namespace trace

// An entry of the provider: calling it holds the host mutex, and prints the
// call when tracing. Polls that would flood the trace go through quietly().
template <typename Signature> class Call;

template <typename R, typename... A> class Call<R(A...)> {
  public:
    bool bind(uint32_t provider, const char* interface_name, const char* entry_name) {
        name_ = entry_name;
        return entry_.bind(provider, interface_name, entry_name);
    }

    R operator()(A... args) const {
        if constexpr (std::is_void_v<R>) {
            entry_(args...);
            if (trace::enabled()) {
                trace::line(describe(args...));
            }
        } else {
            R result = entry_(args...);
            if (trace::enabled()) {
                show(result, args...);
            }
            return result;
        }
    }

    explicit operator bool() const {
        return static_cast<bool>(entry_);
    }

    const char* name() const {
        return name_;
    }

    R quietly(A... args) const {
        return entry_(args...);
    }

    // Prints a call that was made quietly, with its result.
    template <typename T> void show(T result, A... args) const {
        std::string text = describe(args...) + " -> ";
        trace::append_value(text, result);
        trace::line(text);
    }

  private:
    std::string describe(A... args) const {
        std::string text = name_;
        text += '(';
        bool first = true;
        auto one = [&](auto value) {
            if (!first) {
                text += ", ";
            }
            first = false;
            trace::append_value(text, value);
        };
        (one(args), ...);
        static_cast<void>(one); // entries without arguments
        text += ')';
        return text;
    }

    vyr32::Entry<R(A...)> entry_;
    const char* name_ = "";
};

using ProviderApi = vyr32::ProviderTable<Call>;
