#pragma once

// What the player asks of Windows itself: Ctrl-C, the files of loaded
// libraries and their version resources.

#include <string>

// From here on Ctrl-C (or Ctrl-Break) only sets a flag that interrupted()
// answers; a second one ends the process at once.
void catch_interrupts();
bool interrupted();

// The full path of a loaded library, or "" if it is not loaded.
std::string loaded_path(const char* library);
// The folder the player runs from, with a trailing separator.
std::string player_folder();
std::string full_path(const std::string& path);
bool file_exists(const std::string& path);
// A file's version resource as "1.2.0.0", or "" if it has none.
std::string file_version(const std::string& path);
