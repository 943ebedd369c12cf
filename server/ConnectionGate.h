#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qrxsrv {

// What a peer may send and keep open, for one connection and for all of them together.
struct GateLimits {
    std::chrono::milliseconds requestTime{10000}; // from a request's first byte to its last
    std::chrono::milliseconds idleTime{5000};     // between requests of a connection
    std::size_t lineBytes = 8 * 1024;             // the request line, and each header line
    std::size_t headerBytes = 64 * 1024;          // request line and headers
    std::size_t bodyBytes = 1024 * 1024;
    std::size_t bufferedBytes = 64 * 1024 * 1024; // of requests still arriving, all connections together
    std::size_t connections = 4096;               // open at once; beyond, the longest idle one is closed
    int workers = 64;
    std::size_t queuedRequests = 256; // complete requests waiting for a worker; beyond, refused at once
    int requestsPerConnection = 100;
};

// Holds every open connection while it is idle or its request is still arriving, on one thread that waits on all
// of them at once, so that neither idle nor slow peers take a worker; hands each complete request to a bounded pool
// of workers. Requests that cannot be served (a line or header too long, a body without a usable length or too
// large, an encoded body, too slow, no room) are refused with a JSON answer and the connection is closed, at once.
class ConnectionGate {
public:
    // Answers one complete request (its exact bytes) on the socket; true when the connection may carry another.
    // Runs on a worker; `last` asks the answer to close the connection.
    using Handler = std::function<bool(int socket, const std::string& request, bool last)>;

    ConnectionGate(GateLimits limits, Handler handler);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Takes a newly accepted socket; the gate closes it.
    void adopt(int socket);
    // Closes every connection once the requests being answered are done; idempotent.
    void stop();
    bool stopping() const { return m_stopping; }

private:
    struct Connection;
    struct Job {
        std::unique_ptr<Connection> connection;
        std::string request;
        bool last = false;
    };

    void run();
    void work();
    void wake();
    void takeInbox();
    void readFrom(Connection& c);
    // Looks for a complete request in what the connection sent; dispatches or refuses it. False when the
    // connection has left the gate's care (dispatched or closed).
    bool advance(Connection& c);
    void refuse(Connection& c, int status, const char* message);
    void dispatch(int fd);
    void close(int fd);
    void watch(Connection& c);
    void sweep();
    void makeRoom();

    const GateLimits m_limits;
    const Handler m_handler;
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stopping = false;

    // Owned by the gate thread.
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    std::size_t m_open = 0; // including those with a worker
    std::size_t m_buffered = 0;

    // Sockets handed in (new ones, and connections back from a worker).
    std::mutex m_inboxMutex;
    std::vector<std::unique_ptr<Connection>> m_inbox;

    std::mutex m_jobMutex;
    std::condition_variable m_jobReady;
    std::deque<Job> m_jobs;

    std::thread m_thread;
    std::vector<std::thread> m_workers;
};

} // namespace qrxsrv
