/*
 * Builds one-line reports of DirectSound and host calls that failed or were refused, and sends
 * each to the debugger. The reporting functions test one shared flag, set by trace_read_switch,
 * and do nothing more while it is off. While it is on, they make a temporary trace_line, whose
 * constructor writes the prefix and whose add methods append in turn. The temporary's destructor
 * sends the finished text at the end of that statement. The flag starts off, so nothing is
 * reported until trace_read_switch has run.
 */
#include "host/trace.h"

#include "host/system.h"

namespace {

bool tracing = false;

// A line on the stack, cut short rather than overrun.
class trace_line {
  public:
    // A subject other than TRACE_PROVIDER is printed as a voice's slot: 5 gives "sorvane: voice 5:
    // ".
    explicit trace_line(int32_t subject) {
        add("sorvane: ");
        if (subject == TRACE_PROVIDER) {
            add("provider: ");
        } else {
            add("voice ");
            add_decimal(static_cast<uint32_t>(subject));
            add(": ");
        }
    }
    // Copies until the text ends or the line is full, and drops the rest silently. The text must
    // not be null. Returning the line itself lets the calls be chained.
    trace_line& add(const char* text) {
        while (*text != '\0' && length_ < CAPACITY) {
            text_[length_++] = *text++;
        }
        return *this;
    }
    trace_line& add_decimal(uint32_t value) {
        // Ten digits hold the largest 32-bit value, 4294967295.
        char digits[10];
        int n = 0;
        // The digits come out lowest first: 190 is stored as 0, 9, 1 and then copied from the end.
        // Testing after the body makes 0 print as one digit.
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && length_ < CAPACITY) {
            text_[length_++] = digits[--n];
        }
        return *this;
    }
    trace_line& add_hex(uint32_t value) {
        add("0x");
        // The highest four bits go first and leading zeros stay, so 10 gives 0x0000000A.
        for (int shift = 28; shift >= 0; shift -= 4) {
            if (length_ < CAPACITY) {
                text_[length_++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
            }
        }
        return *this;
    }
    // The result by name where it is a known one, and always its value.
    trace_line& add_result(HRESULT result) {
        // Gives, for example, DSERR_BUFFERLOST (0x88780096); a code without a row in the table
        // gives the bare number.
        if (const char* name = result_name(result)) {
            add(name).add(" (");
            add_hex(static_cast<uint32_t>(result));
            return add(")");
        }
        return add_hex(static_cast<uint32_t>(result));
    }
    ~trace_line() {
        // These two characters have room beyond CAPACITY: a full line puts the newline at index
        // 190 and the zero at 191, the last of text_.
        text_[length_++] = '\n';
        text_[length_] = '\0';
        OutputDebugStringA(text_);
    }

    // The destructor sends the line, so a copy would send it a second time.
    trace_line(const trace_line&) = delete;
    trace_line& operator=(const trace_line&) = delete;

  private:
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
            // Compared as unsigned, since HRESULT is signed and the failure codes have their top
            // bit set.
            if (named.value == static_cast<uint32_t>(result)) {
                return named.name;
            }
        }
        return nullptr;
    }

    static constexpr int CAPACITY = 190;
    char text_[CAPACITY + 2];
    int length_ = 0;
};

// Keeps the low 32 bits, as many as add_hex prints; where pointers are wider, the upper half is
// not shown.
uint32_t address_of(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

void trace_read_switch() {
    // Anything but nothing or a lone 0; a value too long for the buffer
    // answers the length it needs, which counts as set all the same.
    char value[4] = {};
    // Up to three characters fit beside the terminator, and the answer is then their count; an
    // unset variable answers 0. So "0" leaves tracing off, while "00" has length 2 and turns it
    // on.
    const uint32_t length = GetEnvironmentVariableA("SORVANE_TRACE", value, sizeof value);
    tracing = length != 0 && !(length == 1 && value[0] == '0');
}

void trace_failed(int32_t subject, const char* call, HRESULT result) {
    if (tracing) {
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

// With a two-digit slot, the longest result name and ten-digit counts, this line comes to 165
// characters, so it fits whole in the 190.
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

// The text goes last, so that a long one loses its own end and not the entry's name.
void trace_refused(const char* entry, const char* text) {
    if (tracing) {
        trace_line(TRACE_PROVIDER).add(entry).add(" refused: ").add(text);
    }
}
