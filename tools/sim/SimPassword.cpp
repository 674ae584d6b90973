/*
 * Turns a password into a salted, deliberately slow hash for keeping, and checks a given password
 * against a kept one, hashed or plain. The layers build on each other: Compress digests one
 * 64-byte block, Sha256 pads and chains blocks, Hmac keys it, and Pbkdf2Sha256 repeats Hmac.
 * StoredPassword writes scheme, iteration count, salt and key into one text; PasswordMatches reads
 * count and salt back from that text, derives the key again and leaves the comparison to
 * SameSecret. There is no shared mutable state.
 */
#include "SimPassword.h"

#include <cstring>
#include <random>

namespace sim {

namespace {

const char kScheme[] = "pbkdf2-sha256";
// About 5 ms a password here: once per change, and once per login.
const uint32_t kIterations = 10000;

// n must be 1 to 31, since a shift by 32 is undefined; the callers pass 2 to 25.
inline uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Mixes one 64-byte block into state, which carries the digest from block to block, so blocks must
// come in message order.
void Compress(uint32_t state[8], const unsigned char* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    // Stretches the block's 16 words to 64, one for each round; each new word depends on earlier
    // ones, so the loop must run upwards.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state, instead of replacing it, is what chains this block to those before
    // it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// The key must fill exactly one 64-byte block: a longer one is hashed to 32 bytes first, then
// zeros pad it.
std::string Hmac(const std::string& key, const std::string& message) {
    std::string k = key.size() > 64 ? Sha256(key) : key;
    k.resize(64, '\0');
    std::string inner(64, '\0'), outer(64, '\0');
    for (int i = 0; i < 64; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    return Sha256(outer + Sha256(inner + message));
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a negative char would index before the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes lower-case digits only, as Hex writes them. "a3" gives 10, then 10 * 16 + 3 = 163. On
// false, bytes may hold the part already decoded.
bool FromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = text[i + j];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        bytes += static_cast<char>(v);
    }
    return true;
}

}  // namespace

std::string Sha256(const std::string& bytes) {
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string data = bytes;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    // Padding is one 0x80 byte, zeros up to 56 modulo 64, then the 8-byte bit length, high byte
    // first. A 3-byte message fits one block (3 + 1 + 52 + 8 = 64); one of 56 bytes needs two.
    data += '\x80';
    while (data.size() % 64 != 56) data += '\0';
    for (int i = 7; i >= 0; --i) data += static_cast<char>(bits >> (8 * i));
    for (std::size_t i = 0; i < data.size(); i += 64) Compress(state, reinterpret_cast<const unsigned char*>(data.data() + i));
    std::string out;
    for (uint32_t v : state)
        for (int i = 3; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
    return out;
}

std::string Pbkdf2Sha256(const std::string& password, const std::string& salt, uint32_t iterations, std::size_t length) {
    std::string key;
    // Blocks are numbered from 1 and give 32 bytes each: a length of 40 takes two blocks, cut back
    // to 40 below.
    for (uint32_t block = 1; key.size() < length; ++block) {
        std::string u = Hmac(password, salt + std::string{static_cast<char>(block >> 24), static_cast<char>(block >> 16),
                                                          static_cast<char>(block >> 8), static_cast<char>(block)});
        std::string t = u;
        // Starts at 1 because the first Hmac is already in u. Each further one feeds on the last
        // and is folded into t, so none can be skipped.
        for (uint32_t i = 1; i < iterations; ++i) {
            u = Hmac(password, u);
            for (std::size_t j = 0; j < t.size(); ++j) t[j] = static_cast<char>(t[j] ^ u[j]);
        }
        key += t;
    }
    key.resize(length);
    return key;
}

// sizeof counts the terminating zero, which makes room for the "$": 13 characters and the
// separator are compared.
bool IsStoredPassword(const std::string& kept) { return kept.compare(0, sizeof kScheme, std::string(kScheme) + "$") == 0; }

std::string StoredPassword(const std::string& password) {
    std::random_device random;
    std::string salt;
    // Only the low byte of each random number is kept. The 16 bytes become 32 hex digits.
    for (int i = 0; i < 16; ++i) salt += static_cast<char>(random());
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + Hex(salt) + "$" +
           Hex(Pbkdf2Sha256(password, salt, kIterations, 32));
}

bool SameSecret(const std::string& given, const std::string& expected) {
    // Every byte of the given text is compared, whatever the first difference.
    unsigned char differ = given.size() == expected.size() ? 0 : 1;
    // The index wraps within expected when given is longer, and n of 0 avoids a division by zero;
    // unequal lengths have already set differ.
    const std::size_t n = expected.size();
    for (std::size_t k = 0; k < given.size(); ++k)
        differ |= static_cast<unsigned char>(given[k] ^ (n ? expected[k % n] : 0));
    return differ == 0 && n > 0;
}

bool PasswordMatches(const std::string& kept, bool hashed, const std::string& given) {
    // A kept password is never empty (the accounts file and a change refuse one).
    if (!hashed) return SameSecret(given, kept);
    // A text flagged as hashed but not in the stored form is refused, not compared as plain.
    if (!IsStoredPassword(kept)) return false;
    // scheme$iterations$salt$key
    const std::size_t a = kept.find('$'), b = kept.find('$', a + 1), c = kept.find('$', b + 1);
    // b needs its own test: if it is npos, b + 1 wraps to 0 and c finds the first "$" again.
    if (b == std::string::npos || c == std::string::npos) return false;
    const std::string count = kept.substr(a + 1, b - a - 1);
    // Seven digits at most keep stoul from overflowing and bound the work at 9999999 iterations.
    if (count.empty() || count.size() > 7 || count.find_first_not_of("0123456789") != std::string::npos) return false;
    const uint32_t iterations = static_cast<uint32_t>(std::stoul(count));
    std::string salt, key;
    if (iterations == 0 || !FromHex(kept.substr(b + 1, c - b - 1), salt) || !FromHex(kept.substr(c + 1), key) || key.empty() ||
        key.size() > 64)
        return false;
    // The count and key length come from the kept text, so passwords stored before a change of
    // kIterations still match.
    return SameSecret(Pbkdf2Sha256(given, salt, iterations, key.size()), key);
}

}  // namespace sim
