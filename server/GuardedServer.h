#pragma once

#include <chrono>
#include <cstddef>
#include <httplib.h>

namespace qrxsrv {

// What one request may send and how long it may take to arrive.
struct ConnectionLimits {
    std::chrono::seconds requestTime{10}; // request line, headers and body together
    std::size_t headerBytes = 64 * 1024;  // request line and headers
    std::size_t bodyBytes = 1024 * 1024;
};

// httplib's server, with each request read against a deadline and a byte budget so that slow or endless senders
// lose their worker, and with bodies refused unless a Content-Length within the limit frames them and no content
// encoding inflates them. Refusals are JSON error answers; a refused connection is closed.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits);

    // Binds 127.0.0.1 on the port (0 picks a free one); returns the port, or -1 when binding failed.
    int bindLoopback(int port);

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits m_limits;
};

} // namespace qrxsrv
