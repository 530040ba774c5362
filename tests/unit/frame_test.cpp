// The library's entry point, its registration tables and the provider-level
// entries, all reached through the rows the fake broker received.

#include <cstring>
#include <string>

#include "entries/dll_main.h"
#include "entries/tables.h"
#include "tests/support/provider_fixture.h"

namespace {

// Reads the rows that attaching the provider left with the fake host, then calls the provider's
// entries and DllMain and checks what they answer. The fake keeps two parallel lists for each
// interface, the rows in interfaces and their names in entry_names, so one index serves both. The
// tests attach nothing themselves: they count on the fixture having done so before each body runs.
// The startup test also needs a start count of 0 and an empty error text when it begins, since
// each of its steps builds on the one before.
class FrameTest : public ProviderTest {};

TEST_F(FrameTest, AttachRegistersBothInterfacesUnderTheBrokerHandle) {
    auto& host = fake::host();
    // These stop the test when an interface is missing, because the lookups below use operator[],
    // which on a standard map would add an empty list for the name, and indexing that list would
    // read past its end.
    ASSERT_EQ(host.interfaces.count(AUDIO_SERVICES_NAME), 1u);
    ASSERT_EQ(host.interfaces.count(SAMPLE_SERVICES_NAME), 1u);

    const auto& audio = host.interfaces[AUDIO_SERVICES_NAME];
    const auto& names = host.entry_names[AUDIO_SERVICES_NAME];
    struct Attribute {
        const char* name;
        intptr_t token;
        uintptr_t subtype;
    };
    // By value, as hosts know them.
    const Attribute attributes[] = {
        {.name = "Name", .token = -100, .subtype = 7},
        {.name = "Version", .token = -101, .subtype = 3},
        {.name = "Maximum supported samples", .token = 0, .subtype = 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i], attributes[i].name);
        EXPECT_EQ(audio[i].kind, 1u);
        // The row holds its token unsigned, so -100 is stored as a very large number; the cast to
        // the signed type of pointer width brings back -100 on 32-bit and 64-bit builds alike.
        EXPECT_EQ(static_cast<intptr_t>(audio[i].token), attributes[i].token);
        EXPECT_EQ(audio[i].subtype, attributes[i].subtype);
    }
    // The rows after the three attributes are all of kind 0 and need a nonzero token. Zero is a
    // valid token only among the attributes, where "Maximum supported samples" has it.
    for (size_t i = 3; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i].kind, 0u) << names[i];
        EXPECT_EQ(audio[i].subtype, 0u) << names[i];
        EXPECT_NE(audio[i].token, 0u) << names[i];
    }
    // This table has no attribute rows, so the check starts at its first row. An empty table would
    // pass here; the row count in the next test rules that out.
    for (const auto& row : host.interfaces[SAMPLE_SERVICES_NAME]) {
        EXPECT_EQ(row.kind, 0u);
        EXPECT_EQ(row.subtype, 0u);
        EXPECT_NE(row.token, 0u);
    }
}

TEST_F(FrameTest, RowsComeInTheirPublishedOrder) {
    // Each table's names, in order, as far as this build registers them:
    // a row that is present must sit where the host expects it.
    const char* audio_order[] = {"Name",
                                 "Version",
                                 "Maximum supported samples",
                                 "PROVIDER_query_attribute",
                                 "Y3D_startup",
                                 "Y3D_error",
                                 "Y3D_shutdown",
                                 "Y3D_set_provider_preference",
                                 "Y3D_activate",
                                 "Y3D_allocate_3D_sample_handle",
                                 "Y3D_release_3D_sample_handle",
                                 "Y3D_start_3D_sample",
                                 "Y3D_stop_3D_sample",
                                 "Y3D_resume_3D_sample",
                                 "Y3D_end_3D_sample",
                                 "Y3D_set_3D_sample_data",
                                 "Y3D_set_3D_sample_volume",
                                 "Y3D_set_3D_sample_playback_rate",
                                 "Y3D_set_3D_sample_offset",
                                 "Y3D_set_3D_sample_loop_count",
                                 "Y3D_set_3D_sample_loop_block",
                                 "Y3D_3D_sample_status",
                                 "Y3D_3D_sample_volume",
                                 "Y3D_3D_sample_playback_rate",
                                 "Y3D_3D_sample_offset",
                                 "Y3D_3D_sample_length",
                                 "Y3D_3D_sample_loop_count",
                                 "Y3D_set_3D_sample_distances",
                                 "Y3D_3D_sample_distances",
                                 "Y3D_active_3D_sample_count",
                                 "Y3D_3D_open_listener",
                                 "Y3D_3D_close_listener",
                                 "Y3D_3D_open_object",
                                 "Y3D_3D_close_object",
                                 "Y3D_set_3D_position",
                                 "Y3D_set_3D_velocity",
                                 "Y3D_set_3D_velocity_vector",
                                 "Y3D_set_3D_orientation",
                                 "Y3D_3D_position",
                                 "Y3D_3D_velocity",
                                 "Y3D_3D_orientation",
                                 "Y3D_3D_update_position",
                                 "Y3D_3D_auto_update_position"};
    const char* sample_order[] = {"Y3D_set_3D_EOS",
                                  "Y3D_3D_sample_query_attribute",
                                  "Y3D_3D_set_sample_preference",
                                  "Y3D_set_3D_speaker_type",
                                  "Y3D_3D_speaker_type",
                                  "Y3D_set_3D_sample_obstruction",
                                  "Y3D_3D_sample_obstruction",
                                  "Y3D_set_3D_sample_occlusion",
                                  "Y3D_3D_sample_occlusion",
                                  "Y3D_set_3D_sample_cone",
                                  "Y3D_3D_sample_cone"};
    // Walks both lists once, and next only moves forward. Given "Name" and then "Maximum supported
    // samples", it matches slot 0, skips "Version" and matches slot 2, leaving next at 3. A
    // "Version" arriving after that finds no slot, next runs to n and the assertion fails. The
    // assertion returns from the lambda only, so the other table is still checked.
    auto check = [](const std::vector<std::string>& got, const char* const* order, size_t n) {
        size_t next = 0;
        for (const auto& name : got) {
            while (next < n && name != order[next]) {
                ++next;
            }
            ASSERT_LT(next, n) << name << " is out of order or unknown";
            // Steps past the matched slot, so that a name registered twice fails on its second
            // appearance.
            ++next;
        }
    };
    check(fake::host().entry_names[AUDIO_SERVICES_NAME], audio_order, std::size(audio_order));
    check(fake::host().entry_names[SAMPLE_SERVICES_NAME], sample_order, std::size(sample_order));
    // The provider is complete: no row is missing.
    EXPECT_EQ(fake::host().entry_names[AUDIO_SERVICES_NAME].size(), std::size(audio_order));
    // check lets slots be skipped, but a list that passes it and is as long as the expected order
    // can only be that order exactly.
    EXPECT_EQ(fake::host().entry_names[SAMPLE_SERVICES_NAME].size(), std::size(sample_order));
}

TEST_F(FrameTest, DetachUnregistersAndThreadNoticesChangeNothing) {
    auto& host = fake::host();
    EXPECT_EQ(DllMain(nullptr, 2, nullptr), 1); // thread attach
    EXPECT_EQ(DllMain(nullptr, 3, nullptr), 1); // thread detach
    EXPECT_EQ(host.interfaces.size(), 2u);
    EXPECT_EQ(host.unregister_calls, 0);

    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
    // A single unregister call has to remove both interfaces.
    EXPECT_EQ(host.unregister_calls, 1);
    EXPECT_TRUE(host.interfaces.empty());
}

TEST_F(FrameTest, AttributesAnswerByToken) {
    const auto query = entries.query_attribute;
    // The name comes back as a pointer in the same integer type the numeric attributes use, hence
    // the cast.
    EXPECT_STREQ(reinterpret_cast<const char*>(query(ATTRIBUTE_NAME)), "Sorvane");
    EXPECT_EQ(query(ATTRIBUTE_VERSION), 0x103u);
    EXPECT_EQ(query(ATTRIBUTE_MAX_SAMPLES), 0u); // no activation yet
    // 1 and -102 lie just outside the registered tokens, which run from -101 to 0. An unknown
    // token answers 0, the same as the sample count before activation.
    EXPECT_EQ(query(1), 0u);
    EXPECT_EQ(query(-102), 0u);
}

TEST_F(FrameTest, StartupAndShutdownCountAndSetTheErrorText) {
    const auto startup = entries.startup;
    const auto shutdown = entries.shutdown;
    const auto error = entries.error;

    EXPECT_EQ(error(), nullptr);
    EXPECT_EQ(startup(), 0);
    EXPECT_EQ(error(), nullptr);
    // The repeated startup answers 2 but is still counted, taking the count from 1 to 2. That is
    // why two shutdowns succeed below and only the third answers 8.
    EXPECT_EQ(startup(), 2);
    EXPECT_STREQ(error(), "Already started");
    EXPECT_STREQ(error(), "Already started"); // reading does not clear it

    EXPECT_EQ(shutdown(), 0);
    EXPECT_EQ(shutdown(), 0);
    EXPECT_STREQ(error(), "Already started"); // a good shutdown leaves the text
    EXPECT_EQ(shutdown(), 8);
    EXPECT_STREQ(error(), "Not initialized");
    EXPECT_EQ(shutdown(), 8); // the count stays at 0

    EXPECT_EQ(startup(), 0); // count back at 0: the text is emptied
    EXPECT_EQ(error(), nullptr);
    EXPECT_TRUE(fake::host().last_error.empty()) << "these texts never go to the host";
}

TEST_F(FrameTest, EntriesThatAcceptNothing) {
    // Zero, one either side of it, and both ends of the 32-bit range. The cast is needed because a
    // brace list refuses to narrow 0x80000000u to int32_t.
    const int32_t values[] = {0, 1, -1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u)};
    for (int32_t v : values) {
        EXPECT_EQ(entries.set_provider_preference(v, v), -1);
        // The sample is null here and in the next call, so neither entry may read through it
        // before answering.
        EXPECT_EQ(entries.sample_query_attribute(nullptr, v), 0);
        EXPECT_EQ(entries.set_sample_preference(nullptr, v, v), -1);
    }
    EXPECT_TRUE(fake::world().log.empty());
}

} // namespace
