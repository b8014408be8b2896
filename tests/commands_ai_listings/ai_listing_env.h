// What the AI listing command tests share: the dispatcher over a real database and a fake AI
// server that answers each AI operation from its own script (listing, extra fields, headline
// rewrite, slide-text translation, field translation), recording which operations ran.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commands_screenshots/screenshot_env.h"
#include "db/database.h"
#include "json/json.h"
#include "logging/capture.h"

namespace kavrel::commands::testing {

enum class Op {
  Listing,        // the listing generator (title, subtitle, description)
  KeywordsField,  // extra App Store fields of a full listing
  PromoField,
  WhatsNewField,
  Rewrite,         // headlines of slides
  SlideTranslate,  // texts of slides
  FieldTranslate,  // one field of a listing into another language
  Other,
};

inline const char* op_name(Op op) {
  switch (op) {
    case Op::Listing:
      return "listing";
    case Op::KeywordsField:
      return "keywords";
    case Op::PromoField:
      return "promotional_text";
    case Op::WhatsNewField:
      return "whats_new";
    case Op::Rewrite:
      return "rewrite";
    case Op::SlideTranslate:
      return "slide_translate";
    case Op::FieldTranslate:
      return "field_translate";
    case Op::Other:
      return "other";
  }
  return "?";
}

inline Op op_of(const test::ChatCall& call) {
  const std::string user = call.user();
  const std::string system = call.system();
  if (user.starts_with("Localize this")) return Op::FieldTranslate;
  if (user.find("Generate an optimized app store listing") != std::string::npos) return Op::Listing;
  if (user.find("Write the App Store keyword field") != std::string::npos) return Op::KeywordsField;
  if (user.find("Write App Store promotional text") != std::string::npos) return Op::PromoField;
  if (user.find("Write App Store release notes") != std::string::npos) return Op::WhatsNewField;
  if (user.starts_with("Rewrite all texts now")) return Op::Rewrite;
  if (system.find("Translate the following screenshot text") != std::string::npos)
    return Op::SlideTranslate;
  return Op::Other;
}

class AiListingCommands : public ScreenshotCommands {
 protected:
  using Script = std::function<test::Reply(const test::ChatCall&)>;

  AiListingCommands() {
    ai_.on_chat([this](const test::ChatCall& call) {
      const Op op = op_of(call);
      Script script;
      {
        std::lock_guard lock(mutex_);
        ops_.push_back(op);
        const auto it = scripts_.find(op);
        if (it != scripts_.end()) script = it->second;
      }
      if (script) return script(call);
      return test::FakeAiServer::error(400, std::string("no script for ") + op_name(op));
    });
  }

  void script(Op op, Script s) {
    std::lock_guard lock(mutex_);
    scripts_[op] = std::move(s);
  }
  void reply(Op op, std::string content) {
    script(op,
           [content](const test::ChatCall&) { return test::FakeAiServer::completion(content); });
  }
  std::vector<Op> ops() const {
    std::lock_guard lock(mutex_);
    return ops_;
  }
  std::size_t count(Op op) const {
    std::size_t n = 0;
    for (Op o : ops()) n += o == op ? 1 : 0;
    return n;
  }
  // The chat calls of one operation, in arrival order.
  std::vector<test::ChatCall> calls(Op op) const {
    std::vector<test::ChatCall> out;
    for (auto& c : ai_.chat_calls())
      if (op_of(c) == op) out.push_back(c);
    return out;
  }

  std::string listing_count() {
    auto all = env_.database().get_all_listings();
    EXPECT_TRUE(all.has_value());
    return all ? std::to_string(all->size()) : "?";
  }

  logging::CaptureGuard logs_;

 private:
  mutable std::mutex mutex_;
  std::map<Op, Script> scripts_;
  std::vector<Op> ops_;
};

}  // namespace kavrel::commands::testing
