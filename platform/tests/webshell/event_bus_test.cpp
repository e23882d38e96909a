/*
 * Exercises EventBus, which on each emit calls the listeners of that name in registration order,
 * and lets them listen, unlisten and emit from inside a call. keep_unheard makes one name hold
 * emissions made while nobody listens, up to a bound, and hands them to the first listener through
 * a scheduler the caller supplies. page_event_script builds the page script that forwards an event
 * to the page's __emit function.
 */
#include "platform/event_bus.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// unlisten reports true only the first time; emitting a name nobody listens to does nothing.
TEST(EventBus, EmitsToTheListenersOfTheNameInOrder) {
  platform::EventBus bus;
  std::vector<std::string> seen;
  bus.listen("a", [&](std::string_view p) { seen.push_back("1:" + std::string(p)); });
  const auto second = bus.listen("a", [&](std::string_view p) { seen.push_back("2:" + std::string(p)); });
  bus.listen("b", [&](std::string_view p) { seen.push_back("b:" + std::string(p)); });
  bus.emit("a", "x");
  EXPECT_TRUE(bus.unlisten(second));
  EXPECT_FALSE(bus.unlisten(second));
  bus.emit("a", "y");
  bus.emit("c", "z");
  EXPECT_EQ(seen, (std::vector<std::string>{"1:x", "2:x", "1:y"}));
  EXPECT_EQ(bus.listener_count("a"), 1u);
}

TEST(EventBus, ListenersMayListenUnlistenAndEmitWhileCalled) {
  platform::EventBus bus;
  int calls = 0;
  // self is captured by reference and set before the first emit, so the listener can remove
  // itself.
  platform::EventId self = 0;
  self = bus.listen("once", [&](std::string_view) {
    ++calls;
    bus.unlisten(self);
    bus.listen("later", [](std::string_view) {});
    bus.emit("once", "again");  // no longer listening: not called twice
  });
  bus.emit("once", "");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bus.listener_count("later"), 1u);
}

// Emissions of a kept event before anyone listens wait for the first
// listener, and reach it later, not inside listen, in order, behind nothing.
TEST(EventBus, UnheardEmissionsOfAKeptEventWaitForTheFirstListener) {
  platform::EventBus bus;
  std::vector<std::function<void()>> later;
  // The scheduler only stores work, so the test decides when kept emissions are delivered.
  bus.keep_unheard("kept", 3, [&](std::function<void()> work) { later.push_back(std::move(work)); });
  for (const char* payload : {"1", "2", "3", "4"}) {
    bus.emit("kept", payload);
  }
  bus.emit("other", "lost");
  // With a bound of 3, "1" is dropped; "other" is not kept, so its emission is lost.
  EXPECT_EQ(bus.kept_count("kept"), 3u) << "bounded: the oldest goes";
  EXPECT_TRUE(later.empty());

  std::vector<std::string> seen;
  bus.listen("other", [&](std::string_view p) { seen.push_back("other:" + std::string(p)); });
  bus.listen("kept", [&](std::string_view p) { seen.push_back(std::string(p)); });
  EXPECT_TRUE(seen.empty()) << "delivered inside listen";
  ASSERT_EQ(later.size(), 1u);
  // Keeping "5" behind "3" and "4" needs no drop, as three still fit.
  bus.emit("kept", "5");  // comes while the kept ones wait: behind them, within the bound
  EXPECT_TRUE(seen.empty());
  later.front()();
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "4", "5"}));
  bus.emit("kept", "6");
  EXPECT_EQ(seen.back(), "6") << "from now on at once";
  EXPECT_EQ(bus.kept_count("kept"), 0u);
  // Later emissions go straight to the listener and schedule nothing.
  EXPECT_EQ(later.size(), 1u);
}

TEST(EventBus, EmissionsFromManyThreadsReachEveryListener) {
  platform::EventBus bus;
  std::atomic<int> count{0};
  for (int i = 0; i < 4; ++i) {
    bus.listen("e", [&](std::string_view) { ++count; });
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        bus.emit("e", "p");
        auto id = bus.listen("other", [](std::string_view) {});
        bus.unlisten(id);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // 4 listeners times 4 threads times 1000 emits, while listen and unlisten on another name run
  // alongside.
  EXPECT_EQ(count.load(), 4 * 4 * 1000);
}

TEST(PageEventScript, PayloadsArriveAsValuesAndCannotBreakOut) {
  // The payload is placed as a script value, not a string, and the call runs only if the page
  // object and its __emit function exist.
  EXPECT_EQ(platform::page_event_script("deep-link://new-url", R"(["vorlix-quandor://a"])"),
            "(function(){var g=window.__WEBSHELL__;if(g&&g.core&&typeof g.core.__emit==='function'){g.core.__emit("
            R"("deep-link://new-url",["vorlix-quandor://a"]);}})();)");
  // The name's quotes stay escaped inside a string, and neither "</script>" nor the raw multibyte
  // sequence from the payload survives literally.
  std::string hostile = platform::page_event_script("e\"); alert(1); (\"", "</script><script>x\xe2\x80\xa8");
  EXPECT_EQ(hostile.find("</script>"), std::string::npos);
  EXPECT_EQ(hostile.find("\xe2\x80\xa8"), std::string::npos);
  EXPECT_NE(hostile.find(R"("e\"); alert(1); (\"")"), std::string::npos);
}

}  // namespace
