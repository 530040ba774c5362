/*
 * Turns fuzz input into calls of the provider's entries and checks their answers where the harness
 * can foretell them. resolve_entries must run first, as it fills the entry table e; after that
 * run_entry picks one operation and its helper draws the arguments from the same input. A typical
 * helper draws a handle, takes a NotAVoice snapshot, calls the entry, lets the snapshot judge the
 * call and then updates the model of the voice. Calls can also come nested on a second thread,
 * which it->other_thread_depth shows, and a few helpers hold back there.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/provider.h"
#include "engine/rate_limit.h"
#include "engine/records.h"
#include "entries/tables.h"
#include "tests/fakes/fake_host.h"
#include "tests/fuzz/checks/checks.h"
#include "tests/fuzz/checks/not_a_voice.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/driver/binding.h"
#include "tests/fuzz/driver/entries.h"
#include "tests/fuzz/driver/handles.h"
#include "tests/fuzz/driver/host_side.h"
#include "tests/fuzz/driver/input.h"
#include "tests/fuzz/driver/operations.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/memory.h"
#include "tests/fuzz/model/plays.h"
#include "tests/support/entry_table.h"

namespace fuzz {

namespace {

// Each entry, or group of entries drawn alike, with the arguments it reads
// from the input and what its answer must be.

void query_attribute(Input& in) {
    // The subtraction is unsigned and wraps, and the cast makes it negative: 40 less 100 becomes
    // -60, so values below zero are reached too.
    e.query_attribute(static_cast<int32_t>(int_from(in) - in.pick(2) * 100u));
}

void set_provider_preference(Input& in) {
    e.set_provider_preference(static_cast<int32_t>(int_from(in)),
                              static_cast<int32_t>(int_from(in)));
}

void activate(Input& in) {
    const uint32_t value = in.pick(4) == 0 ? int_from(in) : in.pick(2);
    if (it->other_thread_depth > 0) {
        // Only while the first thread deactivates: an activation waits
        // for no voice, so elsewhere it would halt the awaited one too.
        if (it->deactivating) {
            // While the first thread is deactivating, the entry must turn the second away: 2 for
            // an activation, 8 for another deactivation.
            const int32_t result = e.activate(static_cast<int32_t>(value));
            if (result != (value != 0 ? 2 : 8)) {
                fail("Y3D_activate(%u) during a deactivation answered %d", value, result);
            }
        }
        return;
    }
    // Taken before the call, which changes this very state; afterwards a deactivation that did
    // something would look like one of an idle provider.
    const bool was_active = provider_state.activated != 0;
    // Raised only around the call, because calls nested on the other thread use it to tell whether
    // they may enter activate at all.
    it->deactivating = value == 0 && was_active;
    const int32_t result = e.activate(static_cast<int32_t>(value));
    it->deactivating = false;
    trace("activate answered", static_cast<long>(value), result);
    // An activation that answers 0 starts afresh, so what the model knew of the voices no longer
    // holds. Other answers leave the model alone.
    if (value != 0 && result == 0) {
        forget_voices();
    }
    if (value == 0 && was_active) {
        if (result != 0) {
            fail("deactivation of an active provider answered %d", result);
        }
        check_deactivated();
        forget_voices();
    }
}

void allocate() {
    SAMPLE3D* sample = e.allocate();
    const int index = slot_of(sample);
    // Null is an acceptable answer, but a handle that is not null must be the address of a slot.
    if (sample != nullptr && index < 0) {
        fail("a voice handle outside the slot table");
    }
    if (index >= 0) {
        // The old block has to be let go before the record is overwritten, since the assignment
        // erases the model's knowledge of it.
        let_go(voice(index));
        voice(index) = Voice{};
    }
}

void stop_or_end(Input& in, Entry which) {
    SAMPLE3D* sample = sample_from(in);
    NotAVoice not_a_voice(sample);
    if (which == Entry::STOP) {
        e.stop(sample);
    } else {
        e.end(sample);
    }
    not_a_voice.check(which == Entry::STOP ? "stop" : "end");
    // Comes after the call, so the model is settled against the state that the stop or end left
    // behind.
    settle(slot_of(sample));
}

void set_volume(Input& in) {
    SAMPLE3D* sample = sample_from(in);
    NotAVoice not_a_voice(sample);
    e.set_volume(sample, static_cast<int32_t>(int_from(in)));
    not_a_voice.check("volume");
}

void set_rate(Input& in) {
    SAMPLE3D* sample = sample_from(in);
    const int index = slot_of(sample);
    // Asked before the call and only of a real slot: a handle outside the table must not be read.
    const bool was_voice = index >= 0 && sample->status.load() != STATUS_FREE;
    const uint32_t rate = rate_from(in);
    NotAVoice not_a_voice(sample);
    e.set_playback_rate(sample, static_cast<int32_t>(rate));
    not_a_voice.check("rate");
    // A rate too fast to stream is not sent: the voice plays on as it did.
    if (was_voice &&
        !(rate != 0 && too_fast_to_stream(rate, slot_table[index].bytes_per_sample.load()))) {
        // Runs while the model still holds the old rate; the new one is stored afterwards. A rate
        // of 0 is exempt from the speed test and so gets here for any allocated voice.
        retime_watch(index, rate);
        voice(index).rate = rate;
    }
}

// The offset, the loop count or the loop block: each plans the play anew.
void set_offset_or_loops(Input& in, Entry which) {
    SAMPLE3D* sample = sample_from(in);
    const int index = slot_of(sample);
    const bool was_voice = index >= 0 && sample->status.load() != STATUS_FREE;
    // The voice's length is handed to int_from along with the input. A handle outside the table
    // has no length that could be read, so it gets 0.
    const uint32_t near = index >= 0 ? sample->length.load() : 0;
    NotAVoice not_a_voice(sample);
    if (which == Entry::OFFSET) {
        e.set_offset(sample, int_from(in, near));
    } else if (which == Entry::LOOPS) {
        const int32_t loops = static_cast<int32_t>(int_from(in));
        e.set_loop_count(sample, loops);
        // Only the loop count is mirrored in the model here; it must be stored before replan runs
        // below.
        if (was_voice) {
            voice(index).loops = loops;
        }
    } else {
        // Drawn in a statement of its own, because C++ leaves the order of arguments open: the
        // start is thus taken from the input before the end.
        const uint32_t start = int_from(in, near);
        e.set_loop_block(sample, static_cast<int32_t>(start), int_from(in, near));
    }
    not_a_voice.check("an offset or loop setter");
    if (was_voice) {
        replan(index);
    }
}

void status(Input& in) {
    SAMPLE3D* sample = sample_from(in);
    NotAVoice not_a_voice(sample);
    const uint32_t status = e.status(sample);
    // For a handle that is no voice the only right answer is STATUS_FREE; the comparison passes
    // that verdict to the snapshot.
    not_a_voice.check("status", status == STATUS_FREE);
    if (slot_of(sample) >= 0) {
        check_heard_out(slot_of(sample), status);
    }
}

void getters(Input& in) {
    SAMPLE3D* s[5];
    for (SAMPLE3D*& sample : s) {
        sample = sample_from(in);
    }
    // The five snapshots are taken before the first getter runs, so a later check also notices
    // what an earlier getter changed.
    const NotAVoice not_a_voice[5] = {NotAVoice(s[0]), NotAVoice(s[1]), NotAVoice(s[2]),
                                      NotAVoice(s[3]), NotAVoice(s[4])};
    // The getter is an argument and so has run by the time check compares the state; a handle that
    // is no voice must read as 0.
    not_a_voice[0].check("volume getter", e.volume(s[0]) == 0);
    not_a_voice[1].check("rate getter", e.playback_rate(s[1]) == 0);
    not_a_voice[2].check("offset getter", e.offset(s[2]) == 0);
    not_a_voice[3].check("length getter", e.length(s[3]) == 0);
    not_a_voice[4].check("loop count getter", e.loop_count(s[4]) == 0);
}

void set_distances(Input& in) {
    SAMPLE3D* sample = sample_from(in);
    const float max = float_from(in), min = float_from(in);
    NotAVoice not_a_voice(sample);
    e.set_distances(sample, max, min);
    not_a_voice.check("distances");
}

void distances(Input& in) {
    float f[2];
    SAMPLE3D* sample = sample_from(in);
    float* max = out_float(in, &f[0]);
    float* min = out_float(in, &f[1]);
    NotAVoice not_a_voice(sample);
    e.distances(sample, max, min);
    not_a_voice.check("distances getter");
}

void open_close(Input& in) {
    OBJECT3D* a = object_from(in);
    OBJECT3D* b = object_from(in);
    // Both snapshots come before both calls, so the second check covers close_listener as well.
    // The last argument, false, marks these as no voice entries, for which use of DirectSound is
    // not held against them.
    const NotAVoice not_a[2] = {NotAVoice(a), NotAVoice(b)};
    e.close_listener(a);
    not_a[0].check("close_listener", true, false);
    e.close_object(b);
    not_a[1].check("close_object", true, false);
    e.open_object();
}

// The vectors of a 3D object, set and read, and its position updates.
void object_vector(Input& in, Entry which) {
    // On a record that is no voice, only the listener may change.
    OBJECT3D* o = object_from(in);
    // v holds values to set; p holds the pointers given to the getters, with f as their storage. f
    // needs no initial value, since nothing here reads it.
    float v[6];
    float* p[6];
    float f[6];
    const NotAVoice not_a_voice(o);
    switch (which) {
    case Entry::SET_POSITION:
        // The comma operator fixes the order of the draws from left to right, so the same input
        // gives the same vector.
        v[0] = float_from(in), v[1] = float_from(in), v[2] = float_from(in);
        e.set_position(o, v[0], v[1], v[2]);
        break;
    case Entry::SET_VELOCITY:
        v[0] = float_from(in), v[1] = float_from(in), v[2] = float_from(in);
        v[3] = float_from(in);
        e.set_velocity(o, v[0], v[1], v[2], v[3]);
        break;
    case Entry::SET_VELOCITY_VECTOR:
        v[0] = float_from(in), v[1] = float_from(in), v[2] = float_from(in);
        e.set_velocity_vector(o, v[0], v[1], v[2]);
        break;
    case Entry::SET_ORIENTATION:
        for (float& x : v) {
            x = float_from(in);
        }
        e.set_orientation(o, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    case Entry::POSITION:
    case Entry::VELOCITY:
        for (int i = 0; i < 3; ++i) {
            p[i] = out_float(in, &f[i]);
        }
        if (which == Entry::POSITION) {
            e.position(o, p[0], p[1], p[2]);
        } else {
            e.velocity(o, p[0], p[1], p[2]);
        }
        break;
    case Entry::ORIENTATION:
        for (int i = 0; i < 6; ++i) {
            p[i] = out_float(in, &f[i]);
        }
        e.orientation(o, p[0], p[1], p[2], p[3], p[4], p[5]);
        break;
    case Entry::UPDATE_POSITION:
        e.update_position(o, float_from(in));
        break;
    // Takes whatever has no case above; of the operations run_entry sends here, that is
    // AUTO_UPDATE alone.
    default:
        e.auto_update_position(o, static_cast<int32_t>(int_from(in)));
        break;
    }
    not_a_voice.check("a 3D vector entry", true, false);
}

void set_end_callback(Input& in) {
    const uint32_t client = in.u32();
    SAMPLE3D* sample = sample_from(in);
    const int index = slot_of(sample);
    // The client value names the voice, so that a report can be counted.
    const uint32_t mine = index >= 0 ? static_cast<uint32_t>(index) : 0xFFu;
    if (index >= 0) {
        // Set before the callback is registered, so a report finds its action in place. A first
        // byte below 200 means action 0; otherwise a second byte chooses it.
        it->callback_action[index] = in.u8() < 200 ? 0 : in.u8();
    }
    // The low byte of the client value is replaced by the slot index: 0x12345678 for slot 5
    // becomes 0x12345605. This needs indexes below 0xFF, which stands for a handle outside the
    // table. One draw in eight registers no callback.
    set_callback((client & ~0xFFu) | mine, sample, in.u8() < 224 ? end_reported : nullptr);
}

void sample_attribute(Input& in) {
    SAMPLE3D* a = sample_from(in);
    const int32_t token = static_cast<int32_t>(int_from(in));
    SAMPLE3D* b = sample_from(in);
    const int32_t preference = static_cast<int32_t>(int_from(in));
    const int32_t value = static_cast<int32_t>(int_from(in));
    const NotAVoice not_a[2] = {NotAVoice(a), NotAVoice(b)};
    e.sample_query_attribute(a, token);
    not_a[0].check("sample attribute");
    e.set_sample_preference(b, preference, value);
    not_a[1].check("sample preference");
}

void speaker(Input& in) {
    // Neither answer is judged; the calls matter for the invariants checked around them.
    e.set_speaker_type(static_cast<int32_t>(int_from(in)));
    e.speaker_type();
}

void set_factor(Input& in, Entry which) {
    SAMPLE3D* sample = sample_from(in);
    const float factor = float_from(in);
    NotAVoice not_a_voice(sample);
    if (which == Entry::OBSTRUCTION) {
        e.set_obstruction(sample, factor);
    } else {
        e.set_occlusion(sample, factor);
    }
    not_a_voice.check("obstruction or occlusion");
}

void factors(Input& in) {
    SAMPLE3D* a = sample_from(in);
    SAMPLE3D* b = sample_from(in);
    const NotAVoice not_a[2] = {NotAVoice(a), NotAVoice(b)};
    not_a[0].check("obstruction getter", e.obstruction(a) == 0.0f);
    not_a[1].check("occlusion getter", e.occlusion(b) == 0.0f);
}

void set_cone(Input& in) {
    SAMPLE3D* sample = sample_from(in);
    const float inner = float_from(in), outer = float_from(in);
    const int32_t volume = static_cast<int32_t>(int_from(in));
    NotAVoice not_a_voice(sample);
    e.set_cone(sample, inner, outer, volume);
    not_a_voice.check("cone");
}

void cone(Input& in) {
    float f[2];
    int32_t volume_out = 0;
    SAMPLE3D* sample = sample_from(in);
    float* inner = out_float(in, &f[0]);
    float* outer = out_float(in, &f[1]);
    // One draw in eight passes a null pointer for the volume, so the entry must cope without it.
    int32_t* volume = in.u8() < 32 ? nullptr : &volume_out;
    NotAVoice not_a_voice(sample);
    e.cone(sample, inner, outer, volume);
    not_a_voice.check("cone getter");
}

// The usual road of one voice, so that inputs reach playback often.
void road(Input& in) {
    SAMPLE3D* sample = e.allocate();
    // On the second thread the slot in avoid_slot must be left alone, so a handle drawn from the
    // input takes its place, as it does when no voice was free.
    if (sample == nullptr || (it->other_thread_depth > 0 && slot_of(sample) == it->avoid_slot)) {
        sample = sample_from(in);
    } else {
        let_go(voice(slot_of(sample)));
        voice(slot_of(sample)) = Voice{};
    }
    bind_data(in, sample);
    const int index = slot_of(sample);
    if (index >= 0) {
        // The road uses the plain action 0, and the index itself as client value, which agrees
        // with the low byte that set_end_callback builds.
        it->callback_action[index] = 0;
        set_callback(static_cast<uint32_t>(index), sample, end_reported);
    }
    // Started last, when data and callback are in place, so that the end of even a very short play
    // can be reported.
    start_voice(sample, false);
}

} // namespace

void resolve_entries() {
    std::vector<std::string> missing;
    e = registered_entries(missing);
    // Names each missing row before aborting, so one run shows the whole list.
    for (const std::string& row : missing) {
        std::fprintf(stderr, "provider_fuzz: no row for %s\n", row.c_str());
    }
    if (!missing.empty()) {
        std::abort();
    }
    // Every function row must be one the harness drives.
    const char* tables[] = {AUDIO_SERVICES_NAME, SAMPLE_SERVICES_NAME};
    for (const char* table : tables) {
        const auto& rows = fake::host().interfaces[table];
        const auto& names = fake::host().entry_names[table];
        const int32_t expected = table == tables[0] ? AUDIO_SERVICES_ROWS : SAMPLE_SERVICES_ROWS;
        // The counts must match exactly: the lookup by name cannot notice a row the table lacks,
        // and this can.
        if (static_cast<int32_t>(rows.size()) != expected) {
            fail("a table has %ld rows, not %ld", static_cast<long>(rows.size()),
                 static_cast<long>(expected));
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != ENTRY_FUNCTION) {
                continue;
            }
            // A name counts only together with its table, so an entry of the same name in the
            // other table does not cover this row.
            bool known = false;
            for (const EntryName& entry : ENTRY_NAMES) {
                known = known ||
                        (std::strcmp(entry.interface_name, table) == 0 && names[i] == entry.name);
            }
            if (!known) {
                std::fprintf(stderr, "provider_fuzz: row \"%s\" is not driven\n", names[i].c_str());
                std::abort();
            }
        }
    }
}

void run_entry(Input& in) {
    const Entry which = pick_operation(in, entry_codes());
    // Traced before the entry runs, so the last entry in a trace is the one that failed.
    trace("entry", static_cast<long>(which));
    // There is no default, so an Entry added without a case here would be drawn and do nothing.
    switch (which) {
    case Entry::QUERY_ATTRIBUTE:
        query_attribute(in);
        break;
    case Entry::STARTUP:
        e.startup();
        break;
    case Entry::ERROR:
        e.error();
        break;
    case Entry::SHUTDOWN:
        e.shutdown();
        break;
    case Entry::SET_PROVIDER_PREFERENCE:
        set_provider_preference(in);
        break;
    case Entry::ACTIVATE:
        activate(in);
        break;
    case Entry::ALLOCATE:
        allocate();
        break;
    case Entry::RELEASE:
        release_voice(sample_from(in));
        break;
    case Entry::START:
        // The flag tells a start from a resume, which shares start_voice and passes true.
        start_voice(sample_from(in), false);
        break;
    case Entry::STOP:
    case Entry::END:
        stop_or_end(in, which);
        break;
    case Entry::RESUME:
        start_voice(sample_from(in), true);
        break;
    case Entry::BIND:
        // The handle is an argument and is therefore drawn before bind_data reads the description
        // from the same input.
        bind_data(in, sample_from(in));
        break;
    case Entry::VOLUME:
        set_volume(in);
        break;
    case Entry::RATE:
        set_rate(in);
        break;
    case Entry::OFFSET:
    case Entry::LOOPS:
    case Entry::LOOP_BLOCK:
        set_offset_or_loops(in, which);
        break;
    case Entry::STATUS:
        status(in);
        break;
    case Entry::GETTERS:
        getters(in);
        break;
    case Entry::SET_DISTANCES:
        set_distances(in);
        break;
    case Entry::DISTANCES:
        distances(in);
        break;
    case Entry::ACTIVE_COUNT:
        e.active_sample_count();
        break;
    case Entry::OPEN_CLOSE:
        open_close(in);
        break;
    case Entry::SET_POSITION:
    case Entry::SET_VELOCITY:
    case Entry::SET_VELOCITY_VECTOR:
    case Entry::SET_ORIENTATION:
    case Entry::POSITION:
    case Entry::VELOCITY:
    case Entry::ORIENTATION:
    case Entry::UPDATE_POSITION:
    case Entry::AUTO_UPDATE:
        object_vector(in, which);
        break;
    case Entry::EOS:
        set_end_callback(in);
        break;
    case Entry::SAMPLE_ATTRIBUTE:
        sample_attribute(in);
        break;
    case Entry::SPEAKER:
        speaker(in);
        break;
    case Entry::OBSTRUCTION:
    case Entry::OCCLUSION:
        set_factor(in, which);
        break;
    case Entry::FACTORS:
        factors(in);
        break;
    case Entry::CONE:
        set_cone(in);
        break;
    case Entry::CONE_GET:
        cone(in);
        break;
    case Entry::ROAD:
        road(in);
        break;
    }
}

} // namespace fuzz
