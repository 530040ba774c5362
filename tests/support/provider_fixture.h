#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/records.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"
#include "tests/support/end_reports.h"
#include "tests/support/entry_table.h"

// A freshly loaded provider on a fresh fake host and fake DirectSound: the
// library has been attached, so both tables sit in the fake broker, and
// `entries` holds every entry as the host finds it there. Every test ends
// with the locks balanced and no DirectSound call made without the host lock
// that preference 18 asks for.
class ProviderTest : public ::testing::Test, protected EndReports {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A voice buffer and, unless told otherwise, its 3D interface, made on
    // the fake DirectSound and attached to a voice as binding data attaches
    // them. The DirectSound log is cleared. Answers the 3D interface.
    static fake::FakeBuffer3D* give_3d_buffer(SAMPLE3D& voice, bool with_3d = true);

    // 16-bit data that outlasts the test, longer than a voice buffer so that
    // a started voice is still playing after its first fill.
    static void give_data(SAMPLE3D& voice);

  public:
    EntryTable entries;
};

// What halting a voice tells its buffer: stop, silence the whole buffer,
// rewind.
std::vector<std::string> halt_calls(const std::string& buffer);
