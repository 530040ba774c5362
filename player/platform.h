#pragma once

// What the player asks of Windows itself: Ctrl-C, the files of loaded
// libraries and their version resources.

#include <string>
#include <vector>

// From here on Ctrl-C (or Ctrl-Break) only sets a flag that interrupted()
// answers; a second one ends the process at once.
void catch_interrupts();
bool interrupted();

// Turns the provider's trace on for the activations to come, and prints each
// of its lines as it comes, as "trace: ...", from whichever thread wrote it.
void show_provider_trace();

// The full path of a loaded library, or "" if it is not loaded.
std::string loaded_path(const char* library);
// The folder the player runs from, with a trailing separator.
std::string player_folder();
std::string full_path(const std::string& path);
bool file_exists(const std::string& path);
// A file's version resource as "1.2.0.0", or "" if it has none.
std::string file_version(const std::string& path);

// Whether standard output is a console or terminal rather than a file or pipe.
bool output_is_terminal();

// DirectSound's output devices as it lists them, the default first.
struct SoundDevice {
    std::string description;
    std::string module;
};
std::vector<SoundDevice> directsound_devices();
