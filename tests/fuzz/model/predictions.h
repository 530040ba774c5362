#pragma once

// What the fake DirectSound is about to answer, read from its scripts and
// sticky faults before the provider asks.

#include <string>

#include "host/directsound.h"
#include "tests/fakes/fake_directsound.h"

namespace fuzz {

// The next result of method: a scripted one, else the sticky one, else DS_OK.
HRESULT predicted(const fake::FakeObject& o, const std::string& method);
bool pending_fault(const fake::FakeObject& o, const std::string& method);
// Answers pending on what the streaming service calls, other than the fake's
// own: refills may stall or run ahead then, so the clock no longer tells when
// data is heard.
bool disturbed(const fake::FakeBuffer& b);
// A SetFrequency fault was planted on b: the rate it plays at is unknown.
bool frequency_faulted(const fake::FakeBuffer* b);

// A Lock answer as the provider receives it.
struct LockRegions {
    HRESULT result;
    uint8_t* first;
    DWORD first_length;
    uint8_t* second;
    DWORD second_length;
};

// What the fake is about to answer a Lock: the next scripted answer, else its
// own regions of the range asked for.
LockRegions next_lock(fake::FakeBuffer& b, DWORD offset, DWORD bytes);
// The only answer the provider may write into: success itself, regions that
// are together exactly the bytes asked for, each with a length addressed.
bool usable(const LockRegions& l, DWORD count);

// A read the provider must count as failed: a failure code, or a cursor that
// lies outside the buffer.
bool cursor_read_fails(const fake::FakeBuffer& b);

} // namespace fuzz
