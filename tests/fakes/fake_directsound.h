#pragma once

// Fake DirectSound objects for the tests, the fuzz target, the stress test
// and the benchmarks. Each counts its calls per method and its references,
// returns results a test scripts per method, keeps real memory behind Lock
// and checks that the host's global lock is held when preference 18 asks for
// it. They do not mix or play.
//
// One of three modes, chosen when the world is reset, each with method
// tables of its own:
// - record: every call also goes, with its arguments, into one ordered log
//   and the host's timeline; play cursors move only when a test moves them.
// - lean: counts only, every call succeeds (scripts are not read), and
//   nothing is allocated on a call but the creating ones, so that the
//   benchmarks measure the provider and not the fake.
// - threads: no log either, for several threads calling at once: counts and
//   cursor state are relaxed atomics, so that the fake adds no ordering that
//   could hide a race, and a playing buffer's cursor runs with the system clock at
//   its format's byte rate. Only creating an object, and a call with a queued
//   script, take the world's mutex. Scripts are set before the threads run.

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/directsound.h"

inline bool guid_equal(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0; // four fields, no padding between
}

namespace fake {

enum class Mode { record, lean, threads };

// The methods the fake tells apart; UNUSED is every method the provider is
// not expected to call, logged as "Unused".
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
    SET_FORMAT,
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
    UNUSED,
    METHOD_COUNT
};

struct Call {
    std::string object; // "ds", "primary", "listener", "buf1", "buf1.3d", ...
    std::string method;
    std::vector<double> args;
    bool host_locked;         // the host's global lock was held during the call
    std::string text() const; // "buf1.Lock(0,16384,0)"
};

// The fields a call touches come first, so that a call reads few cache lines.
struct FakeObject {
    virtual ~FakeObject() = default;
    int32_t refs = 1;
    int release_calls = 0;
    int calls_after_release = 0;
    // Scripted results by method name, used front first; then DS_OK.
    std::map<std::string, std::deque<HRESULT>> script;
    // Result once a method's script is used up; DS_OK unless set.
    std::map<std::string, HRESULT> sticky;
    std::string name;
};

struct FakeBuffer3D;
struct FakeListener;

// A Lock answer scripted out-parameters and all, as a broken driver might
// give it. Addresses are byte offsets into the buffer's memory (which may
// lie anywhere, the memory's end too), or NO_ADDRESS for a null pointer.
constexpr int64_t NO_ADDRESS = -1;
struct LockAnswer {
    HRESULT result;
    int64_t first;
    DWORD first_length;
    int64_t second;
    DWORD second_length;
};

// A GetCurrentPosition answer with any play cursor.
struct CursorAnswer {
    HRESULT result;
    DWORD play_cursor;
};

struct FakeBuffer : FakeObject {
    struct Iface {
        IDirectSoundBuffer com;
        FakeBuffer* owner;
    } iface{};
    DWORD play_cursor = 0; // with threads, it runs on from here while playing
    DWORD write_cursor = 0;
    LONG volume = 0;
    bool playing = false;
    std::vector<uint8_t> memory; // with threads, freed at the last release
    DWORD played_at_ms = 0;      // with threads, when play_cursor was set or playing began
    DWORD frequency = 0;
    bool primary = false;
    // QueryInterface calls still to answer DS_OK without an interface.
    int empty_queries = 0;
    // A 3D interface or listener obtained through QueryInterface, if any.
    FakeBuffer3D* buffer_3d = nullptr;
    FakeListener* listener = nullptr;
    DSBUFFERDESC desc{};
    WAVEFORMATEX format{};
    // Used front first, before the script and the fake's own answer; not
    // read in lean mode. With threads, queued before the threads run.
    std::deque<LockAnswer> lock_answers;
    std::deque<CursorAnswer> cursor_answers;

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
    D3DVECTOR position{}; // the last SetPosition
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
    Mode mode = Mode::record;
    std::vector<Call> log;
    int lock_violations = 0; // calls made without the host lock while preference 18 asked for it
    int bad_locks = 0;       // Lock ranges outside the buffer
    alignas(8) uint64_t calls[METHOD_COUNT] = {}; // by method; AddRef is not counted
    int buffers_made = 0;
    FakeDirectSound* ds = nullptr;
    FakeBuffer* primary = nullptr;
    std::vector<std::unique_ptr<FakeObject>> objects; // kept alive to catch late calls
    std::vector<FakeBuffer*> buffers;                 // secondary buffers, in creation order
    std::vector<FakeBuffer3D*> buffers_3d;
    std::vector<FakeListener*> listeners;
    // Runs after every recorded call, to let a harness bound or watch them.
    std::function<void(const Call&)> on_call;
    std::mutex mutex;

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

// Fresh world with a DirectSound object and a primary buffer, both lent to
// the host for ZOR_get_DirectSound_info.
void reset_world(Mode mode = Mode::record);

// Finds the fake behind an interface pointer the provider holds.
FakeBuffer* buffer_of(IDirectSoundBuffer* com);
FakeBuffer3D* buffer_3d_of(IDirectSound3DBuffer* com);

// Calls to objects whose references were all released, across the world.
int calls_after_release();

// What the fake needs of the host it runs beside, defined by the fake host
// linked with it (tests/fakes/fake_host.cpp, or the stress test's own).
bool host_lock_held();    // the calling thread holds the host's global lock
bool host_lock_missing(); // preference 18 asks for it around DirectSound calls, and it is not held
void note(const std::string& event); // an event on the host's timeline, if it keeps one
void lend_directsound(IDirectSound* ds, IDirectSoundBuffer* primary);

} // namespace fake
