// The TCP server's connection threads: one per live connection, reused for
// the next connection once their own has ended, all gone after Stop. The
// waiting threads accept for themselves, on every binding.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "ZTTcpServer.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

using namespace std::chrono_literals;

// Connects, sends aSend, reads until the server closes; returns what arrived.
std::string Fetch(uint16_t aPort, bool aIPv6 = false, const std::string& aSend = {}) {
  int fd = test::ConnectTcp(aPort, aIPv6);
  if (fd < 0) return {};
  if (!aSend.empty() && ::send(fd, aSend.data(), aSend.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(aSend.size())) {
    ::close(fd);
    return {};
  }
  std::string got;
  {
    char buf[256];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

class TcpServerThreadsTest : public ::testing::Test {
 protected:
  TIdTCPServer srv;
  std::mutex lock;
  std::set<std::thread::id> threads;

  void SetUp() override {
    srv.AddBinding(u"127.0.0.1", 0, 4);
    srv.OnExecute = [this](TIdContext& c) {
      {
        std::lock_guard<std::mutex> g(lock);
        threads.insert(std::this_thread::get_id());
      }
      c.WriteAll("hello");
    };
  }
  uint16_t Port() { return srv.Bindings.at(0).Port; }
};

TEST_F(TcpServerThreadsTest, ConnectionsOneAfterAnotherShareThreads) {
  srv.SetActive(true);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Fetch(Port()), "hello") << i;
  EXPECT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == 0; }, 3000));
  std::lock_guard<std::mutex> g(lock);
  EXPECT_LT(threads.size(), 40u);
}

// Connections that are open at the same time each have a thread of their own.
TEST_F(TcpServerThreadsTest, LiveConnectionsHaveAThreadEach) {
  constexpr int kClients = 6;
  std::mutex gate;
  std::condition_variable cv;
  int inside = 0;
  srv.OnExecute = [&](TIdContext& c) {
    std::unique_lock<std::mutex> g(gate);
    ++inside;
    threads.insert(std::this_thread::get_id());
    cv.notify_all();
    // Held until every client is inside: a shared thread would never get there.
    cv.wait_for(g, 5s, [&] { return inside >= kClients; });
    g.unlock();
    c.WriteAll("hello");
  };
  srv.SetActive(true);
  for (int round = 0; round < 2; ++round) {
    inside = 0;
    std::vector<std::thread> clients;
    std::atomic<int> good{0};
    for (int i = 0; i < kClients; ++i)
      clients.emplace_back([&] {
        if (Fetch(Port()) == "hello") ++good;
      });
    for (auto& t : clients) t.join();
    EXPECT_EQ(good.load(), kClients) << round;
  }
  EXPECT_GE(threads.size(), static_cast<size_t>(kClients));
  EXPECT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == 0; }, 3000));
}

// Threads waiting for a next connection do not hold Stop up.
TEST_F(TcpServerThreadsTest, StopEndsWaitingThreads) {
  srv.SetActive(true);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Fetch(Port()), "hello");
  auto t0 = std::chrono::steady_clock::now();
  srv.SetActive(false);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // And the server starts again with fresh threads.
  srv.SetActive(true);
  EXPECT_EQ(Fetch(Port()), "hello");
  srv.SetActive(false);
}

// With DeferAccept a connection reaches a thread together with its first
// bytes, on every binding; one that sends nothing is still taken, about a
// second after it opened.
TEST_F(TcpServerThreadsTest, DeferredAcceptHandsOverAConnectionWithItsBytes) {
  const bool v6 = TIdTCPServer::IPv6Supported();
  if (v6) srv.AddBinding(u"::1", 0, 6);
  srv.DeferAccept = true;
  std::atomic<int> handed{0};
  srv.OnExecute = [&](TIdContext& c) {
    ++handed;
    char b[16];
    const size_t n = c.Read(b, sizeof b);
    c.WriteAll("got " + std::string(b, n));
  };
  srv.SetActive(true);
  const int quiet = test::ConnectTcp(Port());
  ASSERT_GE(quiet, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(handed.load(), 0);
  const int talking = v6 ? 2 : 1;
  for (int i = 0; i < talking; ++i) EXPECT_EQ(Fetch(srv.Bindings.at(i).Port, i == 1, "x"), "got x") << i;
  EXPECT_EQ(handed.load(), talking);
  EXPECT_TRUE(test::WaitUntil([&] { return handed.load() == talking + 1; }, 5000));
  ::close(quiet);
  EXPECT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == 0; }, 3000));
}

// Both bindings are served, one after another and at once; each accepted
// socket sends without Nagle's delay.
TEST_F(TcpServerThreadsTest, EveryBindingIsServed) {
  if (!TIdTCPServer::IPv6Supported()) GTEST_SKIP() << "no IPv6";
  srv.AddBinding(u"::1", 0, 6);
  std::atomic<int> noDelay{0};
  srv.OnExecute = [&](TIdContext& c) {
    int on = 0;
    socklen_t len = sizeof on;
    if (::getsockopt(c.NativeHandle(), IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on) ++noDelay;
    c.WriteAll(c.BoundIP == u"::1" ? "six" : "four");
  };
  srv.SetActive(true);
  const uint16_t v4 = srv.Bindings.at(0).Port, v6 = srv.Bindings.at(1).Port;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Fetch(v4), "four") << i;
    ASSERT_EQ(Fetch(v6, true), "six") << i;
  }
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int i = 0; i < 16; ++i)
    clients.emplace_back([&, i] {
      if (Fetch(i % 2 ? v6 : v4, i % 2) == (i % 2 ? "six" : "four")) ++good;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(good.load(), 16);
  EXPECT_EQ(noDelay.load(), 36);
}

// The connection limit holds when many connect at once and several threads
// accept side by side: the connections over it are closed at accept.
TEST_F(TcpServerThreadsTest, LimitHoldsForConnectionsArrivingAtOnce) {
  constexpr int kLimit = 4, kClients = 16;
  std::mutex gate;
  std::condition_variable cv;
  bool open = false;
  srv.MaxConnections = kLimit;
  srv.OnExecute = [&](TIdContext& c) {
    std::unique_lock<std::mutex> g(gate);
    cv.wait_for(g, 10s, [&] { return open; });
    g.unlock();
    c.WriteAll("hello");
  };
  srv.SetActive(true);
  std::vector<int> fds(kClients, -1);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) clients.emplace_back([&, i] { fds[i] = test::ConnectTcp(Port()); });
  for (auto& t : clients) t.join();
  ASSERT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == kLimit; }, 3000));
  // Those over the limit are closed by the server; the others wait for their answer.
  int closed = 0;
  for (int fd : fds) {
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 300) > 0) {
      char c;
      closed += ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(closed, kClients - kLimit);
  EXPECT_EQ(srv.ConnectionCount(), kLimit);
  {
    std::lock_guard<std::mutex> g(gate);
    open = true;
  }
  cv.notify_all();
  int answered = 0;
  for (int fd : fds) {
    char buf[16];
    answered += ::recv(fd, buf, sizeof buf, 0) == 5 ? 1 : 0;
    ::close(fd);
  }
  EXPECT_EQ(answered, kLimit);
  EXPECT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == 0; }, 3000));
}

}  // namespace
}  // namespace zt
