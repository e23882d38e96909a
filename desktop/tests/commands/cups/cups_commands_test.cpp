// The printer commands against the real lpstat and lp and a private spooler
// whose raw queues end at capture servers on loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>

#include "../tool_stubs.hpp"
#include "commands/command_handler.hpp"
#include "commands/raw_print.hpp"
#include "platform/base64.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/process.hpp"
#include "private_spooler.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using quandor::testing::make_call;
using quandor::testing::PrivateSpooler;
using quandor::testing::SpoolerSetup;
using quandor::testing::TempFolder;

// An ESC/POS receipt: initialise, bold title, lines, feed and cut, with every
// byte value somewhere in it.
std::string receipt() {
  std::string r = "\x1b@\x1b!\x38VORLIX\x1b!\x00\n";
  r += "Pedido 12 \xe2\x80\x94 Caixa 1\nTotal R$ 10,00\n";
  // Every value from 0 to 255 appears once, so the byte-for-byte check covers NUL and high bytes
  // through base64 and the spooler.
  for (int b = 0; b < 256; ++b) {
    r += static_cast<char>(b);
  }
  // The literal is split because "\x1bd" would be read as a single hex escape that swallows the
  // "d".
  r += "\x1b"
       "d\x03\x1dV\x41\x10";
  return r;
}

std::string random_bytes(std::size_t size) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937_64 gen(20240607);
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    b = static_cast<char>(gen() & 0xff);
  }
  return bytes;
}

class RealSpooler : public ::testing::Test {
 protected:
  // A failed ASSERT here returns only from start, not from the test, so the caller must not rely
  // on a spooler that is ready.
  void start(const SpoolerSetup& setup) {
    spooler_ = std::make_unique<PrivateSpooler>(work_.path(), setup);
    ASSERT_TRUE(spooler_->ready()) << spooler_->problem();
    // Every lp and lpstat run after this point reaches this spooler.
    spooler_->point_tools_here();
  }

  platform::CommandReply call(const std::string& name, json args) {
    auto recorded = make_call(shell_->app(), name, std::move(args));
    EXPECT_TRUE(quandor::handle_command(std::move(recorded.request)));
    shell_->run_pending_tasks();
    EXPECT_TRUE(recorded.reply->has_value());
    // A missing reply becomes the error "no reply", so callers only need to check for success.
    return recorded.reply->value_or(std::unexpected(std::string("no reply")));
  }

  TempFolder work_{"spooler"};
  std::unique_ptr<PrivateSpooler> spooler_;
  // Members are destroyed in reverse order: the shell first, then the spooler is stopped, and only
  // then is its work folder removed.
  std::shared_ptr<platform::fake::FakeShell> shell_ = platform::fake::FakeShell::create();
};

TEST_F(RealSpooler, PrinterListWithItsDefaultAndThermalQueue) {
  start({.printers = {"Escritorio", "EPSON_TM-T20", "Caixa"}, .default_printer = "Escritorio"});
  // lpstat -e is run directly to learn the spooler's own order, which the command's list must
  // keep.
  auto listed = platform::run_program_capture("lpstat", {"-e"});
  ASSERT_TRUE(listed.has_value());
  auto reply = call("impressoras", json::object());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The spooler's own order, whatever it is.
  std::vector<std::string> in_order;
  std::istringstream lines(*listed);
  for (std::string line; std::getline(lines, line);) {
    in_order.push_back(line);
  }
  EXPECT_EQ((*reply)["lista"], json(in_order));
  EXPECT_EQ(in_order.size(), 3u);
  EXPECT_EQ((*reply)["padrao"], json("Escritorio"));
  // padrao and termica name different queues here, so the default and the thermal queue are found
  // separately.
  EXPECT_EQ((*reply)["termica"], json("EPSON_TM-T20"));
}

TEST_F(RealSpooler, TwoQueuesWithoutADefault) {
  start({.printers = {"Caixa_Termica_80mm", "Escritorio"}});
  auto reply = call("impressoras", json::object());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  auto names = (*reply)["lista"].get<std::vector<std::string>>();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Caixa_Termica_80mm", "Escritorio"}));
  // With no default queue, padrao is null while the list and termica are still filled.
  EXPECT_TRUE((*reply)["padrao"].is_null());
  EXPECT_EQ((*reply)["termica"], json("Caixa_Termica_80mm"));
}

TEST_F(RealSpooler, DaemonDownGivesAnEmptyListAndNoError) {
  start({.printers = {"Caixa"}, .default_printer = "Caixa"});
  spooler_->stop();
  auto reply = call("impressoras", json::object());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // A stopped daemon gives a successful answer with an empty list and both names null, not an
  // error.
  EXPECT_EQ(reply->dump(), R"({"lista":[],"padrao":null,"termica":null})");
}

TEST_F(RealSpooler, ReceiptArrivesByteForByte) {
  start({.printers = {"Caixa_Termica_80mm"}});
  const std::string bytes = receipt();
  // Spaces around the printer name are trimmed. A title with quotes, a newline and non-ASCII text
  // is accepted.
  auto reply = call("imprimir_termica", {{"impressora", " Caixa_Termica_80mm "},
                                         {"dados", platform::base64_encode(bytes)},
                                         {"titulo", "Pedido nº 12 \u2014 \"Caixa\"\n"}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The answer is the number of raw bytes, not the length of the base64 text.
  EXPECT_EQ(*reply, json(bytes.size()));
  // received waits until that many bytes have been captured, up to its default limit.
  EXPECT_TRUE(spooler_->received("Caixa_Termica_80mm", bytes.size()) == bytes);
}

TEST_F(RealSpooler, LargestJobArrivesByteForByte) {
  start({.printers = {"Caixa"}});
  // 2'097'152 bytes, exactly 2 MiB.
  const std::string bytes = random_bytes(2'097'152);
  auto reply = call("imprimir_termica", {{"impressora", "Caixa"}, {"dados", platform::base64_encode(bytes)}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, json(2'097'152));
  const std::string got = spooler_->received("Caixa", bytes.size());
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

TEST_F(RealSpooler, UnknownQueueIsFoundOutByLp) {
  start({.printers = {"Caixa"}});
  // lp ends before it reads: a small job may still fit in the pipe, so the
  // answer carries lp's own message; a large one meets the broken pipe.
  auto small = call("imprimir_termica", {{"impressora", "Nao_Existe"}, {"dados", platform::base64_encode("ola")}});
  ASSERT_FALSE(small.has_value());
  EXPECT_TRUE(small.error() == "a impressora recusou: lp: Error - The printer or class does not exist." ||
              small.error() == "lp: Broken pipe")
      << small.error();
  auto large = call("imprimir_termica",
                    {{"impressora", "Nao_Existe"}, {"dados", platform::base64_encode(random_bytes(200'000))}});
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error(), "lp: Broken pipe");
  // A one-second wait with nothing captured shows that the known queue got none of these jobs.
  EXPECT_EQ(spooler_->received("Caixa", 1, 1s), "");
}

TEST_F(RealSpooler, QueueThatRejectsJobs) {
  start({.printers = {"Caixa", "Fechada"}, .rejecting = {"Fechada"}});
  auto reply = call("imprimir_termica", {{"impressora", "Fechada"}, {"dados", platform::base64_encode("ola")}});
  ASSERT_FALSE(reply.has_value());
  // As with an unknown queue, lp may answer before or after the pipe breaks, so either text is
  // accepted.
  EXPECT_TRUE(reply.error() == "a impressora recusou: lp: Destination \"Fechada\" is not accepting jobs." ||
              reply.error() == "lp: Broken pipe")
      << reply.error();
  EXPECT_EQ(spooler_->received("Fechada", 1, 1s), "");
}

// Stops the spooler (SIGSTOP) for the life of the object: it still takes
// connections and never answers them.
class StoppedDaemon {
 public:
  // Only a positive pid is signalled, so a missing pid of 0 cannot stop the whole process group.
  // stopped_ records whether the stop took, so the destructor resumes only what this object
  // stopped.
  explicit StoppedDaemon(pid_t pid) : pid_(pid), stopped_(pid > 0 && ::kill(pid, SIGSTOP) == 0) {}
  ~StoppedDaemon() {
    if (stopped_) {
      ::kill(pid_, SIGCONT);
    }
  }
  // Not copyable, so the spooler is resumed exactly once.
  StoppedDaemon(const StoppedDaemon&) = delete;
  StoppedDaemon& operator=(const StoppedDaemon&) = delete;
  [[nodiscard]] bool stopped() const { return stopped_; }

 private:
  pid_t pid_;
  bool stopped_;
};

TEST_F(RealSpooler, StoppedSpoolerHoldsNoOtherCallAndTheListingEndsAtItsLimit) {
  start({.printers = {"Caixa"}, .default_printer = "Caixa"});
  const StoppedDaemon stopped(spooler_->cupsd_pid());
  ASSERT_TRUE(stopped.stopped());
  auto listing = make_call(shell_->app(), "impressoras", json::object());
  // The lpstat limit of 500 ms bounds each listing run while the daemon is frozen.
  ASSERT_TRUE(quandor::handle_command_with_limits(std::move(listing.request), {.lpstat = 500ms}));
  EXPECT_FALSE(listing.reply->has_value()) << "the listing runs on the task runtime";
  // A call made meanwhile is answered at once.
  auto version = make_call(shell_->app(), "versao_do_app", json::object());
  ASSERT_TRUE(quandor::handle_command(std::move(version.request)));
  ASSERT_TRUE(version.reply->has_value() && (*version.reply)->has_value());
  EXPECT_EQ((*version.reply)->value(), json("0.1.7"));

  const auto begin = std::chrono::steady_clock::now();
  shell_->run_pending_tasks();
  // Two runs of at most 500 ms each; the bound only tells them from a hang.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s) << "two runs of at most 500 ms each";
  ASSERT_TRUE(listing.reply->has_value());
  ASSERT_TRUE((*listing.reply)->has_value()) << (*listing.reply)->error();
  // Reaching the time limit gives the same empty, successful answer as a daemon that is down.
  EXPECT_EQ((*listing.reply)->value().dump(), R"({"lista":[],"padrao":null,"termica":null})");
}

TEST_F(RealSpooler, StalledSpoolerMeetsTheTimeLimit) {
  start({.printers = {"Caixa"}});
  // A spooler that takes the connection but never answers: lp waits for it
  // and reads none of its input.
  ASSERT_EQ(::kill(spooler_->cupsd_pid(), SIGSTOP), 0);
  auto printed =
      quandor::commands::print_raw_job({"Caixa", platform::base64_encode(random_bytes(1'000'000)), std::nullopt}, 2s);
  ::kill(spooler_->cupsd_pid(), SIGCONT);
  ASSERT_FALSE(printed.has_value());
  EXPECT_EQ(printed.error().text, "lp: nao respondeu em 2 s");
}

}  // namespace
