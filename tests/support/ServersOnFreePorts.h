// The framework's servers started on a port found free. Another test can
// bind that port between the look and the server's own bind; the server is
// then started again on another (StartOnFreePort).
#pragma once
#include <functional>
#include <string>

#include "HttpTestClient.h"
#include "Indy.ZTHttpServer.h"
#include "Indy.ZTSrvCli.ServerHTTP.h"

namespace zt::test {

// The HTTP server on a port found free; aprepare(port) runs before each try,
// after the port is set (extra bindings, say). The port it runs on, or 0
// with why the last try failed in afailure.
inline uint16_t ActivateOnFreePort(THTTPServerZTIndy& aserver, std::string& afailure,
                                   const std::function<void(uint16_t)>& aprepare = {}) {
  const uint16_t port = StartOnFreePort([&](uint16_t aport) {
    aserver.SetPortInt(aport);
    if (aprepare) aprepare(aport);
    try {
      return aserver.SetActiveEx(true, true);
    } catch (const Exception& e) {
      afailure = U8(e.Message());
      return !PortTakenText(afailure);
    }
  });
  return aserver.Active() ? port : 0;
}

// The point-of-sale endpoint on a port found free, as above.
inline uint16_t ActivateOnFreePort(TSCServerHTTP& aendpoint, std::string& afailure) {
  const uint16_t port = StartOnFreePort([&](uint16_t aport) {
    aendpoint.SetSCServerListenPort(aport);
    String err;
    if (aendpoint.SetSCServerActiveEx(true, false, err)) return true;
    afailure = U8(err);
    return !PortTakenText(afailure);
  });
  return aendpoint.SCServerActive() ? port : 0;
}

}  // namespace zt::test
