// UDP discovery: answers a request for the discovery identifier with the
// computer name and the endpoint's port, so point-of-sale clients on the
// local network can find the board server.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

enum TDiscoveryBaseOpt { dboLogPackets };
using TDiscoveryBaseOpts = TSet<TDiscoveryBaseOpt>;

enum TServerListenMode { slmUnknown, slmTCP, slmUDP, slmHTTP };

class TDiscoveryBase : public TObject {
 public:
  String ClassName() const override { return u"TDiscoveryBase"; }
  TDiscoveryBaseOpts DiscoveryBaseOpts;
};

class TDiscoveryServer : public TDiscoveryBase {
 public:
  TDiscoveryServer();
  ~TDiscoveryServer() override;
  String ClassName() const override { return u"TDiscoveryServer"; }

  // Listens on 0.0.0.0:DiscoveryPort; raises "Discovery port not defined"
  // for a port outside 1..65535 and the bind failure's text otherwise.
  void Start();
  void Stop();
  bool Active() const { return fActive; }
  uint16_t BoundPort() const { return fBoundPort; }

  // The answer to one datagram, or empty when it gets none.
  std::string AnswerFor(std::string_view datagram) const;

  int32_t DiscoveryPort = 0;
  String DiscoveryId;
  TServerListenMode ServerModeReturned = slmUnknown;
  uint16_t ServerPortReturned = 0;

 private:
  struct Listener;
  std::unique_ptr<Listener> FUDP;
  bool fActive = false;
  uint16_t fBoundPort = 0;
};

}  // namespace zt
