// The library's entry point, its registration tables and the provider-level
// entries, all reached through the rows the fake broker received.

#include <cstring>
#include <string>

#include "entries/dll_main.h"
#include "tests/support/provider_fixture.h"

namespace {

using QueryAttribute = uintptr_t(HOST_CALL*)(int32_t);
using NoArgs = int32_t(HOST_CALL*)();
using ErrorText = const char*(HOST_CALL*)();

// Adds nothing to ProviderTest but relies on it for an attached library: when a test body starts,
// both interfaces are already registered with the fake host. audio<> and sample_services<> then
// give a row's function by its table name, typed as the test states, so the compiler cannot catch
// a wrong signature here.
class FrameTest : public ProviderTest {};

TEST_F(FrameTest, AttachRegistersBothInterfacesUnderTheBrokerHandle) {
    auto& host = fake::host();
    // These must end the test on failure, because operator[] below would quietly insert an empty
    // table for a missing name.
    ASSERT_EQ(host.interfaces.count("VYR 3D audio services"), 1u);
    ASSERT_EQ(host.interfaces.count("VYR 3D sample services"), 1u);

    const auto& audio = host.interfaces["VYR 3D audio services"];
    const auto& names = host.entry_names["VYR 3D audio services"];
    struct Attribute {
        const char* name;
        // Signed, because the tokens -100 and -101 are negative; the row's own token is cast to
        // match before the comparison.
        intptr_t token;
        uintptr_t subtype;
    };
    const Attribute attributes[] = {
        {"Name", -100, 7}, {"Version", -101, 3}, {"Maximum supported samples", 0, 2}};
    // names[i] is the name of row audio[i]. The first three rows are attributes, marked by kind 1,
    // and their tokens are the numbers PROVIDER_query_attribute is asked with.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i], attributes[i].name);
        EXPECT_EQ(audio[i].kind, 1u);
        EXPECT_EQ(static_cast<intptr_t>(audio[i].token), attributes[i].token);
        EXPECT_EQ(audio[i].subtype, attributes[i].subtype);
    }
    // From row 3 on come the functions, of kind 0. Their tokens must not be 0, a rule that cannot
    // include the attributes, where 0 is the token of the maximum sample count.
    for (size_t i = 3; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i].kind, 0u) << names[i];
        EXPECT_EQ(audio[i].subtype, 0u) << names[i];
        EXPECT_NE(audio[i].token, 0u) << names[i];
    }
    // This table has no attribute rows, so the function rule applies from its first row.
    for (const auto& row : host.interfaces["VYR 3D sample services"]) {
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
    // One cursor moves forward through the expected order and does not go back. With an order of
    // A, B, C, the list A, C passes: A leaves the cursor at 1, then B is skipped and C is found at
    // 2. The list C, A fails, since C leaves the cursor at 3 and A is not found after it.
    auto check = [](const std::vector<std::string>& got, const char* const* order, size_t n) {
        size_t next = 0;
        for (const auto& name : got) {
            while (next < n && name != order[next]) {
                ++next;
            }
            // ASSERT_LT returns from this lambda alone, so a failure in the first table still lets
            // the second be checked.
            ASSERT_LT(next, n) << name << " is out of order or unknown";
            // Stepping past the match makes a repeated name fail as well.
            ++next;
        }
    };
    check(fake::host().entry_names["VYR 3D audio services"], audio_order, std::size(audio_order));
    check(fake::host().entry_names["VYR 3D sample services"], sample_order,
          std::size(sample_order));
    // The provider is complete: no row is missing.
    EXPECT_EQ(fake::host().entry_names["VYR 3D audio services"].size(), std::size(audio_order));
    // A list that passed the order check has no repeats and no unknown names, so equal length
    // means that the whole table is present.
    EXPECT_EQ(fake::host().entry_names["VYR 3D sample services"].size(), std::size(sample_order));
}

TEST_F(FrameTest, DetachUnregistersAndThreadNoticesChangeNothing) {
    auto& host = fake::host();
    EXPECT_EQ(DllMain(nullptr, 2, nullptr), 1); // thread attach
    EXPECT_EQ(DllMain(nullptr, 3, nullptr), 1); // thread detach
    EXPECT_EQ(host.interfaces.size(), 2u);
    EXPECT_EQ(host.unregister_calls, 0);

    // One unregister call takes both interfaces away: the count goes to 1 while the table goes
    // from two entries to none.
    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(host.unregister_calls, 1);
    EXPECT_TRUE(host.interfaces.empty());
}

TEST_F(FrameTest, AttributesAnswerByToken) {
    auto query = audio<QueryAttribute>("PROVIDER_query_attribute");
    // The answer is one pointer-sized number that serves both kinds of attribute: here the address
    // of a text, for the version the number itself.
    EXPECT_STREQ(reinterpret_cast<const char*>(query(-100)), "Sorvane");
    EXPECT_EQ(query(-101), 0x102u);
    EXPECT_EQ(query(0), 0u); // no activation yet
    // 1 and -102 belong to no attribute row. An unknown token answers 0 just as the sample count
    // does before activation, so a 0 alone does not tell the two apart.
    EXPECT_EQ(query(1), 0u);
    EXPECT_EQ(query(-102), 0u);
}

TEST_F(FrameTest, StartupAndShutdownCountAndSetTheErrorText) {
    auto startup = audio<NoArgs>("Y3D_startup");
    auto shutdown = audio<NoArgs>("Y3D_shutdown");
    auto error = audio<ErrorText>("Y3D_error");

    EXPECT_EQ(error(), nullptr);
    EXPECT_EQ(startup(), 0);
    EXPECT_EQ(error(), nullptr);
    // The second start answers 2 and sets the text, yet it is still counted: two shutdowns succeed
    // below before the third is refused.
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
    auto set_pref = audio<int32_t(HOST_CALL*)(int32_t, int32_t)>("Y3D_set_provider_preference");
    auto sample_attr =
        sample_services<int32_t(HOST_CALL*)(void*, int32_t)>("Y3D_3D_sample_query_attribute");
    auto sample_pref = sample_services<int32_t(HOST_CALL*)(void*, int32_t, int32_t)>(
        "Y3D_3D_set_sample_preference");
    const int32_t values[] = {0, 1, -1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u)};
    for (int32_t v : values) {
        EXPECT_EQ(set_pref(v, v), -1);
        // The query answers 0 while the two setters answer -1. The handle is null, so neither
        // sample entry may read through it.
        EXPECT_EQ(sample_attr(nullptr, v), 0);
        EXPECT_EQ(sample_pref(nullptr, v, v), -1);
    }
    EXPECT_TRUE(fake::world().log.empty());
}

} // namespace
