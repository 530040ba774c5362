/*
 * Holds the single provider_state that the listener and timer code read.
 */
#include "provider/state.h"

PROVIDER_STATE provider_state;
