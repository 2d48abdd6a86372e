#pragma once

// The channel between the core and the program's secret-store plug-in. Every method takes a
// map: "read" {"name"} answers the text or null; "write" {"name", "value"} and "delete"
// {"name"} answer null. Failures answer the error "secret_store".

namespace platform {

inline constexpr const char* kSecretsChannel = "skelvan/secrets";
inline constexpr const char* kSecretStoreErrorCode = "secret_store";

}  // namespace platform
