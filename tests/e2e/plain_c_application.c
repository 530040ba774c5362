/* An application in plain C that sees only what the release package ships:
 * the two headers and the import library made from vyr32.def. It binds every
 * entry into a SORVANE_ENTRY_TABLE by hand, calls under the host mutex it
 * takes itself (twice over, as an end callback's caller may), and reads the
 * host's preferences and error text. Needs no sound device: the host plays
 * through nothing (preference 38).
 *
 *     plain_c_application [path of sorvane.dll]     exit 0 when all is as documented
 */
#include <stdio.h>
#include <string.h>

#include "sorvane/provider.h"
#include "vyr32/application.h"

static int failures = 0;

static void check(int ok, const char* what) {
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) {
        ++failures;
    }
}

/* Fills one member of the table; a missing entry or a row that is no
 * function leaves it null. */
#define BIND(member, interface_name, name, result, parameters)                                     \
    if (vyr32_find_entry(provider, interface_name, name, &row) == 1 &&                             \
        row.kind == VYR32_ROW_FUNCTION) {                                                          \
        memcpy(&table.member, &row.token, sizeof table.member);                                    \
        ++bound;                                                                                   \
    }
#define COUNT(member, interface_name, name, result, parameters) +1

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : SORVANE_DLL_NAME;
    SORVANE_ENTRY_TABLE table;
    VYR32_ROW row;
    char text[256];
    int bound = 0;
    const int entries = 0 SORVANE_ENTRIES(COUNT);
    uint32_t provider;
    uint32_t serial;

    memset(&table, 0, sizeof table);
    serial = vyr32_last_error(text, sizeof text);
    check(vyr32_load_provider("no_such_provider.dll") == 0, "a missing provider does not load");
    check(vyr32_last_error(text, sizeof text) == serial + 1 &&
              strncmp(text, "cannot load provider no_such_provider.dll (error ", 49) == 0,
          "and the host's error text says so, as a new text");
    check(vyr32_last_error(text, 8) == serial + 1 && strlen(text) == 7,
          "the error text is cut to fit, terminated");

    provider = vyr32_load_provider(path);
    check(provider != 0, "sorvane.dll loads");
    if (provider == 0) {
        return 1;
    }
    check(vyr32_find_provider(SORVANE_SAMPLE_SERVICES) == provider,
          "the provider is found by its interface");
    check(vyr32_interface_rows(provider, SORVANE_AUDIO_SERVICES) == 43 &&
              vyr32_interface_rows(provider, SORVANE_SAMPLE_SERVICES) == 11,
          "43 and 11 rows");
    check(vyr32_interface_row(provider, SORVANE_AUDIO_SERVICES, 0, &row) == 1 &&
              row.kind == VYR32_ROW_ATTRIBUTE && strcmp((const char*)row.name, "Name") == 0 &&
              (int32_t)row.token == SORVANE_ATTRIBUTE_NAME,
          "the first row is the Name attribute with its token");
    SORVANE_ENTRIES(BIND)
    check(bound == entries, "every entry of the header is a function row");

    ZOR_lock_mutex();
    ZOR_lock_mutex(); /* recursive: taken again by the thread that holds it */
    check(strcmp((const char*)table.query_attribute(SORVANE_ATTRIBUTE_NAME), "Sorvane") == 0,
          "Name answers \"Sorvane\" through the table");
    ZOR_unlock_mutex();
    check(table.query_attribute(SORVANE_ATTRIBUTE_VERSION) == 0x103, "Version answers 0x103");
    check(table.activate(1) == SORVANE_NOT_ACTIVE, "activation before the host starts answers 8");
    vyr32_last_error(text, sizeof text);
    check(strcmp(text, "Y3D_activate before vyr32_startup: refused, the provider was not called") ==
              0,
          "refused by the host, which says so");
    /* Played through nothing: the host starts without a sound device. */
    ZOR_set_preference(VYR32_PREFERENCE_WAVEOUT, 1);
    check(vyr32_startup() == 1, "the host starts");
    check(table.activate(0) == SORVANE_NOT_ACTIVE, "deactivating an inactive provider answers 8");
    ZOR_unlock_mutex();
    vyr32_last_error(text, sizeof text);
    check(strcmp(text, "Y3D provider not activated") == 0, "with its reason in the host's text");

    check(ZOR_get_preference(VYR32_PREFERENCE_VOLUME) == 127, "preference 2 starts at 127");
    check(ZOR_set_preference(VYR32_PREFERENCE_VOLUME, 100) == 127 &&
              ZOR_get_preference(VYR32_PREFERENCE_VOLUME) == 100,
          "setting a preference answers the old value and keeps the new");
    ZOR_set_preference(VYR32_PREFERENCE_VOLUME, 127);
    check(ZOR_get_preference(64) == 0, "a preference past 63 answers 0");

    vyr32_unload_provider(provider);
    check(vyr32_find_provider(SORVANE_AUDIO_SERVICES) == 0, "unloading removes the interfaces");
    vyr32_shutdown();
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
