/*
 * Forwards the callbacks of the connection and listening sockets to the form events. Each lambda
 * tests its event on delivery, so handlers may be set after construction or left empty. The
 * lambdas capture this, so the object must keep its address.
 */
#include "serialterm/engine/frmcommchannel.h"

namespace snv {

frmCommChannel::frmCommChannel(EventPump &pump) : WinsockComm(pump), WinsockListen(pump)
{
    WinsockComm.onDataArrival = [this] {
        if (evFormInputData)
            evFormInputData();
    };
    WinsockComm.onError = [this](int number, const std::string &description) {
        if (evWinsockCommError)
            evWinsockCommError(number, description);
    };
    WinsockComm.onClose = [this] {
        if (evConnectionClosed)
            evConnectionClosed();
    };
    WinsockListen.onError = [this](int number, const std::string &description) {
        if (evWinsockCommListenErr)
            evWinsockCommListenErr(number, description);
    };
    WinsockListen.onConnectionRequest = [this](int requestId) {
        if (evConnectionRequest)
            evConnectionRequest(requestId);
    };
}

} // namespace snv
