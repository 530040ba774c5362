/*
 * Each vtable method finds its object through the owner pointer, and all but AddRef let note count
 * and check the call before doing what little is left. reset_world must run first: it alone wires
 * the DirectSound object and the primary buffer to their vtables and gives both to the fake host.
 * From there CreateSoundBuffer makes secondary buffers, and QueryInterface makes 3D buffers and
 * listeners. Release frees nothing, so objects last until the next reset_world.
 */
#include "tests/bench/lean_directsound.h"

#include <cstring>

#include "host/host_library.h"
#include "tests/fakes/fake_host.h"

namespace lean {

namespace {

World the_world;

constexpr size_t ARENA_BYTES = 8u << 20;
constexpr size_t ARENA_ALIGN = 64;
// The alignment carries over to the voices: buffers of 32 KiB begin at arena + n * 32768, each a
// multiple of 4096, and 256 of them fill the arena.
alignas(4096) uint8_t arena[ARENA_BYTES];
size_t arena_used = 0;

// Negative as HRESULTs, so a test for < 0 and a comparison with DS_OK both see the failure.
constexpr HRESULT E_NOINTERFACE_RESULT = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_INVALIDARG_RESULT = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY_RESULT = static_cast<HRESULT>(0x8007000Eu);

// One counter and two checks per call: cheap enough not to hide the
// provider's own cost.
void note(const Object& object, Method method) {
    ++the_world.calls[method];
    const fake::Host& host = fake::host();
    // A violation is only counted; the call still goes through, and the count can be read after
    // the run.
    if (host.preferences[PREF_LOCK_DIRECTSOUND] != 0 && host.lock_depth <= 0) {
        ++the_world.unlocked_calls;
    }
    // note runs before release lowers the count, so the last due Release, at refs 1, passes, and a
    // further one, at 0, is counted.
    if (object.refs <= 0) {
        ++the_world.calls_after_release;
    }
}

// com is the first member of Iface, so both share an address and the cast reaches the owner beside
// it. This holds only for pointers this fake handed out, and com must not be null.
template <typename Owner, typename Com> Owner* self(Com* com) {
    return reinterpret_cast<typename Owner::Iface*>(com)->owner;
}

uint32_t release(Object& object, Method method) {
    note(object, method);
    // Stops at 0, so a surplus Release answers 0 instead of a wrapped count. The object stays
    // allocated, which lets later calls on it be counted rather than touch freed memory.
    if (object.refs > 0) {
        --object.refs;
    }
    return static_cast<uint32_t>(object.refs);
}

uint32_t add_ref(Object& object) {
    return static_cast<uint32_t>(++object.refs);
}

// IDirectSound3DBuffer

template <typename... A> HRESULT HOST_CALL b3_other(IDirectSound3DBuffer* s, A...) {
    // The vtable spells out A, so each slot gets a function of its own signature. Getters that
    // land here answer DS_OK without writing their outputs.
    note(*self<Buffer3D>(s), OTHER);
    return DS_OK;
}
HRESULT HOST_CALL b3_query(IDirectSound3DBuffer* s, const GUID*, void** out) {
    note(*self<Buffer3D>(s), QUERY_INTERFACE);
    *out = nullptr;
    return E_NOINTERFACE_RESULT;
}
uint32_t HOST_CALL b3_add_ref(IDirectSound3DBuffer* s) {
    return add_ref(*self<Buffer3D>(s));
}
uint32_t HOST_CALL b3_release(IDirectSound3DBuffer* s) {
    return release(*self<Buffer3D>(s), RELEASE);
}
HRESULT HOST_CALL b3_cone_angles(IDirectSound3DBuffer* s, DWORD, DWORD, DWORD) {
    note(*self<Buffer3D>(s), SET_CONE_ANGLES);
    return DS_OK;
}
HRESULT HOST_CALL b3_cone_orientation(IDirectSound3DBuffer* s, D3DVALUE, D3DVALUE, D3DVALUE,
                                      DWORD) {
    note(*self<Buffer3D>(s), SET_CONE_ORIENTATION);
    return DS_OK;
}
HRESULT HOST_CALL b3_cone_volume(IDirectSound3DBuffer* s, LONG, DWORD) {
    note(*self<Buffer3D>(s), SET_CONE_OUTSIDE_VOLUME);
    return DS_OK;
}
HRESULT HOST_CALL b3_max_distance(IDirectSound3DBuffer* s, D3DVALUE, DWORD) {
    note(*self<Buffer3D>(s), SET_MAX_DISTANCE);
    return DS_OK;
}
HRESULT HOST_CALL b3_min_distance(IDirectSound3DBuffer* s, D3DVALUE, DWORD) {
    note(*self<Buffer3D>(s), SET_MIN_DISTANCE);
    return DS_OK;
}
// The one 3D setter that keeps its values, so that a benchmark can check through buffer_3d_of that
// they arrived. Deferred or immediate, they are stored at once.
HRESULT HOST_CALL b3_position(IDirectSound3DBuffer* s, D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) {
    Buffer3D* b = self<Buffer3D>(s);
    note(*b, SET_POSITION);
    b->position = {x, y, z};
    return DS_OK;
}
HRESULT HOST_CALL b3_velocity(IDirectSound3DBuffer* s, D3DVALUE, D3DVALUE, D3DVALUE, DWORD) {
    note(*self<Buffer3D>(s), SET_VELOCITY);
    return DS_OK;
}

// Filled by position, so the order must be the interface's own. The compiler catches a misplaced
// entry only where signatures differ: b3_max_distance and b3_min_distance could be swapped
// unnoticed and would be counted as each other.
const IDirectSound3DBufferVtbl buffer_3d_vtbl = {
    b3_query,
    b3_add_ref,
    b3_release,
    b3_other<void*>,
    b3_other<DWORD*, DWORD*>,
    b3_other<D3DVECTOR*>,
    b3_other<LONG*>,
    b3_other<D3DVALUE*>,
    b3_other<D3DVALUE*>,
    b3_other<DWORD*>,
    b3_other<D3DVECTOR*>,
    b3_other<D3DVECTOR*>,
    b3_other<const void*, DWORD>,
    b3_cone_angles,
    b3_cone_orientation,
    b3_cone_volume,
    b3_max_distance,
    b3_min_distance,
    b3_other<DWORD, DWORD>,
    b3_position,
    b3_velocity,
};

// IDirectSound3DListener

template <typename... A> HRESULT HOST_CALL l_other(IDirectSound3DListener* s, A...) {
    note(*self<Listener>(s), OTHER);
    return DS_OK;
}
HRESULT HOST_CALL l_query(IDirectSound3DListener* s, const GUID*, void** out) {
    note(*self<Listener>(s), QUERY_INTERFACE);
    *out = nullptr;
    return E_NOINTERFACE_RESULT;
}
uint32_t HOST_CALL l_add_ref(IDirectSound3DListener* s) {
    return add_ref(*self<Listener>(s));
}
uint32_t HOST_CALL l_release(IDirectSound3DListener* s) {
    return release(*self<Listener>(s), RELEASE);
}
HRESULT HOST_CALL l_orientation(IDirectSound3DListener* s, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
                                D3DVALUE, D3DVALUE, DWORD) {
    note(*self<Listener>(s), SET_ORIENTATION);
    return DS_OK;
}
HRESULT HOST_CALL l_position(IDirectSound3DListener* s, D3DVALUE, D3DVALUE, D3DVALUE, DWORD) {
    note(*self<Listener>(s), SET_POSITION);
    return DS_OK;
}
HRESULT HOST_CALL l_velocity(IDirectSound3DListener* s, D3DVALUE, D3DVALUE, D3DVALUE, DWORD) {
    note(*self<Listener>(s), SET_VELOCITY);
    return DS_OK;
}
HRESULT HOST_CALL l_commit(IDirectSound3DListener* s) {
    note(*self<Listener>(s), COMMIT_DEFERRED_SETTINGS);
    return DS_OK;
}

const IDirectSound3DListenerVtbl listener_vtbl = {
    l_query,
    l_add_ref,
    l_release,
    l_other<void*>,
    l_other<D3DVALUE*>,
    l_other<D3DVALUE*>,
    l_other<D3DVECTOR*, D3DVECTOR*>,
    l_other<D3DVECTOR*>,
    l_other<D3DVALUE*>,
    l_other<D3DVECTOR*>,
    l_other<const void*, DWORD>,
    l_other<D3DVALUE, DWORD>,
    l_other<D3DVALUE, DWORD>,
    l_orientation,
    l_position,
    l_other<D3DVALUE, DWORD>,
    l_velocity,
    l_commit,
};

// IDirectSoundBuffer

template <typename... A> HRESULT HOST_CALL b_other(IDirectSoundBuffer* s, A...) {
    note(*self<Buffer>(s), OTHER);
    return DS_OK;
}
HRESULT HOST_CALL b_query(IDirectSoundBuffer* s, const GUID* iid, void** out) {
    Buffer* b = self<Buffer>(s);
    note(*b, QUERY_INTERFACE);
    *out = nullptr;
    // A secondary buffer offers only the 3D buffer interface, the primary only the listener; other
    // pairs, and a null iid, end in E_NOINTERFACE with *out already null.
    if (iid != nullptr && guid_equal(*iid, IID_IDirectSound3DBuffer) && !b->primary) {
        auto owned = std::make_unique<Buffer3D>();
        owned->iface.com.vtbl = &buffer_3d_vtbl;
        owned->iface.owner = owned.get();
        // Each query makes a new 3D object with its own count, so after two queries this points to
        // the later one.
        b->buffer_3d = owned.get();
        *out = &owned->iface.com;
        // Moving the unique_ptr leaves the object where it is, so *out and owner stay valid, also
        // when the vector grows.
        the_world.buffers_3d.push_back(std::move(owned));
        return DS_OK;
    }
    if (iid != nullptr && guid_equal(*iid, IID_IDirectSound3DListener) && b->primary) {
        auto owned = std::make_unique<Listener>();
        owned->iface.com.vtbl = &listener_vtbl;
        owned->iface.owner = owned.get();
        *out = &owned->iface.com;
        the_world.listeners.push_back(std::move(owned));
        return DS_OK;
    }
    return E_NOINTERFACE_RESULT;
}
uint32_t HOST_CALL b_add_ref(IDirectSoundBuffer* s) {
    return add_ref(*self<Buffer>(s));
}
uint32_t HOST_CALL b_release(IDirectSoundBuffer* s) {
    return release(*self<Buffer>(s), RELEASE);
}
HRESULT HOST_CALL b_position(IDirectSoundBuffer* s, DWORD* play, DWORD* write) {
    Buffer* b = self<Buffer>(s);
    note(*b, GET_CURRENT_POSITION);
    if (play != nullptr) {
        *play = b->play_cursor;
    }
    if (write != nullptr) {
        *write = b->play_cursor; // the provider does not use it
    }
    return DS_OK;
}
HRESULT HOST_CALL b_lock(IDirectSoundBuffer* s, DWORD offset, DWORD bytes, void** first,
                         DWORD* first_length, void** second, DWORD* second_length, DWORD) {
    Buffer* b = self<Buffer>(s);
    note(*b, LOCK);
    const DWORD size = b->size;
    // The primary buffer has size 0, so every Lock on it ends here. Refusing an offset at or past
    // the end also keeps size - offset below from wrapping.
    if (offset >= size || bytes > size) {
        return E_INVALIDARG_RESULT;
    }
    // A range past the end wraps to the start. With size 32768 and 16384 bytes asked, offset 16384
    // gives a head of 16384 and no second part; offset 24576 gives a head of 8192 and a second
    // part of 8192.
    const DWORD head = bytes <= size - offset ? bytes : size - offset;
    *first = b->memory + offset;
    *first_length = head;
    if (second != nullptr) {
        *second = bytes > head ? b->memory : nullptr;
    }
    if (second_length != nullptr) {
        *second_length = bytes - head;
    }
    return DS_OK;
}
// Lock handed out the buffer's own memory, so there is nothing to write back.
HRESULT HOST_CALL b_unlock(IDirectSoundBuffer* s, void*, DWORD, void*, DWORD) {
    note(*self<Buffer>(s), UNLOCK);
    return DS_OK;
}
HRESULT HOST_CALL b_play(IDirectSoundBuffer* s, DWORD, DWORD, DWORD) {
    Buffer* b = self<Buffer>(s);
    note(*b, PLAY);
    b->playing = true;
    return DS_OK;
}
HRESULT HOST_CALL b_stop(IDirectSoundBuffer* s) {
    Buffer* b = self<Buffer>(s);
    note(*b, STOP);
    b->playing = false;
    return DS_OK;
}
HRESULT HOST_CALL b_set_position(IDirectSoundBuffer* s, DWORD position) {
    Buffer* b = self<Buffer>(s);
    note(*b, SET_CURRENT_POSITION);
    b->play_cursor = position;
    return DS_OK;
}
HRESULT HOST_CALL b_set_volume(IDirectSoundBuffer* s, LONG volume) {
    Buffer* b = self<Buffer>(s);
    note(*b, SET_VOLUME);
    b->volume = volume;
    return DS_OK;
}
HRESULT HOST_CALL b_set_frequency(IDirectSoundBuffer* s, DWORD) {
    note(*self<Buffer>(s), SET_FREQUENCY);
    return DS_OK;
}
HRESULT HOST_CALL b_restore(IDirectSoundBuffer* s) {
    note(*self<Buffer>(s), RESTORE);
    return DS_OK;
}

const IDirectSoundBufferVtbl buffer_vtbl = {
    b_query,
    b_add_ref,
    b_release,
    b_other<void*>,
    b_position,
    b_other<WAVEFORMATEX*, DWORD, DWORD*>,
    b_other<LONG*>,
    b_other<LONG*>,
    b_other<DWORD*>,
    b_other<DWORD*>,
    b_other<IDirectSound*, const DSBUFFERDESC*>,
    b_lock,
    b_play,
    b_set_position,
    b_other<const WAVEFORMATEX*>,
    b_set_volume,
    b_other<LONG>,
    b_set_frequency,
    b_stop,
    b_unlock,
    b_restore,
};

// IDirectSound

template <typename... A> HRESULT HOST_CALL d_other(IDirectSound* s, A...) {
    note(*self<DirectSound>(s), OTHER);
    return DS_OK;
}
HRESULT HOST_CALL d_query(IDirectSound* s, const GUID*, void** out) {
    note(*self<DirectSound>(s), QUERY_INTERFACE);
    *out = nullptr;
    return E_NOINTERFACE_RESULT;
}
uint32_t HOST_CALL d_add_ref(IDirectSound* s) {
    return add_ref(*self<DirectSound>(s));
}
uint32_t HOST_CALL d_release(IDirectSound* s) {
    return release(*self<DirectSound>(s), RELEASE);
}
HRESULT HOST_CALL d_create(IDirectSound* s, const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                           IUnknown*) {
    note(*self<DirectSound>(s), CREATE_SOUND_BUFFER);
    const size_t bytes = desc->dwBufferBytes;
    // Compared with the room left, so that a huge size cannot overflow a sum. A refused call has
    // already been counted.
    if (bytes > ARENA_BYTES - arena_used) {
        return E_OUTOFMEMORY_RESULT;
    }
    auto owned = std::make_unique<Buffer>();
    owned->iface.com.vtbl = &buffer_vtbl;
    owned->iface.owner = owned.get();
    owned->memory = arena + arena_used;
    owned->size = static_cast<uint32_t>(bytes);
    // Overwrites what an earlier world left here, and touches the memory before any copy into it
    // is timed.
    std::memset(owned->memory, 0xCD, bytes);
    // Rounds up to a multiple of 64: 100 bytes take 128, 32768 take 32768. ARENA_BYTES is such a
    // multiple too, so arena_used never passes it and the subtraction above cannot wrap.
    arena_used += (bytes + ARENA_ALIGN - 1) / ARENA_ALIGN * ARENA_ALIGN;
    *out = &owned->iface.com;
    the_world.buffers.push_back(std::move(owned));
    return DS_OK;
}
HRESULT HOST_CALL d_speaker(IDirectSound* s, DWORD) {
    note(*self<DirectSound>(s), SET_SPEAKER_CONFIG);
    return DS_OK;
}

const IDirectSoundVtbl ds_vtbl = {
    d_query,
    d_add_ref,
    d_release,
    d_create,
    d_other<void*>,
    d_other<IDirectSoundBuffer*, IDirectSoundBuffer**>,
    d_other<void*, DWORD>,
    d_other<>,
    d_other<DWORD*>,
    d_speaker,
    d_other<const GUID*>,
};

} // namespace

World& world() {
    return the_world;
}

// Frees the earlier world's buffers, 3D buffers and listeners, so interface pointers to them must
// no longer be used after this.
void reset_world() {
    the_world.buffers.clear();
    the_world.buffers_3d.clear();
    the_world.listeners.clear();
    arena_used = 0;
    for (auto& count : the_world.calls) {
        count = 0;
    }
    the_world.unlocked_calls = 0;
    the_world.calls_after_release = 0;

    // The assignment clears vtbl and owner, so both are set after it; owner must be the address
    // inside the_world, not the temporary's.
    the_world.ds = DirectSound{};
    the_world.ds.iface.com.vtbl = &ds_vtbl;
    the_world.ds.iface.owner = &the_world.ds;

    the_world.primary = Buffer{};
    the_world.primary.iface.com.vtbl = &buffer_vtbl;
    the_world.primary.iface.owner = &the_world.primary;
    the_world.primary.primary = true;

    fake::host().direct_sound = &the_world.ds.iface.com;
    fake::host().primary_buffer = &the_world.primary.iface.com;
}

// Takes null, unlike self.
Buffer* buffer_of(IDirectSoundBuffer* com) {
    return com == nullptr ? nullptr : reinterpret_cast<Buffer::Iface*>(com)->owner;
}

Buffer3D* buffer_3d_of(IDirectSound3DBuffer* com) {
    return com == nullptr ? nullptr : reinterpret_cast<Buffer3D::Iface*>(com)->owner;
}

} // namespace lean
