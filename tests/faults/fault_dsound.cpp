/*
 * Stands between a program and the system's dsound.dll: DirectSoundCreate loads the system library
 * and hands out wrappers whose method tables forward to the real objects, or answer with a fault
 * where a script asks for one. The first call reads the script; buffers and 3D interfaces got from
 * a wrapper are wrapped in turn, so that their calls pass through here too. Faults, buffer states,
 * counters and the log sit in one World behind a mutex that is not recursive. A report is written
 * when a DirectSound wrapper loses its last reference and again at process detach.
 */
#include "tests/faults/fault_dsound.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/call.h"

// The kernel's loader and the multimedia clock, declared here: windows.h
// clashes with the project's own DirectSound declarations.
extern "C" {
// Milliseconds in 32 bits, which wrap to 0 after about 49.7 days, so times are compared by their
// difference.
uint32_t HOST_CALL timeGetTime(void);
__declspec(dllimport) void* HOST_CALL LoadLibraryA(const char* name);
__declspec(dllimport) void* HOST_CALL GetProcAddress(void* module, const char* name);
}

using namespace fault_dsound;

namespace {

// ---- the script -------------------------------------------------------------

enum FaultKind { LOST, RESTORE, PLAY, CURSOR, CREATE, QUERY_3D, FAULT_KINDS };
// Indexed by FaultKind, so the order must follow the enum. The names are both the first word of a
// script line and the labels in the report; "restore" is a label only, as parse_line passes over
// it.
constexpr const char* FAULT_NAMES[FAULT_KINDS] = {"lost",   "restore", "play",
                                                  "cursor", "create",  "query3d"};

// One line of the script, together with how far it has run. For example, "lost buffer=2 after=1000
// ms=500" begins a loss on the second secondary buffer, open from 1000 to 1499 ms after its first
// Play.
struct Fault {
    FaultKind kind = LOST;
    // Counts from 1 in creation order. A line without buffer= leaves 0, for which state_of has no
    // state, so its window stays closed.
    int buffer = 0;
    // Kept apart from after because after=0 has a meaning of its own: the window then opens at the
    // buffer's first Play, while without the word it opens at the first call that asks for this
    // kind of fault.
    bool delayed = false;
    uint32_t after = 0;
    uint32_t calls = 0; // 0: no limit
    uint32_t ms = 0;    // 0: no limit
    // Cleared by restore=fails. A buffer once lost is then refused at each Restore, even after the
    // window has closed.
    bool restore_ok = true;
    // Read for creation faults only: the call then answers DS_OK with a null pointer and not an
    // error.
    bool null_object = false;
    // Answers given through take_fault, which the calls= limit is compared with. Refused restores,
    // and the lost answers that follow a closed window, are not counted here.
    uint32_t injected = 0;
    bool begun = false;
    uint32_t begun_at = 0;
};

enum Kind { DIRECT_SOUND, PRIMARY, SECONDARY, BUFFER_3D, LISTENER, KINDS };
// Indexed by Kind, so a new kind needs its name at the same place here and a case in methods_of.
constexpr const char* KIND_NAMES[KINDS] = {"directsound", "primary", "secondary", "buffer3d",
                                           "listener"};

// What happened to one secondary buffer, by creation order.
struct BufferState {
    bool created = false;
    uint32_t created_at = 0;
    bool played = false;
    uint32_t first_play = 0;
    // Outlasts the fault's window: it stays set until restore_refused lets a Restore through.
    bool lost = false;
    bool faulted = false;
    // Times of the first and the last faulty answer of whatever kind, refused restores included.
    uint32_t first_fault = 0;
    uint32_t last_fault = 0;
};
// Buffers past this number are still wrapped and forwarded, but have no state, and so no faults
// and no line in the report.
constexpr int MAX_BUFFERS = 512;

// What a caller holds as its interface pointer. Calls go through the table in the first word, so
// no member may come before vtbl. A wrapper is not deleted when its references run out: it stays
// in the world's list, so that a late call still finds refs at 0 and can be counted.
struct Wrapper {
    const void* vtbl; // first word: the method table this file gives it
    // May point to a freed object once refs has reached 0, which is why real_of looks at refs
    // first.
    void* real;
    Kind kind;
    int index; // the secondary buffer it belongs to, 0 for none
    // Moves in step with the references held on the real object through this wrapper: handing out
    // an interface, AddRef and Release each change both by one.
    long refs;
};

// The order matters, as the logging macros compare with >= and each level includes the ones before
// it.
enum LogLevel { LOG_NONE, LOG_SETTERS, LOG_ALL };

// Never destroyed: the report is written at process detach, possibly after
// the C++ runtime has begun to tear its objects down.
struct World {
    // log_call, inject, wrap, answers_lost and restore_refused take it themselves and must be
    // called without it; take_fault, note_fault and window_open leave it to their caller.
    std::mutex mutex;
    bool ready = false;
    // Filled by read_script before the first object is handed out and not added to afterwards, so
    // a pointer to a Fault stays valid once the mutex is let go.
    std::vector<Fault> faults;
    std::vector<Wrapper*> objects;
    // Slot 0 is left unused, as buffer numbers start at 1 and 0 means no buffer.
    BufferState buffers[MAX_BUFFERS + 1];
    int secondary_count = 0;
    uint32_t wrapped[KINDS] = {};
    // Faulty answers by kind, including those a buffer that is still lost gives after its fault's
    // window has closed.
    uint32_t injected[FAULT_KINDS] = {};
    uint32_t late_calls = 0;
    LogLevel log_level = LOG_NONE;
    std::string log;
    std::string report_path;
    DIRECTSOUNDCREATE create = nullptr;
};
World* world = new World;

bool parse_number(const char* text, uint32_t& out) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    // The end pointer must have moved and must stand on the terminator: "250" passes, while
    // "250ms" is refused and leaves out as it was.
    if (end == text || *end != '\0') {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// One line of the script; answers false for a line it does not understand,
// which is said on the error output and otherwise ignored.
bool parse_line(std::string line) {
    if (size_t hash = line.find('#'); hash != std::string::npos) {
        line.resize(hash);
    }
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        // Counting \r as a blank keeps Windows line ends, which come through because the file is
        // read in binary, out of the last word.
        size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos) {
            break;
        }
        size_t end = line.find_first_of(" \t\r", start);
        end = end == std::string::npos ? line.size() : end;
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    if (words.empty()) {
        return true;
    }
    if (words[0] == "log") {
        // "log" followed by anything but "all" means the setters; a later log line overrides an
        // earlier one.
        world->log_level = words.size() > 1 && words[1] == "all" ? LOG_ALL : LOG_SETTERS;
        return true;
    }
    Fault fault;
    bool known = false;
    for (int k = 0; k < FAULT_KINDS; ++k) {
        // A refused Restore cannot be scripted by itself: it follows from a lost fault, either
        // through its open window or through restore=fails.
        if (k != RESTORE && words[0] == FAULT_NAMES[k]) {
            fault.kind = static_cast<FaultKind>(k);
            known = true;
        }
    }
    if (!known) {
        return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        size_t equals = word.find('=');
        std::string key = word.substr(0, equals);
        // A word without '=' is all key and has no value. That is fine for null, while the keys
        // that need a number then fail in parse_number.
        const char* value = equals == std::string::npos ? "" : word.c_str() + equals + 1;
        uint32_t number = 0;
        if (key == "null") {
            fault.null_object = true;
        } else if (key == "restore") {
            // This key has to be tested before parse_number, since it takes a word and not a
            // number.
            fault.restore_ok = std::strcmp(value, "fails") != 0;
        } else if (!parse_number(value, number)) {
            return false;
        } else if (key == "buffer") {
            fault.buffer = static_cast<int>(number);
        } else if (key == "after") {
            fault.delayed = true;
            fault.after = number;
        } else if (key == "calls") {
            fault.calls = number;
        } else if (key == "ms") {
            fault.ms = number;
        } else {
            return false;
        }
    }
    // Reached only when each word was understood, so a line with one bad word adds no fault at
    // all.
    world->faults.push_back(fault);
    return true;
}

// Joins the faults in FAULT_DSOUND_FAULTS, where ';' ends a line, with those in the file
// FAULT_DSOUND_SCRIPT names. The inline ones come first, which matters when two faults fit the
// same call, as take_fault uses the earlier one.
void read_script() {
    std::string text;
    if (const char* inline_text = std::getenv("FAULT_DSOUND_FAULTS")) {
        text = inline_text;
        for (char& c : text) {
            c = c == ';' ? '\n' : c;
        }
    }
    if (const char* path = std::getenv("FAULT_DSOUND_SCRIPT"); path != nullptr && *path) {
        if (FILE* f = std::fopen(path, "rb")) {
            char chunk[512];
            size_t n = 0;
            // Keeps the last inline line from running into the first line of the file.
            text += '\n';
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
                text.append(chunk, n);
            }
            std::fclose(f);
        } else {
            std::fprintf(stderr, "fault_dsound: cannot read the script %s\n", path);
        }
    }
    size_t at = 0;
    // With <=, the empty rest after a final newline is still parsed, and passes as a blank line.
    // For the four characters "lost", at goes from 0 to 5 and the loop ends after one line.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(at, end - at);
        if (!parse_line(line)) {
            std::fprintf(stderr, "fault_dsound: script line not understood: %s\n", line.c_str());
        }
        at = end + 1;
    }
    // Without this variable the path stays empty and write_report does nothing.
    if (const char* path = std::getenv("FAULT_DSOUND_REPORT")) {
        world->report_path = path;
    }
}

// ---- faults -----------------------------------------------------------------

BufferState* state_of(int index) {
    // Null for 0 and for numbers above MAX_BUFFERS; callers take that as a buffer without faults.
    return index > 0 && index <= MAX_BUFFERS ? &world->buffers[index] : nullptr;
}

// Whether the fault's window is open now, without counting an answer.
bool window_open(const Fault& fault, uint32_t now) {
    const BufferState* state = state_of(fault.buffer);
    if (state == nullptr) {
        return false;
    }
    // A window that has not begun starts now, so the elapsed time tested at the end is 0 and ms=
    // cannot close it yet.
    uint32_t begin = now;
    if (fault.delayed) {
        // The signed difference keeps this right when the clock wraps. With a first Play at 5000
        // and after=2000 it is -1 at 6999 and 0 at 7000, where the window opens. Before the first
        // Play there is nothing to count from.
        if (!state->played || static_cast<int32_t>(now - (state->first_play + fault.after)) < 0) {
            return false;
        }
        begin = state->first_play + fault.after;
    } else if (fault.begun) {
        begin = fault.begun_at;
    }
    // calls= and ms= may both be given; whichever limit is reached first closes the window.
    if (fault.calls != 0 && fault.injected >= fault.calls) {
        return false;
    }
    // The end is exclusive: a window that began at 7000 with ms=500 holds up to 7499.
    return fault.ms == 0 || now - begin < fault.ms;
}

void note_fault(FaultKind kind, int index, uint32_t now) {
    // Feeds the report only. The fault's own count, which limits it, is raised in take_fault.
    ++world->injected[kind];
    if (BufferState* state = state_of(index)) {
        if (!state->faulted) {
            state->faulted = true;
            state->first_fault = now;
        }
        state->last_fault = now;
    }
}

// Answers the fault of this kind that holds for the buffer now, counting the
// answer, or null. Called with the world's mutex held.
Fault* take_fault(FaultKind kind, int index, uint32_t now) {
    // The first fault in script order that fits wins, and only that one is charged for the answer.
    for (Fault& fault : world->faults) {
        if (fault.kind != kind || fault.buffer != index || !window_open(fault, now)) {
            continue;
        }
        // begun_at matters for faults without after=, whose window runs from their first answer;
        // the others are measured from the first Play.
        if (!fault.begun) {
            fault.begun = true;
            fault.begun_at = now;
        }
        ++fault.injected;
        note_fault(kind, index, now);
        return &fault;
    }
    return nullptr;
}

// For callers that do not hold the mutex and need only a yes or no. Each yes uses up one answer of
// the fault, so it must be asked once per call.
bool inject(FaultKind kind, int index) {
    const std::lock_guard<std::mutex> hold(world->mutex);
    return take_fault(kind, index, timeGetTime()) != nullptr;
}

// ---- the report -------------------------------------------------------------

void appendf(std::string& out, const char* format, ...) {
    // Longer text is cut at 511 characters, so the collected log is added to the report directly
    // and not through here.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// Takes no lock: release calls it with the mutex held, DllMain without. Each call writes the whole
// file anew, so the report at detach replaces one written at a release.
void write_report(const char* when) {
    if (world->report_path.empty()) {
        return;
    }
    std::string text;
    appendf(text, "written %s\nclock %u\nwrapped", when, timeGetTime());
    for (int k = 0; k < KINDS; ++k) {
        appendf(text, " %s=%u", KIND_NAMES[k], world->wrapped[k]);
    }
    uint32_t live = 0;
    std::string live_lines;
    for (const Wrapper* w : world->objects) {
        // Released wrappers are still in the list. The DirectSound wrapper whose last release led
        // here already has refs at 0 and is not listed as live.
        if (w->refs > 0) {
            ++live;
            appendf(live_lines, "live-object %s#%d refs=%ld\n", KIND_NAMES[w->kind], w->index,
                    w->refs);
        }
    }
    appendf(text, "\nlive %u\n", live);
    text += live_lines;
    appendf(text, "late-calls %u\ninjected", world->late_calls);
    for (int k = 0; k < FAULT_KINDS; ++k) {
        appendf(text, " %s=%u", FAULT_NAMES[k], world->injected[k]);
    }
    text += '\n';
    // secondary_count goes on counting past the states that are kept, hence both bounds.
    for (int i = 1; i <= world->secondary_count && i <= MAX_BUFFERS; ++i) {
        const BufferState& b = world->buffers[i];
        appendf(text, "buffer %d created=%u", i, b.created_at);
        if (b.played) {
            appendf(text, " played=%u", b.first_play);
        }
        if (b.faulted) {
            appendf(text, " first-fault=%u last-fault=%u", b.first_fault, b.last_fault);
        }
        text += '\n';
    }
    text += world->log;
    if (FILE* f = std::fopen(world->report_path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Takes the mutex, so release, which already holds it when it logs, appends its line directly
// instead.
void log_call(const Wrapper* w, const char* method, HRESULT result, const char* format, ...) {
    char values[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(values, sizeof values, format, args);
    va_end(args);
    const std::lock_guard<std::mutex> hold(world->mutex);
    // Once the log has reached 16 MiB (16 << 20 = 16777216 bytes) later calls are dropped, so it
    // keeps its beginning and loses its end.
    if (world->log.size() < (16u << 20)) {
        appendf(world->log, "log %u %s#%d %s(%s) -> 0x%08lX\n", timeGetTime(), KIND_NAMES[w->kind],
                w->index, method, values, static_cast<unsigned long>(result));
    }
}

// The level is tested before the values are evaluated, so with logging off a call costs one
// comparison and no formatting or locking.
#define LOG_SETTER(w, method, result, ...)                                                         \
    do {                                                                                           \
        if (world->log_level >= LOG_SETTERS) {                                                     \
            log_call(w, method, result, __VA_ARGS__);                                              \
        }                                                                                          \
    } while (false)
// Used for Lock, Unlock and GetCurrentPosition, which appear only after "log all".
#define LOG_POLL(w, method, result, ...)                                                           \
    do {                                                                                           \
        if (world->log_level >= LOG_ALL) {                                                         \
            log_call(w, method, result, __VA_ARGS__);                                              \
        }                                                                                          \
    } while (false)

// ---- wrapping ---------------------------------------------------------------

extern const IDirectSoundVtbl DIRECT_SOUND_METHODS;
// The tables point to functions defined further down, and those reach the tables again through
// wrap and methods_of; declaring them here breaks that circle.
extern const IDirectSoundBufferVtbl BUFFER_METHODS;
extern const IDirectSound3DBufferVtbl BUFFER_3D_METHODS;
extern const IDirectSound3DListenerVtbl LISTENER_METHODS;

// Primary and secondary buffers share one table. What sets them apart is the wrapper's index,
// which is 0 for a primary and so keeps faults away from it.
const void* methods_of(Kind kind) {
    switch (kind) {
    case DIRECT_SOUND:
        return &DIRECT_SOUND_METHODS;
    case PRIMARY:
    case SECONDARY:
        return &BUFFER_METHODS;
    case BUFFER_3D:
        return &BUFFER_3D_METHODS;
    case LISTENER:
        return &LISTENER_METHODS;
    default:
        return nullptr;
    }
}

// The wrapper of a real object that holds one reference more: the live one
// already made for it (so that an interface keeps one identity), or a new one.
void* wrap(void* real, Kind kind, int index) {
    if (real == nullptr) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> hold(world->mutex);
    for (Wrapper* w : world->objects) {
        // The address of a freed object can be used again, so a wrapper without references must
        // not match. The kind is compared too, as a wrapper's method table fits one kind of
        // interface only.
        if (w->real == real && w->refs > 0 && w->kind == kind) {
            // The caller has just been given one more reference on the real object, and the
            // wrapper has to count it as well.
            ++w->refs;
            return w;
        }
    }
    auto* w = new Wrapper{methods_of(kind), real, kind, index, 1};
    world->objects.push_back(w);
    ++world->wrapped[kind];
    return w;
}

template <typename Self> Wrapper* wrapper_of(Self* self) {
    // Valid only for pointers that wrap handed out, since nothing here checks that.
    return reinterpret_cast<Wrapper*>(self);
}

// The real object behind a wrapper, or null for one already released (the
// call is counted and not forwarded).
template <typename Self> Self* real_of(Self* self) {
    // Callers must test the result for null and then answer CALL_AFTER_RELEASE, or 0 where the
    // method returns a count.
    Wrapper* w = wrapper_of(self);
    if (w->refs <= 0) {
        const std::lock_guard<std::mutex> hold(world->mutex);
        ++world->late_calls;
        return nullptr;
    }
    return static_cast<Self*>(w->real);
}

// An object got from another: a buffer's interfaces stay with its buffer.
Kind kind_by_interface(const GUID* iid, Kind asked_of, bool& known) {
    known = true;
    if (std::memcmp(iid, &IID_IDirectSound3DBuffer, sizeof(GUID)) == 0) {
        return BUFFER_3D;
    }
    if (std::memcmp(iid, &IID_IDirectSound3DListener, sizeof(GUID)) == 0) {
        return LISTENER;
    }
    if (std::memcmp(iid, &IID_IDirectSoundBuffer, sizeof(GUID)) == 0) {
        // A 3D interface leads back to a secondary buffer and a listener to the primary one. With
        // that kind, wrap finds the live wrapper the buffer already has and does not make a
        // second.
        return asked_of == BUFFER_3D ? SECONDARY : asked_of == LISTENER ? PRIMARY : asked_of;
    }
    if (std::memcmp(iid, &IID_IDirectSound, sizeof(GUID)) == 0) {
        return DIRECT_SOUND;
    }
    known = false;
    return asked_of;
}

template <typename Self>
HRESULT HOST_CALL query_interface(Self* self, const GUID* iid, void** out) {
    Wrapper* w = wrapper_of(self);
    Self* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    bool known = false;
    const Kind kind = kind_by_interface(iid, w->kind, known);
    // Asked before the real object is, so a faulted query leaves no real reference behind. Only a
    // query on a secondary buffer is affected.
    if (kind == BUFFER_3D && w->kind == SECONDARY && inject(QUERY_3D, w->index)) {
        if (out != nullptr) {
            *out = nullptr;
        }
        return E_NOINTERFACE;
    }
    // A success carries a real reference, which the wrapper made below takes over. The new wrapper
    // inherits the buffer's number, so the report can tell which buffer a 3D interface belongs to.
    const HRESULT result = real->vtbl->QueryInterface(real, iid, out);
    // Interfaces this file has no table for go out as they came.
    if (result >= 0 && out != nullptr && known) {
        *out = wrap(*out, kind, w->index);
    }
    return result;
}

template <typename Self> uint32_t HOST_CALL add_ref(Self* self) {
    Wrapper* w = wrapper_of(self);
    Self* real = real_of(self);
    if (real == nullptr) {
        return 0;
    }
    real->vtbl->AddRef(real);
    const std::lock_guard<std::mutex> hold(world->mutex);
    // The wrapper's own count, which need not equal the one the real object returned.
    return static_cast<uint32_t>(++w->refs);
}

template <typename Self> uint32_t HOST_CALL release(Self* self) {
    Wrapper* w = wrapper_of(self);
    Self* real = real_of(self);
    if (real == nullptr) {
        return 0;
    }
    // Called before the mutex is taken, so the real library does not run under it, and before the
    // report, which therefore describes the state after this release.
    real->vtbl->Release(real);
    const std::lock_guard<std::mutex> hold(world->mutex);
    const long left = --w->refs;
    if (left == 0 && world->log_level >= LOG_SETTERS) {
        appendf(world->log, "log %u %s#%d Release(final)\n", timeGetTime(), KIND_NAMES[w->kind],
                w->index);
    }
    if (left == 0 && w->kind == DIRECT_SOUND) {
        write_report("release");
    }
    return static_cast<uint32_t>(left);
}

// A method that only forwards, and one that also logs what it sets:
// PARAMS and ARGS are parenthesised lists, FORMAT and its values show it.
#define AFTER_SELF(...) __VA_OPT__(, ) __VA_ARGS__
// AFTER_SELF puts the comma in front of a list only if the list has something in it: (DWORD
// config) becomes ", DWORD config", and () becomes nothing, so methods without arguments can use
// the same macro.
#define FORWARD(Self, name, method, PARAMS, ARGS)                                                  \
    HRESULT HOST_CALL name(Self* self AFTER_SELF PARAMS) {                                         \
        Self* real = real_of(self);                                                                \
        return real == nullptr ? CALL_AFTER_RELEASE : real->vtbl->method(real AFTER_SELF ARGS);    \
    }
// The line is logged after the real call, so that it can show the result; a call on a released
// wrapper returns earlier and is not logged. At least one value must follow FORMAT, or a stray
// comma would be left.
#define FORWARD_LOGGED(Self, name, method, PARAMS, ARGS, FORMAT, ...)                              \
    HRESULT HOST_CALL name(Self* self AFTER_SELF PARAMS) {                                         \
        Self* real = real_of(self);                                                                \
        if (real == nullptr) {                                                                     \
            return CALL_AFTER_RELEASE;                                                             \
        }                                                                                          \
        const HRESULT result = real->vtbl->method(real AFTER_SELF ARGS);                           \
        LOG_SETTER(wrapper_of(self), #method, result, FORMAT, __VA_ARGS__);                        \
        return result;                                                                             \
    }

double value(D3DVALUE v) {
    return static_cast<double>(v);
}

// Setters of a vector, of one value and of all parameters, alike on the 3D
// buffer and the listener.
#define FORWARD_SET_VECTOR(Self, name, method)                                                     \
    FORWARD_LOGGED(Self, name, method, (D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply),          \
                   (x, y, z, apply), "%g, %g, %g, %u", value(x), value(y), value(z), apply)
#define FORWARD_SET_VALUE(Self, name, method)                                                      \
    FORWARD_LOGGED(Self, name, method, (D3DVALUE v, DWORD apply), (v, apply), "%g, %u", value(v),  \
                   apply)
// Logs the address of the parameter block and not its contents, so values set this way do not show
// in the log.
#define FORWARD_SET_ALL(Self, name)                                                                \
    FORWARD_LOGGED(Self, name, SetAllParameters, (const void* p, DWORD apply), (p, apply),         \
                   "%p, %u", p, apply)

// ---- IDirectSound -----------------------------------------------------------

using DS = IDirectSound;

HRESULT HOST_CALL ds_create_sound_buffer(DS* self, const DSBUFFERDESC* desc,
                                         IDirectSoundBuffer** out, IUnknown* outer) {
    Wrapper* w = wrapper_of(self);
    DS* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    // A call without a description counts as one for a secondary buffer and takes a number.
    const bool primary = desc != nullptr && (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    int index = 0;
    Fault* fault = nullptr;
    if (!primary) {
        const std::lock_guard<std::mutex> hold(world->mutex);
        // Taken before the outcome is known, so a failed creation uses up a number: if the second
        // of three requests fails, the third is still buffer 3.
        index = ++world->secondary_count;
        if (BufferState* state = state_of(index)) {
            state->created = true;
            state->created_at = timeGetTime();
        }
        // take_fault and not inject, because the mutex is already held and the fault's null_object
        // is needed below.
        fault = take_fault(CREATE, index, timeGetTime());
    }
    HRESULT result = DS_OK;
    if (fault != nullptr) {
        // The real object is not asked on a fault, so there is nothing to release; the out pointer
        // is cleared in either form.
        result = fault->null_object ? DS_OK : DSERR_OUTOFMEMORY;
        if (out != nullptr) {
            *out = nullptr;
        }
    } else {
        result = real->vtbl->CreateSoundBuffer(real, desc, out, outer);
        if (result >= 0 && out != nullptr) {
            *out =
                static_cast<IDirectSoundBuffer*>(wrap(*out, primary ? PRIMARY : SECONDARY, index));
        }
    }
    const WAVEFORMATEX* f = desc != nullptr ? desc->lpwfxFormat : nullptr;
    LOG_SETTER(w, "CreateSoundBuffer", result, "flags 0x%X, %u bytes, %u Hz, %u bits, buffer %d",
               desc != nullptr ? desc->dwFlags : 0u, desc != nullptr ? desc->dwBufferBytes : 0u,
               f != nullptr ? f->nSamplesPerSec : 0u, f != nullptr ? f->wBitsPerSample : 0u, index);
    return result;
}

HRESULT HOST_CALL ds_duplicate_sound_buffer(DS* self, IDirectSoundBuffer* original,
                                            IDirectSoundBuffer** out) {
    DS* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    // The original arrives as a wrapper, which the real library cannot use, so its real object is
    // passed on.
    Wrapper* from = original != nullptr ? wrapper_of(original) : nullptr;
    const HRESULT result = real->vtbl->DuplicateSoundBuffer(
        real, from != nullptr ? static_cast<IDirectSoundBuffer*>(from->real) : nullptr, out);
    // Copies get number 0: they do not shift the numbering of created buffers, no fault reaches
    // them, and they have no line of their own among the buffers in the report.
    if (result >= 0 && out != nullptr) {
        *out = static_cast<IDirectSoundBuffer*>(wrap(*out, SECONDARY, 0));
    }
    return result;
}

// These calls carry no faults. Those that set something leave a line in the log, the others are
// only passed on.
FORWARD(DS, ds_get_caps, GetCaps, (void* caps), (caps))
FORWARD_LOGGED(DS, ds_set_cooperative_level, SetCooperativeLevel, (void* window, DWORD level),
               (window, level), "%p, %u", window, level)
FORWARD(DS, ds_compact, Compact, (), ())
FORWARD(DS, ds_get_speaker_config, GetSpeakerConfig, (DWORD * config), (config))
FORWARD_LOGGED(DS, ds_set_speaker_config, SetSpeakerConfig, (DWORD config), (config), "%u", config)
FORWARD(DS, ds_initialize, Initialize, (const GUID* device), (device))

const IDirectSoundVtbl DIRECT_SOUND_METHODS = {
    query_interface<DS>,      add_ref<DS>,   release<DS>,
    ds_create_sound_buffer,   ds_get_caps,   ds_duplicate_sound_buffer,
    ds_set_cooperative_level, ds_compact,    ds_get_speaker_config,
    ds_set_speaker_config,    ds_initialize,
};

// ---- IDirectSoundBuffer -----------------------------------------------------

using Buffer = IDirectSoundBuffer;

// Whether the buffer answers lost now: a loss begins, or one has not been
// restored yet.
bool answers_lost(int index) {
    const std::lock_guard<std::mutex> hold(world->mutex);
    BufferState* state = state_of(index);
    if (state == nullptr) {
        return false;
    }
    const uint32_t now = timeGetTime();
    // An open fault is asked first, so each lost answer within its window uses up one of its
    // calls.
    if (take_fault(LOST, index, now) != nullptr) {
        state->lost = true;
        return true;
    }
    // With "lost buffer=1 calls=1", the first Lock takes the fault and marks the buffer; the next
    // finds the window closed but is still answered as lost here, until a Restore clears the mark.
    if (state->lost) {
        note_fault(LOST, index, now);
        return true;
    }
    return false;
}

// A lost buffer comes back once no burst of loss lasts any more and none is
// for good.
bool restore_refused(int index) {
    const std::lock_guard<std::mutex> hold(world->mutex);
    BufferState* state = state_of(index);
    // A buffer without an injected loss is left to the real Restore, so a loss the system itself
    // reports can still be repaired.
    if (state == nullptr || !state->lost) {
        return false;
    }
    const uint32_t now = timeGetTime();
    for (const Fault& fault : world->faults) {
        // window_open only looks, so refused restores do not use up calls=. With ms=500 and a
        // first lost answer at 1000, a Restore at 1499 is refused and one at 1500 goes through.
        if (fault.kind == LOST && fault.buffer == index &&
            (!fault.restore_ok || window_open(fault, now))) {
            note_fault(RESTORE, index, now);
            return true;
        }
    }
    state->lost = false;
    return false;
}

HRESULT HOST_CALL buffer_lock(Buffer* self, DWORD offset, DWORD bytes, void** first,
                              DWORD* first_length, void** second, DWORD* second_length,
                              DWORD flags) {
    Wrapper* w = wrapper_of(self);
    Buffer* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    // Stands if a loss holds: the real buffer is then not called, and the out-parameters stay as
    // the caller left them.
    HRESULT result = DSERR_BUFFERLOST;
    if (!answers_lost(w->index)) {
        result = real->vtbl->Lock(real, offset, bytes, first, first_length, second, second_length,
                                  flags);
    }
    LOG_POLL(w, "Lock", result, "%u, %u, 0x%X", offset, bytes, flags);
    return result;
}

HRESULT HOST_CALL buffer_unlock(Buffer* self, void* first, DWORD first_length, void* second,
                                DWORD second_length) {
    Wrapper* w = wrapper_of(self);
    Buffer* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    HRESULT result = DSERR_BUFFERLOST;
    // Asked again here, so a loss can begin between a Lock and its Unlock, and each of the two
    // counts towards calls=.
    if (!answers_lost(w->index)) {
        result = real->vtbl->Unlock(real, first, first_length, second, second_length);
    }
    LOG_POLL(w, "Unlock", result, "%u, %u", first_length, second_length);
    return result;
}

HRESULT HOST_CALL buffer_restore(Buffer* self) {
    Wrapper* w = wrapper_of(self);
    Buffer* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    const HRESULT result = restore_refused(w->index) ? DSERR_BUFFERLOST : real->vtbl->Restore(real);
    LOG_SETTER(w, "Restore", result, "%s", "");
    return result;
}

HRESULT HOST_CALL buffer_play(Buffer* self, DWORD reserved, DWORD priority, DWORD flags) {
    Wrapper* w = wrapper_of(self);
    Buffer* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    {
        // A delayed fault counts from the first Play asked for, whatever it answers.
        const std::lock_guard<std::mutex> hold(world->mutex);
        BufferState* state = state_of(w->index);
        // Set before inject is asked, so a play fault with after=0 already hits this first Play.
        // The block has to end before that, as inject takes the mutex itself.
        if (state != nullptr && !state->played) {
            state->played = true;
            state->first_play = timeGetTime();
        }
    }
    const HRESULT result =
        inject(PLAY, w->index) ? DSERR_GENERIC : real->vtbl->Play(real, reserved, priority, flags);
    LOG_SETTER(w, "Play", result, "%u, %u, 0x%X", reserved, priority, flags);
    return result;
}

HRESULT HOST_CALL buffer_get_current_position(Buffer* self, DWORD* play, DWORD* write) {
    Wrapper* w = wrapper_of(self);
    Buffer* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    // On a fault neither cursor is written.
    const HRESULT result = inject(CURSOR, w->index)
                               ? DSERR_GENERIC
                               : real->vtbl->GetCurrentPosition(real, play, write);
    LOG_POLL(w, "GetCurrentPosition", result, "%u, %u", play != nullptr ? *play : 0u,
             write != nullptr ? *write : 0u);
    return result;
}

HRESULT HOST_CALL buffer_initialize(Buffer* self, IDirectSound* ds, const DSBUFFERDESC* desc) {
    Buffer* real = real_of(self);
    if (real == nullptr) {
        return CALL_AFTER_RELEASE;
    }
    // The real buffer needs the real DirectSound object and not the wrapper the caller knows.
    IDirectSound* real_ds = ds != nullptr ? static_cast<IDirectSound*>(wrapper_of(ds)->real) : ds;
    return real->vtbl->Initialize(real, real_ds, desc);
}

// GetStatus passes on what the real buffer says, so an injected loss shows in Lock, Unlock and
// Restore but not there.
FORWARD(Buffer, buffer_get_caps, GetCaps, (void* caps), (caps))
FORWARD(Buffer, buffer_get_format, GetFormat, (WAVEFORMATEX * format, DWORD size, DWORD* written),
        (format, size, written))
FORWARD(Buffer, buffer_get_volume, GetVolume, (LONG * volume), (volume))
FORWARD(Buffer, buffer_get_pan, GetPan, (LONG * pan), (pan))
FORWARD(Buffer, buffer_get_frequency, GetFrequency, (DWORD * frequency), (frequency))
FORWARD(Buffer, buffer_get_status, GetStatus, (DWORD * status), (status))
FORWARD_LOGGED(Buffer, buffer_set_current_position, SetCurrentPosition, (DWORD position),
               (position), "%u", position)
FORWARD_LOGGED(Buffer, buffer_set_format, SetFormat, (const WAVEFORMATEX* format), (format),
               "%u Hz, %u bits, %u channels", format != nullptr ? format->nSamplesPerSec : 0u,
               format != nullptr ? format->wBitsPerSample : 0u,
               format != nullptr ? format->nChannels : 0u)
FORWARD_LOGGED(Buffer, buffer_set_volume, SetVolume, (LONG volume), (volume), "%ld",
               static_cast<long>(volume))
FORWARD_LOGGED(Buffer, buffer_set_pan, SetPan, (LONG pan), (pan), "%ld", static_cast<long>(pan))
FORWARD_LOGGED(Buffer, buffer_set_frequency, SetFrequency, (DWORD frequency), (frequency), "%u",
               frequency)
FORWARD_LOGGED(Buffer, buffer_stop, Stop, (), (), "%s", "")

const IDirectSoundBufferVtbl BUFFER_METHODS = {
    query_interface<Buffer>,
    add_ref<Buffer>,
    release<Buffer>,
    buffer_get_caps,
    buffer_get_current_position,
    buffer_get_format,
    buffer_get_volume,
    buffer_get_pan,
    buffer_get_frequency,
    buffer_get_status,
    buffer_initialize,
    buffer_lock,
    buffer_play,
    buffer_set_current_position,
    buffer_set_format,
    buffer_set_volume,
    buffer_set_pan,
    buffer_set_frequency,
    buffer_stop,
    buffer_unlock,
    buffer_restore,
};

// ---- IDirectSound3DBuffer ---------------------------------------------------

using Buffer3D = IDirectSound3DBuffer;

// No faults are injected in the 3D methods themselves; the script can only keep a caller from
// getting the interface, in query_interface.
FORWARD(Buffer3D, b3_get_all_parameters, GetAllParameters, (void* p), (p))
FORWARD(Buffer3D, b3_get_cone_angles, GetConeAngles, (DWORD * inside, DWORD* outside),
        (inside, outside))
FORWARD(Buffer3D, b3_get_cone_orientation, GetConeOrientation, (D3DVECTOR * v), (v))
FORWARD(Buffer3D, b3_get_cone_outside_volume, GetConeOutsideVolume, (LONG * volume), (volume))
FORWARD(Buffer3D, b3_get_max_distance, GetMaxDistance, (D3DVALUE * d), (d))
FORWARD(Buffer3D, b3_get_min_distance, GetMinDistance, (D3DVALUE * d), (d))
FORWARD(Buffer3D, b3_get_mode, GetMode, (DWORD * mode), (mode))
FORWARD(Buffer3D, b3_get_position, GetPosition, (D3DVECTOR * v), (v))
FORWARD(Buffer3D, b3_get_velocity, GetVelocity, (D3DVECTOR * v), (v))
FORWARD_SET_ALL(Buffer3D, b3_set_all_parameters)
FORWARD_LOGGED(Buffer3D, b3_set_cone_angles, SetConeAngles,
               (DWORD inside, DWORD outside, DWORD apply), (inside, outside, apply), "%u, %u, %u",
               inside, outside, apply)
FORWARD_SET_VECTOR(Buffer3D, b3_set_cone_orientation, SetConeOrientation)
FORWARD_LOGGED(Buffer3D, b3_set_cone_outside_volume, SetConeOutsideVolume,
               (LONG volume, DWORD apply), (volume, apply), "%ld, %u", static_cast<long>(volume),
               apply)
FORWARD_SET_VALUE(Buffer3D, b3_set_max_distance, SetMaxDistance)
FORWARD_SET_VALUE(Buffer3D, b3_set_min_distance, SetMinDistance)
FORWARD_LOGGED(Buffer3D, b3_set_mode, SetMode, (DWORD mode, DWORD apply), (mode, apply), "%u, %u",
               mode, apply)
FORWARD_SET_VECTOR(Buffer3D, b3_set_position, SetPosition)
FORWARD_SET_VECTOR(Buffer3D, b3_set_velocity, SetVelocity)

const IDirectSound3DBufferVtbl BUFFER_3D_METHODS = {
    query_interface<Buffer3D>,
    add_ref<Buffer3D>,
    release<Buffer3D>,
    b3_get_all_parameters,
    b3_get_cone_angles,
    b3_get_cone_orientation,
    b3_get_cone_outside_volume,
    b3_get_max_distance,
    b3_get_min_distance,
    b3_get_mode,
    b3_get_position,
    b3_get_velocity,
    b3_set_all_parameters,
    b3_set_cone_angles,
    b3_set_cone_orientation,
    b3_set_cone_outside_volume,
    b3_set_max_distance,
    b3_set_min_distance,
    b3_set_mode,
    b3_set_position,
    b3_set_velocity,
};

// ---- IDirectSound3DListener -------------------------------------------------

using Listener = IDirectSound3DListener;

// CommitDeferredSettings is logged like a setter, so the log shows in order when settings deferred
// by their apply argument took effect.
FORWARD(Listener, l_get_all_parameters, GetAllParameters, (void* p), (p))
FORWARD(Listener, l_get_distance_factor, GetDistanceFactor, (D3DVALUE * f), (f))
FORWARD(Listener, l_get_doppler_factor, GetDopplerFactor, (D3DVALUE * f), (f))
FORWARD(Listener, l_get_orientation, GetOrientation, (D3DVECTOR * front, D3DVECTOR* top),
        (front, top))
FORWARD(Listener, l_get_position, GetPosition, (D3DVECTOR * v), (v))
FORWARD(Listener, l_get_rolloff_factor, GetRolloffFactor, (D3DVALUE * f), (f))
FORWARD(Listener, l_get_velocity, GetVelocity, (D3DVECTOR * v), (v))
FORWARD_SET_ALL(Listener, l_set_all_parameters)
FORWARD_SET_VALUE(Listener, l_set_distance_factor, SetDistanceFactor)
FORWARD_SET_VALUE(Listener, l_set_doppler_factor, SetDopplerFactor)
FORWARD_LOGGED(Listener, l_set_orientation, SetOrientation,
               (D3DVALUE fx, D3DVALUE fy, D3DVALUE fz, D3DVALUE tx, D3DVALUE ty, D3DVALUE tz,
                DWORD apply),
               (fx, fy, fz, tx, ty, tz, apply), "%g, %g, %g, %g, %g, %g, %u", value(fx), value(fy),
               value(fz), value(tx), value(ty), value(tz), apply)
FORWARD_SET_VECTOR(Listener, l_set_position, SetPosition)
FORWARD_SET_VALUE(Listener, l_set_rolloff_factor, SetRolloffFactor)
FORWARD_SET_VECTOR(Listener, l_set_velocity, SetVelocity)
FORWARD_LOGGED(Listener, l_commit_deferred_settings, CommitDeferredSettings, (), (), "%s", "")

const IDirectSound3DListenerVtbl LISTENER_METHODS = {
    query_interface<Listener>,
    add_ref<Listener>,
    release<Listener>,
    l_get_all_parameters,
    l_get_distance_factor,
    l_get_doppler_factor,
    l_get_orientation,
    l_get_position,
    l_get_rolloff_factor,
    l_get_velocity,
    l_set_all_parameters,
    l_set_distance_factor,
    l_set_doppler_factor,
    l_set_orientation,
    l_set_position,
    l_set_rolloff_factor,
    l_set_velocity,
    l_commit_deferred_settings,
};

} // namespace

// ---- the library's own entries ------------------------------------------------

extern "C" {

__declspec(dllexport) HRESULT HOST_CALL
    DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer) {
    {
        const std::lock_guard<std::mutex> hold(world->mutex);
        // This must not move into DllMain, where loading another library while the loader's lock
        // is held can deadlock. Holding the mutex makes a second thread wait until the script and
        // the library are in place.
        if (!world->ready) {
            world->ready = true;
            read_script();
            // This file is not called dsound.dll, so the name finds the system's.
            if (void* system = LoadLibraryA("dsound.dll")) {
                world->create = reinterpret_cast<DIRECTSOUNDCREATE>(
                    GetProcAddress(system, "DirectSoundCreate"));
            }
        }
    }
    // ready stays set after a failed load, so it is not tried again and later calls end here as
    // well.
    if (world->create == nullptr) {
        std::fprintf(stderr, "fault_dsound: the system's dsound.dll was not found\n");
        return DSERR_GENERIC;
    }
    // The mutex is free again by now, as it has to be for wrap.
    const HRESULT result = world->create(device, out, outer);
    if (result >= 0 && out != nullptr) {
        *out = static_cast<IDirectSound*>(wrap(*out, DIRECT_SOUND, 0));
    }
    return result;
}

// At process detach other threads may have been ended holding the mutex, so
// the report is written without it.
int HOST_CALL DllMain(void*, uint32_t reason, void*) {
    constexpr uint32_t PROCESS_DETACH = 0;
    // Until the first DirectSoundCreate the script has not been read, so there is no report path
    // and nothing to tell.
    if (reason == PROCESS_DETACH && world->ready) {
        write_report("detach");
    }
    // Windows looks at this value only at process attach, where 0 would make the loading fail.
    return 1;
}
}
