#pragma once
// A universally unique identifier (the platform's NSUUID): random, version 4.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ns {

class UUID {
public:
    using Bytes16 = std::array<std::uint8_t, 16>;

    // A new random identifier.
    UUID();
    explicit UUID(const Bytes16& bytes) : bytes_(bytes) {}
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", either case; nullopt otherwise.
    static std::optional<UUID> fromString(const std::string& text);

    // Upper case, as the platform writes it.
    std::string UUIDString() const;
    const Bytes16& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    Bytes16 bytes_;
};

} // namespace ns
