/* Sorvane 3D positional-audio provider: what an application sees of it.
 *
 * The provider registers two interfaces with the host library's broker; an
 * application finds each entry by name through the host and calls it with
 * the host's mutex held (the stand-in host's vyr32::Entry does both). This
 * header declares the entries' types, the values they take and answer, and
 * one list of every entry from which an application builds its own table.
 * Plain C; see docs/api.md for what each entry does.
 */
#ifndef SORVANE_PROVIDER_H
#define SORVANE_PROVIDER_H

#include <stdint.h>

/* Every entry and the end callback use the host's calling convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define SORVANE_CALL __stdcall
#else
#define SORVANE_CALL
#endif

/* The file name of the shipped provider, and the names of its interfaces. */
#define SORVANE_DLL_NAME "sorvane.dll"
#define SORVANE_AUDIO_SERVICES "VYR 3D audio services"
#define SORVANE_SAMPLE_SERVICES "VYR 3D sample services"

/* The release this header belongs to. PROVIDER_query_attribute answers
 * (SORVANE_VERSION_MAJOR << 8) | SORVANE_VERSION_MINOR for
 * SORVANE_ATTRIBUTE_VERSION; a program may hold the DLL it loaded to the
 * header it was built with. */
#define SORVANE_VERSION_MAJOR 1
#define SORVANE_VERSION_MINOR 3

/* Attribute tokens of PROVIDER_query_attribute. */
#define SORVANE_ATTRIBUTE_NAME (-100)    /* answers a const char* */
#define SORVANE_ATTRIBUTE_VERSION (-101) /* answers 0xMMmm: major, minor */
#define SORVANE_ATTRIBUTE_MAX_SAMPLES 0  /* answers the voice count */

/* Results of Y3D_activate, Y3D_startup and Y3D_shutdown. */
#define SORVANE_OK 0
#define SORVANE_ALREADY 2        /* already started, or already active */
#define SORVANE_NO_DIRECTSOUND 4 /* the host plays through no DirectSound, or no 3D listener */
#define SORVANE_NOT_ACTIVE 8     /* not started, not active, or no 3D software buffer */

/* Voice status, from Y3D_3D_sample_status. */
#define SORVANE_STATUS_FREE 1u
#define SORVANE_STATUS_DONE 2u
#define SORVANE_STATUS_PLAYING 4u
#define SORVANE_STATUS_STOPPED 8u
/* Playing, its end already reported; the low byte is that of PLAYING. */
#define SORVANE_STATUS_PLAYING_EOS_SENT 0x104u

#define SORVANE_MAX_VOICES 64
#define SORVANE_VOLUME_MAX 127 /* linear volumes are 0 to 127 */
#define SORVANE_RATE_MIN 100u  /* sample rates, in Hz */
#define SORVANE_RATE_MAX 200000u
#define SORVANE_LOOP_END_OF_DATA 0xFFFFFFFFu /* a loop block's end at the data's end */
#define SORVANE_FORMAT_PCM 1                 /* SORVANE_SAMPLE_INFO.format */

/* Sample data as the application hands it over. The data stays the
 * application's and must stay in place, unchanged, until the voice is given
 * other data or released, or the provider is deactivated, whichever comes
 * first. */
typedef struct SORVANE_SAMPLE_INFO {
    int32_t format; /* SORVANE_FORMAT_PCM */
    const void* data;
    uint32_t length;  /* bytes */
    uint32_t rate;    /* Hz, SORVANE_RATE_MIN to SORVANE_RATE_MAX */
    int32_t bits;     /* 8 (unsigned) or 16 (signed) */
    int32_t channels; /* 1 */
} SORVANE_SAMPLE_INFO;

typedef void* SORVANE_VOICE;  /* a voice, also a 3D object */
typedef void* SORVANE_OBJECT; /* a voice or the listener */

/* Called on the host's timer thread, with no lock of the provider held and
 * the host's mutex as the host holds it around its timer callbacks, once per
 * play that ends by itself. */
typedef void(SORVANE_CALL* SORVANE_END_CALLBACK)(uint32_t client);

/* Every entry: X(member, interface, "name", result, (parameters)), in the
 * order the provider registers them. An application defines X to declare
 * what it needs, for example a function-pointer member per entry. */
#define SORVANE_AUDIO_ENTRIES(X) SORVANE_AUDIO_ENTRY_ROWS(SORVANE_NAME_AS_TEXT, X)
#define SORVANE_SAMPLE_ENTRIES(X) SORVANE_SAMPLE_ENTRY_ROWS(SORVANE_NAME_AS_TEXT, X)
#define SORVANE_ENTRIES(X) SORVANE_AUDIO_ENTRIES(X) SORVANE_SAMPLE_ENTRIES(X)

/* The rows behind the lists: Y(X, member, interface, name, result,
 * (parameters)), the name a bare identifier, which is also the name of the
 * provider's function behind the entry. */
#define SORVANE_NAME_AS_TEXT(X, member, interface_name, name, result, parameters)                  \
    X(member, interface_name, #name, result, parameters)
#define SORVANE_AUDIO_ENTRY_ROWS(Y, X)                                                             \
    Y(X, query_attribute, SORVANE_AUDIO_SERVICES, PROVIDER_query_attribute, uintptr_t, (int32_t))  \
    Y(X, startup, SORVANE_AUDIO_SERVICES, Y3D_startup, int32_t, (void))                            \
    Y(X, error, SORVANE_AUDIO_SERVICES, Y3D_error, const char*, (void))                            \
    Y(X, shutdown, SORVANE_AUDIO_SERVICES, Y3D_shutdown, int32_t, (void))                          \
    Y(X, set_provider_preference, SORVANE_AUDIO_SERVICES, Y3D_set_provider_preference, int32_t,    \
      (int32_t, int32_t))                                                                          \
    Y(X, activate, SORVANE_AUDIO_SERVICES, Y3D_activate, int32_t, (int32_t))                       \
    Y(X, allocate, SORVANE_AUDIO_SERVICES, Y3D_allocate_3D_sample_handle, SORVANE_VOICE, (void))   \
    Y(X, release, SORVANE_AUDIO_SERVICES, Y3D_release_3D_sample_handle, void, (SORVANE_VOICE))     \
    Y(X, start, SORVANE_AUDIO_SERVICES, Y3D_start_3D_sample, void, (SORVANE_VOICE))                \
    Y(X, stop, SORVANE_AUDIO_SERVICES, Y3D_stop_3D_sample, void, (SORVANE_VOICE))                  \
    Y(X, resume, SORVANE_AUDIO_SERVICES, Y3D_resume_3D_sample, void, (SORVANE_VOICE))              \
    Y(X, end, SORVANE_AUDIO_SERVICES, Y3D_end_3D_sample, void, (SORVANE_VOICE))                    \
    Y(X, set_data, SORVANE_AUDIO_SERVICES, Y3D_set_3D_sample_data, int32_t,                        \
      (SORVANE_VOICE, const SORVANE_SAMPLE_INFO*))                                                 \
    Y(X, set_volume, SORVANE_AUDIO_SERVICES, Y3D_set_3D_sample_volume, void,                       \
      (SORVANE_VOICE, int32_t))                                                                    \
    Y(X, set_playback_rate, SORVANE_AUDIO_SERVICES, Y3D_set_3D_sample_playback_rate, void,         \
      (SORVANE_VOICE, int32_t))                                                                    \
    Y(X, set_offset, SORVANE_AUDIO_SERVICES, Y3D_set_3D_sample_offset, void,                       \
      (SORVANE_VOICE, uint32_t))                                                                   \
    Y(X, set_loop_count, SORVANE_AUDIO_SERVICES, Y3D_set_3D_sample_loop_count, void,               \
      (SORVANE_VOICE, int32_t))                                                                    \
    Y(X, set_loop_block, SORVANE_AUDIO_SERVICES, Y3D_set_3D_sample_loop_block, void,               \
      (SORVANE_VOICE, int32_t, uint32_t))                                                          \
    Y(X, status, SORVANE_AUDIO_SERVICES, Y3D_3D_sample_status, uint32_t, (SORVANE_VOICE))          \
    Y(X, volume, SORVANE_AUDIO_SERVICES, Y3D_3D_sample_volume, int32_t, (SORVANE_VOICE))           \
    Y(X, playback_rate, SORVANE_AUDIO_SERVICES, Y3D_3D_sample_playback_rate, uint32_t,             \
      (SORVANE_VOICE))                                                                             \
    Y(X, offset, SORVANE_AUDIO_SERVICES, Y3D_3D_sample_offset, uint32_t, (SORVANE_VOICE))          \
    Y(X, length, SORVANE_AUDIO_SERVICES, Y3D_3D_sample_length, uint32_t, (SORVANE_VOICE))          \
    Y(X, loop_count, SORVANE_AUDIO_SERVICES, Y3D_3D_sample_loop_count, int32_t, (SORVANE_VOICE))   \
    Y(X, set_distances, SORVANE_AUDIO_SERVICES, Y3D_set_3D_sample_distances, void,                 \
      (SORVANE_VOICE, float, float))                                                               \
    Y(X, distances, SORVANE_AUDIO_SERVICES, Y3D_3D_sample_distances, void,                         \
      (SORVANE_VOICE, float*, float*))                                                             \
    Y(X, active_sample_count, SORVANE_AUDIO_SERVICES, Y3D_active_3D_sample_count, int32_t, (void)) \
    Y(X, open_listener, SORVANE_AUDIO_SERVICES, Y3D_3D_open_listener, SORVANE_OBJECT, (void))      \
    Y(X, close_listener, SORVANE_AUDIO_SERVICES, Y3D_3D_close_listener, void, (SORVANE_OBJECT))    \
    Y(X, open_object, SORVANE_AUDIO_SERVICES, Y3D_3D_open_object, SORVANE_OBJECT, (void))          \
    Y(X, close_object, SORVANE_AUDIO_SERVICES, Y3D_3D_close_object, void, (SORVANE_OBJECT))        \
    Y(X, set_position, SORVANE_AUDIO_SERVICES, Y3D_set_3D_position, void,                          \
      (SORVANE_OBJECT, float, float, float))                                                       \
    Y(X, set_velocity, SORVANE_AUDIO_SERVICES, Y3D_set_3D_velocity, void,                          \
      (SORVANE_OBJECT, float, float, float, float))                                                \
    Y(X, set_velocity_vector, SORVANE_AUDIO_SERVICES, Y3D_set_3D_velocity_vector, void,            \
      (SORVANE_OBJECT, float, float, float))                                                       \
    Y(X, set_orientation, SORVANE_AUDIO_SERVICES, Y3D_set_3D_orientation, void,                    \
      (SORVANE_OBJECT, float, float, float, float, float, float))                                  \
    Y(X, position, SORVANE_AUDIO_SERVICES, Y3D_3D_position, void,                                  \
      (SORVANE_OBJECT, float*, float*, float*))                                                    \
    Y(X, velocity, SORVANE_AUDIO_SERVICES, Y3D_3D_velocity, void,                                  \
      (SORVANE_OBJECT, float*, float*, float*))                                                    \
    Y(X, orientation, SORVANE_AUDIO_SERVICES, Y3D_3D_orientation, void,                            \
      (SORVANE_OBJECT, float*, float*, float*, float*, float*, float*))                            \
    Y(X, update_position, SORVANE_AUDIO_SERVICES, Y3D_3D_update_position, void,                    \
      (SORVANE_OBJECT, float))                                                                     \
    Y(X, auto_update_position, SORVANE_AUDIO_SERVICES, Y3D_3D_auto_update_position, void,          \
      (SORVANE_OBJECT, int32_t))

#define SORVANE_SAMPLE_ENTRY_ROWS(Y, X)                                                            \
    Y(X, set_end_callback, SORVANE_SAMPLE_SERVICES, Y3D_set_3D_EOS, SORVANE_END_CALLBACK,          \
      (uint32_t, SORVANE_VOICE, SORVANE_END_CALLBACK))                                             \
    Y(X, sample_query_attribute, SORVANE_SAMPLE_SERVICES, Y3D_3D_sample_query_attribute, int32_t,  \
      (SORVANE_VOICE, int32_t))                                                                    \
    Y(X, set_sample_preference, SORVANE_SAMPLE_SERVICES, Y3D_3D_set_sample_preference, int32_t,    \
      (SORVANE_VOICE, int32_t, int32_t))                                                           \
    Y(X, set_speaker_type, SORVANE_SAMPLE_SERVICES, Y3D_set_3D_speaker_type, void, (int32_t))      \
    Y(X, speaker_type, SORVANE_SAMPLE_SERVICES, Y3D_3D_speaker_type, int32_t, (void))              \
    Y(X, set_obstruction, SORVANE_SAMPLE_SERVICES, Y3D_set_3D_sample_obstruction, void,            \
      (SORVANE_VOICE, float))                                                                      \
    Y(X, obstruction, SORVANE_SAMPLE_SERVICES, Y3D_3D_sample_obstruction, float, (SORVANE_VOICE))  \
    Y(X, set_occlusion, SORVANE_SAMPLE_SERVICES, Y3D_set_3D_sample_occlusion, void,                \
      (SORVANE_VOICE, float))                                                                      \
    Y(X, occlusion, SORVANE_SAMPLE_SERVICES, Y3D_3D_sample_occlusion, float, (SORVANE_VOICE))      \
    Y(X, set_cone, SORVANE_SAMPLE_SERVICES, Y3D_set_3D_sample_cone, void,                          \
      (SORVANE_VOICE, float, float, int32_t))                                                      \
    Y(X, cone, SORVANE_SAMPLE_SERVICES, Y3D_3D_sample_cone, void,                                  \
      (SORVANE_VOICE, float*, float*, int32_t*))

/* A plain table of every entry, for an application that calls them itself
 * (taking the host's mutex around each call as the host requires). */
#define SORVANE_ENTRY_POINTER(member, interface_name, name, result, parameters)                    \
    result(SORVANE_CALL* member) parameters;
typedef struct SORVANE_ENTRY_TABLE {
    SORVANE_ENTRIES(SORVANE_ENTRY_POINTER)
} SORVANE_ENTRY_TABLE;
#undef SORVANE_ENTRY_POINTER

#endif /* SORVANE_PROVIDER_H */
