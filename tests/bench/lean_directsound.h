#pragma once

// A lean fake DirectSound for the benchmarks. The unit tests' fake keeps a
// text log of every call, which costs more than the provider code around the
// call; this one only counts calls per method, keeps real memory behind Lock
// and a play cursor the benchmark sets. Every call succeeds but for a buffer
// the arena has no room for. Like the unit tests' fake it counts calls made
// without the host lock while preference 18 asks for it, and calls on
// released objects. It does not mix, play or move cursors by itself.
//
// Buffer memory comes from one static arena, handed out in creation order
// and taken back whole by reset_world: the same run of buffers gets the same
// addresses every time, so that two benchmarks compare copies between the
// very same bytes.

#include <cstdint>
#include <memory>
#include <vector>

#include "host/directsound.h"

namespace lean {

enum Method {
    QUERY_INTERFACE,
    RELEASE,
    CREATE_SOUND_BUFFER,
    SET_SPEAKER_CONFIG,
    GET_CURRENT_POSITION,
    LOCK,
    UNLOCK,
    PLAY,
    STOP,
    SET_CURRENT_POSITION,
    SET_VOLUME,
    SET_FREQUENCY,
    RESTORE,
    SET_POSITION,
    SET_VELOCITY,
    SET_ORIENTATION,
    SET_CONE_ORIENTATION,
    SET_CONE_ANGLES,
    SET_CONE_OUTSIDE_VOLUME,
    SET_MAX_DISTANCE,
    SET_MIN_DISTANCE,
    COMMIT_DEFERRED_SETTINGS,
    OTHER, // a method the provider is not expected to call
    METHOD_COUNT
};

struct Object {
    int32_t refs = 1;
};

// Each object hands out &iface.com as its interface pointer; the owner
// pointer beside it leads a method back to the object.
struct Buffer3D : Object {
    struct Iface {
        IDirectSound3DBuffer com;
        Buffer3D* owner;
    } iface{};
    D3DVECTOR position{};
};

struct Buffer : Object {
    struct Iface {
        IDirectSoundBuffer com;
        Buffer* owner;
    } iface{};
    bool primary = false;
    uint8_t* memory = nullptr; // from the world's arena
    uint32_t size = 0;
    DWORD play_cursor = 0;
    bool playing = false;
    LONG volume = 0;
    Buffer3D* buffer_3d = nullptr;
};

struct Listener : Object {
    struct Iface {
        IDirectSound3DListener com;
        Listener* owner;
    } iface{};
};

struct DirectSound : Object {
    struct Iface {
        IDirectSound com;
        DirectSound* owner;
    } iface{};
};

struct World {
    uint64_t calls[METHOD_COUNT] = {};
    uint64_t unlocked_calls = 0;      // made without the host lock that preference 18 asks for
    uint64_t calls_after_release = 0; // made on an object whose references were all released
    DirectSound ds;
    Buffer primary;
    std::vector<std::unique_ptr<Buffer>> buffers; // secondary buffers, in creation order
    std::vector<std::unique_ptr<Buffer3D>> buffers_3d;
    std::vector<std::unique_ptr<Listener>> listeners;
};

World& world();

// A fresh world whose DirectSound object and primary buffer the fake host
// hands out through ZOR_get_DirectSound_info.
void reset_world();

Buffer* buffer_of(IDirectSoundBuffer* com);
Buffer3D* buffer_3d_of(IDirectSound3DBuffer* com);

} // namespace lean
