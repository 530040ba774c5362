#pragma once

// Answers scripted for a buffer's next calls: Lock regions and lengths,
// play cursors.

#include "tests/fuzz/driver/input.h"

namespace fuzz {

// The next Lock answers of a buffer: whole regions, a half in two, short or
// long ones, lengths that add up only by wrapping, null addresses, success
// codes other than DS_OK and failures, once each or one of them many times.
void lock_answers(Input& in);
// The next cursor reads of a buffer: a cursor moving on by a step, or any
// 32-bit cursor, with any result.
void cursor_answers(Input& in);

} // namespace fuzz
