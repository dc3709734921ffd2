#include "tests/support/ServingPeer.h"

bool ServingPeer::StartServing(int backlog, std::function<void()> serve) {
    if (listener.Listening() || wake.Fd() < 0 || !listener.Listen(backlog))
        return false;
    server = std::thread(std::move(serve));
    return true;
}

void ServingPeer::StopServing() {
    if (!server.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.Wake();
    server.join();
}

bool ServingPeer::Stopping() const {
    std::lock_guard<std::mutex> hold(lock);
    return stopping;
}
