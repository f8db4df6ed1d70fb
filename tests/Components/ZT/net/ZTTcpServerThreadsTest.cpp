// The TCP server's connection threads: one per live connection, reused for
// the next connection once their own has ended, all gone after Stop.
#include <arpa/inet.h>
#include <netinet/in.h>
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

#include "ZTTcpServer.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

using namespace std::chrono_literals;

// Connects, reads until the server closes; returns what arrived.
std::string Fetch(uint16_t aPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(aPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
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

}  // namespace
}  // namespace zt
