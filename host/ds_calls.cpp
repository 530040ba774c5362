#include "host/ds_calls.h"

#include <bit>
#include <cstring>

#include "host/ds_guard.h"
#include "host/trace.h"

namespace {

// A buffer that is still lost after this many restores is given up on for
// this call, which then counts as failed: a buffer that never comes back must
// not hold an entry's thread or the host's timer thread for ever.
constexpr int LOST_BUFFER_REPEATS = 4;

// Where the brackets go: around each attempt and each Restore on its own,
// or one around an attempt, its Restore if it needs one, and what finishes
// the last attempt.
enum class BRACKETS : uint8_t { each_call, each_attempt };

// The default last step of restoring, for calls whose caller wants the bare HRESULT.
HRESULT as_is(HRESULT result) {
    return result;
}

// Makes one call on a voice's buffer; while the buffer answers itself lost,
// restores it and tries again. Answers what finish makes of the last result.
template <typename Attempt, typename Finish = HRESULT (*)(HRESULT)>
auto restoring(IDirectSoundBuffer* buffer, int32_t subject, const char* name, BRACKETS brackets,
               Attempt attempt, Finish finish = as_is) {
    // Repeats 0 to 3 may each restore; repeat 4 returns whatever it got. That makes at most five
    // attempts and four restores, and a result that is still DSERR_BUFFERLOST then goes on as an
    // ordinary failure.
    for (int repeat = 0;; ++repeat) {
        HRESULT restored = DS_OK;
        if (brackets == BRACKETS::each_call) {
            // Declared outside the inner braces so that it outlives the bracket: the result is
            // judged and finish runs with the bracket closed, and a Restore opens a new one.
            HRESULT result = DS_OK;
            {
                const ds_guard lock;
                result = attempt(buffer);
            }
            if (result != DSERR_BUFFERLOST || repeat == LOST_BUFFER_REPEATS) {
                return finish(result);
            }
            const ds_guard lock;
            restored = buffer->vtbl->Restore(buffer);
        } else {
            // Held until this branch is left. A return expression is evaluated before locals are
            // destroyed, so finish still runs inside the bracket here, which ds_fill_whole relies
            // on.
            const ds_guard lock;
            const HRESULT result = attempt(buffer);
            if (result != DSERR_BUFFERLOST || repeat == LOST_BUFFER_REPEATS) {
                return finish(result);
            }
            restored = buffer->vtbl->Restore(buffer);
        }
        // Reached after the bracket has closed in both branches. Restore's own result is traced
        // but does not end the loop; the next attempt decides.
        trace_restored(subject, name, restored);
    }
}

// A call whose only answer is its result: a success is done.
DS_ANSWER answer_of(int32_t subject, const char* name, HRESULT result) {
    // Tests the sign and not DS_OK, so a positive success code is done as well and stays readable
    // in the answer's result.
    if (result < 0) {
        trace_failed(subject, name, result);
        return {DS_OUTCOME::failed, result};
    }
    return {DS_OUTCOME::done, result};
}

// A call that makes an object: done only with the object.
DS_ANSWER object_answer(int32_t subject, const char* name, HRESULT result, const void* object) {
    // The null test applies to successes alone; a failure falls through to answer_of and is traced
    // there. A refused answer keeps its success code, so result >= 0 does not prove that there is
    // an object.
    if (result >= 0 && object == nullptr) {
        trace_no_object(subject, name, result);
        return {DS_OUTCOME::refused, result};
    }
    return answer_of(subject, name, result);
}

// Lengths are compared so that no sum can wrap: together they are exactly
// the request, and each region that has a length has an address.
bool regions_make(DWORD count, const BUFFER_REGIONS& regions) {
    // The order of the tests matters: first_length <= count comes before the subtraction, which
    // would wrap otherwise. For count 400, regions of 200 and 200 pass, and so does 400 with an
    // empty second region; a first length of 500 stops here instead of making 400 - 500 wrap to
    // 4294967196.
    return regions.first != nullptr && regions.first_length <= count &&
           regions.second_length == count - regions.first_length &&
           (regions.second_length == 0 || regions.second != nullptr);
}

// A template because the interface structs share no base type; each brings its own vtbl with a
// Release slot. Null is skipped, so callers can pass what they may not have obtained.
template <typename Object> void release(Object* object) {
    if (object != nullptr) {
        object->vtbl->Release(object);
    }
}

} // namespace

// The format pointer is stored as given, so the caller's WAVEFORMATEX is read later, when the
// buffer is created.
DSBUFFERDESC buffer_description(DWORD flags, DWORD bytes, WAVEFORMATEX* format) {
    DSBUFFERDESC desc{};
    // The constant and not sizeof: on 64-bit the struct has 40 bytes, yet the description still
    // says 36.
    desc.dwSize = DSBUFFERDESC_BYTES;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.dwReserved = 0;
    desc.lpwfxFormat = format;
    desc.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
    return desc;
}

// restoring hands back the last HRESULT and answer_of judges it once, so a buffer that was lost
// and then recovered is not traced as a failed Stop.
DS_ANSWER ds_stop(IDirectSoundBuffer* buffer, int32_t subject) {
    return answer_of(subject, "Stop",
                     restoring(buffer, subject, "Stop", BRACKETS::each_call,
                               [](IDirectSoundBuffer* b) { return b->vtbl->Stop(b); }));
}

// Moves the play position to byte 0; it neither starts nor stops playback.
DS_ANSWER ds_rewind(IDirectSoundBuffer* buffer, int32_t subject) {
    return answer_of(
        subject, "SetCurrentPosition",
        restoring(buffer, subject, "SetCurrentPosition", BRACKETS::each_call,
                  [](IDirectSoundBuffer* b) { return b->vtbl->SetCurrentPosition(b, 0); }));
}

DS_ANSWER ds_play_looping(IDirectSoundBuffer* buffer, int32_t subject) {
    return answer_of(
        subject, "Play",
        restoring(buffer, subject, "Play", BRACKETS::each_call,
                  [](IDirectSoundBuffer* b) { return b->vtbl->Play(b, 0, 0, DSBPLAY_LOOPING); }));
}

// The bracket closes when Lock returns, so the caller writes to the regions outside it and then
// ends the lock with ds_unlock_region. The regions may be used only when the answer is done.
DS_ANSWER ds_lock_region(IDirectSoundBuffer* buffer, int32_t subject, DWORD offset, DWORD count,
                         BUFFER_REGIONS* regions) {
    const HRESULT result =
        restoring(buffer, subject, "Lock", BRACKETS::each_call, [&](IDirectSoundBuffer* b) {
            return b->vtbl->Lock(b, offset, count, &regions->first, &regions->first_length,
                                 &regions->second, &regions->second_length, 0);
        });
    // A failed Lock holds nothing, so there is nothing to unlock on this path.
    if (result < 0) {
        return answer_of(subject, "Lock", result);
    }
    // Stricter than answer_of: another success code is refused even when its regions fit the
    // request.
    if (result == DS_OK && regions_make(count, *regions)) {
        return {DS_OUTCOME::done, result};
    }
    // A success that cannot be written is given back as it was handed out.
    trace_lock_refused(subject, count, result, regions->first, regions->first_length,
                       regions->second, regions->second_length);
    // The answer of this Unlock is dropped; it traces its own failure, and the caller hears about
    // the refused Lock.
    ds_unlock_region(buffer, subject, *regions);
    return {DS_OUTCOME::refused, result};
}

// Expects the pointers and lengths exactly as Lock handed them out, which is why ds_lock_region
// passes its refused regions on unchanged.
DS_ANSWER ds_unlock_region(IDirectSoundBuffer* buffer, int32_t subject,
                           const BUFFER_REGIONS& regions) {
    return answer_of(subject, "Unlock",
                     restoring(buffer, subject, "Unlock", BRACKETS::each_call,
                               [&regions](IDirectSoundBuffer* b) {
                                   return b->vtbl->Unlock(b, regions.first, regions.first_length,
                                                          regions.second, regions.second_length);
                               }));
}

DS_ANSWER ds_fill_whole(IDirectSoundBuffer* buffer, int32_t subject, DWORD bytes, uint8_t byte) {
    // Shared by the two lambdas through reference capture: lock_whole writes the regions and fill
    // reads those of the last attempt.
    BUFFER_REGIONS regions{};
    const auto lock_whole = [&](IDirectSoundBuffer* b) {
        // Cleared on each attempt so that no address from an earlier Lock can be taken for the
        // current one.
        regions = {};
        return b->vtbl->Lock(b, 0, bytes, &regions.first, &regions.first_length, &regions.second,
                             &regions.second_length, 0);
    };
    // Inside the last attempt's bracket, which holds from Lock to Unlock.
    const auto fill = [&](HRESULT result) -> DS_ANSWER {
        // Also the way out for a buffer still lost after the last repeat. Nothing is locked, so
        // Unlock is skipped.
        if (result < 0) {
            return answer_of(subject, "Lock", result);
        }
        // A lock of the whole buffer from offset 0 has no reason to wrap, so one region must cover
        // it. For 1000 bytes, a single region of 1000 is filled, while 600 and 400 are refused
        // although they add up.
        const bool whole =
            result == DS_OK && regions.first != nullptr && regions.first_length == bytes;
        if (whole) {
            std::memset(regions.first, byte, bytes);
        } else {
            trace_lock_refused(subject, bytes, result, regions.first, regions.first_length,
                               regions.second, regions.second_length);
        }
        // Not repeated: only the Lock is.
        const HRESULT unlocked = buffer->vtbl->Unlock(buffer, regions.first, regions.first_length,
                                                      regions.second, regions.second_length);
        // A failed Unlock is traced but does not change the outcome: the bytes were written, or
        // the lock was already refused.
        if (unlocked < 0) {
            trace_failed(subject, "Unlock", unlocked);
        }
        return {whole ? DS_OUTCOME::done : DS_OUTCOME::refused, result};
    };
    // With each_attempt, Lock, the memset and Unlock share one bracket. The answer is the
    // DS_ANSWER that fill returns, since restoring deduces its return type from its last step.
    return restoring(buffer, subject, "Lock", BRACKETS::each_attempt, lock_whole, fill);
}

// Made once, without Restore, so a lost buffer is reported as failed.
DS_ANSWER ds_play_cursor(IDirectSoundBuffer* buffer, int32_t subject, DWORD bytes,
                         DWORD* play_cursor) {
    DWORD write_cursor = 0;
    HRESULT result = DS_OK;
    {
        const ds_guard lock;
        result = buffer->vtbl->GetCurrentPosition(buffer, play_cursor, &write_cursor);
    }
    // Valid positions run from 0 to bytes - 1: with 1000 bytes, 999 passes and 1000 is refused.
    // The cursor is read after a success alone, and a refused value has already been stored in
    // *play_cursor, so callers must check the answer before using it.
    if (result >= 0 && *play_cursor >= bytes) {
        trace_cursor_refused(subject, *play_cursor, bytes);
        return {DS_OUTCOME::refused, result};
    }
    return answer_of(subject, "GetCurrentPosition", result);
}

// The volume, in hundredths of a decibel, is passed on without a range check here; a value
// DirectSound rejects comes back as failed.
DS_ANSWER ds_set_volume(IDirectSoundBuffer* buffer, int32_t subject, LONG volume) {
    HRESULT result = DS_OK;
    {
        const ds_guard lock;
        result = buffer->vtbl->SetVolume(buffer, volume);
    }
    return answer_of(subject, "SetVolume", result);
}

// Needs a buffer created with DSBCAPS_CTRLFREQUENCY. The rate goes through unchecked, as with
// ds_set_volume.
DS_ANSWER ds_set_frequency(IDirectSoundBuffer* buffer, int32_t subject, DWORD hz) {
    HRESULT result = DS_OK;
    {
        const ds_guard lock;
        result = buffer->vtbl->SetFrequency(buffer, hz);
    }
    return answer_of(subject, "SetFrequency", result);
}

DS_ANSWER ds_create_buffer(IDirectSound* direct_sound, int32_t subject, const DSBUFFERDESC& desc,
                           IDirectSoundBuffer** buffer) {
    // CreateSoundBuffer is given a local copy, so the caller's const description is not exposed to
    // it. The copy still points at the caller's format.
    DSBUFFERDESC described = desc;
    *buffer = nullptr;
    HRESULT result = DS_OK;
    {
        const ds_guard lock;
        result = direct_sound->vtbl->CreateSoundBuffer(direct_sound, &described, buffer, nullptr);
    }
    // The out-pointer was cleared before the call, so a null here means that no buffer was
    // delivered.
    return object_answer(subject, "CreateSoundBuffer", result, *buffer);
}

// On success the 3D interface holds its own reference beside the buffer's, and both have to be
// released, as ds_release_voice does.
DS_ANSWER ds_query_3d_buffer(IDirectSoundBuffer* buffer, int32_t subject,
                             IDirectSound3DBuffer** buffer_3d) {
    void* queried = nullptr;
    HRESULT result = DS_OK;
    {
        const ds_guard lock;
        result = buffer->vtbl->QueryInterface(buffer, &IID_IDirectSound3DBuffer, &queried);
    }
    *buffer_3d = static_cast<IDirectSound3DBuffer*>(queried);
    return object_answer(subject, "QueryInterface(IDirectSound3DBuffer)", result, queried);
}

// The pointers are passed by value, so the caller's copies keep their old values and must not be
// used afterwards.
void ds_release_voice(IDirectSound3DBuffer* buffer_3d, IDirectSoundBuffer* buffer) {
    const ds_guard lock;
    // The 3D interface goes before the buffer it came from.
    release(buffer_3d);
    release(buffer);
}

namespace {

constexpr uint32_t FLOAT_EXPONENT = 0x7F800000u;

// Told by the bits: no comparison, which would trap on a signalling NaN
// where a game has invalid operations unmasked.
bool finite(float value) {
    return (std::bit_cast<uint32_t>(value) & FLOAT_EXPONENT) != FLOAT_EXPONENT;
}

// Whether a call with these values may go out; one that may not is traced.
template <typename... Values> bool all_finite(int32_t subject, const char* call, Values... values) {
    if ((finite(values) && ...)) {
        return true;
    }
    const float traced[] = {values...};
    trace_left_out(subject, call, traced, static_cast<int>(sizeof...(Values)));
    return false;
}

constexpr DS_ANSWER LEFT_OUT{DS_OUTCOME::left_out, DS_OK};

// One call on a 3D object under its own bracket, unless a value is not
// finite; the finite check is made outside the bracket.
template <typename Call, typename... Values>
DS_ANSWER immediate(int32_t subject, const char* name, Call call, Values... values) {
    if (!all_finite(subject, name, values...)) {
        return LEFT_OUT;
    }
    HRESULT result = DS_OK;
    {
        const ds_guard lock;
        result = call(values...);
    }
    return answer_of(subject, name, result);
}

// A voice's 3D buffer and the listener declare their position and velocity
// setters alike.
template <typename Object>
DS_ANSWER set_position_now(Object* object, int32_t subject, float x, float y, float z) {
    return immediate(
        subject, "SetPosition",
        [object](float px, float py, float pz) {
            return object->vtbl->SetPosition(object, px, py, pz, DS3D_IMMEDIATE);
        },
        x, y, z);
}

template <typename Object>
DS_ANSWER set_velocity_now(Object* object, int32_t subject, float x, float y, float z) {
    return immediate(
        subject, "SetVelocity",
        [object](float vx, float vy, float vz) {
            return object->vtbl->SetVelocity(object, vx, vy, vz, DS3D_IMMEDIATE);
        },
        x, y, z);
}

} // namespace

DS_ANSWER ds_set_position(IDirectSound3DBuffer* buffer_3d, int32_t subject, float x, float y,
                          float z) {
    return set_position_now(buffer_3d, subject, x, y, z);
}

DS_ANSWER ds_set_position(IDirectSound3DListener* listener, int32_t subject, float x, float y,
                          float z) {
    return set_position_now(listener, subject, x, y, z);
}

DS_ANSWER ds_set_velocity(IDirectSound3DBuffer* buffer_3d, int32_t subject, float x, float y,
                          float z) {
    return set_velocity_now(buffer_3d, subject, x, y, z);
}

DS_ANSWER ds_set_velocity(IDirectSound3DListener* listener, int32_t subject, float x, float y,
                          float z) {
    return set_velocity_now(listener, subject, x, y, z);
}

DS_ANSWER ds_set_cone_orientation(IDirectSound3DBuffer* buffer_3d, int32_t subject, float x,
                                  float y, float z) {
    return immediate(
        subject, "SetConeOrientation",
        [buffer_3d](float ox, float oy, float oz) {
            return buffer_3d->vtbl->SetConeOrientation(buffer_3d, ox, oy, oz, DS3D_IMMEDIATE);
        },
        x, y, z);
}

DS_ANSWER ds_set_orientation(IDirectSound3DListener* listener, int32_t subject, float face_x,
                             float face_y, float face_z, float up_x, float up_y, float up_z) {
    return immediate(
        subject, "SetOrientation",
        [listener](float fx, float fy, float fz, float ux, float uy, float uz) {
            return listener->vtbl->SetOrientation(listener, fx, fy, fz, ux, uy, uz, DS3D_IMMEDIATE);
        },
        face_x, face_y, face_z, up_x, up_y, up_z);
}

namespace {

// Of the calls of one operation: the first that failed, else the first left
// out, else the later.
DS_ANSWER combined(DS_ANSWER earlier, DS_ANSWER later) {
    if (earlier.outcome == DS_OUTCOME::failed || later.outcome == DS_OUTCOME::failed) {
        return earlier.outcome == DS_OUTCOME::failed ? earlier : later;
    }
    return earlier.outcome == DS_OUTCOME::left_out ? earlier : later;
}

// Deferred settings go out in one bracket with the commit that applies them.
// calls answers what the settings answered.
template <typename Calls>
DS_ANSWER deferred(IDirectSound3DBuffer* buffer_3d, int32_t subject,
                   IDirectSound3DListener* listener, Calls calls) {
    const ds_guard lock;
    const DS_ANSWER set = calls(buffer_3d, listener != nullptr ? DS3D_DEFERRED : DS3D_IMMEDIATE);
    if (listener == nullptr) {
        return set;
    }
    return combined(set, answer_of(subject, "CommitDeferredSettings",
                                   listener->vtbl->CommitDeferredSettings(listener)));
}

} // namespace

DS_ANSWER ds_set_distances(IDirectSound3DBuffer* buffer_3d, int32_t subject,
                           IDirectSound3DListener* listener, float max_distance,
                           float min_distance) {
    const bool send_max = all_finite(subject, "SetMaxDistance", max_distance);
    const bool send_min = all_finite(subject, "SetMinDistance", min_distance);
    if (!send_max && !send_min) {
        return LEFT_OUT;
    }
    return deferred(buffer_3d, subject, listener, [=](IDirectSound3DBuffer* b, DWORD apply) {
        const DS_ANSWER max = send_max ? answer_of(subject, "SetMaxDistance",
                                                   b->vtbl->SetMaxDistance(b, max_distance, apply))
                                       : LEFT_OUT;
        const DS_ANSWER min = send_min ? answer_of(subject, "SetMinDistance",
                                                   b->vtbl->SetMinDistance(b, min_distance, apply))
                                       : LEFT_OUT;
        return combined(max, min);
    });
}

DS_ANSWER ds_set_cone(IDirectSound3DBuffer* buffer_3d, int32_t subject,
                      IDirectSound3DListener* listener, DWORD inner, DWORD outer,
                      LONG outside_volume) {
    return deferred(buffer_3d, subject, listener, [=](IDirectSound3DBuffer* b, DWORD apply) {
        const DS_ANSWER angles =
            answer_of(subject, "SetConeAngles", b->vtbl->SetConeAngles(b, inner, outer, apply));
        return combined(angles, answer_of(subject, "SetConeOutsideVolume",
                                          b->vtbl->SetConeOutsideVolume(b, outside_volume, apply)));
    });
}

DS_ANSWER ds_open_listener(const ds_guard&, IDirectSoundBuffer* primary,
                           IDirectSound3DListener** listener) {
    // Any result but DS_OK, for a host that lends no primary buffer to ask.
    constexpr HRESULT NO_PRIMARY_BUFFER = static_cast<HRESULT>(0x80004005u);
    void* queried = nullptr;
    const HRESULT result =
        primary != nullptr
            ? primary->vtbl->QueryInterface(primary, &IID_IDirectSound3DListener, &queried)
            : NO_PRIMARY_BUFFER;
    *listener = static_cast<IDirectSound3DListener*>(queried);
    return object_answer(TRACE_PROVIDER, "QueryInterface(IDirectSound3DListener)", result, queried);
}

void ds_release_listener(IDirectSound3DListener* listener) {
    const ds_guard lock;
    ds_release_listener(lock, listener);
}

void ds_release_listener(const ds_guard&, IDirectSound3DListener* listener) {
    release(listener);
}

DS_ANSWER ds_try_buffer(const ds_guard&, IDirectSound* direct_sound, const DSBUFFERDESC& desc) {
    DSBUFFERDESC described = desc;
    IDirectSoundBuffer* test_buffer = nullptr;
    const HRESULT result =
        direct_sound->vtbl->CreateSoundBuffer(direct_sound, &described, &test_buffer, nullptr);
    // Only DS_OK passes, but a buffer that came with another success code is
    // ours all the same and is given back.
    if (result >= 0) {
        release(test_buffer);
    }
    if (result != DS_OK) {
        trace_failed(TRACE_PROVIDER, "CreateSoundBuffer (the 3D test)", result);
        return {DS_OUTCOME::failed, result};
    }
    return {DS_OUTCOME::done, result};
}

DS_ANSWER ds_set_speaker_config(IDirectSound* direct_sound, DWORD config) {
    const ds_guard lock;
    if (direct_sound == nullptr) {
        return {DS_OUTCOME::done, DS_OK};
    }
    return answer_of(TRACE_PROVIDER, "SetSpeakerConfig",
                     direct_sound->vtbl->SetSpeakerConfig(direct_sound, config));
}
