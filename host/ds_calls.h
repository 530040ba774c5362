#pragma once

#include <cstdint>

#include "host/directsound.h"

class ds_guard;

// Every call the provider makes through a DirectSound interface. Each
// operation takes its own ds_guard bracket (a short run of calls that must
// be made together shares one), checks what DirectSound handed back, traces
// what failed, and says what happened in one answer. `subject` names who the
// call is for in the trace: a voice's slot, or TRACE_PROVIDER.

enum class DS_OUTCOME : uint8_t {
    done,     // a success, with out-parameters that can be used
    failed,   // a failure code; a buffer still lost after the repeats is one
    refused,  // a success whose out-parameters cannot be used: nothing was taken
    left_out, // not called: a value DirectSound would receive is not finite
};

struct DS_ANSWER {
    DS_OUTCOME outcome;
    HRESULT result; // as DirectSound answered it; DS_OK for a call left out
    bool done() const {
        return outcome == DS_OUTCOME::done;
    }
};

// The two regions a Lock hands back.
struct BUFFER_REGIONS {
    void* first;
    DWORD first_length;
    void* second;
    DWORD second_length;
};

// The description of a software buffer in the no-virtualisation 3D algorithm;
// format must outlive its use.
DSBUFFERDESC buffer_description(DWORD flags, DWORD bytes, WAVEFORMATEX* format);

// ---- a voice's buffer: each call repeated after Restore while DirectSound
// answers the buffer lost (a bounded number of times) ----

DS_ANSWER ds_stop(IDirectSoundBuffer* buffer, int32_t subject);
DS_ANSWER ds_rewind(IDirectSoundBuffer* buffer, int32_t subject);
DS_ANSWER ds_play_looping(IDirectSoundBuffer* buffer, int32_t subject);
// Done only when the regions describe exactly count bytes (one region, or
// two that make the request); a success that does not has been unlocked
// again with exactly what it handed back, and is refused.
DS_ANSWER ds_lock_region(IDirectSoundBuffer* buffer, int32_t subject, DWORD offset, DWORD count,
                         BUFFER_REGIONS* regions);
DS_ANSWER ds_unlock_region(IDirectSoundBuffer* buffer, int32_t subject,
                           const BUFFER_REGIONS& regions);

// ---- a voice's buffer: calls made once ----

// Writes byte over all bytes of the buffer under one bracket: a lost buffer
// is restored and the Lock repeated inside it; only the whole buffer handed
// back in one region is written, and any success is unlocked.
DS_ANSWER ds_fill_whole(IDirectSoundBuffer* buffer, int32_t subject, DWORD bytes, uint8_t byte);
// Done with the play cursor when it lies inside the buffer's bytes.
DS_ANSWER ds_play_cursor(IDirectSoundBuffer* buffer, int32_t subject, DWORD bytes,
                         DWORD* play_cursor);
DS_ANSWER ds_set_volume(IDirectSoundBuffer* buffer, int32_t subject, LONG volume);
DS_ANSWER ds_set_frequency(IDirectSoundBuffer* buffer, int32_t subject, DWORD hz);
// Done with both objects, or refused when a success comes without one.
DS_ANSWER ds_create_buffer(IDirectSound* direct_sound, int32_t subject, const DSBUFFERDESC& desc,
                           IDirectSoundBuffer** buffer);
DS_ANSWER ds_query_3d_buffer(IDirectSoundBuffer* buffer, int32_t subject,
                             IDirectSound3DBuffer** buffer_3d);
// Releases the 3D interface, then the buffer, either of which may be null,
// under one bracket.
void ds_release_voice(IDirectSound3DBuffer* buffer_3d, IDirectSoundBuffer* buffer);

// ---- 3D: a voice's 3D buffer or the listener ----

// A call one of whose values is not finite (NaN or an infinity) is left out,
// and traced for subject: DirectSound, which may compute in a state that
// traps on such a value, keeps what it had. Calls with finite values go out
// as they are.

DS_ANSWER ds_set_position(IDirectSound3DBuffer* buffer_3d, int32_t subject, float x, float y,
                          float z);
DS_ANSWER ds_set_position(IDirectSound3DListener* listener, int32_t subject, float x, float y,
                          float z);
DS_ANSWER ds_set_velocity(IDirectSound3DBuffer* buffer_3d, int32_t subject, float x, float y,
                          float z);
DS_ANSWER ds_set_velocity(IDirectSound3DListener* listener, int32_t subject, float x, float y,
                          float z);
DS_ANSWER ds_set_cone_orientation(IDirectSound3DBuffer* buffer_3d, int32_t subject, float x,
                                  float y, float z);
DS_ANSWER ds_set_orientation(IDirectSound3DListener* listener, int32_t subject, float face_x,
                             float face_y, float face_z, float up_x, float up_y, float up_z);

// Distances, and the cone's angles and outside volume, as deferred settings
// that listener commits in the same bracket; without a listener (the
// provider is not active) they go out immediately instead. Of two distances
// one of which is not finite, the finite one still goes out (and is
// committed); with neither finite nothing is called. Each call is made
// whatever an earlier one answered, and each failure is traced; the answer
// is the first failure, else left out where a value was, else done.
DS_ANSWER ds_set_distances(IDirectSound3DBuffer* buffer_3d, int32_t subject,
                           IDirectSound3DListener* listener, float max_distance,
                           float min_distance);
DS_ANSWER ds_set_cone(IDirectSound3DBuffer* buffer_3d, int32_t subject,
                      IDirectSound3DListener* listener, DWORD inner, DWORD outer,
                      LONG outside_volume);

// ---- the provider's own objects ----

// These run inside the caller's bracket, so that what the caller does about
// the answer (tell the host, give an object back) goes with the call.

// The primary buffer's listener interface; a host that lends no primary
// buffer is answered as a failure.
DS_ANSWER ds_open_listener(const ds_guard& bracket, IDirectSoundBuffer* primary,
                           IDirectSound3DListener** listener);
// Makes a buffer from desc and gives it back at once; done only when
// CreateSoundBuffer answers exactly DS_OK.
DS_ANSWER ds_try_buffer(const ds_guard& bracket, IDirectSound* direct_sound,
                        const DSBUFFERDESC& desc);
// Release answers a count, not a result: nothing to answer. The first form
// takes a bracket of its own.
void ds_release_listener(IDirectSound3DListener* listener);
void ds_release_listener(const ds_guard& bracket, IDirectSound3DListener* listener);
// Under one bracket, whether or not there is an object to configure; done
// with nothing called when there is none.
DS_ANSWER ds_set_speaker_config(IDirectSound* direct_sound, DWORD config);
