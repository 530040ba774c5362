#pragma once

// Brackets a DirectSound call or a short run of calls for one scope: the
// host's global lock is taken while host preference 18 asks for it, and the
// preference is read again at the end, as the host may change it meanwhile.
// release() ends the bracket early where the order of calls needs it.
class [[nodiscard]] ds_guard {
  public:
    ds_guard();
    ~ds_guard();
    void release();

    ds_guard(const ds_guard&) = delete;
    ds_guard& operator=(const ds_guard&) = delete;

  private:
    bool held_;
};
