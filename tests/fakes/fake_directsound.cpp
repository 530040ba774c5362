/*
 * Stands in for DirectSound in tests with vtables of plain functions over fake objects, so that
 * the host's calls can be counted, logged and answered from scripts without a device. A call finds
 * its fake through self, passes enter, which counts and checks it, and then takes its result from
 * the script queues, the sticky results or DS_OK. Creating and querying buffers makes further
 * fakes, which the_world owns until the next reset. The mode, which is recording, lean or
 * threaded, is compiled into each vtable, and reset_world picks the set. It must therefore run
 * first: it makes the device and primary buffer and lends them to the host.
 */
#include "tests/fakes/fake_directsound.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <utility>

#include "host/system.h"

namespace fake {

namespace {
// Shared by all functions here. Its objects list owns the fakes; ds, primary and the lists of
// buffers and listeners only point into it.
World the_world;

// Indexed by Method, so the order must follow that enum. The strings are also the keys looked up
// in script and sticky, so a changed spelling makes scripted results miss their method as well as
// altering the logs.
const std::string method_names[METHOD_COUNT] = {
    "QueryInterface",
    "Release",
    "CreateSoundBuffer",
    "SetSpeakerConfig",
    "GetCurrentPosition",
    "Lock",
    "Unlock",
    "Play",
    "Stop",
    "SetCurrentPosition",
    "SetFormat",
    "SetVolume",
    "SetFrequency",
    "Restore",
    "SetPosition",
    "SetVelocity",
    "SetOrientation",
    "SetConeOrientation",
    "SetConeAngles",
    "SetConeOutsideVolume",
    "SetMaxDistance",
    "SetMinDistance",
    "CommitDeferredSettings",
    "Unused",
};

// The top bit is set, so these are negative as an HRESULT, which is what the r < 0 tests below
// rely on.
constexpr HRESULT E_NOINTERFACE_RESULT = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_INVALIDARG_RESULT = static_cast<HRESULT>(0x80070057u);

// The mode is a template parameter of every method, so that a lean call pays
// for nothing it does not do. Fields are plain; with threads they are touched
// as relaxed atomics, which order nothing.
template <Mode M, typename T> T load(const T& field) {
    if constexpr (M == Mode::threads) {
        // The const_cast is there because atomic_ref is made over the non-const type; the field is
        // only read.
        return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
    } else {
        return field;
    }
}
template <Mode M, typename T> void store(T& field, T value) {
    if constexpr (M == Mode::threads) {
        std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
    } else {
        field = value;
    }
}
template <Mode M, typename T> T add(T& field, T delta) {
    if constexpr (M == Mode::threads) {
        // fetch_add answers the old value, so delta is added again to return the new one, as the
        // plain branch does. drop_reference needs that: refs 1 with delta -1 gives 0.
        return std::atomic_ref<T>(field).fetch_add(delta, std::memory_order_relaxed) + delta;
    } else {
        return field += delta;
    }
}

// The world's mutex with threads, else nothing.
template <Mode M> std::unique_lock<std::mutex> guard() {
    // The lock lasts as long as the returned object, so callers must keep it in a named variable.
    // The mutex is not recursive: a method has to call result(), which may lock inside scripted,
    // before it takes its own guard.
    if constexpr (M == Mode::threads) {
        return std::unique_lock<std::mutex>(the_world.mutex);
    } else {
        return {};
    }
}

std::string format_number(double v) {
    char text[64];
    // Whole numbers in full, so that a DWORD argument reads as sent. Quiet
    // comparisons: a test may call with invalid operations unmasked and a
    // value that is not a number.
    if (std::isgreater(v, -1e15) && std::isless(v, 1e15) &&
        v == static_cast<double>(static_cast<int64_t>(v))) {
        // The range test comes before the cast, since converting a double outside int64_t is
        // undefined. 44100 prints as "44100", and negative zero as "0".
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    } else {
        // Fractions, huge values, infinities and NaN come here; nine significant digits are enough
        // to tell any two floats apart, so 0.1f reads 0.100000001.
        std::snprintf(text, sizeof text, "%.9g", v);
    }
    return text;
}
} // namespace

// Arguments are joined by commas without spaces, for example "buf1.Lock(0,4096,0)", or
// "listener.CommitDeferredSettings()" when there are none. Tests that compare texts depend on this
// exact form.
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

World& world() {
    return the_world;
}

// Sums over every fake made since the last reset, the device and primary buffer included. The
// counts are read plainly and without the mutex, so ask once no other thread is calling in.
int calls_after_release() {
    int n = 0;
    for (const auto& o : the_world.objects) {
        n += o->calls_after_release;
    }
    return n;
}

// Lists each created buffer, 3D buffer and listener whose count is not zero or that was not
// released exactly once, so an extra AddRef with its matching Release is reported too. The device
// and the primary buffer are in none of the three lists and are not judged.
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

// An empty object name selects the whole log; otherwise the name must match exactly, so "buf1"
// does not bring in "buf1.3d". Only record mode fills the log.
std::vector<std::string> World::texts(const std::string& object) const {
    std::vector<std::string> out;
    for (const auto& c : log) {
        if (object.empty() || c.object == object) {
            out.push_back(c.text());
        }
    }
    return out;
}

// ---- methods --------------------------------------------------------------

namespace {

// Maps each COM interface to the fake behind it, so that self and the shared methods can be
// written once for all four.
template <typename Com> struct FakeFor;
template <> struct FakeFor<IDirectSound> { using type = FakeDirectSound; };
template <> struct FakeFor<IDirectSoundBuffer> { using type = FakeBuffer; };
template <> struct FakeFor<IDirectSound3DBuffer> { using type = FakeBuffer3D; };
template <> struct FakeFor<IDirectSound3DListener> { using type = FakeListener; };

// The host holds a pointer to com inside Iface, and the cast steps from it to the owner pointer
// stored beside it. This holds only while com is the first member of Iface and the pointer came
// from one of these fakes.
template <typename Com> typename FakeFor<Com>::type* self(Com* com) {
    return reinterpret_cast<typename FakeFor<Com>::type::Iface*>(com)->owner;
}

void log_call(const FakeObject& o, Method method, std::initializer_list<double> args) {
    // Whether the host lock is held is captured at the moment of the call, so a test can check it
    // per entry afterwards.
    the_world.log.push_back(Call{o.name, method_names[method], args, host_lock_held()});
    note(the_world.log.back().text());
    // The hook runs after the entry is logged but before the method reads its script or changes
    // the fake's state, so what the hook scripts can still decide this very call.
    if (the_world.on_call) {
        the_world.on_call(the_world.log.back());
    }
}

// Every call's count and checks, and with recording its log entry.
template <Mode M> void record(FakeObject& o, Method method, std::initializer_list<double> args) {
    // The type is spelled out because add deduces T from both arguments, and a plain 1 would be an
    // int.
    add<M>(the_world.calls[method], uint64_t{1});
    if (host_lock_missing()) {
        add<M>(the_world.lock_violations, 1);
    }
    // A fully released fake stays in memory until the reset, so a late call is counted here and
    // then carries on like any other.
    if (load<M>(o.refs) <= 0) {
        add<M>(o.calls_after_release, 1);
    }
    if constexpr (M == Mode::record) {
        log_call(o, method, args);
    }
}

// The queue for the method is used up one result per call, then the sticky result repeats. With a
// queue of failure, DS_OK and a sticky failure, the calls answer failure, DS_OK, failure, failure
// and so on.
template <Mode M> HRESULT scripted(FakeObject& o, Method method) {
    const std::string& key = method_names[method];
    if (!o.script.empty()) {
        // Held across the look and the pop, so that two threads cannot take the same front entry.
        const auto held = guard<M>();
        auto queue = o.script.find(key);
        if (queue != o.script.end() && !queue->second.empty()) {
            const HRESULT r = queue->second.front();
            queue->second.pop_front();
            return r;
        }
    }
    auto s = o.sticky.find(key);
    return s == o.sticky.end() ? DS_OK : s->second;
}

// A call's result: its script front first, then its sticky result, then DS_OK.
// Lean calls all succeed: the benchmarks script nothing, and the look costs.
template <Mode M> HRESULT next(FakeObject& o, Method method) {
    if constexpr (M == Mode::lean) {
        return DS_OK;
    } else {
        return o.script.empty() && o.sticky.empty() ? DS_OK : scripted<M>(o, method);
    }
}

// Release does not pass through record: it is counted and noted, but gets no log entry, no host
// lock check and no scripted result.
template <Mode M> uint32_t drop_reference(FakeObject& o) {
    if constexpr (M == Mode::record) {
        note(o.name + ".Release()");
    }
    add<M>(the_world.calls[RELEASE], uint64_t{1});
    add<M>(o.release_calls, 1);
    // The decision rests on the value this one atomic step returned, so of several threads
    // releasing at once just one sees the count reach 0.
    const int32_t left = add<M>(o.refs, -1);
    // With refs at 0, a further Release goes to -1, is counted as a call after release, and the
    // count is put back to 0.
    if (left < 0) {
        add<M>(o.calls_after_release, 1);
        add<M>(o.refs, 1); // none left, as before the call
        return 0;
    }
    return static_cast<uint32_t>(left);
}

// Made and kept by the world; with threads, under its mutex.
template <typename Fake, typename Vtbl> Fake* make(std::string name, const Vtbl* vtbl) {
    // The fake lives on the heap, so its address, which the host and the owner pointer keep, stays
    // the same when the objects list grows.
    auto owned = std::make_unique<Fake>();
    Fake* f = owned.get();
    f->name = std::move(name);
    f->iface.com.vtbl = vtbl;
    f->iface.owner = f;
    the_world.objects.push_back(std::move(owned));
    return f;
}

// Every method begins here: the call is counted and checked, and logged when
// recording. Back come the fake and the call's result to take; a method takes
// it where its script is to be read, or not at all when a queued answer
// stands in.
template <Mode M, typename Com>
auto enter(Com* com, Method method, std::initializer_list<double> args) {
    auto* f = self(com);
    record<M>(*f, method, args);
    // The result is handed back as a function so that the script is read late. Each call of it may
    // pop another scripted entry, so a method must call it no more than once.
    return std::pair{f, [f, method] { return next<M>(*f, method); }};
}

// A call that only records and answers its script.
template <Mode M, typename Com>
HRESULT answer(Com* com, Method method, std::initializer_list<double> args) {
    return enter<M>(com, method, args).second();
}

// Fills the vtable slots that have no behaviour of their own. Such calls share one counter, their
// arguments are not logged, and they answer DS_OK without writing to any output pointer.
template <Mode M, typename Com, typename... A> HRESULT HOST_CALL unused(Com* s, A...) {
    enter<M>(s, UNUSED, {});
    return DS_OK;
}
// Changes the reference count alone; it is not counted, logged or checked against the lock.
template <Mode M, typename Com> uint32_t HOST_CALL add_ref(Com* s) {
    return static_cast<uint32_t>(add<M>(self(s)->refs, 1));
}
template <Mode M, typename Com> uint32_t HOST_CALL release(Com* s) {
    return drop_reference<M>(*self(s));
}
// For the interfaces that offer no others: the output is cleared and the query refused whatever is
// scripted, as the result from enter is not taken.
template <Mode M, typename Com> HRESULT HOST_CALL no_interface(Com* s, const GUID*, void** out) {
    enter<M>(s, QUERY_INTERFACE, {});
    if (out) {
        *out = nullptr;
    }
    return E_NOINTERFACE_RESULT;
}

// A float argument as the double of its value, built from its bits, so that
// it logs what was sent in any MXCSR a test computes in (denormals-are-zero
// would read a denormal as 0) and raises nothing; a NaN logs quieted.
double exact(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint64_t sign = uint64_t{bits >> 31} << 63;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint64_t fraction = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) {
        // An infinity has a zero fraction and must keep it, since any set fraction bit would turn
        // it into a NaN.
        const uint64_t quiet = fraction != 0 ? uint64_t{1} << 51 : 0;
        return std::bit_cast<double>(sign | uint64_t{0x7FF} << 52 | quiet | fraction << 29);
    }
    if (exponent == 0) {
        if (fraction == 0) {
            // Only the sign is left, so -0.0f stays -0.0.
            return std::bit_cast<double>(sign);
        }
        // fraction × 2^-149, a normal double: its top bit becomes the hidden one.
        const int top = 63 - std::countl_zero(fraction);
        // Shifts the top set bit to bit 52 and masks it off as the hidden one. For bits 3, top is
        // 1, the mantissa keeps bit 51 and the exponent field is 875, giving 1.5 × 2^-148, which
        // is 3 × 2^-149.
        const uint64_t mantissa = (fraction << (52 - top)) & ((uint64_t{1} << 52) - 1);
        return std::bit_cast<double>(sign | uint64_t(1023 - 149 + top) << 52 | mantissa);
    }
    // The exponent moves from bias 127 to 1023 and the fraction from 23 bits to 52, hence the
    // shift by 29. For -2.5f the exponent field 128 becomes 1024 and the fraction stays a quarter.
    return std::bit_cast<double>(sign | uint64_t{exponent - 127 + 1023} << 52 | fraction << 29);
}

// A whole-number argument: exact in any rounding (the 32-bit conversion of
// an unsigned value adds 2^31 back, which rounding down makes -0 of 0).
double exact(uint32_t value) {
    // Each half is at most 65535 and so converts as a signed value. 0xFFFFFFFF gives 65535 × 65536
    // + 65535 = 4294967295.
    return static_cast<double>(static_cast<int32_t>(value >> 16)) * 65536.0 +
           static_cast<double>(static_cast<int32_t>(value & 0xFFFFu));
}
double exact(int32_t value) {
    return static_cast<double>(value);
}

// IDirectSound3DBuffer
template <Mode M>
HRESULT HOST_CALL b3_cone_angles(IDirectSound3DBuffer* s, DWORD in, DWORD out, DWORD apply) {
    return answer<M>(s, SET_CONE_ANGLES, {exact(in), exact(out), exact(apply)});
}
template <Mode M>
HRESULT HOST_CALL b3_cone_orientation(IDirectSound3DBuffer* s, float x, float y, float z,
                                      DWORD apply) {
    return answer<M>(s, SET_CONE_ORIENTATION, {exact(x), exact(y), exact(z), exact(apply)});
}
template <Mode M> HRESULT HOST_CALL b3_cone_volume(IDirectSound3DBuffer* s, LONG v, DWORD apply) {
    return answer<M>(s, SET_CONE_OUTSIDE_VOLUME, {exact(v), exact(apply)});
}
template <Mode M> HRESULT HOST_CALL b3_max(IDirectSound3DBuffer* s, float d, DWORD apply) {
    return answer<M>(s, SET_MAX_DISTANCE, {exact(d), exact(apply)});
}
template <Mode M> HRESULT HOST_CALL b3_min(IDirectSound3DBuffer* s, float d, DWORD apply) {
    return answer<M>(s, SET_MIN_DISTANCE, {exact(d), exact(apply)});
}
template <Mode M>
HRESULT HOST_CALL b3_position(IDirectSound3DBuffer* s, float x, float y, float z, DWORD apply) {
    const auto [f, result] =
        enter<M>(s, SET_POSITION, {exact(x), exact(y), exact(z), exact(apply)});
    // The position is kept before the result is read, so it is stored even when the script answers
    // a failure.
    store<M>(f->position.x, x);
    store<M>(f->position.y, y);
    store<M>(f->position.z, z);
    return result();
}
template <Mode M>
HRESULT HOST_CALL b3_velocity(IDirectSound3DBuffer* s, float x, float y, float z, DWORD apply) {
    return answer<M>(s, SET_VELOCITY, {exact(x), exact(y), exact(z), exact(apply)});
}

using B3 = IDirectSound3DBuffer;
// The entries must stay in the interface's slot order, because the host calls by slot. Unhandled
// slots still need their exact parameter types: under __stdcall the callee removes the arguments
// from the stack.
template <Mode M>
const IDirectSound3DBufferVtbl buffer_3d_vtbl = {
    no_interface<M, B3>,
    add_ref<M, B3>,
    release<M, B3>,
    unused<M, B3, void*>,
    unused<M, B3, DWORD*, DWORD*>,
    unused<M, B3, D3DVECTOR*>,
    unused<M, B3, LONG*>,
    unused<M, B3, float*>,
    unused<M, B3, float*>,
    unused<M, B3, DWORD*>,
    unused<M, B3, D3DVECTOR*>,
    unused<M, B3, D3DVECTOR*>,
    unused<M, B3, const void*, DWORD>,
    b3_cone_angles<M>,
    b3_cone_orientation<M>,
    b3_cone_volume<M>,
    b3_max<M>,
    b3_min<M>,
    unused<M, B3, DWORD, DWORD>,
    b3_position<M>,
    b3_velocity<M>,
};

// IDirectSound3DListener
template <Mode M>
HRESULT HOST_CALL l_orientation(IDirectSound3DListener* s, float fx, float fy, float fz, float tx,
                                float ty, float tz, DWORD apply) {
    return answer<M>(
        s, SET_ORIENTATION,
        {exact(fx), exact(fy), exact(fz), exact(tx), exact(ty), exact(tz), exact(apply)});
}
template <Mode M>
HRESULT HOST_CALL l_position(IDirectSound3DListener* s, float x, float y, float z, DWORD apply) {
    return answer<M>(s, SET_POSITION, {exact(x), exact(y), exact(z), exact(apply)});
}
template <Mode M>
HRESULT HOST_CALL l_velocity(IDirectSound3DListener* s, float x, float y, float z, DWORD apply) {
    return answer<M>(s, SET_VELOCITY, {exact(x), exact(y), exact(z), exact(apply)});
}
template <Mode M> HRESULT HOST_CALL l_commit(IDirectSound3DListener* s) {
    return answer<M>(s, COMMIT_DEFERRED_SETTINGS, {});
}

using L = IDirectSound3DListener;
template <Mode M>
const IDirectSound3DListenerVtbl listener_vtbl = {
    no_interface<M, L>,
    add_ref<M, L>,
    release<M, L>,
    unused<M, L, void*>,
    unused<M, L, float*>,
    unused<M, L, float*>,
    unused<M, L, D3DVECTOR*, D3DVECTOR*>,
    unused<M, L, D3DVECTOR*>,
    unused<M, L, float*>,
    unused<M, L, D3DVECTOR*>,
    unused<M, L, const void*, DWORD>,
    unused<M, L, float, DWORD>,
    unused<M, L, float, DWORD>,
    l_orientation<M>,
    l_position<M>,
    unused<M, L, float, DWORD>,
    l_velocity<M>,
    l_commit<M>,
};

// IDirectSoundBuffer

// Where the play cursor stands. With threads it runs on from play_cursor,
// from the time it was put there, while the buffer plays.
template <Mode M> DWORD cursor(const FakeBuffer& b) {
    const DWORD from = load<M>(b.play_cursor);
    if constexpr (M == Mode::threads) {
        const DWORD size = static_cast<DWORD>(b.memory.size());
        if (load<M>(b.playing) && size != 0) {
            // Bytes played are milliseconds times bytes per second over 1000, in 64 bits so that
            // the product does not overflow, wrapped at the buffer's size. From 1000, after 250 ms
            // at 176400 bytes per second in a buffer of 40000, it is (1000 + 44100) % 40000 =
            // 5100.
            const uint64_t elapsed = system_clock_ms() - load<M>(b.played_at_ms);
            return static_cast<DWORD>((from + elapsed * b.format.nAvgBytesPerSec / 1000u) % size);
        }
    }
    return from;
}

template <Mode M> HRESULT HOST_CALL b_query(IDirectSoundBuffer* s, const GUID* iid, void** out) {
    const auto [f, result] = enter<M>(s, QUERY_INTERFACE, {});
    HRESULT r = result();
    if (r < 0) {
        return r;
    }
    // Taken only after result(), which may lock the same mutex. It covers the countdown of empty
    // queries, the new fake and the world's lists.
    const auto held = guard<M>();
    // An empty query claims success but leaves the output pointer as the caller had it, to try
    // callers that trust the result alone.
    if (f->empty_queries > 0) {
        --f->empty_queries;
        return DS_OK;
    }
    // A 3D buffer comes only from an ordinary buffer and the listener only from the primary one.
    // Each successful query makes a new fake instead of adding a reference to an earlier one, and
    // the buffer points to the latest.
    if (iid != nullptr && guid_equal(*iid, IID_IDirectSound3DBuffer) && !f->primary) {
        FakeBuffer3D* b3 = make<FakeBuffer3D>(f->name + ".3d", &buffer_3d_vtbl<M>);
        b3->buffer = f;
        the_world.buffers_3d.push_back(b3);
        f->buffer_3d = b3;
        *out = b3->com();
        return r;
    }
    if (iid != nullptr && guid_equal(*iid, IID_IDirectSound3DListener) && f->primary) {
        FakeListener* l = make<FakeListener>("listener", &listener_vtbl<M>);
        the_world.listeners.push_back(l);
        f->listener = l;
        *out = l->com();
        return r;
    }
    *out = nullptr;
    return E_NOINTERFACE_RESULT;
}
template <Mode M> uint32_t HOST_CALL b_release(IDirectSoundBuffer* s) {
    FakeBuffer* f = self(s);
    const uint32_t left = drop_reference<M>(*f);
    // Swapping with an empty vector gives the storage back, which clear() would not. The fake
    // itself stays for the release checks, and cursor and Lock then meet a size of 0.
    if (M == Mode::threads && left == 0) {
        std::vector<uint8_t>().swap(f->memory); // a long run makes many thousands of buffers
    }
    return left;
}
// The front of a queue of scripted answers, if there is one; never in lean mode.
template <Mode M, typename T> bool take_answer(std::deque<T>& queue, T* answer) {
    if constexpr (M == Mode::lean) {
        return false;
    } else {
        // This first look spares the mutex when nothing is queued. The second, under the mutex,
        // decides, since another thread may have taken the last answer in between.
        if (queue.empty()) {
            return false;
        }
        const auto held = guard<M>();
        if (queue.empty()) {
            return false;
        }
        *answer = queue.front();
        queue.pop_front();
        return true;
    }
}

template <Mode M> HRESULT HOST_CALL b_position(IDirectSoundBuffer* s, DWORD* play, DWORD* write) {
    const auto [f, result] = enter<M>(s, GET_CURRENT_POSITION, {});
    // A queued answer replaces the outcome entirely, failures included, and leaves the method's
    // script untouched for a later call.
    if (CursorAnswer answer{}; take_answer<M>(f->cursor_answers, &answer)) {
        if (play) {
            *play = answer.play_cursor;
        }
        if (write) {
            *write = answer.play_cursor;
        }
        return answer.result;
    }
    HRESULT r = result();
    if (r >= 0) {
        if (play) {
            *play = cursor<M>(*f);
        }
        if (write) {
            *write = load<M>(f->write_cursor);
        }
    }
    return r;
}
template <Mode M>
HRESULT HOST_CALL b_lock(IDirectSoundBuffer* s, DWORD offset, DWORD bytes, void** p1, DWORD* l1,
                         void** p2, DWORD* l2, DWORD flags) {
    const auto [f, result] = enter<M>(s, LOCK, {exact(offset), exact(bytes), exact(flags)});
    if (LockAnswer answer{}; take_answer<M>(f->lock_answers, &answer)) {
        // Queued lock answers hold offsets, turned into addresses in this buffer's memory.
        // NO_ADDRESS becomes null; any other offset is added as it is, without a look at the size.
        const auto address = [data = f->memory.data()](int64_t at) -> void* {
            return at == NO_ADDRESS ? nullptr : data + at;
        };
        if (p1) {
            *p1 = address(answer.first);
        }
        if (l1) {
            *l1 = answer.first_length;
        }
        if (p2) {
            *p2 = address(answer.second);
        }
        if (l2) {
            *l2 = answer.second_length;
        }
        return answer.result;
    }
    HRESULT r = result();
    if (r < 0) {
        return r;
    }
    const DWORD size = static_cast<DWORD>(f->memory.size());
    // A buffer without memory refuses every lock here, because no offset is below a size of 0.
    if (offset >= size || bytes > size) {
        add<M>(the_world.bad_locks, 1);
        return E_INVALIDARG_RESULT;
    }
    // A lock that runs past the end wraps. With size 1000, offset 900 and 300 bytes, the first
    // part is 100 bytes at 900 and the second 200 at the start; with 100 bytes there is no second
    // part. Comparing with size - offset avoids the overflow that offset + bytes could have.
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
template <Mode M>
HRESULT HOST_CALL b_play(IDirectSoundBuffer* s, DWORD reserved, DWORD priority, DWORD flags) {
    const auto [f, result] = enter<M>(s, PLAY, {exact(reserved), exact(priority), exact(flags)});
    HRESULT r = result();
    // Play on a buffer that already plays must not renew the start time, or the running cursor
    // would jump back to play_cursor.
    if (r >= 0 && !load<M>(f->playing)) {
        store<M>(f->played_at_ms, system_clock_ms());
        store<M>(f->playing, true);
    }
    return r;
}
template <Mode M> HRESULT HOST_CALL b_set_position(IDirectSoundBuffer* s, DWORD position) {
    const auto [f, result] = enter<M>(s, SET_CURRENT_POSITION, {exact(position)});
    HRESULT r = result();
    if (r >= 0) {
        // Cursor and time are set together because cursor() counts from the pair; a new position
        // with the old time would add the time played before the move.
        store<M>(f->play_cursor, position);
        store<M>(f->played_at_ms, system_clock_ms());
    }
    return r;
}
template <Mode M> HRESULT HOST_CALL b_set_format(IDirectSoundBuffer* s, const WAVEFORMATEX*) {
    return answer<M>(s, SET_FORMAT, {});
}
template <Mode M> HRESULT HOST_CALL b_set_volume(IDirectSoundBuffer* s, LONG v) {
    const auto [f, result] = enter<M>(s, SET_VOLUME, {exact(v)});
    // Stored whatever the script answers, so a test sees the last value sent, not the last one
    // accepted. b_set_frequency does the same.
    store<M>(f->volume, v);
    return result();
}
template <Mode M> HRESULT HOST_CALL b_set_frequency(IDirectSoundBuffer* s, DWORD hz) {
    const auto [f, result] = enter<M>(s, SET_FREQUENCY, {exact(hz)});
    store<M>(f->frequency, hz);
    return result();
}
template <Mode M> HRESULT HOST_CALL b_stop(IDirectSoundBuffer* s) {
    const auto [f, result] = enter<M>(s, STOP, {});
    HRESULT r = result();
    if (r >= 0) {
        // The running position has to be saved while playing is still set, since cursor() advances
        // only then. A later Play goes on from here.
        store<M>(f->play_cursor, cursor<M>(*f));
        store<M>(f->playing, false);
    }
    return r;
}
template <Mode M>
HRESULT HOST_CALL b_unlock(IDirectSoundBuffer* s, void* p1, DWORD l1, void* p2, DWORD l2) {
    // Logged as offsets into the memory, so that a log reads the same in every run.
    const uint8_t* data = self(s)->memory.data();
    // A null part logs as -1, which cannot be confused with offset 0.
    const double off1 = p1 ? double(static_cast<uint8_t*>(p1) - data) : -1.0;
    const double off2 = p2 ? double(static_cast<uint8_t*>(p2) - data) : -1.0;
    return answer<M>(s, UNLOCK, {off1, exact(l1), off2, exact(l2)});
}
template <Mode M> HRESULT HOST_CALL b_restore(IDirectSoundBuffer* s) {
    return answer<M>(s, RESTORE, {});
}

using B = IDirectSoundBuffer;
template <Mode M>
const IDirectSoundBufferVtbl buffer_vtbl = {
    b_query<M>,
    add_ref<M, B>,
    b_release<M>,
    unused<M, B, void*>,
    b_position<M>,
    unused<M, B, WAVEFORMATEX*, DWORD, DWORD*>,
    unused<M, B, LONG*>,
    unused<M, B, LONG*>,
    unused<M, B, DWORD*>,
    unused<M, B, DWORD*>,
    unused<M, B, IDirectSound*, const DSBUFFERDESC*>,
    b_lock<M>,
    b_play<M>,
    b_set_position<M>,
    b_set_format<M>,
    b_set_volume<M>,
    unused<M, B, LONG>,
    b_set_frequency<M>,
    b_stop<M>,
    b_unlock<M>,
    b_restore<M>,
};

// IDirectSound
template <Mode M>
HRESULT HOST_CALL d_create(IDirectSound* s, const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                           IUnknown* outer) {
    // A null description logs as zero flags and zero bytes, and the last argument shows only
    // whether an outer object was given.
    const auto [f, result] = enter<M>(s, CREATE_SOUND_BUFFER,
                                      {exact(desc ? desc->dwFlags : 0u),
                                       exact(desc ? desc->dwBufferBytes : 0u), outer ? 1.0 : 0.0});
    HRESULT r = result();
    // A failed creation, like an empty one below, leaves the script prepared for the next new
    // buffer in place, so it goes to the first buffer really made.
    if (r < 0) {
        return r;
    }
    const auto held = guard<M>();
    if (f->empty_creations > 0) {
        --f->empty_creations;
        return DS_OK;
    }
    ++the_world.buffers_made;
    // Names count from 1 after each reset, so the first buffer is "buf1", in the order of
    // creation.
    FakeBuffer* b =
        make<FakeBuffer>("buf" + std::to_string(the_world.buffers_made), &buffer_vtbl<M>);
    b->script = std::move(f->new_buffer_script);
    // A moved-from container may hold anything valid, so it is cleared to keep the script from
    // reaching a second buffer.
    f->new_buffer_script.clear();
    b->empty_queries = std::exchange(f->new_buffer_empty_queries, 0);
    if (desc != nullptr) {
        b->desc = *desc;
        if (desc->lpwfxFormat != nullptr) {
            // Copied by value while the caller's format is still there; cursor() takes its bytes
            // per second from this copy.
            b->format = *desc->lpwfxFormat;
        }
        b->desc.lpwfxFormat = nullptr; // the caller's record does not outlive the call
        // Sized as asked and filled with a value other than zero, so memory nobody has written
        // does not pass for zeroed sound.
        b->memory.assign(desc->dwBufferBytes, 0xCD);
    }
    the_world.buffers.push_back(b);
    *out = b->com();
    return r;
}
template <Mode M> HRESULT HOST_CALL d_speaker(IDirectSound* s, DWORD config) {
    const auto [f, result] = enter<M>(s, SET_SPEAKER_CONFIG, {exact(config)});
    store<M>(f->speaker_config, config);
    return result();
}

using D = IDirectSound;
template <Mode M>
const IDirectSoundVtbl ds_vtbl = {
    no_interface<M, D>,
    add_ref<M, D>,
    release<M, D>,
    d_create<M>,
    unused<M, D, void*>,
    unused<M, D, IDirectSoundBuffer*, IDirectSoundBuffer**>,
    unused<M, D, void*, DWORD>,
    unused<M, D>,
    unused<M, D, DWORD*>,
    d_speaker<M>,
    unused<M, D, const GUID*>,
};

// Both are made directly, not through CreateSoundBuffer, so the primary buffer is neither counted
// in buffers_made nor listed in buffers.
template <Mode M> void make_directsound() {
    the_world.ds = make<FakeDirectSound>("ds", &ds_vtbl<M>);
    the_world.primary = make<FakeBuffer>("primary", &buffer_vtbl<M>);
}

} // namespace

// Destroys every earlier fake, so pointers from before the call, the host's included, must no
// longer be used, and no other thread may be calling in. The on_call hook is left as it was.
void reset_world(Mode mode) {
    the_world.mode = mode;
    the_world.log.clear();
    the_world.lock_violations = 0;
    the_world.bad_locks = 0;
    for (uint64_t& n : the_world.calls) {
        n = 0;
    }
    the_world.buffers_made = 0;
    the_world.buffers.clear();
    the_world.buffers_3d.clear();
    the_world.listeners.clear();
    the_world.objects.clear();

    // Turns the run-time mode into the template argument. Buffers, 3D buffers and listeners made
    // later inherit it from the method that makes them.
    switch (mode) {
    case Mode::record:
        make_directsound<Mode::record>();
        break;
    case Mode::lean:
        make_directsound<Mode::lean>();
        break;
    case Mode::threads:
        make_directsound<Mode::threads>();
        break;
    }
    // Set before the lending, because b_query reads it to choose between the listener and a 3D
    // buffer.
    the_world.primary->primary = true;
    lend_directsound(the_world.ds->com(), the_world.primary->com());
}

// Null passes through as null; any other pointer must belong to a fake, as self() reads the owner
// beside it.
FakeBuffer* buffer_of(IDirectSoundBuffer* com) {
    return com == nullptr ? nullptr : self(com);
}

FakeBuffer3D* buffer_3d_of(IDirectSound3DBuffer* com) {
    return com == nullptr ? nullptr : self(com);
}

} // namespace fake
