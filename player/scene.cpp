/*
 * Turns command line arguments into a ScenePlan, or into an error text and a false result. The
 * arguments are read from left to right: a sound is loaded as soon as it is named, and a voice
 * option after it changes the voice added last. Only when all are read come the checks that need
 * the whole plan, such as whether an endless loop has something to end it. Remarks that do not
 * stop the scene collect in its warnings. The option table decides which function reads a value,
 * so the table, the readers and the usage text must change together.
 */
#include "player/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "player/scene_file.h"
#include "vyr32/application.h"

// The volume range in words, for the texts that name it.
#define PLAYER_WORDS(value) PLAYER_WORDS_OF(value)
// The second step lets a macro argument expand before # quotes it. Quoted in one step, the text
// would hold the name SORVANE_VOLUME_MAX instead of what it stands for.
#define PLAYER_WORDS_OF(value) #value
#define PLAYER_VOLUMES "0 to " PLAYER_WORDS(SORVANE_VOLUME_MAX)

namespace {

// Where an option's value goes: nothing means a plain switch, scene_value goes to scene_option,
// and voice_value goes to voice_option with the last voice.
enum class Takes { nothing, scene_value, voice_value };

// A row here only makes a name known. A new option that takes a value also needs a branch in
// scene_option or voice_option, which return true for a name they do not handle; a new switch
// needs its case in read_arguments, or it would set cue.
struct Option {
    const char* name;
    Takes takes;
};

// Every option, so that an unknown one is named as such before anything
// else is read from the command line.
constexpr Option OPTIONS[] = {
    {"--help", Takes::nothing},
    {"-h", Takes::nothing},
    {"--version", Takes::nothing},
    {"--demo", Takes::nothing},
    {"--quiet", Takes::nothing},
    {"--verbose", Takes::nothing},
    {"--cue", Takes::nothing},
    {"--progress", Takes::nothing},
    {"--info", Takes::nothing},
    {"--trace", Takes::nothing},
    {"--dry-run", Takes::nothing},
    {"--paths", Takes::nothing},
    {"--scene", Takes::scene_value},
    {"--provider", Takes::scene_value},
    {"--speaker", Takes::scene_value},
    {"--duration", Takes::scene_value},
    {"--tail", Takes::scene_value},
    {"--pref", Takes::scene_value},
    {"--stall", Takes::scene_value},
    {"--listener-pos", Takes::scene_value},
    {"--listener-face", Takes::scene_value},
    {"--output", Takes::scene_value},
    {"--at", Takes::voice_value},
    {"--end-at", Takes::voice_value},
    {"--pos", Takes::voice_value},
    {"--orbit", Takes::voice_value},
    {"--velocity", Takes::voice_value},
    {"--loop", Takes::voice_value},
    {"--loop-block", Takes::voice_value},
    {"--volume", Takes::voice_value},
    {"--rate", Takes::voice_value},
    {"--obstruction", Takes::voice_value},
    {"--occlusion", Takes::voice_value},
    {"--face", Takes::voice_value},
    {"--cone", Takes::voice_value},
    {"--distances", Takes::voice_value},
    {"--rate-at", Takes::voice_value},
    {"--again-at", Takes::voice_value},
};

// The match is exact, upper and lower case included. The pointer leads into the constant table and
// stays valid; null means the name is unknown.
const Option* find_option(const std::string& name) {
    for (const Option& option : OPTIONS) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// The edits (insertions, removals, changes, swaps of two neighbours) that
// turn one name into the other.
size_t edit_distance(const std::string& a, const std::string& b) {
    // Cell d[i][j] holds the edits between the first i characters of a and the first j of b, so
    // the last cell is the answer. Each cell needs only cells above or to the left of it, which
    // the loop order has filled already. "--lopo" against "--loop" gives 1, a single swap.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        for (size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                // Against an empty beginning, each character of the other one is an insertion or a
                // removal; one of i and j is 0, so the sum is that length.
                d[i][j] = i + j;
                continue;
            }
            // In order: remove a character of a, insert one of b, or pass over both, which is free
            // when they are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours in swapped order cost 1 here, where two separate changes would cost
            // 2. The test for more than 1 keeps the indices i - 2 and j - 2 inside the strings and
            // the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The refusal of an unknown option, with the nearest known one if it is
// near enough to be a slip.
std::string unknown_option(const std::string& name) {
    const char* nearest = nullptr;
    size_t best = 0;
    for (const Option& option : OPTIONS) {
        size_t distance = edit_distance(name, option.name);
        // The strict comparison keeps the earlier table row when two names are equally near.
        if (nearest == nullptr || distance < best) {
            nearest = option.name;
            best = distance;
        }
    }
    std::string text = "unknown option " + name;
    // Up to 2 edits count as a slip, and more for long names: 12 characters allow 3. "--volum" is
    // 1 edit from "--volume" and gets the hint, while a name far from the whole table is refused
    // without one.
    if (nearest != nullptr && best <= std::max<size_t>(2, name.size() / 4)) {
        text += "; did you mean " + std::string(nearest) + "?";
    }
    return text + " (see --help)";
}

// The second field is the highest value --pref accepts, with 0 as the lowest. The meaning is also
// the end of a refusal that reads "expected preference N to be ...", so it must fit that sentence.
constexpr Preference PREFERENCES[] = {
    {VYR32_PREFERENCE_VOLUME, SORVANE_VOLUME_MAX, "a voice's default volume, " PLAYER_VOLUMES},
    {VYR32_PREFERENCE_LOCK_DS, 1, "DirectSound calls under the host's lock, 0 or 1"},
    {VYR32_PREFERENCE_DS_3D, 1, "a primary buffer with 3D control, 0 or 1"},
    {VYR32_PREFERENCE_WAVEOUT, 1, "waveOut instead of DirectSound, 0 or 1"},
};

// The count may be from least to most, both included. The vector is overwritten even on failure,
// so a caller may index it only after a true result; the conditions below rely on || stopping
// before they touch n[0].
bool numbers(const std::string& text, size_t least, size_t most, std::vector<double>& out) {
    bool ok = false;
    out = parse_numbers(text, ok);
    return ok && out.size() >= least && out.size() <= most;
}

// The value stays a double, so 3.0 is whole and 2.5 is not. Callers that cast it to an integer
// also check its range first, as the cast is undefined for a value that does not fit.
bool whole(double value) {
    return value == std::floor(value);
}

// One number from low to high, a whole one if asked.
bool number_in(const std::string& text, double low, double high, bool whole_only, double& out) {
    // Both limits are allowed values. On failure out keeps what it had, so a refused text changes
    // nothing in the caller.
    std::vector<double> n;
    if (!numbers(text, 1, 1, n) || n[0] < low || n[0] > high || (whole_only && !whole(n[0]))) {
        return false;
    }
    out = n[0];
    return true;
}

// The list must hold three numbers from first on; this is not checked here. With six numbers,
// first = 3 picks the last three.
Vector vector_of(const std::vector<double>& n, size_t first = 0) {
    return {static_cast<float>(n[first]), static_cast<float>(n[first + 1]),
            static_cast<float>(n[first + 2])};
}

// The test sees the values after they became floats, so a number too small for a float, such as
// 1e-60, counts as zero. So does -0.
bool is_zero(const Vector& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The three values are the cross product, which is zero for directions that are the same or
// opposite, whatever their lengths. 0,2,0 with 0,1,0 gives zeros; 0,0,1 with 0,1,0 gives x = -1.
// The products are made in double, where the product of two floats is exact, so only exactly
// parallel directions match.
bool parallel(const Vector& a, const Vector& b) {
    double x = static_cast<double>(a.y) * b.z - static_cast<double>(a.z) * b.y;
    double y = static_cast<double>(a.z) * b.x - static_cast<double>(a.x) * b.z;
    double z = static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
    return x == 0.0 && y == 0.0 && z == 0.0;
}

std::string seconds_text(double seconds) {
    char text[32];
    // Three significant digits are for messages only: 12.345 reads "12.3 s", and 1234 reads
    // "1.23e+03 s".
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

// A generated sound's name without its numbers, and what it needs.
constexpr std::pair<const char*, const char*> GENERATED_FORMS[] = {
    {"tone", "tone:FREQ,SECONDS"},
    {"buzz", "buzz:FREQ,SECONDS"},
    {"chirp", "chirp:FROM,TO,SECONDS"},
    {"beep", "beep:FREQ,ON,OFF"},
};

// The source is tried as a generated sound first, then as a generated sound's bare name, and last
// as a WAV file. On false, error tells why and the caller drops the voice.
bool load_source(VoicePlan& voice, ScenePlan& scene, std::string& error) {
    if (is_generated(voice.source)) {
        return generate_sound(voice.source, voice.sound, error);
    }
    std::error_code ignored;
    for (const auto& [bare, form] : GENERATED_FORMS) {
        // A file that really is called "tone" is still played; the hint comes only when there is
        // none. The error_code form of exists() reports a failed lookup as false instead of
        // throwing.
        if (voice.source == bare && !std::filesystem::exists(voice.source, ignored)) {
            error = voice.source + ": no such file; did you mean " + form + "?";
            return false;
        }
    }
    std::string warning;
    bool loaded = load_wav(voice.source, voice.sound, error, warning);
    // Kept apart from the result, since a file can load and still have something to report.
    if (!warning.empty()) {
        scene.warnings.push_back(warning);
    }
    return loaded;
}

// The refusal of an option's value, saying what was expected instead.
auto refusal(const std::string& arg, const std::string& text, std::string& error) {
    // Always gives false, so "return bad(...)" sets the error and fails in one step. The lambda
    // holds references to all three strings and must not outlive them; the option readers use it
    // only within their own call.
    return [&arg, &text, &error](const std::string& expected) {
        error = arg + " " + text + ": expected " + expected;
        return false;
    };
}

// Reads the value of a scene-wide option.
bool scene_option(const std::string& arg, const std::string& text, ScenePlan& scene,
                  std::string& error) {
    std::vector<double> n;
    double value = 0.0;
    const auto bad = refusal(arg, text, error);
    if (arg == "--scene") {
        // The file is read into the same plan, not a fresh one, so what earlier arguments set is
        // there when it is read and later ones add to it.
        return read_scene_file(text, scene, error);
    } else if (arg == "--provider") {
        scene.provider = text;
    } else if (arg == "--speaker") {
        if (!number_in(text, 0.0, 3.0, true, value)) {
            return bad("a speaker type: 0 stereo, 1 headphone, 2 surround, 3 quad");
        }
        scene.speaker_type = static_cast<int32_t>(value);
    } else if (arg == "--duration" || arg == "--tail") {
        // Both options share the range, but only the tail may be 0: the scene may stop right after
        // its last voice, while a duration of 0 is refused below.
        if (!number_in(text, 0.0, 86400.0, false, value)) {
            return bad("seconds, 0 to 86400");
        }
        if (arg == "--duration" && value == 0.0) {
            return bad("seconds above 0: a scene of 0 s plays nothing");
        }
        if (arg == "--duration") {
            scene.duration = value;
        } else {
            scene.tail = value;
        }
    } else if (arg == "--pref") {
        size_t equals = text.find('=');
        // Joining the two sides with a comma lets one parse check both: "2=90" becomes "2,90". A
        // value with a comma of its own, as in "2=9,1", makes three numbers and is refused by the
        // count. The test for npos comes first, as without an equals sign there are no two sides.
        if (equals == std::string::npos ||
            !numbers(text.substr(0, equals) + "," + text.substr(equals + 1), 2, 2, n) ||
            !whole(n[0]) || !whole(n[1])) {
            return bad("NUMBER=VALUE, whole numbers");
        }
        const Preference* known = nullptr;
        for (const Preference& preference : PREFERENCES) {
            // The number is known to be whole here, so comparing it as a double is exact, and a
            // huge one simply finds no match instead of overflowing in a cast.
            if (n[0] == preference.number) {
                known = &preference;
            }
        }
        // The refusal lists the whole table, so a new row shows up in it by itself.
        if (known == nullptr) {
            std::string list;
            for (const Preference& preference : PREFERENCES) {
                list += std::string(list.empty() ? "" : "; ") + std::to_string(preference.number) +
                        " (" + preference.meaning + ")";
            }
            error = arg + " " + text + ": preference " + text.substr(0, equals) +
                    " is not one the host or the provider reads; those it can set are " + list;
            return false;
        }
        if (n[1] < 0.0 || n[1] > known->most) {
            return bad("preference " + std::to_string(known->number) + " to be " + known->meaning);
        }
        // Added to the list, not merged: the same preference given twice stays there twice, in the
        // order given.
        scene.preferences.emplace_back(known->number, static_cast<int32_t>(n[1]));
    } else if (arg == "--stall") {
        // The time may have a fraction but the milliseconds may not. The range check comes before
        // the cast to uint32_t below, which a negative value would not survive.
        if (!numbers(text, 2, 2, n) || n[0] < 0.0 || n[0] > 86400.0 || !whole(n[1]) || n[1] < 1.0 ||
            n[1] > 60000.0) {
            return bad("AT,MS: a scene time of 0 to 86400 seconds and a whole 1 to 60000 ms");
        }
        scene.stalls.emplace_back(n[0], static_cast<uint32_t>(n[1]));
    } else if (arg == "--listener-pos") {
        if (!numbers(text, 3, 3, n)) {
            return bad("X,Y,Z");
        }
        scene.listener_position = vector_of(n);
    } else if (arg == "--listener-face") {
        // The count range alone would let 4 and 5 numbers through, which would be an up direction
        // with parts missing.
        if (!numbers(text, 3, 6, n) || n.size() == 4 || n.size() == 5) {
            return bad("X,Y,Z or X,Y,Z,UP_X,UP_Y,UP_Z");
        }
        Vector face = vector_of(n);
        // Without an up direction, +y is taken. Facing 0,1,0 or 0,-1,0 is then parallel to it,
        // which is why the refusal below asks for an up direction in that case and for another one
        // when six numbers were given.
        Vector up = n.size() == 6 ? vector_of(n, 3) : Vector{0.0f, 1.0f, 0.0f};
        // Zero vectors go first: their cross product with anything is zero, so parallel() would
        // refuse them too, with a misleading reason.
        if (is_zero(face) || is_zero(up)) {
            return bad("directions that are not 0,0,0");
        }
        if (parallel(face, up)) {
            return bad(n.size() == 6 ? "an up direction that is not parallel to the facing one"
                                     : "an up direction as well when facing straight up or down");
        }
        scene.listener_orientation = std::make_pair(face, up);
    } else if (arg == "--output") {
        // The option is in the table but never succeeds here: the text names the script that can
        // record, where an unknown option would only get a spelling hint.
        error = "--output records through player/play.py, which runs the player in the private "
                "audio session and records it: player/play.py --output " +
                text + " [PLAYER OPTIONS]";
        return false;
    }
    return true;
}

// Reads the value of an option of the voice named last.
bool voice_option(const std::string& arg, const std::string& text, VoicePlan& voice,
                  std::string& error) {
    std::vector<double> n;
    double value = 0.0;
    const auto bad = refusal(arg, text, error);
    if (arg == "--at" || arg == "--end-at") {
        // Only the range is checked here. Whether the end comes after the start waits for
        // parse_command_line, as --end-at may be given before --at.
        if (!number_in(text, 0.0, 86400.0, false, value)) {
            return bad("seconds, 0 to 86400");
        }
        if (arg == "--at") {
            voice.start_at = value;
        } else {
            voice.end_at = value;
        }
    } else if (arg == "--pos") {
        if (!numbers(text, 3, 3, n)) {
            return bad("X,Y,Z");
        }
        voice.position = vector_of(n);
    } else if (arg == "--orbit") {
        // A negative time for a turn is allowed and circles the other way; only 0 is refused, as
        // it gives no speed.
        if (!numbers(text, 2, 3, n) || n[0] < 0.0 || n[1] == 0.0) {
            return bad("RADIUS,SECONDS_PER_TURN[,HEIGHT], a radius of 0 or more and a turn "
                       "that takes time");
        }
        voice.orbit = Orbit{static_cast<float>(n[0]), static_cast<float>(n[1]),
                            n.size() > 2 ? static_cast<float>(n[2]) : 0.0f};
    } else if (arg == "--velocity") {
        if (!numbers(text, 3, 3, n)) {
            return bad("DX,DY,DZ in units per second");
        }
        voice.velocity = vector_of(n);
    } else if (arg == "--loop") {
        // The upper limit is the largest int32_t, so the cast below fits. 0 is stored as it is and
        // means endless.
        if (!number_in(text, 0.0, 2147483647.0, true, value)) {
            return bad("a loop count, a whole number of passes (0: endless)");
        }
        voice.loop_count = static_cast<int32_t>(value);
    } else if (arg == "--loop-block") {
        size_t comma = text.find(',');
        std::string end = comma == std::string::npos ? "" : text.substr(comma + 1);
        // The word becomes -1 so that both ends pass through the same number check: "1,end" is
        // read as "1,-1". A typed -1 therefore means the same.
        if (end == "end") {
            end = "-1";
        }
        double length = voice.sound.seconds();
        // END must be greater than START, so an empty block such as "1,1" is refused. Of the
        // negative values only -1 passes, as the mark for the end of the data.
        if (!numbers(text.substr(0, comma) + "," + end, 2, 2, n) || n[0] < 0.0 ||
            (n[1] >= 0.0 && n[1] <= n[0]) || (n[1] < 0.0 && n[1] != -1.0)) {
            return bad("START,END in seconds of the data, START before END (END may be \"end\")");
        }
        // Needs the sound's length, which is known because the sound was loaded before its options
        // are read. For a sound of 2 s, "0.5,2" is accepted and "2,end" is not, since a block
        // starting at the very end would be empty. The mark -1 passes the second test as it is
        // below any length.
        if (n[0] >= length || n[1] > length) {
            error = arg + " " + text + ": the block must lie within the sound's " +
                    seconds_text(length);
            return false;
        }
        voice.loop_block = LoopBlock{n[0], n[1]};
    } else if (arg == "--volume") {
        if (!number_in(text, 0.0, SORVANE_VOLUME_MAX, true, value)) {
            return bad("a volume, a whole number from " PLAYER_VOLUMES);
        }
        voice.volume = static_cast<int32_t>(value);
    } else if (arg == "--rate") {
        // The limits are whole numbers that the refusal prints from the same constants, so text
        // and check cannot drift apart here.
        if (!number_in(text, SORVANE_RATE_MIN, SORVANE_RATE_MAX, true, value)) {
            return bad("a playback rate of " + std::to_string(SORVANE_RATE_MIN) + " to " +
                       std::to_string(SORVANE_RATE_MAX) + " Hz");
        }
        voice.playback_rate = static_cast<int32_t>(value);
    } else if (arg == "--obstruction" || arg == "--occlusion") {
        // Both factors share one range and one refusal; the name decides below which of the two is
        // written.
        if (!number_in(text, 0.0, 1.0, false, value)) {
            return bad("a factor from 0 to 1");
        }
        (arg == "--obstruction" ? voice.obstruction : voice.occlusion) = static_cast<float>(value);
    } else if (arg == "--face") {
        // The count is checked before vector_of reads three numbers; the other order would read
        // past the end of a short list.
        if (!numbers(text, 3, 3, n) || is_zero(vector_of(n))) {
            return bad("X,Y,Z, a direction that is not 0,0,0");
        }
        voice.face = vector_of(n);
    } else if (arg == "--cone") {
        // Equal angles are allowed, as is a cone of 0,0. The volume has to be whole even though it
        // is kept as a float with the angles.
        if (!numbers(text, 3, 3, n) || n[0] < 0.0 || n[0] > 360.0 || n[1] < 0.0 || n[1] > 360.0 ||
            n[0] > n[1] || n[2] < 0.0 || n[2] > SORVANE_VOLUME_MAX || !whole(n[2])) {
            return bad("INSIDE,OUTSIDE,VOLUME: angles of 0 to 360 degrees, the inside one at "
                       "most the outside one, and a whole volume from " PLAYER_VOLUMES);
        }
        // Three numbers in a Vector, not a direction: x is the inside angle, y the outside angle
        // and z the volume outside the cone.
        voice.cone = vector_of(n);
    } else if (arg == "--distances") {
        // Written as "not above 0" so that a value that is not a number is refused as well; "n[0]
        // <= 0" would let it pass.
        if (!numbers(text, 2, 2, n) || !(n[0] > 0.0) || !(n[1] > 0.0)) {
            return bad("MAX,MIN, both above 0, the maximum first");
        }
        // Checked apart from the signs so that swapped numbers get a message that names them:
        // "1,200" says that the maximum 1 is below the minimum 200. Equal distances are accepted.
        if (n[0] < n[1]) {
            return bad("MAX,MIN with the maximum first: the maximum " + std::to_string(n[0]) +
                       " is below the minimum " + std::to_string(n[1]));
        }
        voice.distances = std::make_pair(static_cast<float>(n[0]), static_cast<float>(n[1]));
    } else if (arg == "--rate-at") {
        if (!numbers(text, 2, 2, n) || n[0] < 0.0 || n[0] > 86400.0 || !whole(n[1]) ||
            n[1] < SORVANE_RATE_MIN || n[1] > SORVANE_RATE_MAX) {
            return bad("S,HZ: seconds, 0 to 86400, and a playback rate of " +
                       std::to_string(SORVANE_RATE_MIN) + " to " +
                       std::to_string(SORVANE_RATE_MAX) + " Hz");
        }
        // Kept in time order; changes at the same time stay in the order given.
        auto later = std::upper_bound(voice.rate_changes.begin(), voice.rate_changes.end(), n[0],
                                      [](double when, const std::pair<double, int32_t>& change) {
                                          return when < change.first;
                                      });
        // Given 5,22050 then 2,11025 then 5,44100, the list holds 2, 5 (22050), 5 (44100).
        // check_later_options looks only at the front, which must be the earliest change.
        voice.rate_changes.insert(later, std::make_pair(n[0], static_cast<int32_t>(n[1])));
    } else if (arg == "--again-at") {
        if (!number_in(text, 0.0, 86400.0, false, value)) {
            return bad("seconds, 0 to 86400");
        }
        // Sorted on insertion for the same reason as the rate changes. The same time given twice
        // stays twice, as each entry is a play of its own.
        voice.again_at.insert(std::upper_bound(voice.again_at.begin(), voice.again_at.end(), value),
                              value);
    }
    return true;
}

// A voice's timed changes come after its start; a stop is followed by a
// resume or the voice's end, or it would wait for ever; an orbit moves the
// voice itself.
bool check_changes(const VoicePlan& voice, bool scene_ends, std::string& error) {
    using Kind = TimedChange::Kind;
    // The last stop still open while walking the list. The changes must be in time order, or the
    // state after the loop would not be the state at the end of the scene.
    bool stopped = false;
    double stopped_at = 0.0;
    for (const TimedChange& change : voice.changes) {
        // A change at exactly the start time is refused too, so the start and a change never
        // compete for the same moment.
        if (change.at <= voice.start_at) {
            error = change.where + voice.source + ": a change at " + seconds_text(change.at) +
                    " is not after its start at " + seconds_text(voice.start_at);
            return false;
        }
        if (voice.orbit && change.kind == Kind::position) {
            error = change.where + voice.source +
                    ": a position change on a voice that circles (--orbit moves it); "
                    "give it a position instead of the orbit";
            return false;
        }
        // A later stop moves the time on. With stops at 2 and 5 and a resume at 3, the voice stays
        // stopped from 5, so an end at 4 would not release it.
        if (change.kind == Kind::stop) {
            stopped = true;
            stopped_at = change.at;
        } else if (change.kind == Kind::resume) {
            stopped = false;
        }
    }
    // Any one of three things is enough: a resume after the last stop, a duration for the scene,
    // or an end later than that stop. The end is read only after the test that it is set.
    if (stopped && !scene_ends && !(voice.end_at && *voice.end_at > stopped_at)) {
        error = voice.where + voice.source + ": stops at " + seconds_text(stopped_at) +
                " and is never resumed: add a later \"resume\" or \"end\", or give the scene "
                "a duration";
        return false;
    }
    return true;
}

// The options that act on a voice after its start must come after it, and a
// voice started once more must have an end of its own to wait for.
bool check_later_options(const VoicePlan& voice, bool endless, bool scene_ends,
                         std::string& error) {
    // The list is in time order, so if the first change comes after the start, all of them do. The
    // test for empty guards front().
    if (!voice.rate_changes.empty() && voice.rate_changes.front().first <= voice.start_at) {
        error = voice.where + voice.source + ": --rate-at " +
                seconds_text(voice.rate_changes.front().first) + " is not after its start at " +
                seconds_text(voice.start_at);
        return false;
    }
    if (!check_changes(voice, scene_ends, error)) {
        return false;
    }
    // The checks below read front() and concern only voices that are started again.
    if (voice.again_at.empty()) {
        return true;
    }
    if (voice.again_at.front() <= voice.start_at) {
        error = voice.where + voice.source + ": --again-at " +
                seconds_text(voice.again_at.front()) + " is not after its start at " +
                seconds_text(voice.start_at);
        return false;
    }
    // Another play waits for the sound to run out by itself. An endless loop never does, and an
    // end time cuts the voice off, so neither can be combined with --again-at.
    if (endless || voice.end_at) {
        error = voice.where + voice.source +
                ": --again-at starts the voice once more after it played to its " + "end, which " +
                (endless ? "an endless loop" : "a voice with --end-at") + " never does";
        return false;
    }
    return true;
}

} // namespace

// The list must be sorted already. A change goes behind those at the same time, so changes at one
// moment keep the order in which they were added, and check_changes can walk the list from front
// to back.
void insert_in_time_order(std::vector<TimedChange>& changes, const TimedChange& change) {
    changes.insert(std::upper_bound(changes.begin(), changes.end(), change.at,
                                    [](double when, const TimedChange& c) { return when < c.at; }),
                   change);
}

bool read_arguments(const std::vector<std::string>& given, ScenePlan& scene, std::string& error) {
    // --option=value is read as --option value.
    std::vector<std::string> args;
    // Only known options that take a value are split, at the first equals sign: "--pref=2=90"
    // becomes "--pref" and "2=90". A file called "a=b.wav" stays whole. So does "--quiet=1", which
    // is then refused as unknown, with "--quiet" as the hint, being 2 edits away.
    for (const std::string& arg : given) {
        size_t equals = arg.find('=');
        const Option* option = arg.rfind("--", 0) == 0 && equals != std::string::npos
                                   ? find_option(arg.substr(0, equals))
                                   : nullptr;
        if (option != nullptr && option->takes != Takes::nothing) {
            args.push_back(arg.substr(0, equals));
            args.push_back(arg.substr(equals + 1));
        } else {
            args.push_back(arg);
        }
    }
    // The list is complete before this loop and does not change in it, so the references to its
    // strings stay valid.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" or an empty argument counts as a sound. A negative value such as "-3,0,1"
        // never gets here as an option, since the option before it takes it as its value.
        if (arg.size() < 2 || arg[0] != '-') {
            VoicePlan voice;
            voice.source = arg;
            // Loaded at once and not after the loop: --loop-block checks against the sound's
            // length, and a missing file is reported before any later mistake.
            if (!load_source(voice, scene, error)) {
                return false;
            }
            scene.voices.push_back(std::move(voice));
            continue;
        }
        const Option* option = find_option(arg);
        if (option == nullptr) {
            error = unknown_option(arg);
            return false;
        }
        // Returns on the spot, so a mistake after --help is not reported. A mistake before it has
        // failed already.
        if (arg == "--help" || arg == "-h") {
            scene.help = true;
            return true;
        }
        if (arg == "--version") {
            // Unlike --help, reading goes on, so a bad argument after it still fails.
            scene.version = true;
            continue;
        }
        if (arg == "--demo") {
            // The demo's voices join those named so far, and a voice option that follows applies
            // to the last of them. A duration given earlier is kept, and one given later replaces
            // the demo's.
            ScenePlan demo = demo_scene();
            for (VoicePlan& voice : demo.voices) {
                scene.voices.push_back(voice);
            }
            if (!scene.duration) {
                scene.duration = demo.duration;
            }
            continue;
        }
        // The last case of the chain takes what is left, which is --cue as the table stands. The
        // switches that do more than set a flag were handled above.
        if (option->takes == Takes::nothing) {
            (arg == "--quiet"      ? scene.quiet
             : arg == "--verbose"  ? scene.verbose
             : arg == "--progress" ? scene.progress
             : arg == "--info"     ? scene.info
             : arg == "--trace"    ? scene.trace
             : arg == "--dry-run"  ? scene.dry_run
             : arg == "--paths"    ? scene.paths
                                   : scene.cue) = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        // Moving i here makes the loop skip the value. It is taken as it is, even if it looks like
        // an option: "--provider --quiet" sets the provider to "--quiet".
        const std::string& text = args[++i];
        if (option->takes == Takes::scene_value) {
            if (!scene_option(arg, text, scene, error)) {
                return false;
            }
            continue;
        }
        // voices.back() below is undefined for an empty list. Voices from --demo or --scene count
        // as named sounds as well.
        if (scene.voices.empty()) {
            error = arg + " comes before any sound; name a sound first";
            return false;
        }
        if (!voice_option(arg, text, scene.voices.back(), error)) {
            return false;
        }
    }
    return true;
}

bool parse_command_line(const std::vector<std::string>& args, ScenePlan& scene,
                        std::string& error) {
    // Everything below needs the finished plan: a --duration at the very end of the line can still
    // give an endless loop its end.
    if (!read_arguments(args, scene, error)) {
        return false;
    }
    // These only print something, so they need no sound. With sounds on the line, --info goes
    // through the same checks as a scene that plays.
    if (scene.help || scene.version || (scene.info && scene.voices.empty())) {
        return true;
    }
    if (scene.voices.empty()) {
        error = "nothing to play: name a WAV file or a generated sound, or use --demo";
        return false;
    }
    // Counts the voices from all sources together: the command line, scene files and the demo.
    if (scene.voices.size() > SORVANE_MAX_VOICES) {
        error = std::to_string(scene.voices.size()) + " sounds, but the provider plays at most " +
                std::to_string(SORVANE_MAX_VOICES) + " voices";
        return false;
    }
    for (const VoicePlan& voice : scene.voices) {
        // Only a loop count that was set to 0 is endless; a voice without one has no value here
        // and plays once.
        bool endless = voice.loop_count && *voice.loop_count == 0;
        if (endless && !voice.end_at && !scene.duration) {
            error = voice.where + voice.source +
                    " loops without end: give it --end-at, or the scene --duration";
            return false;
        }
        // Ending at the very moment of the start is refused too. For a voice with an end time,
        // check_later_options can then rely on a valid one.
        if (voice.end_at && *voice.end_at <= voice.start_at) {
            error = voice.where + voice.source + ": --end-at " + seconds_text(*voice.end_at) +
                    " is not after its start at " + seconds_text(voice.start_at);
            return false;
        }
        if (!check_later_options(voice, endless, scene.duration.has_value(), error)) {
            return false;
        }
        // A missing loop count is read as 1. With "--loop-block 0.5,1" and no --loop there is no
        // second pass to start at 0.5, so the scene still plays but says so.
        if (voice.loop_block && voice.loop_count.value_or(1) == 1) {
            scene.warnings.push_back(voice.where + voice.source +
                                     ": --loop-block has no effect on a voice that plays once; "
                                     "give it --loop N (2 or more, or 0 for endless)");
        }
    }
    return true;
}

// Builds its voices directly, without the option readers, so their range checks do not apply:
// values changed here must keep to the same limits. parse_command_line still checks the result for
// starts and ends.
ScenePlan demo_scene() {
    ScenePlan scene;
    std::string error;

    VoicePlan circling;
    circling.source = "buzz:220,10";
    generate_sound(circling.source, circling.sound, error);
    // Radius 2, 5 s for a turn, height 0. The buzz lasts 10 s, so it goes round twice.
    circling.orbit = Orbit{2.0f, 5.0f, 0.0f};
    circling.volume = 110;
    scene.voices.push_back(circling);

    VoicePlan looping;
    looping.source = "beep:1320,0.08,0.42";
    generate_sound(looping.source, looping.sound, error);
    // Endless, so the voice needs the end set below. From 0.5 to 10.3 are 9.8 s, which is 19
    // passes of 0.5 s and 0.3 s of the next, well past its 0.08 s of tone.
    looping.loop_count = 0;
    looping.position = Vector{-3.0f, 0.0f, 1.0f};
    looping.start_at = 0.5;
    // Between two beeps (each 0.08 s of a 0.5 s pass), so that no part of
    // the next one sounds.
    looping.end_at = 10.3;
    looping.volume = 90;
    scene.voices.push_back(looping);

    VoicePlan short_one;
    short_one.source = "chirp:500,2500,0.8";
    generate_sound(short_one.source, short_one.sound, error);
    short_one.position = Vector{2.0f, 0.0f, 1.0f};
    // Starts while the other two play and is over at 3.8 s, as it lasts 0.8 s.
    short_one.start_at = 3.0;
    scene.voices.push_back(short_one);

    // Later than the last end: the buzz is done at 10 s and the beep at 10.3 s, so the duration
    // cuts nothing off.
    scene.duration = 12.0;
    return scene;
}

// Gives other code the same table that --pref checks against, so both agree on what can be set.
// The array is constant and lives as long as the program; the caller must not free it.
const Preference* known_preferences(size_t& count) {
    // Dividing the sizes works on the array itself; on the returned pointer it would give a wrong
    // count.
    count = sizeof PREFERENCES / sizeof PREFERENCES[0];
    return PREFERENCES;
}

// The ranges and defaults are typed out in this text, since macros do not expand inside a raw
// string: a changed limit, default or option must be changed here by hand as well. The literal
// ends at the first closing bracket directly followed by a double quote, so the text must not
// contain that pair.
const char* usage_text() {
    return R"(Usage: player [SCENE OPTIONS] SOUND [VOICE OPTIONS] [SOUND [VOICE OPTIONS] ...]
       player --scene FILE [--dry-run]
       player --demo
       player --info
       player/play.py --output FILE.wav [PLAYER OPTIONS]   (play and record, on Linux,
                                                           from the source repository)

Plays sounds in 3D through the Sorvane provider, loaded through the
stand-in host library vyr32.dll from the player's folder. The listener sits at
the origin facing +z (ahead), with +x on the right and +y up, unless moved.
Each voice's start is printed with what the provider was set to, and each end
of sample with its time (on a terminal the elapsed time shows meanwhile); the
player exits when the scene is done. A voice whose end of sample has not come
3 s after its data, passes and rate say it ends is ended and named with the
time it was due, and the player fails. A voice whose stream could not keep up
(a refill of its buffer came after the cursor had passed it, as a host stall
longer than the buffer holds ahead makes) is named when the player sees it, from
the voice's offset polled against the clock, with how much was heard again;
voices faster than 27306 Hz 16-bit or 54613 Hz 8-bit are not watched.

A SOUND is a WAV file (plain or extensible format) of linear PCM of 8, 16, 24
or 32 bits or floating point of 32 or 64 bits: 8- and 16-bit mono plays as it
is, anything else is converted on load to 16-bit mono, several channels by
their mean, as its start line says. Or a generated sound:
  tone:FREQ[,SECONDS[,RATE[,BITS]]]       a sine (default 2 s, 22050 Hz, 16 bits)
  buzz:FREQ[,SECONDS[,RATE[,BITS]]]       a sine with twelve harmonics
  chirp:FROM,TO[,SECONDS[,RATE[,BITS]]]   a sweep
  noise[:SECONDS[,RATE[,BITS]]]           white noise
  beep:FREQ,ON,OFF[,RATE[,BITS]]          ON seconds of tone, then OFF seconds of silence

Voice options (for the sound named before them):
  --at S                start S seconds into the scene (default 0)
  --end-at S            end the voice at S seconds, after its start (for endless loops)
  --pos X,Y,Z           position (default 0,0,1: one unit ahead)
  --orbit R,T[,H]       circle the listener at radius R, one turn in T seconds,
                        at height H: ahead, right, behind, left (T < 0: the other way)
  --velocity DX,DY,DZ   move at this speed (units per second) by the provider's
                        automatic position update
  --loop N              loop count: N passes (0: endless)
  --loop-block A,B      loop from A to B seconds of the data (A before B, within the
                        sound; B may be "end"): the first pass plays from the start
                        to B, each pass after it from A to B, and the last from A
                        to the end of the data (with --loop N of 2 or more, or 0)
  --volume V            linear volume, a whole number 0 to 127 (default: host preference 2, 127)
  --rate HZ             playback rate in samples per second, 100 to 200000
  --obstruction F       obstruction factor 0 to 1
  --occlusion F         occlusion factor 0 to 1 (1 silences)
  --face X,Y,Z          orientation: the direction of the sound cone (not 0,0,0)
  --cone IN,OUT,VOL     cone inside and outside angles, 0 to 360 degrees with IN at
                        most OUT, and the volume outside, 0 to 127
  --distances MAX,MIN   maximum and minimum distance, both above 0 and MAX at least
                        MIN (default 200,1)
  --rate-at S,HZ        set the playback rate to HZ (100 to 200000) at S seconds into
                        the scene, after the voice's start, while it plays (may be
                        given more than once: each is made, in time order)
  --again-at S          start the voice once more at S seconds, after its start, on
                        the same handle (if it still plays then, once it has ended);
                        it then reports its end once for each play (may be given
                        more than once: one more play each)

Every option that takes a value takes it as --option VALUE or --option=VALUE.

Scene options:
  --scene FILE          read the scene from FILE: voices, their settings and timed
                        changes (see the README; options after it add to it); its
                        timeline is printed before it plays
  --dry-run             print the scene's timeline (each event with its time, voice
                        and values) and exit
  --listener-pos X,Y,Z  where the listener stands (default 0,0,0)
  --listener-face X,Y,Z[,UX,UY,UZ]
                        where the listener faces, and its up direction (default
                        0,0,1 and 0,1,0); the two must not be parallel
  --speaker TYPE        speaker type: 0 stereo, 1 headphone, 2 surround, 3 quad
  --duration S          end the scene after S seconds (above 0)
  --tail S              after the last voice is done, keep playing S seconds (default 0.5)
  --pref N=V            set host preference N to V before the output opens: 2 (a
                        voice's default volume, 0 to 127), 18 (DirectSound calls
                        under the host's lock), 37 (a primary buffer with 3D
                        control), 38 (waveOut instead of DirectSound), each 0 or 1
  --stall AT,MS         at AT seconds into the scene hold the host's mutex for MS
                        milliseconds, as a game loading a level does; the timer
                        callbacks wait meanwhile (may be given more than once)
  --provider PATH       provider library (default sorvane.dll beside the player)
  --quiet               print only the end reports and errors
  --verbose             print every call the player makes to the provider as well
  --trace               show the provider's trace as it comes (SORVANE_TRACE): each
                        failed DirectSound call, refused answer, restored buffer,
                        voice given up and refused call, as "trace: ..." lines
  --cue                 play a short cue before the scene and print how long before
                        the scene's time 0 it started (a recording aligns on it)
  --demo                the built-in scene: a buzz circling the listener, a beep
                        looping on the left, a chirp on the right that ends
  --paths               every 0.1 s, print where the provider holds each voice that
                        plays and the listener, when it moved: "path:" lines, from
                        the position getters, automatic updates included (a
                        picture of the scene draws its map from them)
  --progress            show the elapsed time on one updating line even when the output
                        is not a terminal (on a terminal it is shown unless --quiet)
  --info                what the player would play through, then exit: the provider's
                        name, version and attributes, the host preferences it reads,
                        the DirectSound device and its primary buffer's format, and the
                        speaker type activation sets (--pref options apply first)
  --version             the player's, the host's and the provider's name and version
  --help                this text

Recording, from the source repository: player/play.py --output FILE.wav takes
the player's options, plays them in the private audio session
(tools/audio-session.sh) and writes what was heard, trimmed so that time 0 in
the file is the scene's time 0.

Ctrl-C ends the voices that play, deactivates the provider and exits.

Exit status: 0 when the scene played; 1 when the host or provider failed or a
voice did not end as it should; 2 for a bad command line (an unknown option, a
value out of its range) or an unplayable file (missing, a folder, not WAV,
damaged, neither PCM nor floating point, a rate outside 100 to 200000 Hz); 130
when interrupted. A WAV file whose data is cut short plays what is there, with a
warning.
)";
}
