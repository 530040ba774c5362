/*
 * Implements DirectSound interfaces in memory, with one Object type behind them all and a method
 * table for each interface. A call arrives through the table, is turned back into its Object and,
 * in most methods, passes check(), which counts misuse without stopping the call. Buffers made by
 * create_buffer and interfaces made by buffer_query are also entered in a list that count_objects
 * walks at the end. Objects are never deleted, only their sound memory is, so a late call still
 * finds a reference count to look at.
 */
#include "tests/stress/stress_directsound.h"

#include <cstring>

#include "host/system.h"
#include "tests/stress/stress_host.h"

namespace stress {

namespace {

DirectSoundFaults ds_faults;

enum class Kind { directsound, primary, buffer, buffer_3d, listener };

// Interface pointers handed out are the address of an Object, so vtbl must stay the first member:
// callers read the method table from there.
struct Object {
    // The interface pointer points here: its first word is the method table.
    const void* vtbl;
    Kind kind;
    // Starts at 1 for the reference the creator receives.
    std::atomic<int> refs{1};
    std::atomic<int> releases{0};
    // Buffers: memory freed at the last release, cursor state relaxed.
    uint8_t* memory = nullptr;
    uint32_t bytes = 0;
    uint32_t bytes_per_second = 0;
    std::atomic<bool> playing{false};
    // The byte position at the moment started_ms was taken. While playing, the present position is
    // worked out from the two; while stopped, this is the position.
    std::atomic<uint32_t> cursor_at_start{0};
    std::atomic<uint32_t> started_ms{0};
};

constexpr long MAX_OBJECTS = 1 << 20;
std::atomic<Object*> objects[MAX_OBJECTS];
std::atomic<long> object_count{0};

// Taking the index with fetch_add gives each thread its own slot without a lock. Past the limit
// the object still works but is not listed, while the counter runs on, which is why count_objects
// caps it.
void keep(Object* o) {
    const long i = object_count.fetch_add(1);
    if (i < MAX_OBJECTS) {
        objects[i].store(o, std::memory_order_relaxed);
    }
}

template <typename Com> Object* self(Com* com) {
    return reinterpret_cast<Object*>(com);
}

// Every call: the lock that preference 18 asks for, and a live object.
void check(Object* o) {
    // The depth is the calling thread's own, so a lock held by another thread does not excuse the
    // call.
    if (preference_lock_directsound() && global_lock_depth() == 0) {
        ds_faults.lock_violations.fetch_add(1);
    }
    // The DirectSound object and the primary buffer belong to the host, so their reference counts
    // are not judged here.
    if (o->refs.load() <= 0 && o->kind != Kind::directsound && o->kind != Kind::primary) {
        ds_faults.calls_after_release.fetch_add(1);
    }
}

uint32_t add_ref(Object* o) {
    return static_cast<uint32_t>(o->refs.fetch_add(1) + 1);
}

// With one reference left, the count goes to 0 and the sound memory is freed; a later Lock then
// finds null and is refused. One release more gives -1, which is counted as a fault and returned
// as 0, since the result is unsigned.
uint32_t release(Object* o) {
    o->releases.fetch_add(1);
    const int left = o->refs.fetch_sub(1) - 1;
    if (left < 0) {
        ds_faults.calls_after_release.fetch_add(1);
    }
    if (left == 0 && o->memory != nullptr) {
        delete[] o->memory;
        o->memory = nullptr;
    }
    return static_cast<uint32_t>(left < 0 ? 0 : left);
}

uint32_t cursor_of(Object* o) {
    const uint32_t base = o->cursor_at_start.load(std::memory_order_relaxed);
    if (!o->playing.load(std::memory_order_relaxed) || o->bytes == 0) {
        return base;
    }
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x00000100 it
    // gives 512 ms.
    const uint32_t elapsed = timeGetTime() - o->started_ms.load(std::memory_order_relaxed);
    // At 44100 bytes per second, 100 ms move the cursor by 4410 bytes. The product needs 64 bits,
    // as 100 s already give 4,410,000,000, more than 32 bits hold.
    const uint64_t moved = static_cast<uint64_t>(elapsed) * o->bytes_per_second / 1000u;
    return static_cast<uint32_t>((base + moved) % o->bytes);
}

constexpr HRESULT E_NOINTERFACE_RESULT = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_INVALIDARG_RESULT = static_cast<HRESULT>(0x80070057u);

// ---- methods the provider never calls, and 3D setters that only count ----

template <typename Com, typename... A> HRESULT HOST_CALL accept(Com* s, A...) {
    check(self(s));
    return DS_OK;
}
template <typename Com> uint32_t HOST_CALL add_ref_thunk(Com* s) {
    return add_ref(self(s));
}
template <typename Com> uint32_t HOST_CALL release_thunk(Com* s) {
    return release(self(s));
}
template <typename Com> HRESULT HOST_CALL no_interface(Com* s, const GUID*, void** out) {
    check(self(s));
    if (out != nullptr) {
        *out = nullptr;
    }
    return E_NOINTERFACE_RESULT;
}

// Entries are matched to methods by position alone, so their order must follow the interface
// declaration. Each accept lists its slot's argument types, because the calling convention may
// leave removing them from the stack to the callee.
const IDirectSound3DBufferVtbl buffer_3d_vtbl = {
    no_interface<IDirectSound3DBuffer>,
    add_ref_thunk<IDirectSound3DBuffer>,
    release_thunk<IDirectSound3DBuffer>,
    accept<IDirectSound3DBuffer, void*>,
    accept<IDirectSound3DBuffer, DWORD*, DWORD*>,
    accept<IDirectSound3DBuffer, D3DVECTOR*>,
    accept<IDirectSound3DBuffer, LONG*>,
    accept<IDirectSound3DBuffer, D3DVALUE*>,
    accept<IDirectSound3DBuffer, D3DVALUE*>,
    accept<IDirectSound3DBuffer, DWORD*>,
    accept<IDirectSound3DBuffer, D3DVECTOR*>,
    accept<IDirectSound3DBuffer, D3DVECTOR*>,
    accept<IDirectSound3DBuffer, const void*, DWORD>,
    accept<IDirectSound3DBuffer, DWORD, DWORD, DWORD>,
    accept<IDirectSound3DBuffer, D3DVALUE, D3DVALUE, D3DVALUE, DWORD>,
    accept<IDirectSound3DBuffer, LONG, DWORD>,
    accept<IDirectSound3DBuffer, D3DVALUE, DWORD>,
    accept<IDirectSound3DBuffer, D3DVALUE, DWORD>,
    accept<IDirectSound3DBuffer, DWORD, DWORD>,
    accept<IDirectSound3DBuffer, D3DVALUE, D3DVALUE, D3DVALUE, DWORD>,
    accept<IDirectSound3DBuffer, D3DVALUE, D3DVALUE, D3DVALUE, DWORD>,
};

const IDirectSound3DListenerVtbl listener_vtbl = {
    no_interface<IDirectSound3DListener>,
    add_ref_thunk<IDirectSound3DListener>,
    release_thunk<IDirectSound3DListener>,
    accept<IDirectSound3DListener, void*>,
    accept<IDirectSound3DListener, D3DVALUE*>,
    accept<IDirectSound3DListener, D3DVALUE*>,
    accept<IDirectSound3DListener, D3DVECTOR*, D3DVECTOR*>,
    accept<IDirectSound3DListener, D3DVECTOR*>,
    accept<IDirectSound3DListener, D3DVALUE*>,
    accept<IDirectSound3DListener, D3DVECTOR*>,
    accept<IDirectSound3DListener, const void*, DWORD>,
    accept<IDirectSound3DListener, D3DVALUE, DWORD>,
    accept<IDirectSound3DListener, D3DVALUE, DWORD>,
    accept<IDirectSound3DListener, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
           DWORD>,
    accept<IDirectSound3DListener, D3DVALUE, D3DVALUE, D3DVALUE, DWORD>,
    accept<IDirectSound3DListener, D3DVALUE, DWORD>,
    accept<IDirectSound3DListener, D3DVALUE, D3DVALUE, D3DVALUE, DWORD>,
    accept<IDirectSound3DListener>,
};

// ---- buffers ---------------------------------------------------------------

HRESULT HOST_CALL buffer_query(IDirectSoundBuffer* s, const GUID* iid, void** out) {
    Object* o = self(s);
    check(o);
    *out = nullptr;
    if (iid == nullptr) {
        return E_NOINTERFACE_RESULT;
    }
    // Each successful query makes a new object with its own count, so a 3D interface that is not
    // released shows up separately from its buffer.
    if (o->kind == Kind::buffer && guid_equal(*iid, IID_IDirectSound3DBuffer)) {
        auto* b3 = new Object;
        b3->vtbl = &buffer_3d_vtbl;
        b3->kind = Kind::buffer_3d;
        keep(b3);
        *out = b3;
        return DS_OK;
    }
    // Only the primary buffer gives out a listener; an ordinary buffer asked for one falls through
    // to the refusal.
    if (o->kind == Kind::primary && guid_equal(*iid, IID_IDirectSound3DListener)) {
        auto* l = new Object;
        l->vtbl = &listener_vtbl;
        l->kind = Kind::listener;
        keep(l);
        *out = l;
        return DS_OK;
    }
    return E_NOINTERFACE_RESULT;
}

HRESULT HOST_CALL buffer_position(IDirectSoundBuffer* s, DWORD* play, DWORD* write) {
    Object* o = self(s);
    check(o);
    // Read once, so that both results come from the same moment.
    const uint32_t cursor = cursor_of(o);
    if (play != nullptr) {
        *play = cursor;
    }
    // The write cursor runs 441 bytes ahead and wraps: in a 32768-byte buffer, play at 32500 puts
    // it at 173. The primary buffer has 0 bytes, and the test for that avoids a division by zero.
    if (write != nullptr) {
        *write = o->bytes == 0 ? 0 : (cursor + 441u) % o->bytes;
    }
    return DS_OK;
}

HRESULT HOST_CALL buffer_lock(IDirectSoundBuffer* s, DWORD offset, DWORD bytes, void** p1,
                              DWORD* l1, void** p2, DWORD* l2, DWORD) {
    Object* o = self(s);
    check(o);
    // Null memory means the primary buffer or a buffer already released. A length equal to the
    // whole buffer is allowed, an offset equal to it is not.
    if (o->memory == nullptr || offset >= o->bytes || bytes > o->bytes) {
        ds_faults.bad_locks.fetch_add(1);
        return E_INVALIDARG_RESULT;
    }
    // The range is split at the end of the buffer: 8192 bytes from 30000 in a 32768-byte buffer
    // give 2768 there and 5424 from the start. Comparing with the space left avoids adding offset
    // and length, which could overflow.
    const DWORD first = bytes <= o->bytes - offset ? bytes : o->bytes - offset;
    *p1 = o->memory + offset;
    *l1 = first;
    if (p2 != nullptr) {
        *p2 = bytes > first ? o->memory : nullptr;
    }
    if (l2 != nullptr) {
        *l2 = bytes - first;
    }
    return DS_OK;
}

HRESULT HOST_CALL buffer_play(IDirectSoundBuffer* s, DWORD, DWORD, DWORD) {
    Object* o = self(s);
    check(o);
    // Play on a running buffer must not renew the start time, or the cursor would jump back to
    // where it last started.
    if (!o->playing.load(std::memory_order_relaxed)) {
        o->started_ms.store(timeGetTime(), std::memory_order_relaxed);
        o->playing.store(true, std::memory_order_relaxed);
    }
    return DS_OK;
}

HRESULT HOST_CALL buffer_set_position(IDirectSoundBuffer* s, DWORD position) {
    Object* o = self(s);
    check(o);
    // Position and time are replaced together, so a running buffer goes on from the new place with
    // no elapsed time.
    o->cursor_at_start.store(o->bytes == 0 ? 0 : position % o->bytes, std::memory_order_relaxed);
    o->started_ms.store(timeGetTime(), std::memory_order_relaxed);
    return DS_OK;
}

HRESULT HOST_CALL buffer_stop(IDirectSoundBuffer* s) {
    Object* o = self(s);
    check(o);
    // The position has to be taken while playing is still true. Once it is false, cursor_of
    // returns the old start and the distance played is lost. The next Play continues from here.
    o->cursor_at_start.store(cursor_of(o), std::memory_order_relaxed);
    o->playing.store(false, std::memory_order_relaxed);
    return DS_OK;
}

const IDirectSoundBufferVtbl buffer_vtbl = {
    buffer_query,
    add_ref_thunk<IDirectSoundBuffer>,
    release_thunk<IDirectSoundBuffer>,
    accept<IDirectSoundBuffer, void*>,
    buffer_position,
    accept<IDirectSoundBuffer, WAVEFORMATEX*, DWORD, DWORD*>,
    accept<IDirectSoundBuffer, LONG*>,
    accept<IDirectSoundBuffer, LONG*>,
    accept<IDirectSoundBuffer, DWORD*>,
    accept<IDirectSoundBuffer, DWORD*>,
    accept<IDirectSoundBuffer, IDirectSound*, const DSBUFFERDESC*>,
    buffer_lock,
    buffer_play,
    buffer_set_position,
    accept<IDirectSoundBuffer, const WAVEFORMATEX*>,
    accept<IDirectSoundBuffer, LONG>,
    accept<IDirectSoundBuffer, LONG>,
    accept<IDirectSoundBuffer, DWORD>,
    buffer_stop,
    accept<IDirectSoundBuffer, void*, DWORD, void*, DWORD>,
    accept<IDirectSoundBuffer>,
};

// ---- the DirectSound object ----------------------------------------------

HRESULT HOST_CALL create_buffer(IDirectSound* s, const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                IUnknown*) {
    check(self(s));
    if (desc == nullptr || desc->lpwfxFormat == nullptr || desc->dwBufferBytes == 0) {
        return E_INVALIDARG_RESULT;
    }
    auto* b = new Object;
    b->vtbl = &buffer_vtbl;
    b->kind = Kind::buffer;
    b->bytes = desc->dwBufferBytes;
    b->memory = new uint8_t[b->bytes];
    // A fill that is not zero, so bytes nobody has written differ from bytes cleared on purpose.
    std::memset(b->memory, 0xCD, b->bytes);
    b->bytes_per_second = desc->lpwfxFormat->nAvgBytesPerSec;
    keep(b);
    *out = reinterpret_cast<IDirectSoundBuffer*>(b);
    return DS_OK;
}

const IDirectSoundVtbl ds_vtbl = {
    no_interface<IDirectSound>,
    add_ref_thunk<IDirectSound>,
    release_thunk<IDirectSound>,
    create_buffer,
    accept<IDirectSound, void*>,
    accept<IDirectSound, IDirectSoundBuffer*, IDirectSoundBuffer**>,
    accept<IDirectSound, void*, DWORD>,
    accept<IDirectSound>,
    accept<IDirectSound, DWORD*>,
    accept<IDirectSound, DWORD>,
    accept<IDirectSound, const GUID*>,
};

} // namespace

DirectSoundFaults& directsound_faults() {
    return ds_faults;
}

// Neither object goes through keep, so count_objects leaves them out. The primary shares the
// buffers' method table but has no memory and a size of 0, which the buffer methods test for.
void make_directsound(IDirectSound** ds, IDirectSoundBuffer** primary) {
    auto* d = new Object;
    d->vtbl = &ds_vtbl;
    d->kind = Kind::directsound;
    auto* p = new Object;
    p->vtbl = &buffer_vtbl;
    p->kind = Kind::primary;
    *ds = reinterpret_cast<IDirectSound*>(d);
    *primary = reinterpret_cast<IDirectSoundBuffer*>(p);
}

ObjectCounts count_objects() {
    ObjectCounts counts;
    const long n = object_count.load() < MAX_OBJECTS ? object_count.load() : MAX_OBJECTS;
    // Needs quiet threads because keep raises the counter before it fills the slot: a slot counted
    // too early would still be null and be read through here.
    for (long i = 0; i < n; ++i) {
        const Object* o = objects[i].load(std::memory_order_relaxed);
        ++counts.objects;
        if (o->kind == Kind::buffer) {
            ++counts.buffers;
        }
        if (o->refs.load() > 0) {
            ++counts.unreleased;
        }
        if (o->releases.load() > 1) {
            ++counts.over_released;
        }
    }
    return counts;
}

} // namespace stress
