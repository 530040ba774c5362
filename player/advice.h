#pragma once

// Turns what failed into what to do: result codes by name, and hints.

#include <cstdint>
#include <string>

// The host's error text with each DirectSound result (0x88780078) and Win32
// error ("error 126") in it followed by its name.
std::string name_codes(const std::string& host_text);

// What to do when the host's output did not open, from its error text.
std::string output_hint(const std::string& host_text);

// What to do when a provider library did not load: the path looked at and
// whether a file is there.
std::string load_hint(const std::string& provider, const std::string& host_text);

// A result of Y3D_activate by name, and what it means.
std::string activation_result(int32_t result);
