/*
 * Expands the shared operations list twice, into a table of steps and a table of entries, blanking
 * the other macro each time. An item of weight 3 fills three consecutive slots, so pick_operation
 * draws it that much more often.
 */
#include "tests/fuzz/driver/operations.h"

namespace fuzz {

#define NO_OPERATION(name, weight)

const std::vector<Step>& step_codes() {
    static const std::vector<Step> codes = [] {
        std::vector<Step> v;
#define STEP(name, weight) v.insert(v.end(), weight, Step::name);
#define ENTRY NO_OPERATION
#include "tests/fuzz/operations.def"
#undef STEP
#undef ENTRY
        return v;
    }();
    return codes;
}

const std::vector<Entry>& entry_codes() {
    static const std::vector<Entry> codes = [] {
        std::vector<Entry> v;
#define STEP NO_OPERATION
#define ENTRY(name, weight) v.insert(v.end(), weight, Entry::name);
#include "tests/fuzz/operations.def"
#undef STEP
#undef ENTRY
        return v;
    }();
    return codes;
}

#undef NO_OPERATION

} // namespace fuzz
