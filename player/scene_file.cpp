/*
 * Turns the text of a scene file into a ScenePlan, one line at a time. read_scene_file counts the
 * lines, drops comments and hands the remaining words to a Reader, which sorts them by the first
 * word: a new voice, the listener block, a timed change or a setting. Voices and settings become
 * arguments for read_arguments, so their values are checked there. Timed changes go to the voice
 * or listener whose block is open. The first bad line ends the reading, and the scene keeps what
 * earlier lines put in it.
 */
#include "player/scene_file.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using Kind = TimedChange::Kind;

// What a timed change may be, and what its value is written as.
struct ChangeForm {
    const char* what;
    const char* option; // the option that reads its value; empty: none
    Kind kind;
    // True for a change of the listener, false for one of a voice; timed matches it against the
    // open block.
    bool listener;
};

// "pos" stands here twice, and only the listener flag tells the two apart. The voice changes rate,
// again and end are not in the table because timed turns them into options of their own.
constexpr ChangeForm CHANGES[] = {
    {"pos", "--pos", Kind::position, false},
    {"velocity", "--velocity", Kind::velocity, false},
    {"volume", "--volume", Kind::volume, false},
    {"occlusion", "--occlusion", Kind::occlusion, false},
    {"obstruction", "--obstruction", Kind::obstruction, false},
    {"stop", "", Kind::stop, false},
    {"resume", "", Kind::resume, false},
    {"pos", "--listener-pos", Kind::position, true},
    {"face", "--listener-face", Kind::face, true},
};

// Used in messages only. A change added to the table or to timed has to be added to these texts by
// hand.
const char* const VOICE_CHANGES =
    "pos X,Y,Z, velocity DX,DY,DZ, volume V, rate HZ, occlusion F, obstruction F, stop, "
    "resume, again or end";
const char* const LISTENER_CHANGES = "pos X,Y,Z or face X,Y,Z[,UX,UY,UZ]";

// Without a '#', find gives npos and substr takes the whole line. A blank or comment-only line
// gives an empty list, which must not reach Reader::line, since that reads words[0] unchecked.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Looks only at how the word begins: "1.5x" counts as a time and then fails in timed with a
// message about times, while "-1" is taken for the name of a setting. The cast matters because
// isdigit is undefined for negative char values.
bool is_time(const std::string& word) {
    return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) != 0 ||
                             (word[0] == '.' && word.size() > 1));
}

// Keeps the state that lasts from line to line. At most one of in_voice_ and in_listener_ is true,
// and both are false until the first voice or listener line. The path, scene and error are
// references, so they must outlive the reader.
class Reader {
  public:
    Reader(const std::string& path, ScenePlan& scene, std::string& error)
        : path_(path), scene_(scene), error_(error) {}

    bool line(size_t number, const std::vector<std::string>& words);

  private:
    // Relies on line having set where_ for the current line. It answers false so that callers can
    // return its result directly.
    bool fail(const std::string& text) {
        error_ = where_ + text;
        return false;
    }
    bool read(const std::vector<std::string>& args) {
        std::string error;
        if (!read_arguments(args, scene_, error)) {
            return fail(error);
        }
        return true;
    }
    bool timed(const std::vector<std::string>& words);
    // A WAV file named relative to the scene file is found beside it.
    std::string beside_scene(const std::string& sound) const {
        // With the scene "scenes/a.txt", "hit.wav" becomes "scenes/hit.wav". Recipes, names that
        // start with a slash and names with a colon, such as a drive letter, stay as written, as
        // does any name when the scene's own path has no folder.
        const size_t slash = path_.find_last_of("/\\");
        if (is_generated(sound) || slash == std::string::npos || sound.empty() || sound[0] == '/' ||
            sound[0] == '\\' || sound.find(':') != std::string::npos) {
            return sound;
        }
        return path_.substr(0, slash + 1) + sound;
    }

    const std::string& path_;
    ScenePlan& scene_;
    std::string& error_;
    std::string where_;
    bool in_voice_ = false;
    bool in_listener_ = false;
};

bool Reader::line(size_t number, const std::vector<std::string>& words) {
    where_ = path_ + ":" + std::to_string(number) + ": ";
    if (words[0] == "voice") {
        if (words.size() != 2) {
            return fail("expected \"voice SOUND\": a WAV file or a generated sound such as "
                        "tone:440,2");
        }
        // read_arguments also accepts options, which succeed without adding a voice; comparing the
        // count catches that before back() is used as the new voice.
        size_t before = scene_.voices.size();
        if (!read({beside_scene(words[1])})) {
            return false;
        }
        if (scene_.voices.size() == before) {
            return fail("expected \"voice SOUND\" with a sound, not an option");
        }
        scene_.voices.back().where = where_;
        in_voice_ = true;
        in_listener_ = false;
        return true;
    }
    if (words[0] == "listener") {
        if (words.size() != 1) {
            return fail("\"listener\" stands alone; its changes follow on lines of their own, "
                        "such as \"1.5 pos 1,0,0\"");
        }
        in_voice_ = false;
        in_listener_ = true;
        return true;
    }
    if (is_time(words[0])) {
        return timed(words);
    }
    if (in_listener_) {
        return fail("the listener block takes timed changes: SECONDS " +
                    std::string(LISTENER_CHANGES) +
                    "; its place at the start is the scene "
                    "setting listener-pos or listener-face");
    }
    if (words.size() > 2) {
        return fail("expected \"SETTING VALUE\" (a value has no spaces: write 1,0,0)");
    }
    // Refused here because the lines below would turn the word into the option --scene.
    if (words[0] == "scene") {
        return fail("a scene file reads no other scene file");
    }
    // "volume -600" becomes the arguments "--volume" and "-600"; a setting without a value becomes
    // the option alone.
    std::vector<std::string> args{"--" + words[0]};
    if (words.size() == 2) {
        args.push_back(words[1]);
    }
    return read(args);
}

// SECONDS WHAT [VALUE]: a change of the voice or listener whose block it is in.
bool Reader::timed(const std::vector<std::string>& words) {
    if (!in_voice_ && !in_listener_) {
        return fail("a timed change belongs to a voice or the listener: put it after "
                    "\"voice SOUND\" or \"listener\"");
    }
    const char* forms = in_voice_ ? VOICE_CHANGES : LISTENER_CHANGES;
    if (words.size() < 2 || words.size() > 3) {
        return fail("expected \"SECONDS WHAT [VALUE]\", WHAT one of " + std::string(forms));
    }
    bool ok = false;
    // parse_numbers accepts a list, so "1,2" is read without complaint and only the count of
    // numbers rejects it as a time.
    std::vector<double> at = parse_numbers(words[0], ok);
    if (!ok || at.size() != 1 || at[0] < 0.0 || at[0] > 86400.0) {
        return fail(words[0] + ": expected the change's time, seconds 0 to 86400");
    }
    const std::string& what = words[1];
    const std::string value = words.size() == 3 ? words[2] : "";
    // These changes have fields of their own in VoicePlan instead of entries in changes. "1.5 rate
    // 22050" becomes --rate-at 1.5,22050 and "3 end" becomes --end-at 3.
    if (in_voice_ && (what == "rate" || what == "again" || what == "end")) {
        std::vector<std::string> args{what == "rate"    ? "--rate-at"
                                      : what == "again" ? "--again-at"
                                                        : "--end-at",
                                      what == "rate" ? words[0] + "," + value : words[0]};
        if ((what == "rate") != (words.size() == 3)) {
            return fail(what == "rate" ? "expected \"SECONDS rate HZ\""
                                       : "expected \"SECONDS " + what + "\", without a value");
        }
        if (what == "end" && scene_.voices.back().end_at) {
            return fail("the voice has an end already; give it one \"end\"");
        }
        return read(args);
    }
    for (const ChangeForm& form : CHANGES) {
        if (what != form.what || form.listener != in_listener_) {
            continue;
        }
        TimedChange change;
        change.at = at[0];
        change.kind = form.kind;
        change.where = where_;
        if (*form.option == '\0') {
            if (words.size() != 2) {
                return fail("expected \"SECONDS " + what + "\", without a value");
            }
        } else {
            if (words.size() != 3) {
                return fail("expected \"SECONDS " + what + " VALUE\"");
            }
            // The option's own reading checks the value, on a copy.
            ScenePlan probe;
            std::string error;
            std::vector<std::string> args;
            // The voice branch below reads probe.voices.back(), so the probe needs a voice of its
            // own; the tone is never played.
            if (!in_listener_) {
                args.push_back("tone:440,1");
            }
            args.push_back(form.option);
            args.push_back(value);
            if (!read_arguments(args, probe, error)) {
                return fail(error);
            }
            if (in_listener_) {
                // The optionals are read without a test: the listener option has just been read
                // with success, so its field is set.
                change.vector = form.kind == Kind::face ? probe.listener_orientation->first
                                                        : *probe.listener_position;
                if (form.kind == Kind::face) {
                    change.up = probe.listener_orientation->second;
                }
            } else {
                const VoicePlan& v = probe.voices.back();
                // For volume, occlusion and obstruction the vector is merely the probe voice's
                // position and carries no meaning; kind tells which field counts.
                change.vector =
                    form.kind == Kind::velocity ? v.velocity.value_or(Vector{}) : v.position;
                change.value = form.kind == Kind::volume        ? v.volume.value_or(0)
                               : form.kind == Kind::occlusion   ? v.occlusion.value_or(0.0f)
                               : form.kind == Kind::obstruction ? v.obstruction.value_or(0.0f)
                                                                : 0.0;
            }
        }
        // Lines may come in any order of time within a block; changes with equal times keep the
        // order of the file.
        insert_in_time_order(in_listener_ ? scene_.listener_changes : scene_.voices.back().changes,
                             change);
        return true;
    }
    return fail(what + ": not a change " + (in_voice_ ? "of a voice" : "of the listener") +
                "; expected " + forms);
}

} // namespace

bool read_scene_file(const std::string& path, ScenePlan& scene, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "--scene " + path + ": cannot open it";
        return false;
    }
    scene.from_file = true;
    Reader reader(path, scene, error);
    size_t number = 0;
    for (std::string text; std::getline(file, text);) {
        // Counted before blank lines are skipped, so that messages give the line number an editor
        // shows.
        ++number;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        std::vector<std::string> words = words_of(text);
        if (!words.empty() && !reader.line(number, words)) {
            return false;
        }
    }
    return true;
}
