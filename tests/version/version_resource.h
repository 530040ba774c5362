#pragma once

// A file's version resource as Windows' file properties show it. Kept apart
// from the host's declarations, which windows.h would clash with.

#include <cstdint>
#include <string>

struct VersionResource {
    std::string error; // empty when the resource was read
    uint16_t file_version[4] = {};
    uint16_t product_version[4] = {};
    uint32_t file_type = 0;
    uint32_t file_os = 0;
    std::string file_version_text;
    std::string product_version_text;
    std::string product_name;
    std::string file_description;
    std::string original_filename;
};

constexpr uint32_t FILE_TYPE_DLL = 2;              // VFT_DLL
constexpr uint32_t FILE_OS_WINDOWS32_NT = 0x40004; // VOS_NT_WINDOWS32

VersionResource read_version_resource(const char* path);
