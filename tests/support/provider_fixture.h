#pragma once

#include <gtest/gtest.h>

#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"

// A freshly loaded provider on a fresh fake host and fake DirectSound: the
// library has been attached, so both tables sit in the fake broker. Every
// test ends with the locks balanced and no DirectSound call made without the
// host lock that preference 18 asks for.
class ProviderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    template <typename Fn> Fn audio(const char* name) {
        Fn fn = fake::entry<Fn>("VYR 3D audio services", name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    template <typename Fn> Fn sample_services(const char* name) {
        Fn fn = fake::entry<Fn>("VYR 3D sample services", name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
};
