// The public application header says what the provider really registers and
// answers: the same entries in the same order, the same values and records.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/records.h"
#include "entries/sample_data.h"
#include "entries/tables.h"
#include "sorvane/provider.h"
#include "tests/support/provider_fixture.h"

namespace {

// Holds the public application header and the engine's own definitions together in two ways. The
// assertions compare constants and record layout during compilation, so a mismatch stops the
// build. The header's entry list is expanded into an array, which the test compares with the rows
// and names the fake host holds for the two registered interfaces.
static_assert(SORVANE_STATUS_FREE == STATUS_FREE && SORVANE_STATUS_DONE == STATUS_DONE &&
              SORVANE_STATUS_PLAYING == STATUS_PLAYING &&
              SORVANE_STATUS_STOPPED == STATUS_STOPPED &&
              SORVANE_STATUS_PLAYING_EOS_SENT == STATUS_PLAYING_EOS_SENT);
static_assert(SORVANE_LOOP_END_OF_DATA == LOOP_END_OF_DATA && SORVANE_MAX_VOICES == MAX_SLOTS);
static_assert(SORVANE_FORMAT_PCM == SAMPLE_FORMAT_PCM);
static_assert(SORVANE_ATTRIBUTE_NAME == ATTRIBUTE_NAME &&
              SORVANE_ATTRIBUTE_VERSION == ATTRIBUTE_VERSION &&
              SORVANE_ATTRIBUTE_MAX_SAMPLES == ATTRIBUTE_MAX_SAMPLES);
static_assert(sizeof(SORVANE_SAMPLE_INFO) == sizeof(SAMPLE_INFO));
// Equal size would not reveal two fields of the same width that had changed places, so the offsets
// are compared as well.
static_assert(offsetof(SORVANE_SAMPLE_INFO, data) == offsetof(SAMPLE_INFO, data) &&
              offsetof(SORVANE_SAMPLE_INFO, length) == offsetof(SAMPLE_INFO, length) &&
              offsetof(SORVANE_SAMPLE_INFO, rate) == offsetof(SAMPLE_INFO, rate) &&
              offsetof(SORVANE_SAMPLE_INFO, bits) == offsetof(SAMPLE_INFO, bits) &&
              offsetof(SORVANE_SAMPLE_INFO, channels) == offsetof(SAMPLE_INFO, channels));

struct Listed {
    std::string interface_name;
    std::string name;
};

// SORVANE_ENTRIES applies this macro to each entry of the header; only the interface and the name
// are kept, the other arguments are dropped.
#define SORVANE_LIST_ENTRY(member, interface_name, name, result, parameters) {interface_name, name},
const Listed listed[] = {SORVANE_ENTRIES(SORVANE_LIST_ENTRY)};
#undef SORVANE_LIST_ENTRY

class PublicHeaderTest : public ProviderTest {};

TEST_F(PublicHeaderTest, ItListsEveryRegisteredFunctionInOrder) {
    EXPECT_STREQ(SORVANE_AUDIO_SERVICES, AUDIO_SERVICES_NAME);
    EXPECT_STREQ(SORVANE_SAMPLE_SERVICES, SAMPLE_SERVICES_NAME);
    std::vector<std::string> registered;
    std::vector<std::string> in_header;
    // This order has to match the header's, because the two lists are compared position by
    // position.
    for (const char* interface_name : {AUDIO_SERVICES_NAME, SAMPLE_SERVICES_NAME}) {
        const auto& rows = fake::host().interfaces[interface_name];
        const auto& names = fake::host().entry_names[interface_name];
        for (size_t i = 0; i < rows.size(); ++i) {
            // Rows and names are parallel, so i picks the name of the row. Rows of another kind
            // are skipped, as the header's list covers functions.
            if (rows[i].kind == ENTRY_FUNCTION) {
                registered.push_back(std::string(interface_name) + ": " + names[i]);
            }
        }
    }
    for (const Listed& entry : listed) {
        in_header.push_back(entry.interface_name + ": " + entry.name);
    }
    // Comparing whole lists catches a missing, extra, renamed or moved entry.
    EXPECT_EQ(in_header, registered);
}

} // namespace
