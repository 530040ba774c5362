/*
 * Plants faults in the fake DirectSound objects, for later calls of the provider to run into.
 * inject_fault picks an object and a method, then queues results in its script, sets a lasting one
 * in sticky, or clears both; faults that mean success without an object are set as counters
 * instead. fail_for_good works on the buffer of one voice and either breaks its main methods or
 * removes its faults. All choices come from the input, so the same bytes plant the same faults in
 * the same state.
 */
#include <cstdint>
#include <limits>
#include <string>

#include "engine/provider.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fuzz/driver/faults.h"
#include "tests/fuzz/model/iteration.h"

namespace fuzz {

namespace {

// How many of the next calls a fault the fake cannot script lasts.
int calls_from(Input& in) {
    // Bytes below 32 last practically for ever; the others give 1 to 4 calls, so 35 gives 1 + 3 =
    // 4.
    const uint32_t c = in.u8();
    return c < 32 ? std::numeric_limits<int>::max() : static_cast<int>(1 + c % 4);
}

} // namespace

HRESULT fault_result(Input& in) {
    static const HRESULT results[] = {DSERR_BUFFERLOST,
                                      E_FAIL_RESULT,
                                      static_cast<HRESULT>(0x80070057u), // invalid argument
                                      static_cast<HRESULT>(0x88780078u), // no driver
                                      1,                                 // a success code
                                      0x10,
                                      DS_OK};
    // A pick of 7 lies past the table and takes 32 raw bits instead, so any result can occur,
    // success codes included.
    const uint32_t choice = in.pick(8);
    return choice < 7 ? results[choice] : static_cast<HRESULT>(in.u32());
}

void inject_fault(Input& in) {
    auto& world = fake::world();
    fake::FakeObject* target = nullptr;
    std::string method;
    // Picks 2 and 3 have no case of their own and fall to the default, which gives the sound
    // buffers two picks of the eight.
    switch (in.pick(8)) {
    case 0:
        target = world.ds;
        method = in.pick(2) == 0 ? "CreateSoundBuffer" : "SetSpeakerConfig";
        break;
    case 1:
        target = world.primary;
        method = "QueryInterface";
        break;
    case 6:
        // The listener query answers success without an interface.
        world.primary->empty_queries = calls_from(in);
        return;
    case 7: {
        // The setters of a voice's 3D interface or of the listener.
        static const char* voice_methods[] = {
            "SetPosition",          "SetVelocity",    "SetConeAngles", "SetConeOrientation",
            "SetConeOutsideVolume", "SetMaxDistance", "SetMinDistance"};
        static const char* listener_methods[] = {"SetPosition", "SetVelocity", "SetOrientation",
                                                 "CommitDeferredSettings"};
        // The lowest bit picks the side and the rest picks the object: 6 is even, and 6 / 2 = 3
        // selects the second of two listeners. An even byte without listeners goes on to the
        // voices' interfaces, while an odd byte without any of those plants nothing.
        const uint32_t which = in.u8();
        if (which % 2 == 0 && !world.listeners.empty()) {
            target = world.listeners[(which / 2) % world.listeners.size()];
            method = listener_methods[in.pick(4)];
        } else if (!world.buffers_3d.empty()) {
            target = world.buffers_3d[(which / 2) % world.buffers_3d.size()];
            method = voice_methods[in.pick(7)];
        } else {
            return;
        }
        break;
    }
    case 4:
        // Success, and no buffer.
        world.ds->empty_creations = calls_from(in);
        return;
    case 5: {
        // The next buffer's 3D query answers success without an interface,
        // or fails.
        const int calls = calls_from(in);
        if (in.pick(2) == 0) {
            world.ds->new_buffer_empty_queries = calls;
        } else {
            const HRESULT r = fault_result(in);
            // The cap of 8 is needed because calls may be the largest int, and each round adds an
            // element to the queue.
            for (int i = 0; i < calls && i < 8; ++i) {
                world.ds->new_buffer_script["QueryInterface"].push_back(r);
            }
        }
        return;
    }
    default: {
        // Returning here also keeps the modulo below from dividing by zero.
        if (world.buffers.empty()) {
            return;
        }
        fake::FakeBuffer* b = world.buffers[in.u8() % world.buffers.size()];
        target = b;
        static const char* methods[] = {"Lock",           "Unlock",
                                        "Play",           "Stop",
                                        "Restore",        "SetCurrentPosition",
                                        "QueryInterface", "GetCurrentPosition",
                                        "SetVolume",      "SetFrequency"};
        method = methods[in.pick(10)];
        // Noted before the mode is drawn, so a buffer is listed even when the mode only clears its
        // faults or the result is DS_OK.
        if (method == "SetFrequency") {
            it->frequency_faulted.push_back(b);
        }
        break;
    }
    }
    const HRESULT r = fault_result(in);
    const uint32_t mode = in.pick(8);
    if (mode == 0) {
        target->sticky[method] = r; // endless
    } else if (mode == 1) {
        target->sticky.erase(method);
        target->script[method].clear();
    } else {
        // Mode 2 queues 1 to 600 results and the higher modes 1 to 6: a draw of 1300 leaves 100
        // and so queues 101. They join whatever the script already holds.
        uint32_t runs = mode == 2 ? 1u + in.u16() % 600u : 1u + in.pick(6);
        while (runs-- > 0) {
            target->script[method].push_back(r);
        }
    }
}

void fail_for_good(Input& in) {
    fake::FakeBuffer* b = fake::buffer_of(slot(in.u8())->buffer.load());
    const uint32_t which = in.pick(5);
    static const HRESULT failures[] = {DSERR_BUFFERLOST, E_FAIL_RESULT,
                                       static_cast<HRESULT>(0x80070057u),
                                       static_cast<HRESULT>(0x88780078u)};
    const HRESULT r = failures[in.pick(4)];
    // Tested only after all draws, so a slot without a buffer uses up as many bytes as one with a
    // buffer.
    if (b == nullptr) {
        return;
    }
    if (which == 4) {
        b->sticky.clear();
        b->script.clear();
        b->lock_answers.clear();
        b->cursor_answers.clear();
        return;
    }
    static const char* methods[] = {"Lock", "Play", "GetCurrentPosition"};
    for (uint32_t m = 0; m < 3; ++m) {
        // 0, 1 and 2 break one method each and 3 breaks all three. The script is emptied so that
        // no result queued earlier remains beside the lasting one.
        if (which == m || which == 3) {
            b->script[methods[m]].clear();
            b->sticky[methods[m]] = r;
        }
    }
}

} // namespace fuzz
