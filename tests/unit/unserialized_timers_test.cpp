// Entries run at the named points of the services, as a host whose timer
// thread does not hold the host mutex may run them there: between the
// streaming service's hold on a voice and its end callback, and between the
// position service's reading of a voice's 3D buffer and its SetPosition.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/position_service.h"
#include "engine/service_points.h"
#include "engine/testing.h"
#include "tests/support/voice_fixture.h"

namespace {

// What the current test runs at a point; a hook is a plain function.
std::function<void(SERVICE_POINT, int32_t)> at_point;

void run_at_point(SERVICE_POINT point, int32_t slot) {
    if (at_point) {
        at_point(point, slot);
    }
}

class UnserializedTimersTest : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
        set_service_point_hook(run_at_point);
    }

    void TearDown() override {
        set_service_point_hook(nullptr);
        at_point = nullptr;
        fake::host().on_sleep = nullptr;
        VoiceTest::TearDown();
    }

    // A voice whose data the start wrote whole, with the end callback, ticked
    // once to record its cursor and with the clock past its estimate: the
    // next tick reports its end by time.
    SAMPLE3D* voice_due_to_report(uint32_t client) {
        SAMPLE3D* sample = voice_with_data(10000);
        entries.set_end_callback(client, sample, report);
        entries.start(sample);
        stream_service(0);
        fake::host().now_ms += 1000;
        reported.clear();
        return sample;
    }
};

// The entry run between the service's decision and its callback, and the
// status it leaves, which the service must not change after it.
struct ReportCase {
    const char* entry;
    void (*run)(EntryTable&, SAMPLE3D*);
};

TEST_F(UnserializedTimersTest, AnEntryAfterTheReportsDecisionKeepsWhatItDid) {
    const ReportCase cases[] = {
        {"release", [](EntryTable& e, SAMPLE3D* s) { e.release(s); }},
        {"stop", [](EntryTable& e, SAMPLE3D* s) { e.stop(s); }},
        {"end", [](EntryTable& e, SAMPLE3D* s) { e.end(s); }},
        {"start", [](EntryTable& e, SAMPLE3D* s) { e.start(s); }},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.entry);
        SAMPLE3D* sample = voice_due_to_report(7);
        uint32_t left = 0;
        int runs = 0;
        at_point = [&](SERVICE_POINT point, int32_t) {
            if (point == SERVICE_POINT::report_after_hold && runs++ == 0) {
                c.run(entries, sample);
                left = sample->status.load();
            }
        };
        stream_service(0);
        at_point = nullptr;
        EXPECT_EQ(runs, 1) << "no report was due";
        EXPECT_EQ(sample->status.load(), left) << "the service undid the " << c.entry;
        // The end decided while the voice was held is the play's, reported once.
        EXPECT_EQ(reported, std::vector<uint32_t>{7});
        if (left == STATUS_FREE) {
            EXPECT_EQ(entries.allocate(), sample) << "the released slot is lost";
        }
        if (left == STATUS_PLAYING) {
            // The new play is reported at its own end, not at its start.
            stream_service(0);
            EXPECT_EQ(reported.size(), 1u);
            fake::host().now_ms += 1000;
            stream_service(0);
            EXPECT_EQ(reported, (std::vector<uint32_t>{7, 7}));
        }
        entries.release(sample);
    }
}

TEST_F(UnserializedTimersTest, ABindingWhileThePositionServiceCallsABufferWaitsForTheCall) {
    SAMPLE3D* sample = voice_with_data(200000);
    entries.start(sample);
    entries.set_position(as_object(sample), 5.0f, 0.0f, 0.0f);
    entries.set_velocity_vector(as_object(sample), 0.01f, 0.0f, 0.0f);
    entries.auto_update_position(as_object(sample), 1);
    IDirectSound3DBuffer* const old_3d = sample->buffer_3d.load();
    const std::vector<uint8_t>& bytes = keep(pattern(4000));
    const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, bytes.data(), 4000, 22050, 16, 1};
    fake::world().clear_log();

    // The binding runs on a host thread of its own, holding the host mutex
    // that the service's thread does not take. The point waits until the
    // binding has returned or waits itself (its first Sleep).
    std::atomic<bool> bound{false};
    std::atomic<bool> waiting{false};
    std::atomic<int32_t> result{-1};
    std::thread host_thread;
    fake::host().on_sleep = [&] { waiting.store(true); };
    at_point = [&](SERVICE_POINT point, int32_t slot) {
        if (point != SERVICE_POINT::position_before_call || slot != slot_index(sample) ||
            host_thread.joinable()) {
            return;
        }
        host_thread = std::thread([&] {
            result.store(entries.set_data(sample, &info));
            bound.store(true);
        });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!bound.load() && !waiting.load() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
    };
    position_service(0);
    ASSERT_TRUE(host_thread.joinable()) << "the service did not move the voice";
    host_thread.join();
    at_point = nullptr;

    EXPECT_TRUE(waiting.load()) << "the binding did not wait for the service's call";
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(fake::calls_after_release(), 0) << "SetPosition on a released 3D buffer";
    EXPECT_NE(sample->buffer_3d.load(), nullptr);
    // The move is kept as the service made it; its call reached the old
    // buffer, which the binding released after it.
    EXPECT_FLOAT_EQ(sample->position.x.load(), 6.0f);
    const fake::FakeBuffer3D* old = fake::buffer_3d_of(old_3d);
    EXPECT_EQ(fake::world().texts(old->name),
              std::vector<std::string>{old->name + ".SetPosition(6,0,0,0)"});
    EXPECT_EQ(old->release_calls, 1);
}

} // namespace
