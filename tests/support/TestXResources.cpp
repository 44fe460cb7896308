// The X server's client list through the X-Resource extension, for tests
// that count what programs leave in the server (clients kept after their
// end). Apart from TestXClient.cpp: the request is built with Xlib's
// internals, whose macros stay in this file.
#include "support/TestXClient.h"

#include <X11/Xlibint.h>
#include <X11/extensions/XResproto.h>

int XClient::ServerClients()
{
    Display* dpy = Dpy();
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "X-Resource", &opcode, &event, &error))
        return -1;
    xXResQueryClientsReply rep{};
    LockDisplay(dpy);
    xXResQueryClientsReq* req = nullptr;
    GetReq(XResQueryClients, req);
    req->reqType = CARD8(opcode);
    req->XResReqType = X_XResQueryClients;
    const bool got = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xFalse) != 0;
    if (got)
        _XEatDataWords(dpy, rep.length);
    UnlockDisplay(dpy);
    SyncHandle();
    return got ? int(rep.num_clients) : -1;
}
