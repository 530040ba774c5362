#pragma once

// How an entry refuses the host's call: the text says why, and the trace
// says it too, naming the entry.

// Through the host's error text (ZOR_set_error).
void refuse_to_host(const char* entry, const char* text);

// Through the provider's own error text, which Y3D_error answers: only the
// start-up entries use it.
void refuse_in_own_text(const char* entry, const char* text);
