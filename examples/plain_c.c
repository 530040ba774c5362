/* plain_c: the first program in C99. It loads sorvane.dll through the host
 * library, plays half a second of a tone on the listener's left, waits for
 * the provider's report that the tone has been heard to its end, and closes
 * everything down again in reverse order.
 *
 * C has no vyr32::Entry: the program finds every entry into a
 * SORVANE_ENTRY_TABLE itself and takes the host mutex around its calls, as
 * every entry expects of its caller.
 *
 *     plain_c [path of sorvane.dll]
 */
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h> /* Sleep */

#include "sorvane/provider.h"
#include "vyr32/application.h"

#define TONE_RATE 22050u
#define TONE_FRAMES (TONE_RATE / 2u)

static SORVANE_ENTRY_TABLE api;

/* The provider streams from this memory while the voice plays: it stays in
 * place until the voice is released. */
static int16_t tone[TONE_FRAMES];

/* Written by the end callback, read by main, both with the host mutex held
 * (the host holds it around its timer callbacks), so a plain count will do. */
static unsigned end_reports = 0;

/* Called on the host's timer thread once the play has been heard out: note
 * it and return. */
static void SORVANE_CALL on_end(uint32_t client) {
    printf("plain_c: end of sample reported (client %u)\n", (unsigned)client);
    fflush(stdout);
    ++end_reports;
}

/* The provider's and the host's failures are described in the host's error
 * text. */
static int fail(const char* what) {
    char reason[256];
    vyr32_last_error(reason, sizeof reason);
    fprintf(stderr, "plain_c: %s (host: %s)\n", what, reason);
    if (strstr(reason, "no audio device") != NULL) {
        fprintf(stderr, "plain_c: no audio device. Connect or enable one and run again; under\n"
                        "  Wine without a sound card, play into a null sink (README.md, \"Without\n"
                        "  a sound card\").\n");
    }
    return 1;
}

/* Fills one member of the table from the entry's row; counts the misses. */
#define PLAIN_C_BIND(member, interface_name, name, result, parameters)                             \
    if (vyr32_find_entry(provider, interface_name, name, &row) == 1 &&                             \
        row.kind == VYR32_ROW_FUNCTION && row.token != 0) {                                        \
        memcpy(&api.member, &row.token, sizeof api.member);                                        \
    } else {                                                                                       \
        ++missing;                                                                                 \
    }

static unsigned reports_so_far(void) {
    unsigned reports;
    ZOR_lock_mutex();
    reports = end_reports;
    ZOR_unlock_mutex();
    return reports;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : SORVANE_DLL_NAME;
    SORVANE_SAMPLE_INFO info;
    SORVANE_VOICE voice;
    VYR32_ROW row;
    uint32_t provider;
    uint32_t version;
    int missing = 0;
    int32_t activated;
    int32_t bound;
    unsigned i;
    int waited_ms;

    /* The host opens its DirectSound output first: the provider binds to it
     * when it is activated. */
    if (vyr32_startup() == 0) {
        return fail("the host's output did not open");
    }
    /* Loading the provider registers its two interfaces; each entry is then
     * found by name. */
    provider = vyr32_load_provider(path);
    if (provider == 0) {
        return fail("the provider did not load");
    }
    SORVANE_ENTRIES(PLAIN_C_BIND)
    if (missing != 0) {
        return fail("the provider lacks an entry");
    }

    ZOR_lock_mutex();
    version = (uint32_t)api.query_attribute(SORVANE_ATTRIBUTE_VERSION);
    api.startup(); /* counts start-ups; it gates nothing, so it cannot fail */
    activated = api.activate(1);
    ZOR_unlock_mutex();
    printf("plain_c: Sorvane %u.%u (built with the %d.%d header)\n", (unsigned)(version >> 8),
           (unsigned)(version & 0xFFu), SORVANE_VERSION_MAJOR, SORVANE_VERSION_MINOR);
    if (activated != SORVANE_OK) {
        return fail("activation failed");
    }

    for (i = 0; i < TONE_FRAMES; ++i) {
        tone[i] = (int16_t)(12000.0 * sin(2.0 * 3.14159265358979 * 440.0 * i / TONE_RATE));
    }
    info.format = SORVANE_FORMAT_PCM;
    info.data = tone;
    info.length = (uint32_t)sizeof tone;
    info.rate = TONE_RATE;
    info.bits = 16;
    info.channels = 1;

    ZOR_lock_mutex();
    voice = api.allocate();
    bound = voice != NULL ? api.set_data(voice, &info) : 0;
    if (bound == 1) {
        /* Binding clears the end callback, so it is registered afterwards.
         * The listener stands at the origin facing +z with +y up: -x is its
         * left. */
        api.set_end_callback(1, voice, on_end);
        api.set_position(voice, -1.0f, 0.0f, 0.0f);
        api.start(voice);
    }
    ZOR_unlock_mutex();
    if (bound != 1) {
        return fail("no voice took the tone");
    }

    /* Half a second ends well within five; a silent wait for ever would
     * hide a device that has stopped. */
    for (waited_ms = 0; reports_so_far() == 0; waited_ms += 10) {
        if (waited_ms > 5000) {
            return fail("no end report within 5 s");
        }
        Sleep(10);
    }
    /* The report comes when the provider's clock says the last sample has
     * played; the device's own latency is still to be heard. */
    Sleep(200);

    /* In reverse: the voice before its memory goes, deactivation (which
     * stops the provider's timers) before the provider is unloaded, the
     * host's output last. */
    ZOR_lock_mutex();
    api.release(voice);
    activated = api.activate(0);
    api.shutdown();
    ZOR_unlock_mutex();
    if (activated != SORVANE_OK) {
        return fail("deactivation failed");
    }
    vyr32_unload_provider(provider);
    vyr32_shutdown();
    return 0;
}
