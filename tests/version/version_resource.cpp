/*
 * Reads a file's version resource into a plain struct through the Windows version API. The whole
 * resource is first loaded into one block, and later queries answer pointers into that block, so
 * whatever is kept is copied out before the function returns. The fixed numeric part is read
 * first, then the translation table, whose first entry picks the language for the texts. A failure
 * in these steps sets the error and returns early, while a single absent text only becomes
 * "(missing)".
 */
#include "tests/version/version_resource.h"

#include <windows.h>

#include <vector>

namespace {

std::string string_value(std::vector<char>& block, const char* language, const char* name) {
    std::string key = std::string("\\StringFileInfo\\") + language + "\\" + name;
    void* value = nullptr;
    UINT length = 0;
    // An empty value counts as missing too, so the cast below is only reached when there is text
    // to read.
    if (VerQueryValueA(block.data(), key.c_str(), &value, &length) == 0 || length == 0) {
        return "(missing)";
    }
    return static_cast<const char*>(value);
}

} // namespace

VersionResource read_version_resource(const char* path) {
    VersionResource out;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) {
        out.error = "no version resource (GetFileVersionInfoSize error " +
                    std::to_string(GetLastError()) + ")";
        return out;
    }
    std::vector<char> block(size);
    if (GetFileVersionInfoA(path, 0, size, block.data()) == 0) {
        out.error = "GetFileVersionInfo error " + std::to_string(GetLastError());
        return out;
    }

    void* value = nullptr;
    UINT length = 0;
    // The path "\" asks for the root block, and the length is checked before its fields are read.
    if (VerQueryValueA(block.data(), "\\", &value, &length) == 0 ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        out.error = "no fixed file information";
        return out;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != 0xFEEF04BDu) {
        out.error = "fixed file information without its signature";
        return out;
    }
    const DWORD words[4] = {fixed->dwFileVersionMS, fixed->dwFileVersionLS,
                            fixed->dwProductVersionMS, fixed->dwProductVersionLS};
    // Each 32-bit word holds two parts, high half first: 0x00030005 gives 3 and 5. Round 0 fills
    // parts 0 and 1, round 1 parts 2 and 3.
    for (int i = 0; i < 2; ++i) {
        out.file_version[2 * i] = HIWORD(words[i]);
        out.file_version[2 * i + 1] = LOWORD(words[i]);
        out.product_version[2 * i] = HIWORD(words[2 + i]);
        out.product_version[2 * i + 1] = LOWORD(words[2 + i]);
    }
    out.file_type = fixed->dwFileType;
    out.file_os = fixed->dwFileOS;

    // The texts are in the first language the resource lists, as the file
    // properties show them.
    struct Translation {
        WORD language;
        WORD code_page;
    };
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) == 0 ||
        length < sizeof(Translation)) {
        out.error = "no translation table";
        return out;
    }
    const auto* translation = static_cast<const Translation*>(value);
    // Room for two 4-digit hex numbers and the terminator. Language 0x0409 with code page 0x04b0
    // becomes "040904b0", the form in which the string tables are named.
    char language[9];
    wsprintfA(language, "%04x%04x", translation->language, translation->code_page);
    out.file_version_text = string_value(block, language, "FileVersion");
    out.product_version_text = string_value(block, language, "ProductVersion");
    out.product_name = string_value(block, language, "ProductName");
    out.file_description = string_value(block, language, "FileDescription");
    out.original_filename = string_value(block, language, "OriginalFilename");
    return out;
}
