// Runs a table of provider calls and prints, after each, what the voice's
// DirectSound buffers hold, every value in hex. With --state X87,MXCSR each
// entry is called in that floating-point state on a stack misaligned by 4, 8
// or 12 bytes in turn; without it in the default state on an aligned stack.
// game_state.py runs both and compares them line for line. Each entry must
// also hand back the control words exactly as it found them. A float answer
// is taken from the x87 stack whole and then used there, so that a flag an
// entry leaves pending traps in this caller as it would in a game; the
// factors' getters must answer NaNs, denormals and their neighbours exactly.
//
// With --non-finite X87,MXCSR it plays a tone instead, gives every float
// setter values that are not finite in that state, and then finite ones (see
// run_non_finite).
//
//   game_state.exe [--state X87,MXCSR | --non-finite X87,MXCSR]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "host/directsound.h"
#include "tests/e2e/crash_report.h"
#include "vyr32/game_state.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

namespace {

// Where the voice's SAMPLE3D record keeps its two DirectSound buffers and
// its two factors.
constexpr size_t BUFFER_OFFSET = 108;
constexpr size_t BUFFER_3D_OFFSET = 112;
constexpr size_t OBSTRUCTION_OFFSET = 124;
constexpr size_t OCCLUSION_OFFSET = 128;

// Factors that an x87 load of the float raises a flag on, or that lie next to
// one, and the extended value the getters must hand back for each: the
// float's value exactly, a signalling NaN as the quiet NaN of its payload.
struct SpecialFactor {
    uint32_t bits;
    VYR32_X87_VALUE answer;
};
constexpr SpecialFactor SPECIAL_FACTORS[] = {
    {0x7F800001, {0xC000010000000000, 0x7FFF}}, // signalling NaN, payload 1
    {0xFFA5A5A5, {0xE5A5A50000000000, 0xFFFF}}, // signalling NaN, negative
    {0x7FBFFFFF, {0xFFFFFF0000000000, 0x7FFF}}, // signalling NaN, widest payload
    {0x7FC12345, {0xC123450000000000, 0x7FFF}}, // quiet NaN with a payload
    {0x00000001, {0x8000000000000000, 0x3F6A}}, // the smallest denormal, 2^-149
    {0x807FFFFF, {0xFFFFFE0000000000, 0xBF80}}, // the largest denormal, negative
    {0x00012345, {0x91A2800000000000, 0x3F7A}}, // a denormal of several bits
    {0x00800000, {0x8000000000000000, 0x3F81}}, // the smallest normal, 2^-126
    {0x80000000, {0x0000000000000000, 0x8000}}, // -0
    {0xFF800000, {0x8000000000000000, 0xFFFF}}, // -infinity
    {0x3F000000, {0x8000000000000000, 0x3FFE}}, // 0.5
};

bool same(const VYR32_X87_VALUE& a, const VYR32_X87_VALUE& b) {
    return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

float from_bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t field_bits(const void* voice, size_t offset) {
    uint32_t bits = 0;
    std::memcpy(&bits, static_cast<const uint8_t*>(voice) + offset, sizeof bits);
    return bits;
}

struct Session {
    bool game = false;
    VYR32_FP_STATE state = VYR32_FP_DEFAULT;
    uint32_t calls = 0;
    uint32_t misaligned[16] = {}; // calls seen at each ESP mod 16
    std::vector<std::string> problems;
};
Session session;

template <typename T> uint32_t word(T value) {
    static_assert(sizeof(T) == 4, "every argument is one 32-bit word");
    if constexpr (std::is_floating_point_v<T>) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<uint32_t>(value);
    }
}

// The caller's own x87 work on an answer, in the state the answer came back
// in: an addition and a comparison, which trap on a signalling NaN and on an
// operand that is denormal in extended precision, as a game's would. The
// wait delivers what they raise here, not at some later instruction.
void use_on_x87(const VYR32_X87_VALUE& value) {
    asm volatile("fldt %0\n\t"
                 "fld %%st(0)\n\t"
                 "faddp\n\t"
                 "fucomip %%st(0), %%st\n\t"
                 "fwait"
                 :
                 : "m"(value)
                 : "st", "st(1)", "cc");
}

uint32_t invoke(const char* name, const void* function, const uint32_t* args, uint32_t count,
                VYR32_X87_VALUE* st0) {
    uint32_t misalign = session.game ? 4 * (1 + session.calls % 3) : 0;
    ++session.calls;
    VYR32_FP_STATE saved{};
    VYR32_FP_STATE set{};
    VYR32_FP_STATE after{};
    uint32_t esp = 0;
    vyr32_fp_state(&saved);
    crash_context(name);
    vyr32_set_fp_state(&session.state);
    vyr32_fp_state(&set);
    uint32_t eax = vyr32_call_misaligned(function, args, count, misalign, st0, &esp);
    if (st0 != nullptr) {
        use_on_x87(*st0);
    }
    vyr32_fp_state(&after);
    vyr32_set_fp_state(&saved);
    crash_context("");
    ++session.misaligned[esp & 15];
    char text[200];
    if ((esp & 15) != misalign) {
        std::snprintf(text, sizeof text, "%s was called with ESP 0x%08X, not %u past 16", name,
                      static_cast<unsigned>(esp), static_cast<unsigned>(misalign));
        session.problems.push_back(text);
    }
    if (after.x87_control != set.x87_control ||
        (after.mxcsr & ~VYR32_MXCSR_FLAGS) != (set.mxcsr & ~VYR32_MXCSR_FLAGS)) {
        std::snprintf(text, sizeof text,
                      "%s left x87 control 0x%04X and MXCSR 0x%08X; it was called with 0x%04X "
                      "and 0x%08X",
                      name, after.x87_control, static_cast<unsigned>(after.mxcsr), set.x87_control,
                      static_cast<unsigned>(set.mxcsr));
        session.problems.push_back(text);
    }
    return eax;
}

// An entry called under the host mutex in the session's state.
template <typename Signature> class GameCall;

template <typename R, typename... A> class GameCall<R(A...)> {
  public:
    // A float answer is kept as the x87 register held it, all 80 bits.
    using Answer = std::conditional_t<std::is_floating_point_v<R>, VYR32_X87_VALUE, R>;

    bool bind(uint32_t provider, const char* interface_name, const char* entry_name) {
        VYR32_ROW row{};
        name_ = entry_name;
        function_ = nullptr;
        if (vyr32_find_entry(provider, interface_name, entry_name, &row) != 0 &&
            row.kind == VYR32_ROW_FUNCTION) {
            function_ = reinterpret_cast<const void*>(row.token);
        }
        return function_ != nullptr;
    }

    Answer operator()(A... args) const {
        const uint32_t words[sizeof...(A) + 1] = {word(args)..., 0};
        VYR32_X87_VALUE st0{};
        vyr32::MutexHold hold;
        uint32_t eax = invoke(name_, function_, words, sizeof...(A),
                              std::is_floating_point_v<R> ? &st0 : nullptr);
        if constexpr (std::is_void_v<R>) {
            (void)eax;
        } else if constexpr (std::is_floating_point_v<R>) {
            (void)eax;
            return st0;
        } else if constexpr (std::is_pointer_v<R>) {
            return reinterpret_cast<R>(static_cast<uintptr_t>(eax));
        } else {
            return static_cast<R>(eax);
        }
    }

  private:
    const char* name_ = "";
    const void* function_ = nullptr;
};

using Entries = vyr32::ProviderTable<GameCall>;

std::string hex(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word(value)));
    return text;
}

std::string hex(const VYR32_X87_VALUE& value) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", static_cast<unsigned>(value.sign_exponent),
                  static_cast<unsigned long long>(value.significand));
    return text;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// What DirectSound holds for the voice, and what the provider answers of it.
std::string read_back(Entries& api, SORVANE_VOICE voice) {
    auto* record = static_cast<const uint8_t*>(voice);
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSound3DBuffer* buffer_3d = nullptr;
    std::memcpy(&buffer, record + BUFFER_OFFSET, sizeof buffer);
    std::memcpy(&buffer_3d, record + BUFFER_3D_OFFSET, sizeof buffer_3d);
    if (buffer == nullptr || buffer_3d == nullptr) {
        return "no buffers";
    }
    LONG volume = 0;
    DWORD frequency = 0;
    D3DVECTOR position{};
    D3DVECTOR velocity{};
    D3DVECTOR orientation{};
    DWORD inside = 0;
    DWORD outside = 0;
    LONG outside_volume = 0;
    D3DVALUE least = 0.0f;
    D3DVALUE most = 0.0f;
    buffer->vtbl->GetVolume(buffer, &volume);
    buffer->vtbl->GetFrequency(buffer, &frequency);
    buffer_3d->vtbl->GetPosition(buffer_3d, &position);
    buffer_3d->vtbl->GetVelocity(buffer_3d, &velocity);
    buffer_3d->vtbl->GetConeOrientation(buffer_3d, &orientation);
    buffer_3d->vtbl->GetConeAngles(buffer_3d, &inside, &outside);
    buffer_3d->vtbl->GetConeOutsideVolume(buffer_3d, &outside_volume);
    buffer_3d->vtbl->GetMinDistance(buffer_3d, &least);
    buffer_3d->vtbl->GetMaxDistance(buffer_3d, &most);
    float p[3] = {};
    float d[2] = {};
    float c[2] = {};
    int32_t cone_volume = 0;
    api.position(voice, &p[0], &p[1], &p[2]);
    api.distances(voice, &d[0], &d[1]);
    api.cone(voice, &c[0], &c[1], &cone_volume);
    VYR32_X87_VALUE obstruction = api.obstruction(voice);
    VYR32_X87_VALUE occlusion = api.occlusion(voice);
    int32_t linear = api.volume(voice);
    return "ds volume " + std::to_string(volume) + " frequency " + std::to_string(frequency) +
           " position " + hex(position.x) + "," + hex(position.y) + "," + hex(position.z) +
           " velocity " + hex(velocity.x) + "," + hex(velocity.y) + "," + hex(velocity.z) +
           " cone " + hex(orientation.x) + "," + hex(orientation.y) + "," + hex(orientation.z) +
           " " + hex(inside) + "," + hex(outside) + "," + std::to_string(outside_volume) +
           " distances " + hex(least) + "," + hex(most) + " | provider volume " +
           std::to_string(linear) + " factors " + hex(obstruction) + "," + hex(occlusion) +
           " position " + hex(p[0]) + "," + hex(p[1]) + "," + hex(p[2]) + " distances " +
           hex(d[0]) + "," + hex(d[1]) + " cone " + hex(c[0]) + "," + hex(c[1]) + "," +
           std::to_string(cone_volume);
}

struct Vec {
    float x, y, z;
};

// The host up and the provider loaded and active, its entries bound; 0 and
// a message when not.
uint32_t load_active(Entries& api) {
    if (vyr32_startup() == 0) {
        std::fprintf(stderr, "game_state: the host's output did not open\n");
        return 0;
    }
    uint32_t provider = vyr32_load_provider(SORVANE_DLL_NAME);
    if (provider == 0 || !api.bind(provider)) {
        std::fprintf(stderr, "game_state: %s did not load with every entry\n", SORVANE_DLL_NAME);
        return 0;
    }
    api.startup();
    if (api.activate(1) != SORVANE_OK) {
        std::fprintf(stderr, "game_state: activation failed\n");
        return 0;
    }
    return provider;
}

// A second of a 16-bit tone at 441 Hz, to loop, and its description.
std::vector<int16_t> tone_data() {
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<int16_t>((i % 50) * 600 - 15000);
    }
    return tone;
}
struct Tone {
    std::vector<int16_t> data = tone_data();
    SORVANE_SAMPLE_INFO info{
        SORVANE_FORMAT_PCM, data.data(), static_cast<uint32_t>(data.size() * 2), 22050, 16, 1};
};

// The provider loaded and active (provider 0 when not) with a voice
// allocated for the tone.
struct Game {
    Entries api;
    uint32_t provider = load_active(api);
    const Tone tone{};
    SORVANE_VOICE voice = provider != 0 ? api.allocate() : nullptr;
};

void unload(Entries& api, uint32_t provider) {
    api.activate(0);
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();
}

// Whether the session saw no problem and the host no fault, said on the
// error output; the exit status.
int outcome() {
    char fault[256];
    uint32_t faults = vyr32_faults(fault, sizeof fault);
    for (const std::string& problem : session.problems) {
        std::fprintf(stderr, "game_state: %s\n", problem.c_str());
    }
    if (faults != 0) {
        std::fprintf(stderr, "game_state: the host saw %u faults; the last: %s\n",
                     static_cast<unsigned>(faults), fault);
    }
    return session.problems.empty() && faults == 0 ? 0 : 1;
}

// The tone loops while the table runs, so that the streaming service works
// on the timer thread meanwhile.
int run(Entries& api, uint32_t provider, const Tone& tone, SORVANE_VOICE voice) {
    uint32_t line = 0;
    auto show = [&](const std::string& what) {
        std::printf("%u %s: %s\n", ++line, what.c_str(), read_back(api, voice).c_str());
    };
    api.set_data(voice, &tone.info);
    show("bound");
    api.set_loop_count(voice, 0);
    api.start(voice);
    show("started");

    const Vec positions[] = {{1, 0, 0},
                             {-1, 0, 0},
                             {0, 0, 2},
                             {0, 0, 4},
                             {0.3f, -1.7f, 2.25f},
                             {123.456f, 0.001f, -7.5f},
                             {1e-7f, 0, 1e7f},
                             {0, 0, 1}};
    for (const Vec& p : positions) {
        api.set_position(voice, p.x, p.y, p.z);
        show("position " + hex(p.x) + "," + hex(p.y) + "," + hex(p.z));
    }
    const float factors[][2] = {{0.0f, 0.0f}, {0.5f, 0.0f},   {0.0f, 0.3f}, {0.25f, 0.75f},
                                {0.1f, 0.1f}, {0.999f, 0.0f}, {0.0f, 1.0f}, {0.33333f, 0.66667f}};
    for (const auto& [obstruction, occlusion] : factors) {
        api.set_obstruction(voice, obstruction);
        api.set_occlusion(voice, occlusion);
        for (int32_t volume = 0; volume <= SORVANE_VOLUME_MAX; ++volume) {
            api.set_volume(voice, volume);
            show("volume " + std::to_string(volume) + " obstruction " + hex(obstruction) +
                 " occlusion " + hex(occlusion));
        }
    }
    // Each special factor as obstruction and, in the other order, as
    // occlusion: the record must hold it as given (the test's own handling
    // quieted no NaN), and the getters must answer its exact value.
    constexpr size_t SPECIALS = std::size(SPECIAL_FACTORS);
    for (size_t i = 0; i < SPECIALS; ++i) {
        const SpecialFactor& obstruction = SPECIAL_FACTORS[i];
        const SpecialFactor& occlusion = SPECIAL_FACTORS[SPECIALS - 1 - i];
        api.set_obstruction(voice, from_bits(obstruction.bits));
        api.set_occlusion(voice, from_bits(occlusion.bits));
        show("obstruction " + hex(obstruction.bits) + " occlusion " + hex(occlusion.bits));
        const struct {
            const char* name;
            const SpecialFactor& factor;
            size_t offset;
            VYR32_X87_VALUE answer;
        } reads[] = {
            {"obstruction", obstruction, OBSTRUCTION_OFFSET, api.obstruction(voice)},
            {"occlusion", occlusion, OCCLUSION_OFFSET, api.occlusion(voice)},
        };
        for (const auto& read : reads) {
            const uint32_t stored = field_bits(voice, read.offset);
            if (stored != read.factor.bits || !same(read.answer, read.factor.answer)) {
                session.problems.push_back(std::string(read.name) + " " + hex(read.factor.bits) +
                                           ": stored " + hex(stored) + ", answered " +
                                           hex(read.answer) + ", not " + hex(read.factor.answer));
            }
        }
    }
    api.set_obstruction(voice, 0.0f);
    api.set_occlusion(voice, 0.0f);
    const Vec faces[] = {{0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}};
    const Vec cones[] = {{60, 120, 64}, {0, 360, 0}, {90.5f, 180.25f, 100}, {10, 20, 127},
                         {360, 360, 1}, {0, 0, 37},  {45.7f, 300.3f, 5}};
    for (const Vec& face : faces) {
        api.set_orientation(voice, face.x, face.y, face.z, 0.0f, 1.0f, 0.0f);
        for (const Vec& c : cones) {
            api.set_cone(voice, c.x, c.y, static_cast<int32_t>(c.z));
            show("face " + hex(face.x) + "," + hex(face.z) + " cone " + hex(c.x) + "," + hex(c.y) +
                 "," + std::to_string(static_cast<int32_t>(c.z)));
        }
    }
    const float distances[][2] = {{200, 1}, {10, 2.5f}, {1000, 0.1f}, {3.3f, 3.3f}, {1e6f, 1e-3f}};
    for (const auto& [most, least] : distances) {
        api.set_distances(voice, most, least);
        show("distances " + hex(most) + "," + hex(least));
    }
    api.set_velocity_vector(voice, 0.001f, 0.0f, -0.002f);
    show("velocity vector");
    // Denormal per millisecond but not per second, and denormal per second.
    api.set_velocity_vector(voice, 1e-40f, -1e-42f, 3e-39f);
    show("denormal velocity vector");
    api.set_velocity(voice, 0.6f, 0.0f, 0.8f, 0.0035f);
    show("velocity");
    api.update_position(voice, 16.7f);
    show("position updated by 16.7 ms");
    api.update_position(voice, 1000.0f / 3.0f);
    show("position updated by a third of a second");
    for (int32_t rate : {11025, 44100, 8000, 0, 22050}) {
        api.set_playback_rate(voice, rate);
        show("rate " + std::to_string(rate));
    }
    SORVANE_OBJECT listener = api.open_listener();
    api.set_position(listener, 0.5f, 0.25f, -0.125f);
    api.set_orientation(listener, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    api.set_position(voice, 2.0f, 0.0f, 1.0f);
    show("listener moved and turned");
    api.close_listener(listener);

    // A free voice answers +0 whatever its record still holds.
    api.set_obstruction(voice, from_bits(SPECIAL_FACTORS[0].bits));
    api.set_occlusion(voice, from_bits(SPECIAL_FACTORS[4].bits));
    api.end(voice);
    api.release(voice);
    for (const VYR32_X87_VALUE& answer : {api.obstruction(voice), api.occlusion(voice)}) {
        if (!same(answer, VYR32_X87_VALUE{})) {
            session.problems.push_back("a free voice's factor answered " + hex(answer));
        }
    }
    unload(api, provider);

    std::printf("calls %u; ESP mod 16:", static_cast<unsigned>(session.calls));
    for (uint32_t r = 0; r < 16; ++r) {
        if (session.misaligned[r] != 0) {
            std::printf(" %u: %u", static_cast<unsigned>(r),
                        static_cast<unsigned>(session.misaligned[r]));
        }
    }
    std::printf("\n");
    return outcome();
}

// Values that are not finite, or that overflow once a velocity is per
// second, and a denormal, which is sent: DirectSound, computing in the
// caller's state, would trap on each.
struct BadValue {
    const char* name;
    uint32_t bits;
};
constexpr BadValue BAD_VALUES[] = {
    {"quiet NaN", 0x7FC00000},
    {"signalling NaN", 0x7FA00000},
    {"+inf", 0x7F800000},
    {"-inf", 0xFF800000},
    {"negative quiet NaN", 0xFFC00001},
    {"3e38, finite", 0x7F61B1E6}, // times 1000 overflows
    {"a denormal", 0x000116C2},
};

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A looping tone heard on the listener's left, then every float setter of
// the voice and of the listener given each bad value in the session's state,
// then finite values that put the voice on the right, each printed as it is
// called. Nothing may trap; the tone must then be heard on the right.
int run_non_finite(Entries& api, uint32_t provider, const Tone& tone, SORVANE_VOICE voice) {
    SORVANE_OBJECT listener = api.open_listener();
    api.set_data(voice, &tone.info);
    api.set_loop_count(voice, 0);
    api.set_position(voice, -3.0f, 0.0f, 0.0f);
    api.start(voice);
    std::printf("left\n");
    std::fflush(stdout);
    pause(1.2);

    const struct {
        const char* name;
        void (*set)(Entries& api, SORVANE_VOICE voice, SORVANE_OBJECT listener, float bad);
    } setters[] = {
        {"voice position", [](Entries& a, SORVANE_VOICE v, SORVANE_OBJECT,
                              float b) { a.set_position(v, b, 0.0f, 1.0f); }},
        {"voice velocity vector", [](Entries& a, SORVANE_VOICE v, SORVANE_OBJECT,
                                     float b) { a.set_velocity_vector(v, 0.0f, b, 0.0f); }},
        {"voice velocity's magnitude", [](Entries& a, SORVANE_VOICE v, SORVANE_OBJECT,
                                          float b) { a.set_velocity(v, 0.0f, 0.0f, 1.0f, b); }},
        {"voice velocity's direction", [](Entries& a, SORVANE_VOICE v, SORVANE_OBJECT,
                                          float b) { a.set_velocity(v, b, 0.0f, 0.0f, 1.0f); }},
        {"voice cone orientation",
         [](Entries& a, SORVANE_VOICE v, SORVANE_OBJECT, float b) {
             a.set_orientation(v, 0.0f, b, 1.0f, 0.0f, 1.0f, 0.0f);
         }},
        {"voice maximum distance",
         [](Entries& a, SORVANE_VOICE v, SORVANE_OBJECT, float b) { a.set_distances(v, b, 1.0f); }},
        {"voice minimum distance", [](Entries& a, SORVANE_VOICE v, SORVANE_OBJECT,
                                      float b) { a.set_distances(v, 200.0f, b); }},
        {"voice distances",
         [](Entries& a, SORVANE_VOICE v, SORVANE_OBJECT, float b) { a.set_distances(v, b, b); }},
        {"listener position", [](Entries& a, SORVANE_VOICE, SORVANE_OBJECT l,
                                 float b) { a.set_position(l, 0.0f, 0.0f, b); }},
        {"listener velocity vector", [](Entries& a, SORVANE_VOICE, SORVANE_OBJECT l,
                                        float b) { a.set_velocity_vector(l, b, 0.0f, 0.0f); }},
        {"listener velocity's magnitude", [](Entries& a, SORVANE_VOICE, SORVANE_OBJECT l,
                                             float b) { a.set_velocity(l, 1.0f, 0.0f, 0.0f, b); }},
        {"listener velocity's direction", [](Entries& a, SORVANE_VOICE, SORVANE_OBJECT l,
                                             float b) { a.set_velocity(l, 0.0f, 0.0f, b, 1.0f); }},
        {"listener face", [](Entries& a, SORVANE_VOICE, SORVANE_OBJECT l,
                             float b) { a.set_orientation(l, b, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f); }},
        {"listener up", [](Entries& a, SORVANE_VOICE, SORVANE_OBJECT l,
                           float b) { a.set_orientation(l, 0.0f, 0.0f, 1.0f, 0.0f, b, 0.0f); }},
    };
    for (const auto& setter : setters) {
        for (const BadValue& bad : BAD_VALUES) {
            std::printf("%s %s\n", setter.name, bad.name);
            std::fflush(stdout);
            setter.set(api, voice, listener, from_bits(bad.bits));
        }
    }
    // Finite values for everything, the voice on the listener's right.
    api.set_velocity_vector(listener, 0.0f, 0.0f, 0.0f);
    api.set_orientation(listener, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    api.set_position(listener, 0.0f, 0.0f, 0.0f);
    api.set_velocity_vector(voice, 0.0f, 0.0f, 0.0f);
    api.set_orientation(voice, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    api.set_distances(voice, 200.0f, 1.0f);
    api.set_position(voice, 3.0f, 0.0f, 0.0f);
    std::printf("right\n");
    std::fflush(stdout);
    pause(1.5);
    api.end(voice);
    api.release(voice);
    api.close_listener(listener);
    unload(api, provider);
    std::printf("calls %u\n", static_cast<unsigned>(session.calls));
    return outcome();
}

} // namespace

int main(int argc, char** argv) {
    report_crashes("game_state");
    const bool non_finite = argc == 3 && std::strcmp(argv[1], "--non-finite") == 0;
    if (argc == 3 && (std::strcmp(argv[1], "--state") == 0 || non_finite)) {
        char* end = nullptr;
        unsigned long x87 = std::strtoul(argv[2], &end, 0);
        if (*end != ',') {
            std::fprintf(stderr, "game_state: --state X87,MXCSR\n");
            return 2;
        }
        unsigned long mxcsr = std::strtoul(end + 1, &end, 0);
        session.game = true;
        session.state = {static_cast<uint16_t>(x87), static_cast<uint32_t>(mxcsr)};
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: game_state [--state|--non-finite X87,MXCSR]\n");
        return 2;
    }
    Game game;
    if (game.provider == 0) {
        return 1;
    }
    return (non_finite ? run_non_finite : run)(game.api, game.provider, game.tone, game.voice);
}
