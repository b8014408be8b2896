// The fake AI of the end-to-end world: answers the listing requests the window makes (a new
// listing, its extra App Store fields, a field localised, slide texts translated) with
// small replies of the shape each expects, built from what the prompt asked, so a test can
// tell which request made which text. Anything else gets "ok", as the plain fake does.
//
//   new listing      {"title": brand, "subtitle": the first keywords, "description": ...}
//   localised field  "<TAG> " + the source text, TAG from the language (German: "DE")
//   slide texts      translated: the same array with every text tagged that way;
//                    rewritten: "k. <TAG> Headline k", one line per slide text
#pragma once

#include "support/fake_ai_server.h"

namespace kavrel::test {

Reply scripted_listing_reply(const ChatCall& call);

}  // namespace kavrel::test
