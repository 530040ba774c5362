// Plays a tone straight through the host's DirectSound object, without the
// provider: proves the device, the recording and their gain.
//   direct_tone FREQUENCY SECONDS AMPLITUDE

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/host_library.h"
#include "host/wave_format.h"
#include "vyr32/vyr32.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: direct_tone FREQUENCY SECONDS AMPLITUDE\n");
        return 2;
    }
    double frequency = std::atof(argv[1]);
    double seconds = std::atof(argv[2]);
    double amplitude = std::atof(argv[3]);
    if (vyr32_startup() == 0) {
        char text[256];
        vyr32_last_error(text, sizeof text);
        std::fprintf(stderr, "direct_tone: no output: %s\n", text);
        return 1;
    }
    IDirectSound* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    // This comes after vyr32_startup, since the tone plays through the DirectSound object the host
    // already has.
    ZOR_get_DirectSound_info(nullptr, &ds, &primary);
    if (ds == nullptr) {
        std::fprintf(stderr, "direct_tone: the host has no DirectSound object\n");
        return 1;
    }

    const uint32_t rate = 44100;
    // One frame is one 16-bit mono sample, so 0.5 s gives 22050 frames and a buffer of 44100
    // bytes. A fraction of a frame is dropped.
    auto frames = static_cast<uint32_t>(seconds * rate);
    WAVEFORMATEX format = pcm_format(1, 16, rate);
    DSBUFFERDESC description{};
    description.dwSize = DSBUFFERDESC_BYTES;
    // Global focus keeps the tone audible while another program's window is in front.
    description.dwFlags = DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = frames * 2;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT result = ds->vtbl->CreateSoundBuffer(ds, &description, &buffer, nullptr);
    if (result < 0 || buffer == nullptr) {
        std::fprintf(stderr, "direct_tone: CreateSoundBuffer failed (0x%08lX)\n",
                     static_cast<unsigned long>(result));
        return 1;
    }
    void* first = nullptr;
    DWORD first_length = 0;
    void* second = nullptr;
    DWORD second_length = 0;
    // Locking the whole buffer from offset 0 cannot wrap, so the first region holds all of it and
    // the second stays unfilled.
    result = buffer->vtbl->Lock(buffer, 0, frames * 2, &first, &first_length, &second,
                                &second_length, 0);
    if (result < 0) {
        std::fprintf(stderr, "direct_tone: Lock failed\n");
        return 1;
    }
    auto* samples = static_cast<int16_t*>(first);
    for (uint32_t i = 0; i < first_length / 2; ++i) {
        // The phase is worked out afresh from i, so rounding errors do not build up. The product
        // is already a double when divided by rate, so no fraction is lost.
        double value = amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency * i / rate);
        // Amplitude is a fraction of full scale: 0.5 peaks at 16384, and 1 is the largest that
        // fits 16 bits.
        samples[i] = static_cast<int16_t>(std::lround(value * 32767.0));
    }
    buffer->vtbl->Unlock(buffer, first, first_length, second, second_length);
    buffer->vtbl->Play(buffer, 0, 0, 0);
    // Play returns at once and does not loop, so the wait covers the tone plus 0.3 s before the
    // buffer is released.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.3));
    buffer->vtbl->Release(buffer);
    vyr32_shutdown();
    std::printf("played %g Hz for %g s at amplitude %g\n", frequency, seconds, amplitude);
    return 0;
}
