/*
 * Flattens a scene plan into one list of timed sentences, sorts it by time and prints a line for
 * each. The voices are walked first, then the listener's changes, the host stalls and the scene's
 * end, so events are gathered out of time order and mean nothing until the sort. Voice and
 * listener changes share change_text for their wording, and the caller puts the subject in front.
 * Nothing is kept between calls, and the plan is only read.
 */
#include "player/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Event {
    double at;
    std::string text;
};

// Adding 0.0 turns a negative zero into plain zero, so that %g prints "0" and not "-0". Three %g
// numbers of at most 13 characters each fit the buffer with room to spare.
std::string vector_words(const Vector& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", static_cast<double>(v.x) + 0.0,
                  static_cast<double>(v.y) + 0.0, static_cast<double>(v.z) + 0.0);
    return text;
}

std::string number_words(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value + 0.0);
    return text;
}

} // namespace

std::string change_text(const TimedChange& change) {
    using Kind = TimedChange::Kind;
    switch (change.kind) {
    case Kind::position:
        return "position " + vector_words(change.vector);
    case Kind::velocity:
        return "velocity " + vector_words(change.vector) + " per second";
    case Kind::volume:
        return "volume " + number_words(change.value);
    case Kind::occlusion:
        return "occlusion " + number_words(change.value);
    case Kind::obstruction:
        return "obstruction " + number_words(change.value);
    case Kind::stop:
        return "stopped";
    case Kind::resume:
        return "resumed";
    case Kind::face:
        return "facing " + vector_words(change.vector) + ", up " + vector_words(change.up);
    }
    // Reached only by a kind that is none of the enumerators; the switch has no default.
    return "";
}

std::string timeline_text(const ScenePlan& scene) {
    std::vector<Event> events;
    for (size_t i = 0; i < scene.voices.size(); ++i) {
        const VoicePlan& voice = scene.voices[i];
        const std::string name = "voice " + std::to_string(i + 1);
        std::string start = name + " starts: " + voice.source;
        if (voice.orbit) {
            // The sign of the turn time is dropped: -4 reads "every 4 s".
            start += ", circling at radius " + number_words(voice.orbit->radius) + " every " +
                     number_words(std::fabs(voice.orbit->seconds_per_turn)) + " s";
        } else {
            start += " at " + vector_words(voice.position);
        }
        if (voice.volume) {
            start += ", volume " + std::to_string(*voice.volume);
        }
        if (voice.playback_rate) {
            start += ", rate " + std::to_string(*voice.playback_rate) + " Hz";
        }
        // Absent and 0 differ: without a count nothing is said, 0 is endless, and 3 gives ", 3
        // passes".
        if (voice.loop_count) {
            start += *voice.loop_count == 0 ? ", loops endlessly"
                                            : ", " + std::to_string(*voice.loop_count) + " passes";
        }
        events.push_back({voice.start_at, start});
        for (double again : voice.again_at) {
            events.push_back({again, name + " starts again (or at its end, if it plays then)"});
        }
        for (const auto& [when, rate] : voice.rate_changes) {
            events.push_back({when, name + " rate " + std::to_string(rate) + " Hz"});
        }
        for (const TimedChange& change : voice.changes) {
            events.push_back({change.at, name + " " + change_text(change)});
        }
        if (voice.end_at) {
            events.push_back({*voice.end_at, name + " ended"});
        }
    }
    for (const TimedChange& change : scene.listener_changes) {
        events.push_back({change.at, "listener " + change_text(change)});
    }
    for (const auto& [when, milliseconds] : scene.stalls) {
        events.push_back({when, "host stall of " + std::to_string(milliseconds) + " ms"});
    }
    if (scene.duration) {
        events.push_back({*scene.duration, "scene ends: the voices that play are ended"});
    }
    // Stable, so events at the same time keep the order they were added in: a voice's start comes
    // before its own changes, and the scene's end after everything else at that moment.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    std::string text = "timeline (" + std::to_string(events.size()) + " events):\n";
    for (const Event& event : events) {
        char at[32];
        // Width 8 with three decimals keeps the texts in one column up to 9999.999 s; 1.5 prints
        // as "   1.500".
        std::snprintf(at, sizeof at, "  at %8.3f s  ", event.at);
        text += at + event.text + "\n";
    }
    return text;
}
