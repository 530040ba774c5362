#include "player/scene.h"

namespace {

bool numbers(const std::string& text, size_t least, size_t most, std::vector<double>& out) {
    bool ok = false;
    out = parse_numbers(text, ok);
    return ok && out.size() >= least && out.size() <= most;
}

Vector vector_of(const std::vector<double>& n) {
    return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

bool load_source(VoicePlan& voice, ScenePlan& scene, std::string& error) {
    if (is_generated(voice.source)) {
        return generate_sound(voice.source, voice.sound, error);
    }
    std::string warning;
    bool loaded = load_wav(voice.source, voice.sound, error, warning);
    if (!warning.empty()) {
        scene.warnings.push_back(warning);
    }
    return loaded;
}

} // namespace

bool parse_command_line(const std::vector<std::string>& args, ScenePlan& scene,
                        std::string& error) {
    std::vector<double> n;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto bad = [&](const std::string& text, const char* expected) {
            error = arg + " " + text + ": expected " + expected;
            return false;
        };
        if (arg == "--help" || arg == "-h") {
            scene.help = true;
            return true;
        }
        if (arg == "--demo") {
            ScenePlan demo = demo_scene();
            for (VoicePlan& voice : demo.voices) {
                scene.voices.push_back(voice);
            }
            if (!scene.duration) {
                scene.duration = demo.duration;
            }
            continue;
        }
        if (arg == "--quiet") {
            scene.quiet = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            VoicePlan voice;
            voice.source = arg;
            if (!load_source(voice, scene, error)) {
                return false;
            }
            scene.voices.push_back(std::move(voice));
            continue;
        }

        std::string text;
        if (!value(text)) {
            return false;
        }
        // Scene-wide options.
        if (arg == "--provider") {
            scene.provider = text;
            continue;
        }
        if (arg == "--speaker") {
            if (!numbers(text, 1, 1, n)) {
                return bad(text, "a speaker type: 0 stereo, 1 headphone, 2 surround, 3 quad");
            }
            scene.speaker_type = static_cast<int32_t>(n[0]);
            continue;
        }
        if (arg == "--duration" || arg == "--tail") {
            if (!numbers(text, 1, 1, n) || n[0] < 0.0) {
                return bad(text, "seconds");
            }
            if (arg == "--duration") {
                scene.duration = n[0];
            } else {
                scene.tail = n[0];
            }
            continue;
        }
        if (arg == "--pref") {
            size_t equals = text.find('=');
            if (equals == std::string::npos ||
                !numbers(text.substr(0, equals) + "," + text.substr(equals + 1), 2, 2, n) ||
                n[0] < 0.0) {
                return bad(text, "NUMBER=VALUE");
            }
            scene.preferences.emplace_back(static_cast<uint32_t>(n[0]), static_cast<int32_t>(n[1]));
            continue;
        }

        // Options of the voice named last.
        if (scene.voices.empty()) {
            error = arg + " comes before any sound; name a sound first";
            return false;
        }
        VoicePlan& voice = scene.voices.back();
        if (arg == "--at" || arg == "--end-at") {
            if (!numbers(text, 1, 1, n) || n[0] < 0.0) {
                return bad(text, "seconds");
            }
            if (arg == "--at") {
                voice.start_at = n[0];
            } else {
                voice.end_at = n[0];
            }
        } else if (arg == "--pos") {
            if (!numbers(text, 3, 3, n)) {
                return bad(text, "X,Y,Z");
            }
            voice.position = vector_of(n);
        } else if (arg == "--orbit") {
            if (!numbers(text, 2, 3, n) || n[1] == 0.0) {
                return bad(text, "RADIUS,SECONDS_PER_TURN[,HEIGHT]");
            }
            voice.orbit = Orbit{static_cast<float>(n[0]), static_cast<float>(n[1]),
                                n.size() > 2 ? static_cast<float>(n[2]) : 0.0f};
        } else if (arg == "--velocity") {
            if (!numbers(text, 3, 3, n)) {
                return bad(text, "DX,DY,DZ in units per second");
            }
            voice.velocity = vector_of(n);
        } else if (arg == "--loop") {
            if (!numbers(text, 1, 1, n)) {
                return bad(text, "a loop count (0: endless)");
            }
            voice.loop_count = static_cast<int32_t>(n[0]);
        } else if (arg == "--loop-block") {
            size_t comma = text.find(',');
            std::string end = comma == std::string::npos ? "" : text.substr(comma + 1);
            if (end == "end") {
                end = "-1";
            }
            if (!numbers(text.substr(0, comma) + "," + end, 2, 2, n) || n[0] < 0.0) {
                return bad(text, "START,END in seconds of the data (END may be \"end\")");
            }
            voice.loop_block = std::make_pair(n[0], n[1]);
        } else if (arg == "--volume") {
            if (!numbers(text, 1, 1, n)) {
                return bad(text, "a volume, 0 to 127");
            }
            voice.volume = static_cast<int32_t>(n[0]);
        } else if (arg == "--rate") {
            if (!numbers(text, 1, 1, n) || n[0] < MIN_RATE || n[0] > MAX_RATE) {
                return bad(text, "a playback rate of 100 to 200000 Hz");
            }
            voice.playback_rate = static_cast<int32_t>(n[0]);
        } else if (arg == "--obstruction" || arg == "--occlusion") {
            if (!numbers(text, 1, 1, n)) {
                return bad(text, "a factor, 0 to 1");
            }
            if (arg == "--obstruction") {
                voice.obstruction = static_cast<float>(n[0]);
            } else {
                voice.occlusion = static_cast<float>(n[0]);
            }
        } else if (arg == "--face") {
            if (!numbers(text, 3, 3, n)) {
                return bad(text, "X,Y,Z");
            }
            voice.face = vector_of(n);
        } else if (arg == "--cone") {
            if (!numbers(text, 3, 3, n)) {
                return bad(text, "INSIDE_ANGLE,OUTSIDE_ANGLE,OUTSIDE_VOLUME");
            }
            voice.cone = vector_of(n);
        } else if (arg == "--distances") {
            if (!numbers(text, 2, 2, n)) {
                return bad(text, "MAX,MIN");
            }
            voice.distances = std::make_pair(static_cast<float>(n[0]), static_cast<float>(n[1]));
        } else {
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
    }
    if (!scene.help && scene.voices.empty()) {
        error = "nothing to play: name a WAV file or a generated sound, or use --demo";
        return false;
    }
    for (const VoicePlan& voice : scene.voices) {
        bool endless = voice.loop_count && *voice.loop_count <= 0;
        if (endless && !voice.end_at && !scene.duration) {
            error = voice.source + " loops without end: give it --end-at, or the scene --duration";
            return false;
        }
    }
    return true;
}

ScenePlan demo_scene() {
    ScenePlan scene;
    std::string error;

    VoicePlan circling;
    circling.source = "buzz:220,10";
    generate_sound(circling.source, circling.sound, error);
    circling.orbit = Orbit{2.0f, 5.0f, 0.0f};
    circling.volume = 110;
    scene.voices.push_back(circling);

    VoicePlan looping;
    looping.source = "beep:1320,0.08,0.42";
    generate_sound(looping.source, looping.sound, error);
    looping.loop_count = 0;
    looping.position = Vector{-3.0f, 0.0f, 1.0f};
    looping.start_at = 0.5;
    looping.end_at = 10.5;
    looping.volume = 90;
    scene.voices.push_back(looping);

    VoicePlan short_one;
    short_one.source = "chirp:500,2500,0.8";
    generate_sound(short_one.source, short_one.sound, error);
    short_one.position = Vector{2.0f, 0.0f, 1.0f};
    short_one.start_at = 3.0;
    scene.voices.push_back(short_one);

    scene.duration = 12.0;
    return scene;
}

const char* usage_text() {
    return R"(Usage: player [SCENE OPTIONS] SOUND [VOICE OPTIONS] [SOUND [VOICE OPTIONS] ...]
       player --demo

Plays mono sounds in 3D through the Sorvane provider, loaded through the
stand-in host library vyr32.dll from the player's folder. The listener sits at
the origin facing +z (ahead), with +x on the right and +y up. Each voice's end
of sample is reported with its time; the player exits when the scene is done.

A SOUND is a mono 8- or 16-bit PCM WAV file, or a generated sound:
  tone:FREQ[,SECONDS[,RATE[,BITS]]]       a sine (default 2 s, 22050 Hz, 16 bits)
  buzz:FREQ[,SECONDS[,RATE[,BITS]]]       a sine with twelve harmonics
  chirp:FROM,TO[,SECONDS[,RATE[,BITS]]]   a sweep
  noise[:SECONDS[,RATE[,BITS]]]           white noise
  beep:FREQ,ON,OFF[,RATE[,BITS]]          ON seconds of tone, then OFF seconds of silence

Voice options (for the sound named before them):
  --at S                start S seconds into the scene (default 0)
  --end-at S            end the voice at S seconds (for endless loops)
  --pos X,Y,Z           position (default 0,0,1: one unit ahead)
  --orbit R,T[,H]       circle the listener at radius R, one turn in T seconds,
                        at height H: ahead, right, behind, left (T < 0: the other way)
  --velocity DX,DY,DZ   move at this speed (units per second) by the provider's
                        automatic position update
  --loop N              loop count: N passes (0: endless)
  --loop-block A,B      passes after the first play the data from A to B seconds
                        (B may be "end"); the last pass runs to the end of the data
  --volume V            linear volume 0 to 127 (default: host preference 2, 127)
  --rate HZ             playback rate in samples per second, 100 to 200000
  --obstruction F       obstruction factor 0 to 1
  --occlusion F         occlusion factor 0 to 1 (1 silences)
  --face X,Y,Z          orientation: the direction of the sound cone
  --cone IN,OUT,VOL     cone inside and outside angles (degrees) and outside volume 0-127
  --distances MAX,MIN   maximum and minimum distance (default 200,1)

Scene options:
  --speaker TYPE        speaker type: 0 stereo, 1 headphone, 2 surround, 3 quad
  --duration S          end the scene after S seconds
  --tail S              after the last voice is done, keep playing S seconds (default 0.5)
  --pref N=V            set host preference N to V before the output opens
  --provider PATH       provider library (default sorvane.dll)
  --quiet               print only the end reports and errors
  --demo                the built-in scene: a buzz circling the listener, a beep
                        looping on the left, a chirp on the right that ends
  --help                this text

Exit status: 0 when the scene played; 1 when the host or provider failed or a
voice did not end as it should; 2 for a bad command line or an unplayable file
(missing, damaged, not PCM, not mono, not 8 or 16 bits, a rate outside 100 to
200000 Hz). A WAV file whose data is cut short plays what is there, with a
warning.
)";
}
