// The loopback world of the end-to-end tests in a process of its own: the fake Google Play
// and iTunes servers, the fake AI endpoint answering listing requests (scripted_ai.h) and a
// fakes of Google's and Apple's publishing APIs (play_publisher.h), for a harness that is not C++
// (frontend/e2e/). It prints the environment that points the program at them, one
// NAME=value per line (the AI endpoint's base address as KAVREL_E2E_AI_URL, the publisher's
// as KAVREL_E2E_PUBLISHER_URL besides KAVREL_HOST_ANDROID_PUBLISHER, App Store Connect's as
// KAVREL_E2E_APP_STORE_URL besides KAVREL_HOST_APP_STORE_CONNECT), then the line "ready",
// and serves until its standard input closes (the harness ending, however it ends) or a
// signal. Its stores never answer a search for a keyword that starts with "hang-" (a slow
// store, for stopping a scan).
#include <csignal>
#include <iostream>
#include <string>

#include "play_publisher.h"
#include "scripted_ai.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  kavrel::test::FakeStoreWorld stores({.hanging_prefix = "hang-"});
  kavrel::test::FakeAiServer ai;
  ai.on_chat(kavrel::test::scripted_listing_reply);
  kavrel::test::FakePlayPublisher publisher;
  kavrel::test::FakeAppStorePublisher app_store;
  for (const auto& [name, value] : stores.environment()) std::cout << name << '=' << value << '\n';
  std::cout << "KAVREL_E2E_AI_URL=" << ai.base_url() << '\n'
            << "KAVREL_HOST_ANDROID_PUBLISHER=" << publisher.base_url() << '\n'
            << "KAVREL_E2E_PUBLISHER_URL=" << publisher.base_url() << '\n'
            << "KAVREL_HOST_APP_STORE_CONNECT=" << app_store.base_url() << '\n'
            << "KAVREL_E2E_APP_STORE_URL=" << app_store.base_url() << '\n'
            << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
