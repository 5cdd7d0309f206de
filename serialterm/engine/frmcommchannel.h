#pragma once
// The hidden part of a channel object that holds its two sockets and turns
// their events into the channel's form events: the connection socket
// (the TCP client's connection, the TCP server's accepted client, the UDP
// socket) and the TCP server's listening socket. Both are registered with
// the engine thread's event pump, whose rounds deliver the events.
#include <functional>
#include <string>

#include "serialterm/engine/snvsocket.h"

namespace snv {

class frmCommChannel
{
public:
    explicit frmCommChannel(EventPump &pump);
    frmCommChannel(const frmCommChannel &) = delete;
    frmCommChannel &operator=(const frmCommChannel &) = delete;

    SnvSocket WinsockComm;
    SnvSocket WinsockListen;

    std::function<void()> evFormInputData;
    std::function<void(int number, const std::string &description)> evWinsockCommError;
    std::function<void(int number, const std::string &description)> evWinsockCommListenErr;
    std::function<void(int requestId)> evConnectionRequest;
    std::function<void()> evConnectionClosed;
};

} // namespace snv
