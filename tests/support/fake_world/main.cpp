// The loopback world of the end-to-end tests in a process of its own: the fake Google Play
// and iTunes servers and the fake AI endpoint (tests/support), for a harness that is not C++
// (frontend/e2e/). It prints the environment that points the program at them, one NAME=value
// per line (the AI endpoint's base address as KAVREL_E2E_AI_URL), then the line "ready", and
// serves until its standard input closes (the harness ending, however it ends) or a signal.
#include <csignal>
#include <iostream>
#include <string>

#include "support/fake_ai_server.h"
#include "support/fake_stores.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  kavrel::test::FakeStoreWorld stores;
  kavrel::test::FakeAiServer ai;
  for (const auto& [name, value] : stores.environment()) std::cout << name << '=' << value << '\n';
  std::cout << "KAVREL_E2E_AI_URL=" << ai.base_url() << '\n' << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
