#ifndef TESTS_SUPPORT_RAWPEER_H
#define TESTS_SUPPORT_RAWPEER_H

// A bare TCP peer on 127.0.0.1 over plain sockets, for back ends that
// misbehave at the transport level: one that accepts and stops reading, one
// that accepts and closes at once. Every call blocks the calling thread; a
// test drives it step by step.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class RawPeer {
public:
    // receiveBuffer > 0 shrinks the kernel's receive buffer of accepted sockets.
    explicit RawPeer(int receiveBuffer = 0) {
        m_nListen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (receiveBuffer > 0) setsockopt(m_nListen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_nListen, 64);
        socklen_t n = sizeof a;
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &n);
        m_nPort = ntohs(a.sin_port);
    }
    ~RawPeer() {
        for (int fd : m_Accepted) close(fd);
        close(m_nListen);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    std::string Front() const { return "tcp://127.0.0.1:" + std::to_string(m_nPort); }

    // The next connection, or -1 when none arrives in time.
    int Accept(std::chrono::milliseconds timeout) {
        pollfd p = {m_nListen, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return -1;
        const int fd = accept(m_nListen, nullptr, nullptr);
        if (fd >= 0) m_Accepted.push_back(fd);
        return fd;
    }

    // Closes an accepted connection.
    void Close(int fd) {
        for (std::size_t i = 0; i < m_Accepted.size(); ++i)
            if (m_Accepted[i] == fd) m_Accepted.erase(m_Accepted.begin() + static_cast<long>(i));
        close(fd);
    }

    // Reads what is available within the timeout and appends it to stream;
    // false once the peer has closed.
    static bool ReadSome(int fd, std::vector<char>& stream, std::chrono::milliseconds timeout) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return true;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        stream.insert(stream.end(), buffer, buffer + n);
        return true;
    }

    // The packages of the complete frames at the start of stream; the bytes
    // of a trailing partial frame stay in it.
    static std::vector<std::vector<char>> CutFrames(std::vector<char>& stream) {
        std::vector<std::vector<char>> frames;
        std::size_t at = 0;
        while (stream.size() - at >= 4) {
            const unsigned char* u = reinterpret_cast<const unsigned char*>(stream.data() + at);
            const uint32_t length = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
            if (stream.size() - at - 4 < length) break;
            frames.emplace_back(stream.begin() + static_cast<long>(at + 4),
                                stream.begin() + static_cast<long>(at + 4 + length));
            at += 4 + length;
        }
        stream.erase(stream.begin(), stream.begin() + static_cast<long>(at));
        return frames;
    }

private:
    int m_nListen;
    unsigned short m_nPort;
    std::vector<int> m_Accepted;
};

}  // namespace testing_support

#endif
