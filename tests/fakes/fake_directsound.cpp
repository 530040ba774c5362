#include "tests/fakes/fake_directsound.h"

#include <cstdio>
#include <cstring>

#include "host/host_library.h"
#include "tests/fakes/fake_host.h"

namespace fake {

namespace {
World the_world;

bool host_lock_held() {
    return host().lock_depth > 0;
}

std::string format_number(double v) {
    char text[64];
    // Whole numbers in full, so that a DWORD argument reads as sent.
    if (v > -1e15 && v < 1e15 && v == static_cast<double>(static_cast<int64_t>(v))) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    } else {
        std::snprintf(text, sizeof text, "%.9g", v);
    }
    return text;
}
} // namespace

std::string Call::text() const {
    std::string out = object + "." + method + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i != 0) {
            out += ",";
        }
        out += format_number(args[i]);
    }
    return out + ")";
}

HRESULT FakeObject::next(const std::string& method) {
    auto& queue = script[method];
    if (!queue.empty()) {
        HRESULT r = queue.front();
        queue.pop_front();
        return r;
    }
    auto s = sticky.find(method);
    return s == sticky.end() ? DS_OK : s->second;
}

void FakeObject::record(const std::string& method, std::vector<double> args) {
    if (refs <= 0) {
        ++calls_after_release;
    }
    const bool locked = host_lock_held();
    if (host().preferences[PREF_LOCK_DIRECTSOUND] != 0 && !locked) {
        ++the_world.lock_violations;
    }
    the_world.log.push_back(Call{name, method, std::move(args), locked});
    note(the_world.log.back().text());
    if (the_world.on_call) {
        the_world.on_call(the_world.log.back());
    }
}

uint32_t FakeObject::add_ref() {
    return static_cast<uint32_t>(++refs);
}

uint32_t FakeObject::release() {
    note(name + ".Release()");
    ++release_calls;
    if (refs > 0) {
        --refs;
    } else {
        ++calls_after_release;
    }
    return static_cast<uint32_t>(refs);
}

World& world() {
    return the_world;
}

int calls_after_release() {
    int n = 0;
    for (const auto& o : the_world.objects) {
        n += o->calls_after_release;
    }
    return n;
}

std::vector<std::string> World::not_released_once() const {
    std::vector<std::string> names;
    auto check = [&names](const FakeObject* o) {
        if (o->refs != 0 || o->release_calls != 1) {
            names.push_back(o->name + " refs " + std::to_string(o->refs) + " releases " +
                            std::to_string(o->release_calls));
        }
    };
    for (const FakeBuffer* b : buffers) {
        check(b);
    }
    for (const FakeBuffer3D* b : buffers_3d) {
        check(b);
    }
    for (const FakeListener* l : listeners) {
        check(l);
    }
    return names;
}

std::vector<std::string> World::texts(const std::string& object) const {
    std::vector<std::string> out;
    for (const auto& c : log) {
        if (object.empty() || c.object == object) {
            out.push_back(c.text());
        }
    }
    return out;
}

// ---- thunks -------------------------------------------------------------

namespace {

template <typename Fake, typename Com> Fake* self(Com* com) {
    return reinterpret_cast<typename Fake::Iface*>(com)->owner;
}

FakeBuffer* new_buffer(const std::string& name, bool primary) {
    auto owned = std::make_unique<FakeBuffer>();
    FakeBuffer* b = owned.get();
    b->name = name;
    b->primary = primary;
    the_world.objects.push_back(std::move(owned));
    return b;
}

// IDirectSound3DBuffer
HRESULT HOST_CALL b3_query(IDirectSound3DBuffer* s, const GUID*, void** out) {
    self<FakeBuffer3D>(s)->record("QueryInterface", {});
    if (out) {
        *out = nullptr;
    }
    return static_cast<HRESULT>(0x80004002u);
}
uint32_t HOST_CALL b3_addref(IDirectSound3DBuffer* s) {
    return self<FakeBuffer3D>(s)->add_ref();
}
uint32_t HOST_CALL b3_release(IDirectSound3DBuffer* s) {
    return self<FakeBuffer3D>(s)->release();
}
HRESULT HOST_CALL b3_unused(IDirectSound3DBuffer* s) {
    self<FakeBuffer3D>(s)->record("Unused", {});
    return DS_OK;
}
template <typename... A> HRESULT HOST_CALL b3_unused_n(IDirectSound3DBuffer* s, A...) {
    return b3_unused(s);
}
HRESULT HOST_CALL b3_cone_angles(IDirectSound3DBuffer* s, DWORD in, DWORD out, DWORD apply) {
    auto* f = self<FakeBuffer3D>(s);
    f->record("SetConeAngles", {double(in), double(out), double(apply)});
    return f->next("SetConeAngles");
}
HRESULT HOST_CALL b3_cone_orientation(IDirectSound3DBuffer* s, float x, float y, float z,
                                      DWORD apply) {
    auto* f = self<FakeBuffer3D>(s);
    f->record("SetConeOrientation", {x, y, z, double(apply)});
    return f->next("SetConeOrientation");
}
HRESULT HOST_CALL b3_cone_volume(IDirectSound3DBuffer* s, LONG v, DWORD apply) {
    auto* f = self<FakeBuffer3D>(s);
    f->record("SetConeOutsideVolume", {double(v), double(apply)});
    return f->next("SetConeOutsideVolume");
}
HRESULT HOST_CALL b3_max(IDirectSound3DBuffer* s, float d, DWORD apply) {
    auto* f = self<FakeBuffer3D>(s);
    f->record("SetMaxDistance", {d, double(apply)});
    return f->next("SetMaxDistance");
}
HRESULT HOST_CALL b3_min(IDirectSound3DBuffer* s, float d, DWORD apply) {
    auto* f = self<FakeBuffer3D>(s);
    f->record("SetMinDistance", {d, double(apply)});
    return f->next("SetMinDistance");
}
HRESULT HOST_CALL b3_position(IDirectSound3DBuffer* s, float x, float y, float z, DWORD apply) {
    auto* f = self<FakeBuffer3D>(s);
    f->record("SetPosition", {x, y, z, double(apply)});
    return f->next("SetPosition");
}
HRESULT HOST_CALL b3_velocity(IDirectSound3DBuffer* s, float x, float y, float z, DWORD apply) {
    auto* f = self<FakeBuffer3D>(s);
    f->record("SetVelocity", {x, y, z, double(apply)});
    return f->next("SetVelocity");
}

const IDirectSound3DBufferVtbl buffer_3d_vtbl = {
    b3_query,
    b3_addref,
    b3_release,
    b3_unused_n<void*>,
    b3_unused_n<DWORD*, DWORD*>,
    b3_unused_n<D3DVECTOR*>,
    b3_unused_n<LONG*>,
    b3_unused_n<float*>,
    b3_unused_n<float*>,
    b3_unused_n<DWORD*>,
    b3_unused_n<D3DVECTOR*>,
    b3_unused_n<D3DVECTOR*>,
    b3_unused_n<const void*, DWORD>,
    b3_cone_angles,
    b3_cone_orientation,
    b3_cone_volume,
    b3_max,
    b3_min,
    b3_unused_n<DWORD, DWORD>,
    b3_position,
    b3_velocity,
};

// IDirectSound3DListener
HRESULT HOST_CALL l_query(IDirectSound3DListener* s, const GUID*, void** out) {
    self<FakeListener>(s)->record("QueryInterface", {});
    if (out) {
        *out = nullptr;
    }
    return static_cast<HRESULT>(0x80004002u);
}
uint32_t HOST_CALL l_addref(IDirectSound3DListener* s) {
    return self<FakeListener>(s)->add_ref();
}
uint32_t HOST_CALL l_release(IDirectSound3DListener* s) {
    return self<FakeListener>(s)->release();
}
template <typename... A> HRESULT HOST_CALL l_unused_n(IDirectSound3DListener* s, A...) {
    self<FakeListener>(s)->record("Unused", {});
    return DS_OK;
}
HRESULT HOST_CALL l_orientation(IDirectSound3DListener* s, float fx, float fy, float fz, float tx,
                                float ty, float tz, DWORD apply) {
    auto* f = self<FakeListener>(s);
    f->record("SetOrientation", {fx, fy, fz, tx, ty, tz, double(apply)});
    return f->next("SetOrientation");
}
HRESULT HOST_CALL l_position(IDirectSound3DListener* s, float x, float y, float z, DWORD apply) {
    auto* f = self<FakeListener>(s);
    f->record("SetPosition", {x, y, z, double(apply)});
    return f->next("SetPosition");
}
HRESULT HOST_CALL l_velocity(IDirectSound3DListener* s, float x, float y, float z, DWORD apply) {
    auto* f = self<FakeListener>(s);
    f->record("SetVelocity", {x, y, z, double(apply)});
    return f->next("SetVelocity");
}
HRESULT HOST_CALL l_commit(IDirectSound3DListener* s) {
    auto* f = self<FakeListener>(s);
    f->record("CommitDeferredSettings", {});
    return f->next("CommitDeferredSettings");
}

const IDirectSound3DListenerVtbl listener_vtbl = {
    l_query,
    l_addref,
    l_release,
    l_unused_n<void*>,
    l_unused_n<float*>,
    l_unused_n<float*>,
    l_unused_n<D3DVECTOR*, D3DVECTOR*>,
    l_unused_n<D3DVECTOR*>,
    l_unused_n<float*>,
    l_unused_n<D3DVECTOR*>,
    l_unused_n<const void*, DWORD>,
    l_unused_n<float, DWORD>,
    l_unused_n<float, DWORD>,
    l_orientation,
    l_position,
    l_unused_n<float, DWORD>,
    l_velocity,
    l_commit,
};

// IDirectSoundBuffer
HRESULT HOST_CALL b_query(IDirectSoundBuffer* s, const GUID* iid, void** out) {
    auto* f = self<FakeBuffer>(s);
    f->record("QueryInterface", {});
    HRESULT r = f->next("QueryInterface");
    if (r < 0) {
        return r;
    }
    if (f->empty_queries > 0) {
        --f->empty_queries;
        return DS_OK;
    }
    if (iid != nullptr && guid_equal(*iid, IID_IDirectSound3DBuffer) && !f->primary) {
        auto owned = std::make_unique<FakeBuffer3D>();
        FakeBuffer3D* b3 = owned.get();
        b3->name = f->name + ".3d";
        b3->buffer = f;
        b3->iface.com.vtbl = &buffer_3d_vtbl;
        b3->iface.owner = b3;
        the_world.objects.push_back(std::move(owned));
        the_world.buffers_3d.push_back(b3);
        f->buffer_3d = b3;
        *out = b3->com();
        return r;
    }
    if (iid != nullptr && guid_equal(*iid, IID_IDirectSound3DListener) && f->primary) {
        auto owned = std::make_unique<FakeListener>();
        FakeListener* l = owned.get();
        l->name = "listener";
        l->iface.com.vtbl = &listener_vtbl;
        l->iface.owner = l;
        the_world.objects.push_back(std::move(owned));
        the_world.listeners.push_back(l);
        f->listener = l;
        *out = l->com();
        return r;
    }
    *out = nullptr;
    return static_cast<HRESULT>(0x80004002u);
}
uint32_t HOST_CALL b_addref(IDirectSoundBuffer* s) {
    return self<FakeBuffer>(s)->add_ref();
}
uint32_t HOST_CALL b_release(IDirectSoundBuffer* s) {
    return self<FakeBuffer>(s)->release();
}
template <typename... A> HRESULT HOST_CALL b_unused_n(IDirectSoundBuffer* s, A...) {
    self<FakeBuffer>(s)->record("Unused", {});
    return DS_OK;
}
HRESULT HOST_CALL b_position(IDirectSoundBuffer* s, DWORD* play, DWORD* write) {
    auto* f = self<FakeBuffer>(s);
    f->record("GetCurrentPosition", {});
    HRESULT r = f->next("GetCurrentPosition");
    if (r >= 0) {
        if (play) {
            *play = f->play_cursor;
        }
        if (write) {
            *write = f->write_cursor;
        }
    }
    return r;
}
HRESULT HOST_CALL b_lock(IDirectSoundBuffer* s, DWORD offset, DWORD bytes, void** p1, DWORD* l1,
                         void** p2, DWORD* l2, DWORD flags) {
    auto* f = self<FakeBuffer>(s);
    f->record("Lock", {double(offset), double(bytes), double(flags)});
    HRESULT r = f->next("Lock");
    if (r < 0) {
        return r;
    }
    const DWORD size = static_cast<DWORD>(f->memory.size());
    if (offset >= size || bytes > size) {
        return static_cast<HRESULT>(0x80070057u); // invalid argument
    }
    const DWORD first = bytes <= size - offset ? bytes : size - offset;
    if (p1) {
        *p1 = f->memory.data() + offset;
    }
    if (l1) {
        *l1 = first;
    }
    if (p2) {
        *p2 = bytes > first ? f->memory.data() : nullptr;
    }
    if (l2) {
        *l2 = bytes - first;
    }
    return r;
}
HRESULT HOST_CALL b_play(IDirectSoundBuffer* s, DWORD reserved, DWORD priority, DWORD flags) {
    auto* f = self<FakeBuffer>(s);
    f->record("Play", {double(reserved), double(priority), double(flags)});
    HRESULT r = f->next("Play");
    if (r >= 0) {
        f->playing = true;
    }
    return r;
}
HRESULT HOST_CALL b_set_position(IDirectSoundBuffer* s, DWORD position) {
    auto* f = self<FakeBuffer>(s);
    f->record("SetCurrentPosition", {double(position)});
    HRESULT r = f->next("SetCurrentPosition");
    if (r >= 0) {
        f->play_cursor = position;
    }
    return r;
}
HRESULT HOST_CALL b_set_format(IDirectSoundBuffer* s, const WAVEFORMATEX*) {
    auto* f = self<FakeBuffer>(s);
    f->record("SetFormat", {});
    return f->next("SetFormat");
}
HRESULT HOST_CALL b_set_volume(IDirectSoundBuffer* s, LONG v) {
    auto* f = self<FakeBuffer>(s);
    f->record("SetVolume", {double(v)});
    f->volume = v;
    return f->next("SetVolume");
}
HRESULT HOST_CALL b_set_frequency(IDirectSoundBuffer* s, DWORD hz) {
    auto* f = self<FakeBuffer>(s);
    f->record("SetFrequency", {double(hz)});
    f->frequency = hz;
    return f->next("SetFrequency");
}
HRESULT HOST_CALL b_stop(IDirectSoundBuffer* s) {
    auto* f = self<FakeBuffer>(s);
    f->record("Stop", {});
    HRESULT r = f->next("Stop");
    if (r >= 0) {
        f->playing = false;
    }
    return r;
}
HRESULT HOST_CALL b_unlock(IDirectSoundBuffer* s, void* p1, DWORD l1, void* p2, DWORD l2) {
    auto* f = self<FakeBuffer>(s);
    const double off1 = p1 ? double(static_cast<uint8_t*>(p1) - f->memory.data()) : -1.0;
    const double off2 = p2 ? double(static_cast<uint8_t*>(p2) - f->memory.data()) : -1.0;
    f->record("Unlock", {off1, double(l1), off2, double(l2)});
    return f->next("Unlock");
}
HRESULT HOST_CALL b_restore(IDirectSoundBuffer* s) {
    auto* f = self<FakeBuffer>(s);
    f->record("Restore", {});
    return f->next("Restore");
}

const IDirectSoundBufferVtbl buffer_vtbl = {
    b_query,
    b_addref,
    b_release,
    b_unused_n<void*>,
    b_position,
    b_unused_n<WAVEFORMATEX*, DWORD, DWORD*>,
    b_unused_n<LONG*>,
    b_unused_n<LONG*>,
    b_unused_n<DWORD*>,
    b_unused_n<DWORD*>,
    b_unused_n<IDirectSound*, const DSBUFFERDESC*>,
    b_lock,
    b_play,
    b_set_position,
    b_set_format,
    b_set_volume,
    b_unused_n<LONG>,
    b_set_frequency,
    b_stop,
    b_unlock,
    b_restore,
};

// IDirectSound
HRESULT HOST_CALL d_query(IDirectSound* s, const GUID*, void** out) {
    self<FakeDirectSound>(s)->record("QueryInterface", {});
    if (out) {
        *out = nullptr;
    }
    return static_cast<HRESULT>(0x80004002u);
}
uint32_t HOST_CALL d_addref(IDirectSound* s) {
    return self<FakeDirectSound>(s)->add_ref();
}
uint32_t HOST_CALL d_release(IDirectSound* s) {
    return self<FakeDirectSound>(s)->release();
}
template <typename... A> HRESULT HOST_CALL d_unused_n(IDirectSound* s, A...) {
    self<FakeDirectSound>(s)->record("Unused", {});
    return DS_OK;
}
HRESULT HOST_CALL d_create(IDirectSound* s, const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                           IUnknown* outer) {
    auto* f = self<FakeDirectSound>(s);
    f->record("CreateSoundBuffer", {double(desc ? desc->dwFlags : 0),
                                    double(desc ? desc->dwBufferBytes : 0), outer ? 1.0 : 0.0});
    HRESULT r = f->next("CreateSoundBuffer");
    if (r < 0) {
        return r;
    }
    if (f->empty_creations > 0) {
        --f->empty_creations;
        return DS_OK;
    }
    ++the_world.buffers_made;
    FakeBuffer* b = new_buffer("buf" + std::to_string(the_world.buffers_made), false);
    b->iface.com.vtbl = &buffer_vtbl;
    b->iface.owner = b;
    b->script = std::move(f->new_buffer_script);
    f->new_buffer_script.clear();
    b->empty_queries = f->new_buffer_empty_queries;
    f->new_buffer_empty_queries = 0;
    if (desc != nullptr) {
        b->desc = *desc;
        if (desc->lpwfxFormat != nullptr) {
            b->format = *desc->lpwfxFormat;
        }
        b->desc.lpwfxFormat = nullptr; // the caller's record does not outlive the call
        b->memory.assign(desc->dwBufferBytes, 0xCD);
    }
    the_world.buffers.push_back(b);
    *out = b->com();
    return r;
}
HRESULT HOST_CALL d_speaker(IDirectSound* s, DWORD config) {
    auto* f = self<FakeDirectSound>(s);
    f->record("SetSpeakerConfig", {double(config)});
    f->speaker_config = config;
    return f->next("SetSpeakerConfig");
}

const IDirectSoundVtbl ds_vtbl = {
    d_query,
    d_addref,
    d_release,
    d_create,
    d_unused_n<void*>,
    d_unused_n<IDirectSoundBuffer*, IDirectSoundBuffer**>,
    d_unused_n<void*, DWORD>,
    d_unused_n<>,
    d_unused_n<DWORD*>,
    d_speaker,
    d_unused_n<const GUID*>,
};

} // namespace

void reset_world() {
    the_world.log.clear();
    the_world.lock_violations = 0;
    the_world.buffers_made = 0;
    the_world.buffers.clear();
    the_world.buffers_3d.clear();
    the_world.listeners.clear();
    the_world.objects.clear();

    auto ds = std::make_unique<FakeDirectSound>();
    ds->name = "ds";
    ds->iface.com.vtbl = &ds_vtbl;
    ds->iface.owner = ds.get();
    the_world.ds = ds.get();
    the_world.objects.push_back(std::move(ds));

    FakeBuffer* primary = new_buffer("primary", true);
    primary->iface.com.vtbl = &buffer_vtbl;
    primary->iface.owner = primary;
    the_world.primary = primary;

    host().direct_sound = the_world.ds->com();
    host().primary_buffer = primary->com();
}

FakeBuffer* buffer_of(IDirectSoundBuffer* com) {
    return com == nullptr ? nullptr : reinterpret_cast<FakeBuffer::Iface*>(com)->owner;
}

FakeBuffer3D* buffer_3d_of(IDirectSound3DBuffer* com) {
    return com == nullptr ? nullptr : reinterpret_cast<FakeBuffer3D::Iface*>(com)->owner;
}

} // namespace fake
