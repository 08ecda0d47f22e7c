// A link in front of a server that the test can hold shut, for tests: it
// listens on 127.0.0.1 at a port the kernel picks and relays each
// connection to a server on 127.0.0.1 (the target port). While held (Hold),
// what clients send waits at the link, so that no request reaches the
// server until Release; the answers to requests already passed come back
// as they come. A connection the target refuses is closed. Counts the
// requests kept waiting. Nothing listens beyond the loopback interface.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tests {

class TGatedProxy {
public:
    explicit TGatedProxy(int targetPort) : targetPort_(targetPort)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 16) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TGatedProxy()
    {
        {
            std::lock_guard lock(gateLock_);
            stop_ = true;
        }
        gate_.notify_all();
        thread_.join();
        for (std::thread& relay : relays_)
            relay.join();
        close(listener_);
    }
    TGatedProxy(const TGatedProxy&) = delete;
    TGatedProxy& operator=(const TGatedProxy&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Requests from now on wait at the link.
    void Hold()
    {
        std::lock_guard lock(gateLock_);
        held_ = true;
    }
    // The waiting requests, and those to come, go on to the server.
    void Release()
    {
        {
            std::lock_guard lock(gateLock_);
            held_ = false;
        }
        gate_.notify_all();
    }
    // Requests that waited at the link (or wait now).
    int Waited() const { return waited_; }

private:
    // Accepts until stopped, polling so that the destructor is not kept
    // waiting; each connection is relayed by a thread of its own.
    void Serve()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                const int c = accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    relays_.emplace_back([this, c] { Relay(c); });
                }
            }
        }
    }

    static bool SendAll(int to, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t sent = send(to, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= std::size_t(sent);
        }
        return true;
    }

    // Both ways until either side closes or the proxy stops; what the
    // client sends waits while the link is held.
    void Relay(int client)
    {
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(targetPort_));
        bool open = server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        std::vector<char> buffer(1 << 16);
        while (open && !stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    break;
                {
                    std::unique_lock lock(gateLock_);
                    if (held_)
                        ++waited_;
                    gate_.wait(lock, [this] { return !held_ || stop_; });
                }
                open = SendAll(server, buffer.data(), std::size_t(got));
            }
            if (open && p[1].revents) {
                const ssize_t got = recv(server, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    break;
                open = SendAll(client, buffer.data(), std::size_t(got));
            }
        }
        if (server >= 0)
            close(server);
        close(client);
    }

    int listener_ = -1, port_ = 0;
    const int targetPort_;
    std::mutex gateLock_;
    std::condition_variable gate_;
    bool held_ = false;            // under gateLock_
    std::atomic<bool> stop_{false}; // set under gateLock_ too, for the gate's waiters
    std::atomic<int> waited_{0};
    std::vector<std::thread> relays_; // touched by the accepting thread until it is joined
    std::thread thread_;
};

} // namespace tests
