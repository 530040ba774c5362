/*
 * Sets up looping voices on the fake host and fake DirectSound, and checks what streaming has left
 * in their buffers. The constructor activates the provider, then binds, places and starts each
 * voice and runs one service pass. After that a benchmark moves the play cursors with set_cursors
 * and compares buffers with sounds through holds_last_refill, while fakes_fault reads the counts
 * the fakes kept. The fakes, the provider and the end count are shared by the whole process, so
 * making another scene resets them under the first.
 */
#include "tests/bench/bench_scene.h"

#include <cstring>
#include <map>

#include "engine/stream.h"
#include "engine/testing.h"
#include "entries/activation.h"
#include "entries/dll_main.h"
#include "entries/end_callback.h"
#include "entries/playback.h"
#include "entries/sample_data.h"
#include "entries/sample_handles.h"
#include "entries/vectors.h"
#include "tests/fakes/fake_host.h"
#include "tests/support/object_handle.h"

namespace bench {

namespace {

int end_count = 0;
void HOST_CALL on_end(uint32_t) {
    ++end_count;
}

// Each voice's sound repeats a pattern of its own every PERIOD bytes.
constexpr uint32_t PERIOD = 251;

// Each sound starts half a page further into its pages than a buffer does
// (see the suite's main): copies between the same offsets in two pages run
// slower.
constexpr size_t SOUND_LEAD = 2048;

// The host's sounds, made once for each size and kept for the session.
const uint8_t* host_sound(uint32_t data_bytes, int v) {
    static std::map<uint32_t, std::vector<std::vector<uint8_t>>> sounds;
    auto& made = sounds[data_bytes];
    // Growing the outer vector moves the inner ones but not their bytes, so pointers handed out
    // earlier stay valid.
    while (made.size() <= static_cast<size_t>(v)) {
        const int voice = static_cast<int>(made.size());
        made.emplace_back(SOUND_LEAD + data_bytes);
        uint8_t period[PERIOD];
        for (uint32_t i = 0; i < PERIOD; ++i) {
            // Wraps at 256: voice 2 starts at 62, and its last byte, 312, is stored as 56.
            period[i] = static_cast<uint8_t>(voice * 31 + static_cast<int>(i));
        }
        // Copied a period at a time: quick under valgrind's tracing too.
        for (uint32_t at = 0; at < data_bytes; at += PERIOD) {
            // The last piece may be short: 32768 bytes are 130 whole periods and 138 bytes more.
            const uint32_t n = data_bytes - at < PERIOD ? data_bytes - at : PERIOD;
            std::memcpy(made.back().data() + SOUND_LEAD + at, period, n);
        }
    }
    return made[static_cast<size_t>(v)].data() + SOUND_LEAD;
}

} // namespace

int end_reports() {
    return end_count;
}

Scene::Scene(int voices, uint32_t data_bytes, uint32_t rate) : data_bytes_(data_bytes) {
    fake::reset_host();
    fake::host().preferences[PREF_LOCK_DIRECTSOUND] = 1;
    fake::host().keep_timeline = false;
    fake::reset_world(fake::Mode::lean);
    reset_provider();
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    // A failed scene is still a constructed one, so its destructor runs; voices() is then 0 and
    // holds_last_refill passes emptily, so ask error() first.
    if (Y3D_activate(1) != 0) {
        error_ = "activation failed";
        return;
    }
    end_count = 0;
    for (int v = 0; v < voices; ++v) {
        SAMPLE3D* sample = Y3D_allocate_3D_sample_handle();
        sounds_.push_back(host_sound(data_bytes, v));
        const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, sounds_.back(), data_bytes, rate, 16, 1};
        if (sample == nullptr || Y3D_set_3D_sample_data(sample, &info) != 1 ||
            sample->buffer.load() == nullptr || sample->buffer_3d.load() == nullptr) {
            error_ = "binding sample data failed";
            return;
        }
        Y3D_set_3D_EOS(static_cast<uint32_t>(v), sample, on_end);
        // Zero loops for ever, which is why fakes_fault counts any end report as a fault.
        Y3D_set_3D_sample_loop_count(sample, 0);
        Y3D_set_3D_position(as_object(sample), static_cast<float>(v), 0.0f, 2.0f);
        Y3D_start_3D_sample(sample);
        samples_.push_back(sample);
        buffers_.push_back(fake::buffer_of(sample->buffer.load()));
        memories_.push_back(buffers_.back()->memory.data());
    }
    // The service must first see the cursors here, so that moving them to the second half is
    // crossing 0.
    set_cursors(CURSOR_FIRST_HALF);
    stream_service(0);
}

Scene::~Scene() {
    Y3D_activate(0);
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
}

void Scene::set_cursors(DWORD cursor) {
    for (fake::FakeBuffer* buffer : buffers_) {
        buffer->play_cursor = cursor;
    }
}

bool Scene::holds_last_refill(uint64_t crossings) const {
    if (crossings == 0) {
        return true;
    }
    const uint64_t last = crossings - 1;
    for (int v = 0; v < voices(); ++v) {
        // Reads a whole half from the source offset, so data_bytes must be a whole number of
        // halves. After 3 crossings of a 65536-byte sound, last is 2: the first half holds the
        // sound from offset 0.
        if (std::memcmp(memory(v) + half_of(last), sound(v) + source_offset(last),
                        HALF_BUFFER_BYTES) != 0) {
            return false;
        }
    }
    return true;
}

const char* fakes_fault() {
    const fake::World& w = fake::world();
    if (w.lock_violations != 0) {
        return "DirectSound called without the host lock";
    }
    if (fake::calls_after_release() != 0) {
        return "call on a released DirectSound object";
    }
    if (w.calls[fake::UNUSED] != 0) {
        return "unexpected DirectSound method called";
    }
    if (end_count != 0) {
        return "a looping voice reported its end";
    }
    return nullptr;
}

} // namespace bench
