#include <cstdint>

#include "engine/provider.h"
#include "engine/records.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fuzz/checks/checks.h"
#include "tests/fuzz/checks/not_a_voice.h"
#include "tests/fuzz/driver/host_side.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/memory.h"
#include "tests/fuzz/model/plays.h"
#include "tests/fuzz/model/predictions.h"
#include "tests/support/entry_table.h"

namespace fuzz {

void start_voice(SAMPLE3D* sample, bool resume) {
    const int index = slot_of(sample);
    const uint32_t before = index >= 0 ? sample->status.load() : 0;
    const fake::FakeBuffer* b = index >= 0 ? fake::buffer_of(sample->buffer.load()) : nullptr;
    const bool clean = b != nullptr && !disturbed(*b);
    NotAVoice not_a_voice(sample);
    if (resume) {
        e.resume(sample);
    } else {
        e.start(sample);
    }
    not_a_voice.check(resume ? "resume" : "start");
    // Resuming a voice that plays changes nothing.
    if (index >= 0 && sample->status.load() == STATUS_PLAYING &&
        (!resume || before != STATUS_PLAYING)) {
        begin_play(index, !resume, clean);
    } else {
        settle(index); // a start halts the voice before it finds nothing to play
    }
}

void set_callback(uint32_t client, SAMPLE3D* sample, EOS_CALLBACK callback) {
    NotAVoice not_a_voice(sample);
    const EOS_CALLBACK previous = e.set_end_callback(client, sample, callback);
    not_a_voice.check("Y3D_set_3D_EOS", previous == nullptr);
    const int index = slot_of(sample);
    if (index < 0) {
        return;
    }
    Voice& v = voice(index);
    v.callback = callback != nullptr;
    if (callback == nullptr) {
        v.watch.expect_report = false;
    } else if (sample->status.load() == STATUS_PLAYING) {
        v.watch.expect_report = true;
    }
}

void release_voice(SAMPLE3D* sample) {
    const int index = slot_of(sample);
    const bool was_voice = index >= 0 && sample->status.load() != STATUS_FREE;
    NotAVoice not_a_voice(sample);
    e.release(sample);
    not_a_voice.check("release");
    if (was_voice) {
        let_go(voice(index));
        settle(index);
    }
}

void HOST_CALL end_reported(uint32_t client) {
    const uint32_t index = client & 0xFF;
    if (index >= MAX_SLOTS) {
        return;
    }
    const int i = static_cast<int>(index);
    check_end_report(i);
    // The service ended the play it reports: the tick judges whether it
    // could, even if the host now starts the voice anew.
    if (it->stream_depth > 0 && it->callback_depth == 0 && voice(i).watch.on &&
        !status_low_byte_playing(slot_table[index].status.load())) {
        it->ended_serial[index] = voice(i).watch.serial;
    }
    const uint8_t action = it->callback_action[index] % 8;
    it->callback_acted = it->callback_acted || (action >= 1 && action <= 5);
    // The host may act on the voice from inside the report, as a game that
    // restarts or drops a sound at its end does.
    ++it->callback_depth;
    SAMPLE3D* sample = slot(index);
    switch (action) {
    case 1:
        start_voice(sample, false);
        break;
    case 2:
        start_voice(sample, true);
        break;
    case 3:
        e.end(sample);
        settle(i);
        break;
    case 4:
        release_voice(sample);
        break;
    case 5:
        set_callback(client, sample, nullptr);
        break;
    default:
        break;
    }
    --it->callback_depth;
}

} // namespace fuzz
