#pragma once

#include "ConnectionGate.h"

#include <httplib.h>

namespace qrxsrv {

// httplib's routing behind a ConnectionGate: a request reaches httplib only once it has arrived whole and within
// the gate's limits, so that slow, endless or idle peers never hold a worker. Error answers are JSON; a request
// httplib cannot read closes its connection.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(GateLimits limits);

    // Binds 127.0.0.1 on the port (0 picks a free one); returns the port, or -1 when binding failed.
    int bindLoopback(int port);
    // Serves until stop(), then closes every connection once the answers being written are done.
    bool serve();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool answer(int socket, const std::string& request, bool last);

    ConnectionGate m_gate;
};

} // namespace qrxsrv
