#pragma once

#include <memory>

namespace Korvex::platform {

/// Synchronous test of the Print Screen key: the state of the key right now,
/// not an event. SFML knows no Print Screen key, hence this small layer.
class PrintScreenKey {
  public:
    PrintScreenKey();
    ~PrintScreenKey();

    PrintScreenKey(const PrintScreenKey&) = delete;
    PrintScreenKey& operator=(const PrintScreenKey&) = delete;

    /// Whether the key is held down at this moment. False where the key
    /// state cannot be read (no display).
    bool isDown();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace Korvex::platform
