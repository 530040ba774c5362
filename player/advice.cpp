/*
 * Turns failure texts and result codes into messages that say what went wrong and what to do next.
 * name_codes finds the numbers in the host's error text and looks them up in two tables, one for
 * DirectSound and one for Win32. output_hint passes its text through name_codes first, so that it
 * can choose by name, while load_hint works from the path, the file and the raw text. The hints
 * begin with a newline and an indent, ready to follow an error message. No state is kept between
 * calls.
 */
#include "player/advice.h"

#include <cstdio>
#include <cstdlib>

#include "player/platform.h"
#include "sorvane/provider.h"

namespace {

// The code is unsigned, so a DirectSound failure with its top bit set equals the number as read
// from the text.
struct Named {
    uint32_t code;
    const char* name;
};

// Results DirectSound answers, by the values Windows gives them.
constexpr Named DIRECTSOUND_RESULTS[] = {
    {0x80070057u, "DSERR_INVALIDPARAM"},    {0x88780078u, "DSERR_NODRIVER"},
    {0x8878000Au, "DSERR_ALLOCATED"},       {0x887800A0u, "DSERR_OTHERAPPHASPRIO"},
    {0x88780046u, "DSERR_PRIOLEVELNEEDED"}, {0x88780064u, "DSERR_BADFORMAT"},
    {0x8007000Eu, "DSERR_OUTOFMEMORY"},     {0x80004001u, "DSERR_UNSUPPORTED"},
    {0x80004005u, "DSERR_GENERIC"},         {0x88780032u, "DSERR_INVALIDCALL"},
    {0x8878001Eu, "DSERR_CONTROLUNAVAIL"},  {0x88780082u, "DSERR_ALREADYINITIALIZED"},
    {0x887800AAu, "DSERR_UNINITIALIZED"},   {0x88780096u, "DSERR_BUFFERLOST"},
    {0x80040110u, "DSERR_NOAGGREGATION"},   {0x80004002u, "DSERR_NOINTERFACE"},
    {0x80070005u, "DSERR_ACCESSDENIED"},    {0x887800B4u, "DSERR_BUFFERTOOSMALL"},
};

// Win32 errors of loading a library.
constexpr Named WIN32_ERRORS[] = {
    {2, "ERROR_FILE_NOT_FOUND"},
    {3, "ERROR_PATH_NOT_FOUND"},
    {5, "ERROR_ACCESS_DENIED"},
    {8, "ERROR_NOT_ENOUGH_MEMORY"},
    {87, "ERROR_INVALID_PARAMETER"},
    {126, "ERROR_MOD_NOT_FOUND"},
    {127, "ERROR_PROC_NOT_FOUND"},
    {193, "ERROR_BAD_EXE_FORMAT"},
    {216, "ERROR_EXE_MACHINE_TYPE_MISMATCH"},
    {1114, "ERROR_DLL_INIT_FAILED"},
};

// The array's size is deduced, so one search serves both tables and a new row needs no count
// changed. Answers null for a code without a row.
template <size_t N> const char* name_of(const Named (&table)[N], uint32_t code) {
    for (const Named& named : table) {
        if (named.code == code) {
            return named.name;
        }
    }
    return nullptr;
}

bool has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

const char* const SESSION_HINT =
    "\n  No sound device answered. Without a sound card, start the private audio session and "
    "run the player in it:\n"
    "    ./tools/audio-session.sh start build/play\n"
    "    ./tools/audio-session.sh wine build/play build/win32/player.exe ...\n"
    "  (player/play.py does both, and records the scene with --output FILE.wav).";

} // namespace

// "failed (0x88780078)" becomes "failed (0x88780078, DSERR_NODRIVER)". Text that already has its
// names passes unchanged, as a comma and no bracket then follows the digits.
std::string name_codes(const std::string& host_text) {
    std::string out;
    // The first character not yet copied to out.
    size_t at = 0;
    while (at < host_text.size()) {
        // "(0x" and eight hex digits, or "(error " and a decimal number.
        size_t hex = host_text.find("(0x", at);
        size_t win = host_text.find("(error ", at);
        // npos is the largest size_t, so a pattern that is not found loses to one that is, and
        // next is npos only when neither is there.
        size_t next = hex < win ? hex : win;
        if (next == std::string::npos) {
            break;
        }
        bool is_hex = next == hex;
        // Steps over the opening mark: 3 characters for "(0x", 7 for "(error ".
        size_t digits = next + (is_hex ? 3 : 7);
        char* end = nullptr;
        unsigned long code = std::strtoul(host_text.c_str() + digits, &end, is_hex ? 16 : 10);
        auto close = static_cast<size_t>(end - host_text.c_str());
        const char* name = nullptr;
        // Where there are no digits, strtoul leaves end where it began and close equals digits.
        // That, or anything but a closing bracket after the number, leaves the code unnamed.
        if (close > digits && close < host_text.size() && host_text[close] == ')') {
            name = is_hex ? name_of(DIRECTSOUND_RESULTS, static_cast<uint32_t>(code))
                          : name_of(WIN32_ERRORS, static_cast<uint32_t>(code));
        }
        if (name == nullptr) {
            // Copies through the opening mark only, so the next search begins past it and the loop
            // always advances; the digits go out with a later piece.
            out += host_text.substr(at, digits - at);
            at = digits;
            continue;
        }
        out += host_text.substr(at, close - at) + ", " + name;
        // The closing bracket is not copied yet; it begins the next piece, after the name.
        at = close;
    }
    return out + host_text.substr(at);
}

std::string output_hint(const std::string& host_text) {
    std::string named = name_codes(host_text);
    // The tests run in order and the first match wins: a text with both DSERR_NODRIVER and
    // DSERR_ALLOCATED gets the session hint.
    if (has(named, "DSERR_INVALIDPARAM") || has(named, "DSERR_NODRIVER") ||
        has(host_text, "dsound.dll")) {
        return SESSION_HINT;
    }
    if (has(named, "DSERR_ALLOCATED") || has(named, "DSERR_OTHERAPPHASPRIO")) {
        return "\n  Another program holds the sound device; close it and try again.";
    }
    if (has(named, "DSERR_BADFORMAT")) {
        return "\n  The sound device does not take 44100 Hz 16-bit stereo output.";
    }
    // Reached by every other text, including one without a known code.
    return "\n  WINEDEBUG=+dsound shows what DirectSound was asked and answered.";
}

std::string load_hint(const std::string& provider, const std::string& host_text) {
    // "sorvane.dll" is bare, "build/sorvane.dll" is not. A bare name is joined to the folder with
    // nothing between, so player_folder has to end in its own separator.
    bool bare = provider.find_first_of("\\/") == std::string::npos;
    // A bare name is looked for beside the player first, then on the system's path.
    std::string looked_at = bare ? player_folder() + provider : full_path(provider);
    std::string hint = "\n  Looked for " + looked_at;
    if (bare) {
        hint += " (the player's folder), then in the system's folders and on PATH";
    }
    if (file_exists(looked_at)) {
        // 193 is ERROR_BAD_EXE_FORMAT. The raw text is enough here, as the number is sought and
        // not the name.
        hint += has(host_text, "error 193")
                    ? ". The file is there, but it is not a 32-bit Windows library."
                    : ". The file is there: a library it needs may be missing (vyr32.dll "
                      "beside it?).";
    } else {
        hint += ": no such file. Build it (./tools/build.sh win32) or give its path with "
                "--provider PATH.";
    }
    return hint;
}

std::string activation_result(int32_t result) {
    switch (result) {
    case SORVANE_ALREADY:
        return "SORVANE_ALREADY (2): the provider was already active";
    case SORVANE_NO_DIRECTSOUND:
        return "SORVANE_NO_DIRECTSOUND (4): the host plays through no DirectSound, or its "
               "primary buffer gives no 3D listener";
    case SORVANE_NOT_ACTIVE:
        return "SORVANE_NOT_ACTIVE (8): the provider was not started, or got no 3D software "
               "buffer from DirectSound";
    // SORVANE_OK has no case of its own and also comes here, as "result 0".
    default:
        return "result " + std::to_string(result);
    }
}
