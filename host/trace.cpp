/*
 * Formats one-line diagnostics and passes them to system_debug_line while tracing is switched on.
 * trace_read_switch sets the shared flag from the environment, and the reporting functions test it
 * first, so nothing is formatted while it is off. With it on, a trace_line writes its subject
 * prefix, takes its pieces through chained add calls in the order they will read, and sends itself
 * off from its destructor.
 */
#include "host/trace.h"

#include <bit>

#include "host/system.h"

namespace {

// Stays false until trace_read_switch has run, so reports made before that are dropped.
bool tracing = false;

// A line on the stack, cut short rather than overrun.
class trace_line {
  public:
    // guard_ and length_ have their initial values before this body runs, which the add calls rely
    // on. Any subject other than the two constants prints as an unsigned slot number.
    explicit trace_line(int32_t subject) {
        add("sorvane: ");
        if (subject == TRACE_PROVIDER) {
            add("provider: ");
        } else if (subject == TRACE_LISTENER) {
            add("listener: ");
        } else {
            add("voice ");
            add_decimal(static_cast<uint32_t>(subject));
            add(": ");
        }
    }
    // Text that does not fit loses its tail, and later pieces are then dropped whole. text must
    // not be null; an empty text adds nothing.
    trace_line& add(const char* text) {
        while (*text != '\0' && length_ < CAPACITY) {
            text_[length_++] = *text++;
        }
        return *this;
    }
    // Digits come out lowest first and are then copied backwards: 407 is stored as 7, 0, 4. Ten
    // places hold the largest value, 4294967295, and the do loop makes zero print as "0".
    trace_line& add_decimal(uint32_t value) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && length_ < CAPACITY) {
            text_[length_++] = digits[--n];
        }
        return *this;
    }
    // Prints eight digits, leading zeros included, by taking four bits at a time from the top: 26
    // gives 0x0000001A.
    trace_line& add_hex(uint32_t value) {
        add("0x");
        for (int shift = 28; shift >= 0; shift -= 4) {
            if (length_ < CAPACITY) {
                text_[length_++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
            }
        }
        return *this;
    }
    // The result by name where it is a known one, and always its value.
    trace_line& add_result(HRESULT result) {
        if (const char* name = result_name(result)) {
            add(name).add(" (");
            add_hex(static_cast<uint32_t>(result));
            return add(")");
        }
        return add_hex(static_cast<uint32_t>(result));
    }
    ~trace_line() {
        // A write past the text lands in the guard: then neither the text
        // nor its length can be trusted.
        if (intact()) {
            // length_ is at most CAPACITY here, so the newline lands at index 190 at the latest
            // and the terminator at 191, the last byte of text_.
            text_[length_++] = '\n';
            text_[length_] = '\0';
        }
        // The guard is read a second time because the two writes above come after the first check.
        system_debug_line(intact() ? text_ : TRACE_OVERRUN_LINE);
    }

    // A copy would have a destructor too, and the same line would be written twice.
    trace_line(const trace_line&) = delete;
    trace_line& operator=(const trace_line&) = delete;

  private:
    bool intact() const {
        return guard_ == GUARD;
    }
    // Answers null for a value not in the table, which add_result then shows as hex alone. The
    // names are literals, so the pointer stays valid.
    static const char* result_name(HRESULT result) {
        struct NAMED {
            uint32_t value;
            const char* name;
        };
        static constexpr NAMED NAMES[] = {
            {0x00000000u, "DS_OK"},
            {0x88780096u, "DSERR_BUFFERLOST"},
            {0x80070057u, "DSERR_INVALIDPARAM"},
            {0x88780032u, "DSERR_INVALIDCALL"},
            {0x8007000Eu, "DSERR_OUTOFMEMORY"},
            {0x80004005u, "DSERR_GENERIC"},
            {0x80004002u, "DSERR_NOINTERFACE"},
            {0x80004001u, "DSERR_UNSUPPORTED"},
            {0x80070005u, "DSERR_ACCESSDENIED"},
            {0x8878000Au, "DSERR_ALLOCATED"},
            {0x8878001Eu, "DSERR_CONTROLUNAVAIL"},
            {0x88780046u, "DSERR_PRIOLEVELNEEDED"},
            {0x88780064u, "DSERR_BADFORMAT"},
            {0x88780078u, "DSERR_NODRIVER"},
            {0x887800A0u, "DSERR_OTHERAPPHASPRIO"},
            {0x887800AAu, "DSERR_UNINITIALIZED"},
            {0x80040110u, "DSERR_NOAGGREGATION"},
        };
        for (const NAMED& named : NAMES) {
            if (named.value == static_cast<uint32_t>(result)) {
                return named.name;
            }
        }
        return nullptr;
    }

    static constexpr int CAPACITY = 190;
    // Behind the text, so that a write past it lands here, where the line's
    // end sees it, and not in the length or the caller's frame.
    static constexpr uint32_t GUARD = 0x5AFE7ACEu;
    char text_[CAPACITY + 2];
    volatile uint32_t guard_ = GUARD; // read back as written, whatever the optimiser assumes
    int length_ = 0;
};

// Keeps the low 32 bits, which is the whole address in a 32-bit build.
uint32_t address_of(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text from..to, without case, is word.
bool spells(const char* from, const char* to, const char* word) {
    for (; from != to; ++from, ++word) {
        if (*word == '\0' || lower(*from) != *word) {
            return false;
        }
    }
    return *word == '\0';
}

// Empty, only zeros, or one of the words, blanks around it aside.
bool switched_off(const char* value, uint32_t length) {
    const char* from = value;
    const char* to = value + length;
    while (from != to && blank(*from)) {
        ++from;
    }
    while (to != from && blank(to[-1])) {
        --to;
    }
    // Starts true so that a value of blanks alone, trimmed to nothing, counts as off. "000" is off
    // too, while "01" is on.
    bool zeros = true;
    for (const char* c = from; c != to; ++c) {
        zeros = zeros && *c == '0';
    }
    return zeros || spells(from, to, "false") || spells(from, to, "no") ||
           spells(from, to, "off") || spells(from, to, "disabled");
}

uint32_t float_bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

} // namespace

void trace_read_switch() {
    // Not set or empty (both answer 0): off. A value too long for the
    // buffer answers the length it needs, and is no off word: on.
    char value[32] = {};
    const uint32_t length = system_environment_variable("SORVANE_TRACE", value, sizeof value);
    // The length test must come first: at 32 or more the answer is a needed size, not a count of
    // characters in value, and switched_off would read past the array.
    tracing = length >= sizeof value || (length != 0 && !switched_off(value, length));
}

void trace_failed(int32_t subject, const char* call, HRESULT result) {
    if (tracing) {
        // The temporary dies at the end of this statement, which is when the line is written.
        trace_line(subject).add(call).add(" failed: ").add_result(result);
    }
}

void trace_no_object(int32_t subject, const char* call, HRESULT result) {
    if (tracing) {
        trace_line(subject)
            .add(call)
            .add(" answered ")
            .add_result(result)
            .add(" without an object: failed");
    }
}

// Regions read as address+length, so a lone region of 512 bytes ends in "and 0x00000000+0 for 1024
// bytes" when 1024 were asked for.
void trace_lock_refused(int32_t subject, DWORD count, HRESULT result, const void* first,
                        DWORD first_length, const void* second, DWORD second_length) {
    if (tracing) {
        trace_line(subject)
            .add("Lock answer refused, nothing written: ")
            .add_result(result)
            .add(" with ")
            .add_hex(address_of(first))
            .add("+")
            .add_decimal(first_length)
            .add(" and ")
            .add_hex(address_of(second))
            .add("+")
            .add_decimal(second_length)
            .add(" for ")
            .add_decimal(count)
            .add(" bytes");
    }
}

void trace_cursor_refused(int32_t subject, DWORD cursor, DWORD buffer_bytes) {
    if (tracing) {
        trace_line(subject)
            .add("GetCurrentPosition answer refused: cursor ")
            .add_decimal(cursor)
            .add(" outside the buffer's ")
            .add_decimal(buffer_bytes)
            .add(" bytes");
    }
}

void trace_restored(int32_t subject, const char* call, HRESULT restore_result) {
    if (tracing) {
        trace_line(subject)
            .add("buffer lost at ")
            .add(call)
            .add(", Restore answered ")
            .add_result(restore_result)
            .add(", trying again");
    }
}

void trace_given_up(int32_t subject, uint32_t ms) {
    if (tracing) {
        trace_line(subject)
            .add("given up and ended: DirectSound took none of its data for ")
            .add_decimal(ms)
            .add(" ms");
    }
}

void trace_refused(const char* entry, const char* text) {
    if (tracing) {
        trace_line(TRACE_PROVIDER).add(entry).add(" refused: ").add(text);
    }
}

// values must hold count floats. They are shown as bit patterns, which tell an infinity from a
// NaN: positive infinity is 0x7F800000.
void trace_left_out(int32_t subject, const char* call, const float* values, int count) {
    if (tracing) {
        // Named, unlike in the other reports, because the loop adds to it across statements; it is
        // written when this block ends.
        trace_line line(subject);
        line.add(call).add("(");
        for (int i = 0; i < count; ++i) {
            line.add(i == 0 ? "" : ", ").add_hex(float_bits(values[i]));
        }
        line.add(") left out: not finite; DirectSound keeps what it had");
    }
}
