#ifndef TOOLS_SIM_SIMPASSWORD_H
#define TOOLS_SIM_SIMPASSWORD_H

// Passwords as the state file keeps them: never in the clear, but as a
// salted PBKDF2-HMAC-SHA256 ("pbkdf2-sha256$ITERATIONS$SALT$KEY", hex).
// The accounts file's passwords, and those of state files written before,
// are plain until they are stored again.

#include <cstdint>
#include <string>

namespace sim {

// SHA-256 of bytes, as 32 raw bytes.
std::string Sha256(const std::string& bytes);
// PBKDF2-HMAC-SHA256, `length` bytes of key.
std::string Pbkdf2Sha256(const std::string& password, const std::string& salt, uint32_t iterations, std::size_t length);

// Whether a password read back from a state file is in the stored form (a
// file of an earlier version kept it plain). Only such a text is taken as
// hashed: a plain password may look like one.
bool IsStoredPassword(const std::string& kept);
// The stored form of a password, with a fresh random salt.
std::string StoredPassword(const std::string& password);
// Whether `given` is the password kept, hashed (the stored form) or plain,
// in a time that does not depend on where they differ.
bool PasswordMatches(const std::string& kept, bool hashed, const std::string& given);

// Whether a secret given is the one expected (never an empty one), in a time
// that does not depend on where they differ.
bool SameSecret(const std::string& given, const std::string& expected);

}  // namespace sim

#endif
