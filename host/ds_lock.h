#pragma once

// Brackets a DirectSound call or a short run of calls. Takes the host's
// global lock only while host preference 18 asks for it; keeps no state, so
// every ds_lock must be matched by one ds_unlock on every path.
void ds_lock();
void ds_unlock();
