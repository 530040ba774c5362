#pragma once

// Fake DirectSound objects for unit tests. Each records every call with its
// arguments in one ordered log, counts references, returns results a test
// scripts per method, and keeps real memory behind Lock. They check that the
// host's global lock is held when preference 18 asks for it. They do not mix,
// play or move cursors by themselves.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/directsound.h"

namespace fake {

struct Call {
    std::string object; // "ds", "primary", "listener", "buf1", "buf1.3d", ...
    std::string method;
    std::vector<double> args;
    bool host_locked;         // the host's global lock was held during the call
    std::string text() const; // "buf1.Lock(0,16384,0)"
};

struct FakeObject {
    virtual ~FakeObject() = default;
    std::string name;
    int32_t refs = 1;
    int release_calls = 0;
    int calls_after_release = 0;
    // Scripted results by method name, used front first; then DS_OK.
    std::map<std::string, std::deque<HRESULT>> script;
    // Result once a method's script is used up; DS_OK unless set.
    std::map<std::string, HRESULT> sticky;

    HRESULT next(const std::string& method);
    void record(const std::string& method, std::vector<double> args);
    uint32_t add_ref();
    uint32_t release();
};

struct FakeBuffer3D;
struct FakeListener;

struct FakeBuffer : FakeObject {
    struct Iface {
        IDirectSoundBuffer com;
        FakeBuffer* owner;
    } iface{};
    bool primary = false;
    DSBUFFERDESC desc{};
    WAVEFORMATEX format{};
    std::vector<uint8_t> memory;
    DWORD play_cursor = 0;
    DWORD write_cursor = 0;
    bool playing = false;
    LONG volume = 0;
    DWORD frequency = 0;
    // QueryInterface calls still to answer DS_OK without an interface.
    int empty_queries = 0;
    // A 3D interface or listener obtained through QueryInterface, if any.
    FakeBuffer3D* buffer_3d = nullptr;
    FakeListener* listener = nullptr;

    IDirectSoundBuffer* com() {
        return &iface.com;
    }
};

struct FakeBuffer3D : FakeObject {
    struct Iface {
        IDirectSound3DBuffer com;
        FakeBuffer3D* owner;
    } iface{};
    FakeBuffer* buffer = nullptr;
    IDirectSound3DBuffer* com() {
        return &iface.com;
    }
};

struct FakeListener : FakeObject {
    struct Iface {
        IDirectSound3DListener com;
        FakeListener* owner;
    } iface{};
    IDirectSound3DListener* com() {
        return &iface.com;
    }
};

struct FakeDirectSound : FakeObject {
    struct Iface {
        IDirectSound com;
        FakeDirectSound* owner;
    } iface{};
    DWORD speaker_config = 0;
    // Creations still to answer DS_OK without handing out a buffer, as a
    // broken driver might.
    int empty_creations = 0;
    // Handed to the next buffer it makes as its empty_queries.
    int new_buffer_empty_queries = 0;
    // Scripted results handed to the next buffer it makes, before anyone can
    // reach that buffer.
    std::map<std::string, std::deque<HRESULT>> new_buffer_script;
    IDirectSound* com() {
        return &iface.com;
    }
};

struct World {
    std::vector<Call> log;
    int lock_violations = 0; // calls made without the host lock while preference 18 asked for it
    int buffers_made = 0;
    FakeDirectSound* ds = nullptr;
    FakeBuffer* primary = nullptr;
    std::vector<std::unique_ptr<FakeObject>> objects; // kept alive to catch late calls
    std::vector<FakeBuffer*> buffers;                 // secondary buffers, in creation order
    std::vector<FakeBuffer3D*> buffers_3d;
    std::vector<FakeListener*> listeners;
    // Runs after every recorded call, to let a harness bound or watch them.
    std::function<void(const Call&)> on_call;

    // Names of the buffers, 3D buffers and listeners the provider obtained
    // that have not been released exactly once, down to no reference.
    std::vector<std::string> not_released_once() const;

    // The calls in the log as text, optionally only those of one object.
    std::vector<std::string> texts(const std::string& object = "") const;
    void clear_log() {
        log.clear();
    }
};

World& world();

// Fresh world with a DirectSound object and a primary buffer, both handed to
// the fake host for ZOR_get_DirectSound_info.
void reset_world();

// Finds the fake behind an interface pointer the provider holds.
FakeBuffer* buffer_of(IDirectSoundBuffer* com);
FakeBuffer3D* buffer_3d_of(IDirectSound3DBuffer* com);

// Calls to objects whose references were all released, across the world.
int calls_after_release();

} // namespace fake
