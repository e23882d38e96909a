/*
 * Tests the program's startup: main_body building a shell through a fake builder, the context
 * thread that builds the app context on a large stack or exits, and setup_app opening the main
 * window and reading launch links. FakeShell records each call it receives as text and keeps its
 * windows and listeners, so tests compare recorded call lists and window state. The call-through
 * rows send one command through the configured shell to check which origin, window and key
 * combinations get an answer.
 */
#include "main/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include "commands/command_handler.hpp"
#include "context/app_context.hpp"
#include "platform/fake/fake_shell.hpp"
#include "shell/app_constants.hpp"
#include "shell/deep_links.hpp"

namespace quandor {
namespace {

using platform::fake::FakeShell;
using testing::ElementsAre;
using testing::IsEmpty;

// Dereferences without checking, so every text passed here must parse.
platform::ParsedUrl link(std::string_view text) { return *platform::url_from_text(text); }

// main_body returns 0 when the shell builds and runs; the fake records configuration steps in the
// order applied, so ElementsAre checks the exact sequence, not just membership.
TEST(MainBody, ConfiguresTheShellInItsFixedOrderThenRuns) {
  auto shell = FakeShell::create();
  ASSERT_EQ(main_body(platform::fake::fake_shell_builder(shell), &build_app_context), 0);
  ASSERT_TRUE(shell->config);
  using Step = platform::ShellConfig::Step;
  EXPECT_THAT(shell->config->order, ElementsAre(Step::single_instance, Step::deep_link_service, Step::link_opener,
                                                Step::command_handler, Step::setup_step));
  // Compares function addresses, so the shell must hold these exact free functions.
  EXPECT_EQ(shell->config->second_instance, &on_second_instance);
  EXPECT_EQ(shell->config->command_handler, &handle_command);
  EXPECT_EQ(shell->config->setup_step, &setup_app);
  ASSERT_TRUE(shell->context);
  // The context handed to the shell comes from build_app_context, so these fields show that it
  // arrived intact.
  EXPECT_EQ(shell->context->settings.identifier, "com.vorlix.quandor");
  EXPECT_EQ(shell->context->package.name, DISPLAY_NAME);
}

// A window creation error makes the fake shell fail to build; main_body is then expected to print
// a prefixed message to stderr and return 101.
TEST(MainBody, AShellThatFailsToBuildEndsWithItsText) {
  auto shell = FakeShell::create();
  shell->window_creation_error = "sem tela";
  testing::internal::CaptureStderr();
  int status = main_body(platform::fake::fake_shell_builder(shell), &build_app_context);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  // Only the prefix and the error text are checked, so wording between or after them may change.
  EXPECT_THAT(err, testing::StartsWith("erro ao iniciar o Vorlix App Quandor: "));
  EXPECT_THAT(err, testing::HasSubstr("sem tela"));
}

// The program's own context and handler behind the shell's real bridge and
// access gate, as run_shell composes them.
struct ProgramCallRow {
  const char* name;
  std::string origin;
  std::string window;
  // When false the call carries no invoke key, and the row expects no reply at all.
  bool with_key;
  std::string expected;  // the JSON text of the value, "!" + the error text, or "dropped"
};

class ProgramCallThroughTheShell : public testing::TestWithParam<ProgramCallRow> {};

// Each row makes the same command call and varies only origin, window label and whether the
// shell's invoke key is attached.
TEST_P(ProgramCallThroughTheShell, MeetsTheProgramsAccessList) {
  const ProgramCallRow& row = GetParam();
  auto shell = FakeShell::create();
  ASSERT_EQ(main_body(platform::fake::fake_shell_builder(shell), &build_app_context), 0);
  platform::BridgeCall call;
  call.command_key = "versao_do_app";
  call.origin = row.origin;
  call.window_label = row.window;
  call.webview_label = row.window;
  if (row.with_key) {
    call.invoke_key = shell->invoke_key();
  }
  // An empty optional means the call was dropped; a present reply holds either a value or an error
  // text.
  std::optional<platform::CommandReply> reply = shell->call(std::move(call));
  if (row.expected == "dropped") {
    EXPECT_FALSE(reply.has_value());
    return;
  }
  ASSERT_TRUE(reply.has_value());
  if (row.expected.starts_with("!")) {
    ASSERT_FALSE(reply->has_value());
    EXPECT_EQ(reply->error(), row.expected.substr(1));
  } else {
    ASSERT_TRUE(reply->has_value()) << reply->error();
    EXPECT_EQ(reply->value().dump(), row.expected);
  }
}

// The granted origin: https on the service host exactly; each refused row changes one thing from
// it.
const std::string kService = "https://" + std::string(SERVICE_HOST);
// Compared after the test strips the leading "!".
const std::string kRefused = "!Command versao_do_app not allowed by ACL";

INSTANTIATE_TEST_SUITE_P(
    Calls, ProgramCallThroughTheShell,
    testing::Values(ProgramCallRow{"GrantedToTheService", kService, "main", true, "\"0.1.7\""},
                    ProgramCallRow{"GrantedToTheSellerWindow", kService, "vendedor", true, "\"0.1.7\""},
                    ProgramCallRow{"RefusedToPlainHttp", "http://" + std::string(SERVICE_HOST), "main", true, kRefused},
                    ProgramCallRow{"RefusedToASubdomain", "https://loja." + std::string(SERVICE_HOST), "main", true,
                                   kRefused},
                    ProgramCallRow{"RefusedToAnotherWindow", kService, "outra", true, kRefused},
                    ProgramCallRow{"DroppedWithoutTheKey", kService, "main", false, "dropped"}),
    [](const auto& info) { return std::string(info.param.name); });

// Always fails, to drive build_context_or_exit down its exit path.
platform::Result<platform::AppContext> failing_build(platform::AssetTable) {
  return platform::fail("padrao de janela invalido");
}

TEST(ContextThread, AFailedBuildReportsTwiceAndExits101) {
  // Threadsafe style re-runs the test binary for the child instead of forking this process, which
  // matters when the code under test starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Anchored at both ends, so stderr must hold exactly these two lines: the thread's failure line,
  // then the program's own message.
  EXPECT_EXIT((void)build_context_or_exit({}, &failing_build), testing::ExitedWithCode(101),
              "^thread 'quandor-compiled-context-builder' failed: padrao de janela invalido\n"
              "erro: o contexto do Vorlix App Quandor nao foi montado\n$");
}

// Gives threads that ask for no stack size of their own a small stack, for
// the life of the object: glibc's default here is as large as the context
// thread's, so without this a thread that forgot to ask would pass unseen.
class SmallDefaultThreadStack {
 public:
  // Saves the current default attributes before replacing them, so the destructor can put them
  // back; in_force reports whether both steps succeeded.
  SmallDefaultThreadStack() {
    saved_ = pthread_getattr_default_np(&old_) == 0;
    pthread_attr_t small;
    pthread_attr_init(&small);
    // 256 KiB is far below the 6 MiB frame deep_build uses, so a thread started with this default
    // could not hold it.
    pthread_attr_setstacksize(&small, 256 * 1024);
    set_ = pthread_setattr_default_np(&small) == 0;
    pthread_attr_destroy(&small);
  }
  // Restores only what was saved; if reading the old default failed there is nothing to put back.
  ~SmallDefaultThreadStack() {
    if (saved_) {
      pthread_setattr_default_np(&old_);
      pthread_attr_destroy(&old_);
    }
  }
  SmallDefaultThreadStack(const SmallDefaultThreadStack&) = delete;
  SmallDefaultThreadStack& operator=(const SmallDefaultThreadStack&) = delete;
  // Asserted first, since without the small default the stack check proves nothing.
  [[nodiscard]] bool in_force() const { return saved_ && set_; }

 private:
  pthread_attr_t old_{};
  bool saved_ = false;
  bool set_ = false;
};

// Returns 0 when the attributes cannot be read, which is below any required size, so deep_build
// then skips the deep frame.
std::size_t own_stack_size() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
    return 0;
  }
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

// Far deeper than a small stack: 6 MiB of frame, every end of it touched.
[[gnu::noinline]] void use_a_deep_frame() {
  // volatile keeps the array, and writing both ends touches the first and last pages of the 6 MiB
  // frame.
  volatile char frame[6 * 1024 * 1024];
  frame[0] = 1;
  frame[sizeof(frame) - 1] = frame[0];
}

// Runs on the context thread: measures its own stack, uses the deep frame only when the stack is
// large enough, and returns the size inside the context.
platform::Result<platform::AppContext> deep_build(platform::AssetTable) {
  const std::size_t stack = own_stack_size();
  // Only on the stack asked for, so that a wrong one fails the test instead
  // of ending the test program.
  if (stack >= CONTEXT_THREAD_STACK_BYTES) {
    use_a_deep_frame();
  }
  platform::AppContext context;
  // The identifier only carries the measured size back, through build_context_or_exit, to the
  // check in the test.
  context.settings.identifier = std::to_string(stack);
  return context;
}

// With the default shrunk, the measured size can reach CONTEXT_THREAD_STACK_BYTES only if the
// context thread asks for its own stack size.
TEST(ContextThread, RunsOnALargeStackAndHandsTheContextBack) {
  const SmallDefaultThreadStack small;
  ASSERT_TRUE(small.in_force());
  auto context = build_context_or_exit({}, &deep_build);
  EXPECT_GE(std::stoull(context.settings.identifier), CONTEXT_THREAD_STACK_BYTES) << "the thread's stack in bytes";
}

struct SetupCase {
  const char* name;
  // The fake's answer to the launch-links query: none, an empty list, a failure, or parsed links.
  platform::Result<std::optional<std::vector<platform::ParsedUrl>>> links;
  std::vector<std::string> navigations;
};

class SetupApp : public testing::TestWithParam<SetupCase> {};

// setup_app must create the main window at the app home, subscribe to the deep-link event, then
// read launch links, in that order; navigations come after.
TEST_P(SetupApp, OpensMainThenFollowsOnlyTheFirstLaunchLink) {
  auto shell = FakeShell::create();
  shell->launch_links_answer = GetParam().links;
  ASSERT_TRUE(setup_app(shell->app()));
  std::vector<std::string> calls = shell->calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "create main https://" + std::string(SERVICE_HOST) + "/app/");
  EXPECT_EQ(calls[1], "listen deep-link://new-url");
  EXPECT_EQ(calls[2], "launch_links");
  std::vector<std::string> rest(calls.begin() + 3, calls.end());
  EXPECT_EQ(rest, GetParam().navigations);
  // Exactly one listener, so setup subscribes once.
  EXPECT_EQ(shell->listener_count(DEEP_LINK_EVENT), 1u);
}

std::string nav(std::string_view path) {
  return "navigate main https://" + std::string(SERVICE_HOST) + std::string(path);
}

// No links, an empty list or a failed query cause no navigation; with two links only the first is
// followed, and a link whose target is refused still navigates, to /app/.
INSTANTIATE_TEST_SUITE_P(LaunchLinks, SetupApp,
                         testing::Values(SetupCase{"none", std::optional<std::vector<platform::ParsedUrl>>{}, {}},
                                         SetupCase{"empty", std::optional(std::vector<platform::ParsedUrl>{}), {}},
                                         SetupCase{"error", platform::fail("sem servico"), {}},
                                         SetupCase{"two",
                                                   std::optional(std::vector{link("vorlix-quandor:?ir=/app/pedidos/12"),
                                                                             link("vorlix-quandor:?ir=/app/clientes")}),
                                                   {nav("/app/pedidos/12")}},
                                         SetupCase{"rejected",
                                                   std::optional(std::vector{link("vorlix-quandor:?ir=//outro.site")}),
                                                   {nav("/app/")}}),
                         [](const auto& info) { return std::string(info.param.name); });

// When the main window cannot be created, setup_app returns that error at once: the only call
// recorded is the create attempt, and no listener is registered.
TEST(SetupApp, AWindowFailureRegistersNoListenerAndReadsNoLink) {
  auto shell = FakeShell::create();
  shell->window_creation_error = "sem tela";
  shell->launch_links_answer = std::optional(std::vector{link("vorlix-quandor:?ir=/app/x")});
  auto result = setup_app(shell->app());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "sem tela");
  EXPECT_THAT(shell->calls(), ElementsAre("create main https://" + std::string(SERVICE_HOST) + "/app/"));
  EXPECT_EQ(shell->listener_count(DEEP_LINK_EVENT), 0u);
}

TEST(SetupApp, LaterLinksReachTheListener) {
  auto shell = FakeShell::create();
  ASSERT_TRUE(setup_app(shell->app()));
  // Emitted after setup as a later launch would; the payload is a JSON array of link texts, and
  // the listener moves the main window to the link's target.
  platform::emit_app_event(shell->app(), DEEP_LINK_EVENT, R"(["vorlix-quandor:?ir=/app/caixa"])");
  auto window = shell->window(MAIN_WINDOW_LABEL);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->current_url, "https://" + std::string(SERVICE_HOST) + "/app/caixa");
}

}  // namespace
}  // namespace quandor
