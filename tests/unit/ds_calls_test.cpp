// The DirectSound layer's answers: every operation says what happened and
// traces a failure, a batch of deferred settings makes all its calls whatever
// one of them answers, and the layer gives back no object it does not own.

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/ds_calls.h"
#include "host/ds_guard.h"
#include "host/trace.h"
#include "host/wave_format.h"
#include "tests/support/space_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Two different codes, so that a test which fails two calls of one batch can tell from the answer
// which of them was passed on.
constexpr HRESULT FAILED = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT NO_INTERFACE = static_cast<HRESULT>(0x80004002u);
// The number a call is traced under, as in "voice 3". It only labels the line; the object called
// is the one whose pointer is passed, and TRACE_LISTENER in its place gives "listener".
constexpr int32_t SLOT = 3;

// Fixture with an active provider that traces, its listener, and one voice with a 3D buffer. The
// tests compare the complete call log and the complete trace, so nothing from the set-up may
// remain in either.
class DsCallsTest : public SpaceTest {
  protected:
    void SetUp() override {
        SpaceTest::SetUp();
        activate_traced();
        listener = hold_listener();
        SAMPLE3D& voice = allocated_voice();
        buffer_3d = give_3d_buffer(voice);
        // The clearing comes last because activating the provider and making the voice's buffer
        // leave calls and lines behind that would upset the exact comparisons. The lock count is
        // not reset, so a test has to take its own starting value.
        fake::world().clear_log();
        fake::host().debug_lines.clear();
    }

  public:
    // Public because the free functions and the lambdas of the failure table reach these through a
    // DsCallsTest reference, which protected members would not allow.
    fake::FakeListener* listener = nullptr;
    fake::FakeBuffer3D* buffer_3d = nullptr;
};

// One operation, the object whose method is scripted to fail, and what it
// must have called and traced.
struct FailureCase {
    const char* what;
    const char* failing; // the method scripted to fail once
    // A function rather than a pointer: the table is built before any test runs, when the fakes it
    // speaks of do not exist yet.
    std::function<fake::FakeObject*(DsCallsTest&)> object;
    std::function<DS_ANSWER(DsCallsTest&)> call;
    Texts calls; // of the named object, in order ("b3" or "listener" or "ds")
    std::string line;
};

fake::FakeObject* voice_3d(DsCallsTest& t) {
    return t.buffer_3d;
}
fake::FakeObject* the_listener(DsCallsTest& t) {
    return t.listener;
}
fake::FakeObject* the_ds(DsCallsTest&) {
    return fake::world().ds;
}

// The last number of a logged setter is 0 when it applies at once and 1 when it is deferred until
// the listener commits. Since a row lists only the calls of its failing object, the commit, made
// on the listener, does not show in the rows about a voice's distances or cone.
const FailureCase failure_cases[] = {
    {"a voice's position",
     "SetPosition",
     voice_3d,
     [](DsCallsTest& t) { return ds_set_position(t.buffer_3d->com(), SLOT, 1, 2, 3); },
     {"SetPosition(1,2,3,0)"},
     "sorvane: voice 3: SetPosition failed: DSERR_GENERIC (0x80004005)"},
    {"the listener's position",
     "SetPosition",
     the_listener,
     [](DsCallsTest& t) { return ds_set_position(t.listener->com(), TRACE_LISTENER, 1, 2, 3); },
     {"SetPosition(1,2,3,0)"},
     "sorvane: listener: SetPosition failed: DSERR_GENERIC (0x80004005)"},
    {"a voice's velocity",
     "SetVelocity",
     voice_3d,
     [](DsCallsTest& t) { return ds_set_velocity(t.buffer_3d->com(), SLOT, 4, 5, 6); },
     {"SetVelocity(4,5,6,0)"},
     "sorvane: voice 3: SetVelocity failed: DSERR_GENERIC (0x80004005)"},
    {"the listener's velocity",
     "SetVelocity",
     the_listener,
     [](DsCallsTest& t) { return ds_set_velocity(t.listener->com(), TRACE_LISTENER, 4, 5, 6); },
     {"SetVelocity(4,5,6,0)"},
     "sorvane: listener: SetVelocity failed: DSERR_GENERIC (0x80004005)"},
    {"a voice's cone orientation",
     "SetConeOrientation",
     voice_3d,
     [](DsCallsTest& t) { return ds_set_cone_orientation(t.buffer_3d->com(), SLOT, 0, 0, 1); },
     {"SetConeOrientation(0,0,1,0)"},
     "sorvane: voice 3: SetConeOrientation failed: DSERR_GENERIC (0x80004005)"},
    {"the listener's orientation",
     "SetOrientation",
     the_listener,
     [](DsCallsTest& t) {
         return ds_set_orientation(t.listener->com(), TRACE_LISTENER, 0, 0, 1, 0, 1, 0);
     },
     {"SetOrientation(0,0,1,0,1,0,0)"},
     "sorvane: listener: SetOrientation failed: DSERR_GENERIC (0x80004005)"},
    {"a failed distance still goes with the other and the commit",
     "SetMaxDistance",
     voice_3d,
     [](DsCallsTest& t) {
         // The far distance is passed first: 50 goes to SetMaxDistance and 2 to SetMinDistance.
         // The second call must appear even though the first one failed.
         return ds_set_distances(t.buffer_3d->com(), SLOT, t.listener->com(), 50, 2);
     },
     {"SetMaxDistance(50,1)", "SetMinDistance(2,1)"},
     "sorvane: voice 3: SetMaxDistance failed: DSERR_GENERIC (0x80004005)"},
    {"the distances' commit",
     "CommitDeferredSettings",
     the_listener,
     [](DsCallsTest& t) {
         // The commit is a call on the listener, yet its failure is traced under voice 3, the
         // voice whose settings were being committed.
         return ds_set_distances(t.buffer_3d->com(), SLOT, t.listener->com(), 50, 2);
     },
     {"CommitDeferredSettings()"},
     "sorvane: voice 3: CommitDeferredSettings failed: DSERR_GENERIC (0x80004005)"},
    {"a failed cone angle still goes with the volume and the commit",
     "SetConeAngles",
     voice_3d,
     [](DsCallsTest& t) {
         return ds_set_cone(t.buffer_3d->com(), SLOT, t.listener->com(), 90, 180, -600);
     },
     {"SetConeAngles(90,180,1)", "SetConeOutsideVolume(-600,1)"},
     "sorvane: voice 3: SetConeAngles failed: DSERR_GENERIC (0x80004005)"},
    {"the cone's outside volume",
     "SetConeOutsideVolume",
     voice_3d,
     [](DsCallsTest& t) {
         return ds_set_cone(t.buffer_3d->com(), SLOT, t.listener->com(), 90, 180, -600);
     },
     {"SetConeAngles(90,180,1)", "SetConeOutsideVolume(-600,1)"},
     "sorvane: voice 3: SetConeOutsideVolume failed: DSERR_GENERIC (0x80004005)"},
    {"the speaker configuration",
     "SetSpeakerConfig",
     the_ds,
     [](DsCallsTest&) { return ds_set_speaker_config(fake::world().ds->com(), DSSPEAKER_QUAD); },
     {"SetSpeakerConfig(3)"},
     "sorvane: provider: SetSpeakerConfig failed: DSERR_GENERIC (0x80004005)"},
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// FailureCase. A failing case is then shown by its description instead of as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.what;
}

class FailureTable : public DsCallsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, AFailureIsAnsweredAndTracedAndNothingIsLeftOut) {
    const FailureCase& c = GetParam();
    fake::FakeObject* object = c.object(*this);
    // One entry is used up by one call, so the named method fails once and the other calls of the
    // batch succeed.
    object->script[c.failing].push_back(FAILED);
    const int brackets = fake::host().lock_calls;

    const DS_ANSWER answer = c.call(*this);

    EXPECT_EQ(answer.outcome, DS_OUTCOME::failed);
    EXPECT_EQ(answer.result, FAILED);
    // The fakes get their names at run time, so the table lists calls without them and the prefix
    // is added here. Filtering the log by name keeps other objects' calls out of the comparison.
    EXPECT_EQ(fake::world().texts(object->name), [&] {
        Texts named;
        for (const std::string& call : c.calls) {
            named.push_back(object->name + "." + call);
        }
        return named;
    }());
    // A whole batch shares one hold: the two distances and their commit raise the count by 1, not
    // by 3, so nothing else can come between them.
    EXPECT_EQ(fake::host().lock_calls - brackets, 1) << "one bracket, as before";
    EXPECT_EQ(fake::host().debug_lines, Texts{c.line});
}

INSTANTIATE_TEST_SUITE_P(Setters, FailureTable, ::testing::ValuesIn(failure_cases));

TEST_F(DsCallsTest, ASuccessIsDoneAndTracesNothing) {
    // The distances are also set with no listener: there is then nothing to commit on, and the
    // answer is still done.
    const std::function<DS_ANSWER()> calls[] = {
        [&] { return ds_set_position(buffer_3d->com(), SLOT, 1, 2, 3); },
        [&] { return ds_set_orientation(listener->com(), TRACE_LISTENER, 0, 0, 1, 0, 1, 0); },
        [&] { return ds_set_distances(buffer_3d->com(), SLOT, listener->com(), 50, 2); },
        [&] { return ds_set_distances(buffer_3d->com(), SLOT, nullptr, 50, 2); },
        [&] { return ds_set_cone(buffer_3d->com(), SLOT, listener->com(), 90, 180, -600); },
        [&] { return ds_set_speaker_config(fake::world().ds->com(), DSSPEAKER_STEREO); },
        // Nothing to configure is nothing that failed.
        [&] { return ds_set_speaker_config(nullptr, DSSPEAKER_STEREO); },
    };
    for (const auto& call : calls) {
        const DS_ANSWER answer = call();
        EXPECT_EQ(answer.outcome, DS_OUTCOME::done);
        EXPECT_EQ(answer.result, DS_OK);
    }
    EXPECT_TRUE(fake::host().debug_lines.empty());
}

// Of a batch with two failures, the first is the answer; both are told.
TEST_F(DsCallsTest, ABatchAnswersItsFirstFailure) {
    // The batch runs far distance, near distance, commit. The first succeeds and the other two
    // fail with different codes, so an answer taken from the last failure would show as
    // DSERR_GENERIC. The trace keeps both, in the order of the calls.
    buffer_3d->script["SetMinDistance"].push_back(NO_INTERFACE);
    listener->script["CommitDeferredSettings"].push_back(FAILED);

    const DS_ANSWER answer = ds_set_distances(buffer_3d->com(), SLOT, listener->com(), 50, 2);

    EXPECT_EQ(answer.outcome, DS_OUTCOME::failed);
    EXPECT_EQ(answer.result, NO_INTERFACE);
    EXPECT_EQ(fake::host().debug_lines,
              (Texts{"sorvane: voice 3: SetMinDistance failed: DSERR_NOINTERFACE (0x80004002)",
                     "sorvane: voice 3: CommitDeferredSettings failed: DSERR_GENERIC "
                     "(0x80004005)"}));
}

// A value left out is answered so, and the finite one of two distances
// still goes out and is committed.
TEST_F(DsCallsTest, AValueLeftOutIsAnsweredSo) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One coordinate that is not a number holds back the whole position: the three go out in a
    // single call, so there is no part of it left to send.
    const DS_ANSWER position = ds_set_position(buffer_3d->com(), SLOT, nan, 0, 0);
    EXPECT_EQ(position.outcome, DS_OUTCOME::left_out);
    EXPECT_TRUE(fake::world().texts().empty());

    const DS_ANSWER distances = ds_set_distances(buffer_3d->com(), SLOT, listener->com(), nan, 2);
    EXPECT_EQ(distances.outcome, DS_OUTCOME::left_out);
    EXPECT_EQ(fake::world().texts(), (Texts{buffer_3d->name + ".SetMinDistance(2,1)",
                                            listener->name + ".CommitDeferredSettings()"}));

    // A failure outweighs a value left out.
    buffer_3d->script["SetMinDistance"].push_back(FAILED);
    // Four lines in all: one for the position, one for the far distance of the first pair, and two
    // from this call, which both leaves out the far distance and fails on the near one.
    EXPECT_EQ(ds_set_distances(buffer_3d->com(), SLOT, listener->com(), nan, 2).outcome,
              DS_OUTCOME::failed);
    EXPECT_EQ(fake::host().debug_lines.size(), 4u) << "each left out and the failure, told";
}

// The provider's own objects: the layer answers; what the host hears and
// which object goes back is the owner's.
TEST_F(DsCallsTest, TheProvidersObjectsAreTheirOwnersToGiveBack) {
    // Starting values, as activating the provider may already have moved both. The test asks only
    // that the failures below leave them unchanged.
    const int errors = fake::host().error_calls;
    const int listener_refs = listener->refs;
    fake::world().ds->script["CreateSoundBuffer"].push_back(FAILED);
    WAVEFORMATEX format = pcm_format(1, 16, 11025);
    // The description refers to the wave format by pointer, so format has to live until the call
    // that uses it is over.
    const DSBUFFERDESC desc = buffer_description(DSBCAPS_STATIC | DSBCAPS_CTRL3D, 1024, &format);
    {
        // These two functions take the guard as an argument: the caller holds the bracket and
        // lends it, where the setters above take their own. The braces end one hold before the
        // next begins.
        const ds_guard bracket;
        EXPECT_EQ(ds_try_buffer(bracket, fake::world().ds->com(), desc).outcome,
                  DS_OUTCOME::failed);
    }
    EXPECT_EQ(listener->refs, listener_refs) << "the listener is not the test's to release";
    IDirectSound3DListener* opened = nullptr;
    {
        const ds_guard bracket;
        // With no buffer to ask for a listener the answer is a failure, and the out pointer stays
        // null, so the caller has nothing to release.
        EXPECT_EQ(ds_open_listener(bracket, nullptr, &opened).outcome, DS_OUTCOME::failed);
    }
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(fake::host().error_calls, errors) << "the host hears from the caller";
}

} // namespace
