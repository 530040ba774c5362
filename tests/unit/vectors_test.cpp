// Listener and voice handles and their position, velocity and orientation.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/space_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Adds to the shared fixture a way to read a handle's vectors back. The tests go through the entry
// table and then look both at what the getters answer and at the fake device's call log.
class VectorsTest : public SpaceTest {
  protected:
    struct Vectors {
        float position[3];
        float velocity[3];
        float face[3];
        float up[3];
    };

    // Asks the three getters in turn and gathers their answers. The struct starts zeroed, so a
    // handle the getters ignore reads back as zeros, not as leftover memory.
    Vectors read_back(OBJECT3D* object) {
        Vectors v{};
        entries.position(object, &v.position[0], &v.position[1], &v.position[2]);
        entries.velocity(object, &v.velocity[0], &v.velocity[1], &v.velocity[2]);
        entries.orientation(object, &v.face[0], &v.face[1], &v.face[2], &v.up[0], &v.up[1],
                            &v.up[2]);
        return v;
    }
};

// Compares with exact equality, not a tolerance, because the setters are expected to keep the
// given floats unchanged; the inputs are chosen so that derived values such as 3 * 0.25 = 0.75 are
// exact too. The array reference keeps the length of 3 checked at compile time.
void expect_vector(const float (&got)[3], float x, float y, float z, const std::string& what) {
    EXPECT_EQ(got[0], x) << what;
    EXPECT_EQ(got[1], y) << what;
    EXPECT_EQ(got[2], z) << what;
}

TEST_F(VectorsTest, ListenerHandleIsOneAddressAndOtherObjectsOpenAsNull) {
    ASSERT_EQ(entries.activate(0), 0);
    // Drops whatever the activate call logged, so the last check of this test covers only the
    // calls made from here on.
    fake::world().clear_log();
    OBJECT3D* listener = entries.open_listener();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->kind.load(), OBJECT_KIND_LISTENER);
    EXPECT_EQ(entries.open_listener(), listener);
    EXPECT_EQ(entries.open_object(), nullptr);
    // Compares the two function pointers themselves, so two routines that merely behave alike
    // would fail here.
    EXPECT_EQ(entries.close_object, entries.close_listener) << "one routine closes both";

    // Closing must not retire the listener handle: the next open has to answer the same address,
    // and the old pointer must go on storing values.
    entries.close_listener(listener);
    entries.close_object(nullptr);
    EXPECT_EQ(entries.open_listener(), listener);
    entries.set_position(listener, 4.0f, 5.0f, 6.0f); // still works after the close
    expect_vector(read_back(listener).position, 4.0f, 5.0f, 6.0f, "after close");
    EXPECT_TRUE(fake::world().log.empty()) << "no listener interface while inactive";
}

TEST_F(VectorsTest, NullAndUnknownKindsAreIgnoredByEveryEntry) {
    hold_listener();
    // A real voice whose kind is overwritten below. It has a 3D buffer and the listener is held
    // too, so a setter that failed to check the kind would have somewhere to send its call and
    // would show up in the log.
    SAMPLE3D& seven = allocated_voice();
    give_3d_buffer(seven);
    const float untouched = -77.0f;

    struct Handle {
        const char* name;
        int32_t kind; // -1: the null handle
    };
    // Only -1 selects the null handle. The values 7, 2 and -1000 are written into the voice's
    // kind, and the voice itself is passed.
    const Handle handles[] = {{.name = "null", .kind = -1},
                              {.name = "kind 7", .kind = 7},
                              {.name = "kind 2", .kind = 2},
                              {.name = "kind -1", .kind = -1000}};
    for (const Handle& h : handles) {
        seven.kind.store(h.kind);
        // Known values that differ from the 9s passed below, so a stray write to the position
        // cannot go unseen.
        seven.position = {1.0f, 2.0f, 3.0f};
        OBJECT3D* object = h.kind == -1 ? nullptr : as_object(&seven);
        // Both copies are taken after the row's own changes to the voice, so any later difference
        // comes from the entries under test.
        const LISTENER_STATE listener_before = listener_state;
        const SAMPLE3D voice_before = seven;

        entries.set_position(object, 9.0f, 9.0f, 9.0f);
        entries.set_velocity_vector(object, 9.0f, 9.0f, 9.0f);
        // Direction (1, 1, 1) times magnitude 9 would store (9, 9, 9), the same as the vector
        // setter above.
        entries.set_velocity(object, 1.0f, 1.0f, 1.0f, 9.0f);
        entries.set_orientation(object, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f);

        // Filled with a value that no setter here is given, so an output a getter wrote can be
        // told from one it left alone, even if it wrote zero.
        float out[6] = {untouched, untouched, untouched, untouched, untouched, untouched};
        entries.position(object, &out[0], &out[1], &out[2]);
        entries.velocity(object, &out[3], &out[4], &out[5]);
        for (float f : out) {
            EXPECT_EQ(f, untouched) << h.name;
        }
        // Reuses the array as it stands: the checks above have just required its six elements to
        // be still untouched.
        entries.orientation(object, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
        for (float f : out) {
            EXPECT_EQ(f, untouched) << h.name;
        }

        // A byte comparison covers the listener's whole state without naming its fields, and it
        // also tells 0 from -0, which == would not.
        EXPECT_EQ(std::memcmp(&listener_state, &listener_before, sizeof listener_state), 0)
            << h.name;
        // Pointers to members let one loop compare the voice's four vectors with the copy;
        // auto_update is compared separately through its load.
        const VECTOR3 SAMPLE3D::*fields[] = {&SAMPLE3D::position, &SAMPLE3D::velocity,
                                             &SAMPLE3D::face, &SAMPLE3D::up};
        for (auto field : fields) {
            EXPECT_EQ(std::memcmp(&(seven.*field), &(voice_before.*field), sizeof(VECTOR3)), 0)
                << h.name;
        }
        EXPECT_EQ(seven.auto_update.load(), voice_before.auto_update.load()) << h.name;
        EXPECT_TRUE(fake::world().log.empty()) << h.name;
    }
}

// What each setter stores and sends, the same for a voice and the listener.
struct SetterCase {
    // Also goes into the failure message, next to the target's name.
    const char* name;
    // Takes the entry table and the object as arguments, so the rows can be static data built
    // before a fixture or a handle exists.
    std::function<void(const EntryTable&, OBJECT3D*)> set;
    // Written without the device's name, which the test puts in front once it knows the target.
    // The last argument, 0, is DirectSound's DS3D_IMMEDIATE: the change takes effect at once and
    // is not held for a commit.
    const char* voice_call;    // on the voice's 3D buffer
    const char* listener_call; // on the listener
    // What the getters read back afterwards; zero where the row says nothing.
    float position[3] = {};
    // In the host's unit, per millisecond, so a thousandth of what the call text shows: 0.01 here
    // goes with 10 there.
    float velocity[3] = {};
    float face[3] = {};
    float up[3] = {};
};

// A row names only the vectors its setter changes. The others are expected to read zero, which
// holds because each case starts from a fresh voice or a zeroed listener state; it also catches a
// setter that writes to a neighbouring vector.
const SetterCase setter_cases[] = {
    {.name = "position",
     .set = [](const EntryTable& e, OBJECT3D* o) { e.set_position(o, 1.5f, -2.0f, 3.25f); },
     .voice_call = "SetPosition(1.5,-2,3.25,0)",
     .listener_call = "SetPosition(1.5,-2,3.25,0)",
     .position = {1.5f, -2.0f, 3.25f}},
    // Kept per millisecond, sent per second.
    {.name = "velocity vector",
     .set = [](const EntryTable& e, OBJECT3D* o) { e.set_velocity_vector(o, 0.01f, 0.0f, -0.5f); },
     .voice_call = "SetVelocity(10,0,-500,0)",
     .listener_call = "SetVelocity(10,0,-500,0)",
     .velocity = {0.01f, 0.0f, -0.5f}},
    {.name = "velocity from direction and magnitude",
     .set = [](const EntryTable& e, OBJECT3D* o) { e.set_velocity(o, 0.0f, 0.0f, 2.0f, 0.5f); },
     .voice_call = "SetVelocity(0,0,1000,0)",
     .listener_call = "SetVelocity(0,0,1000,0)",
     .velocity = {0.0f, 0.0f, 1.0f}},
    // The direction is not normalised: (3, 4, 0) has length 5.
    {.name = "velocity with a long direction",
     .set = [](const EntryTable& e, OBJECT3D* o) { e.set_velocity(o, 3.0f, 4.0f, 0.0f, 0.25f); },
     .voice_call = "SetVelocity(750,1000,0,0)",
     .listener_call = "SetVelocity(750,1000,0,0)",
     .velocity = {0.75f, 1.0f, 0.0f}},
    // A voice's face is its cone axis; its up never reaches DirectSound.
    {.name = "orientation",
     .set = [](const EntryTable& e,
               OBJECT3D* o) { e.set_orientation(o, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.25f); },
     .voice_call = "SetConeOrientation(0.5,0,1,0)",
     .listener_call = "SetOrientation(0.5,0,1,0,1,0.25,0)",
     .face = {0.5f, 0.0f, 1.0f},
     .up = {0.0f, 1.0f, 0.25f}},
};

// The states a handle can be in when a setter is called. They differ in whether there is an
// interface to send through; the storing is expected to be the same for each.
enum class Target { voice_with_3d, free_voice_with_3d, voice_without_3d, listener, idle_listener };

TEST_F(VectorsTest, SettersStoreExactlyAndSendWhereThereIsAnInterface) {
    const struct {
        const char* name;
        Target target;
        bool sends;
    } targets[] = {
        {.name = "voice with a 3D buffer", .target = Target::voice_with_3d, .sends = true},
        // The voice branches do not look at the status.
        {.name = "free voice with a 3D buffer",
         .target = Target::free_voice_with_3d,
         .sends = true},
        {.name = "voice with no data yet", .target = Target::voice_without_3d, .sends = false},
        {.name = "listener of an active provider", .target = Target::listener, .sends = true},
        // Nothing is called through the listener interface that is missing
        // while the provider is inactive; the values are kept all the same.
        {.name = "listener of an inactive provider",
         .target = Target::idle_listener,
         .sends = false},
    };
    fake::FakeListener* listener = hold_listener();
    // A fresh voice for each case, all allocated first: a voice the free
    // target frees would otherwise be allocated again, keeping its place.
    std::vector<SAMPLE3D*> voices;
    // Five targets times five setters makes 25 voices. The listener targets take a voice as well
    // and leave it unused, which keeps the indexing below simple.
    for (size_t i = 0; i < std::size(targets) * std::size(setter_cases); ++i) {
        voices.push_back(&allocated_voice());
    }
    size_t next = 0;
    for (const auto& target : targets) {
        for (const SetterCase& c : setter_cases) {
            const std::string what = std::string(target.name) + ", " + c.name;
            SAMPLE3D& voice = *voices[next++];
            OBJECT3D* object = as_object(&voice);
            // Remains "none" only for the voice without a 3D buffer, where no call is expected and
            // the name is never compared.
            std::string device = "none";
            std::string call = c.voice_call;
            // The listener is shared by the cases, unlike the voices, so the values of the
            // previous case are wiped here.
            listener_state = LISTENER_STATE{};
            // Put back on each round, because the idle listener case below clears it and later
            // cases may need it.
            provider_state.listener_3d.store(listener->com());
            switch (target.target) {
            case Target::free_voice_with_3d:
                // Only the status differs from the next case, so it falls through to be given its
                // 3D buffer as well.
                voice.status.store(STATUS_FREE);
                [[fallthrough]];
            case Target::voice_with_3d:
                device = give_3d_buffer(voice)->name;
                break;
            case Target::voice_without_3d:
                break;
            case Target::idle_listener:
                // Takes the interface away but goes on to use the same listener handle, so what is
                // stored can be checked without a device.
                provider_state.listener_3d.store(nullptr);
                [[fallthrough]];
            case Target::listener:
                object = entries.open_listener();
                device = "listener";
                call = c.listener_call;
                break;
            }
            // Comes after the target is prepared, so that nothing logged while giving the voice
            // its buffer is counted as the setter's call.
            fake::world().clear_log();

            c.set(entries, object);

            // The whole log is compared, so a second call, or one sent to another device, fails
            // just as a missing call does.
            const Texts expected_calls = target.sends ? Texts{device + "." + call} : Texts{};
            EXPECT_EQ(fake::world().texts(), expected_calls) << what;
            // Read only after the log has been checked, so nothing the getters might do can
            // disturb that comparison.
            const Vectors got = read_back(object);
            expect_vector(got.position, c.position[0], c.position[1], c.position[2], what);
            expect_vector(got.velocity, c.velocity[0], c.velocity[1], c.velocity[2], what);
            expect_vector(got.face, c.face[0], c.face[1], c.face[2], what);
            expect_vector(got.up, c.up[0], c.up[1], c.up[2], what);
        }
    }
}

TEST_F(VectorsTest, GettersSkipNullOutputsAndWriteTheOthers) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    give_3d_buffer(voice);
    const float values[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    const float untouched = -77.0f;
    OBJECT3D* objects[] = {as_object(&voice), entries.open_listener()};
    // Both objects are filled before either is read. They get the same values, so one set of
    // expectations serves the voice and the listener.
    for (OBJECT3D* object : objects) {
        entries.set_position(object, values[0], values[1], values[2]);
        entries.set_velocity_vector(object, values[3], values[4], values[5]);
        entries.set_orientation(object, values[0], values[1], values[2], values[3], values[4],
                                values[5]);
    }

    for (OBJECT3D* object : objects) {
        const std::string who = object->kind.load() == OBJECT_KIND_LISTENER ? "listener" : "voice";
        // Every choice of given and null outputs, bit i for output i.
        for (unsigned mask = 0; mask < 64; ++mask) {
            float out[6] = {untouched, untouched, untouched, untouched, untouched, untouched};
            float* p[6];
            for (int i = 0; i < 6; ++i) {
                // The shift binds tighter than the &, so this tests bit i. Mask 5, binary 101,
                // gives outputs 0 and 2 and leaves the other four null.
                p[i] = (mask >> i & 1u) != 0 ? &out[i] : nullptr;
            }
            entries.orientation(object, p[0], p[1], p[2], p[3], p[4], p[5]);
            for (int i = 0; i < 6; ++i) {
                // An output whose pointer was null must keep its mark, which shows that the getter
                // did not write it through a neighbour's pointer.
                EXPECT_EQ(out[i], p[i] != nullptr ? values[i] : untouched)
                    << who << " orientation mask " << mask << " output " << i;
            }
            // Position and velocity have three outputs, so masks 0 to 7 cover them; higher masks
            // would only repeat the same choices in the low three bits.
            if (mask >= 8) {
                continue;
            }
            float xyz[2][3] = {{untouched, untouched, untouched},
                               {untouched, untouched, untouched}};
            // Uses p only to learn whether output i is given in this mask; the pointer it returns
            // goes into xyz, row 0 for position and row 1 for velocity.
            auto given = [&](int row, int i) { return p[i] != nullptr ? &xyz[row][i] : nullptr; };
            entries.position(object, given(0, 0), given(0, 1), given(0, 2));
            entries.velocity(object, given(1, 0), given(1, 1), given(1, 2));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(xyz[0][i], p[i] != nullptr ? values[i] : untouched)
                    << who << " position mask " << mask;
                // Velocity was set from the second half of the values, so its outputs are 4, 5 and
                // 6, and a getter that answered the position instead would fail.
                EXPECT_EQ(xyz[1][i], p[i] != nullptr ? values[3 + i] : untouched)
                    << who << " velocity mask " << mask;
            }
        }
    }
}

TEST_F(VectorsTest, AnyRecordOfTheListenerKindIsTheListener) {
    fake::FakeListener* listener = hold_listener();
    // A record at an address of its own that shares nothing with the real handle but its kind, so
    // the entries must go by the kind and not by the address.
    OBJECT3D stand_in = {OBJECT_KIND_LISTENER};
    entries.set_position(&stand_in, 7.0f, 8.0f, 9.0f);
    EXPECT_EQ(fake::world().texts(), Texts{listener->name + ".SetPosition(7,8,9,0)"});
    expect_vector(read_back(entries.open_listener()).position, 7.0f, 8.0f, 9.0f,
                  "through the handle");
}

TEST_F(VectorsTest, ListenerAfterDeactivationKeepsValuesUntilTheNextActivation) {
    ASSERT_EQ(entries.activate(0), 0);
    OBJECT3D* listener = entries.open_listener();
    fake::world().clear_log();

    entries.set_position(listener, 1.0f, 2.0f, 3.0f);
    // Stored as direction times magnitude, (1, 0, 0) * 0.5, hence the 0.5 read back below.
    entries.set_velocity(listener, 1.0f, 0.0f, 0.0f, 0.5f);
    entries.set_orientation(listener, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);

    EXPECT_TRUE(fake::world().log.empty()) << "the listener interface is gone";
    Vectors got = read_back(listener);
    expect_vector(got.position, 1.0f, 2.0f, 3.0f, "kept while inactive");
    expect_vector(got.velocity, 0.5f, 0.0f, 0.0f, "kept while inactive");
    expect_vector(got.face, 1.0f, 0.0f, 0.0f, "kept while inactive");
    expect_vector(got.up, 0.0f, 0.0f, 1.0f, "kept while inactive");

    // Activation must overwrite what was set while inactive. The defaults are position and
    // velocity at zero, facing +z with +y up, and the handle opened before still reaches them.
    ASSERT_EQ(entries.activate(1), 0);
    got = read_back(listener);
    expect_vector(got.position, 0.0f, 0.0f, 0.0f, "reset");
    expect_vector(got.velocity, 0.0f, 0.0f, 0.0f, "reset");
    expect_vector(got.face, 0.0f, 0.0f, 1.0f, "reset");
    expect_vector(got.up, 0.0f, 1.0f, 0.0f, "reset");
    // Leaves the provider inactive again at the end of the test.
    EXPECT_EQ(entries.activate(0), 0);
}

} // namespace
