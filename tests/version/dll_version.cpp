// Reads sorvane.dll's version resource back as Windows' file properties do
// and holds it to the release version the build names (cmake/version.cmake)
// and to what the provider itself answers through its "Version" and "Name"
// attributes, loaded through the stand-in host; the public header's release
// must be what the DLL answers.
//
//   dll_version PATH/sorvane.dll MAJOR.MINOR

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sorvane/provider.h"
#include "tests/version/version_resource.h"
#include "vyr32/vyr32.h"

namespace {

// ctest and tools/package.sh pass Unix paths; Wine maps the root to drive Z:.
std::string windows_path(std::string path) {
    // The drive goes on before the loop turns the slashes, while the leading one can still be
    // recognised: /a/b.dll becomes Z:/a/b.dll and then Z:\a\b.dll. A relative path only has its
    // slashes turned.
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

std::string dotted(const uint16_t (&v)[4]) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

// version and name count only while error is empty.
struct ProviderAnswers {
    std::string error;
    uint32_t version = 0;
    std::string name;
};

ProviderAnswers ask_provider(const std::string& path) {
    ProviderAnswers out;
    uint32_t provider = vyr32_load_provider(path.c_str());
    if (provider == 0) {
        char text[300];
        vyr32_last_error(text, sizeof text);
        out.error = text;
        return out;
    }
    vyr32::Entry<uintptr_t(int32_t)> query;
    // A failed bind still runs on to the unload below, so a provider that loaded is unloaded on
    // both paths.
    if (!query.bind(provider, SORVANE_AUDIO_SERVICES, "PROVIDER_query_attribute")) {
        out.error = "no PROVIDER_query_attribute";
    } else {
        out.version = static_cast<uint32_t>(query(SORVANE_ATTRIBUTE_VERSION));
        // The answer is an integer as wide as a pointer, here the address of the name's text. It
        // is copied into out.name before the unload, after which an address inside the DLL would
        // no longer hold. Null is replaced because std::string cannot be built from it.
        const char* name = reinterpret_cast<const char*>(query(SORVANE_ATTRIBUTE_NAME));
        out.name = name != nullptr ? name : "(none)";
    }
    vyr32_unload_provider(provider);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    unsigned major = 0;
    unsigned minor = 0;
    // "1.2" yields both numbers; "1" yields one and ends in the usage text. Status 2 keeps a bad
    // command line apart from a failed check, which exits with 1.
    if (argc != 3 || std::sscanf(argv[2], "%u.%u", &major, &minor) != 2) {
        std::fprintf(stderr, "usage: dll_version PATH/sorvane.dll MAJOR.MINOR\n");
        return 2;
    }
    const std::string path = windows_path(argv[1]);
    // Rebuilt from the parsed numbers, so an argument of 1.02 is compared as "1.2".
    const std::string release = std::to_string(major) + "." + std::to_string(minor);
    const std::string release4 = release + ".0.0";

    VersionResource resource = read_version_resource(path.c_str());
    if (!resource.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), resource.error.c_str());
        return 1;
    }
    ProviderAnswers provider = ask_provider(path);
    if (!provider.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), provider.error.c_str());
        return 1;
    }
    char answered[16];
    std::snprintf(answered, sizeof answered, "0x%X", provider.version);
    char wanted[16];
    // Major sits above the low byte and minor in it: 1.2 gives 0x102. A minor above 255 would run
    // into the major's bits.
    std::snprintf(wanted, sizeof wanted, "0x%X", (major << 8) | minor);
    char header[16];
    std::snprintf(header, sizeof header, "0x%X",
                  (SORVANE_VERSION_MAJOR << 8) | SORVANE_VERSION_MINOR);

    struct Check {
        const char* what;
        std::string got;
        std::string want;
    };
    // Both sides are text, so one comparison and one print serve numbers and strings alike.
    const Check checks[] = {
        {"file version", dotted(resource.file_version), release4},
        {"product version", dotted(resource.product_version), release4},
        {"FileVersion text", resource.file_version_text, release},
        {"ProductVersion text", resource.product_version_text, release},
        {"ProductName", resource.product_name, "Sorvane"},
        {"OriginalFilename", resource.original_filename, SORVANE_DLL_NAME},
        {"FileDescription present",
         resource.file_description.empty() || resource.file_description == "(missing)" ? "no"
                                                                                       : "yes",
         "yes"},
        {"file type", std::to_string(resource.file_type), std::to_string(FILE_TYPE_DLL)},
        {"file OS", std::to_string(resource.file_os), std::to_string(FILE_OS_WINDOWS32_NT)},
        {"provider's Version attribute", answered, wanted},
        {"the public header's SORVANE_VERSION_MAJOR, _MINOR", header, answered},
        {"provider's Name attribute against ProductName", provider.name, resource.product_name},
    };
    int failures = 0;
    // A mismatch does not end the loop, so one run shows every value that is off.
    for (const Check& check : checks) {
        bool ok = check.got == check.want;
        std::printf("%-52s %-10s %s\n", check.what, check.got.c_str(),
                    ok ? "ok" : ("WRONG, want " + check.want).c_str());
        failures += ok ? 0 : 1;
    }
    // Printed for a person to read, since the checks ask only that a description is present.
    std::printf("%s: \"%s\"\n", path.c_str(), resource.file_description.c_str());
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
