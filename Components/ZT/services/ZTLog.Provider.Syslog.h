// The syslog log provider: each line goes out as one RFC 5424 datagram over
// an unconnected UDP socket. A failed send drops the line and pauses sending
// for a minute, so an unreachable collector does not slow the program.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ZTLog.Provider.Base.h"
#include "ZTSysLogMsg.h"

namespace zt {

enum TSysLogOption { sloFullText, sloDeltaPrefix };
using TSysLogOptions = TSet<TSysLogOption>;

// "fulltext" and "deltaprefix" in a comma list.
TSysLogOptions SysLogOptionsFromText(const String& aText);

class TSysLogUdpSender;

class TLogProviderSysLog : public TLogProviderBase {
 public:
  static constexpr uint64_t PauseAfterFailureMs = 60000;

  TLogProviderSysLog();
  ~TLogProviderSysLog() override;
  String ClassName() const override { return u"TLogProviderSysLog"; }

  void SetHostAddress(const String& aValue);
  String RT_Host() const;
  uint16_t RT_Port() const;
  uint64_t RT_disableduntil() const { return fRT_disableduntil.load(); }

  std::atomic<TSysLogEncoding> SysLogEncoding{sleOSDefault};
  std::atomic<TSysLogOptions> SysLogOptions{TSysLogOptions{}};
  // The millisecond tick the pause is measured with; replaceable in tests.
  std::function<uint64_t()> TickSource;

 protected:
  void WriteLogLine(const TLogData& R, TLogDataRT& T) override;

 private:
  std::unique_ptr<TSysLogUdpSender> fIdSysLog;
  std::mutex fIdSysLogLock;
  mutable std::mutex fTargetLock;
  String fRT_Host;
  uint16_t fRT_Port = 0;
  String fProcessName;
  uint32_t fProcessID = 0;
  String fSysLogMsgHostName;
  std::atomic<uint64_t> fRT_disableduntil{0};
};

}  // namespace zt
