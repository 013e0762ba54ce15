#pragma once

// The Caps Lock lock state of the HID system, which is also the key's
// light. Caps Lock Arming and the Cleaning Lock each hold one. The
// connection opens on first use; a failing call reopens it once.

#include <cstdint>
#include <optional>

class CapsLockLockState {
public:
    CapsLockLockState() = default;
    ~CapsLockLockState();
    CapsLockLockState(const CapsLockLockState&) = delete;
    CapsLockLockState& operator=(const CapsLockLockState&) = delete;

    // None when no connection can be opened or both tries fail.
    std::optional<bool> read();
    // Setting the lock state also sets the light.
    bool write(bool on);

    uint32_t connection = 0;  // 0 while not open

private:
    bool open();
    void close();
};
