#pragma once

// Memory the provider may not touch, poisoned for ASan: data the host let
// go of, and each voice buffer's memory outside what a lock lends.

#include <cstdint>

#include "host/directsound.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fuzz/model/iteration.h"

namespace fuzz {

void poison(const uint8_t* block, uint32_t length);
// The voice no longer holds its data: the host may free it, so any read of it
// from now on is an ASan report.
void let_go(Voice& v);

// A buffer's memory belongs to the provider only inside the regions a lock
// handed out, until it unlocks: elsewhere, and at every other time, any
// access is an ASan report, though it lies inside the fake's allocation.
void guard_memory(fake::FakeBuffer& b);
void lend_memory(fake::FakeBuffer& b, uint8_t* at, DWORD length);
// Guards the buffers made since the last call.
void guard_new_buffers();
void unguard_buffers();

} // namespace fuzz
