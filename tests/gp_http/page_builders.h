// Small hand-made Google Play pages for the page-reader tests.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kavrel::gp_http::testing {

using nlohmann::json;

// <script>AF_initDataCallback({key: 'KEY', hash: '1', data:DATA, sideChannel: {}});</script>
inline std::string block(const std::string& key, const std::string& data) {
  return "<script nonce=\"x\">AF_initDataCallback({key: '" + key + "', hash: '1', data:" + data +
         ", sideChannel: {}});</script>\n";
}

inline std::string page(const std::string& blocks) {
  return "<!doctype html><html><head><title>t</title></head><body>\n" + blocks + "</body></html>\n";
}

// One search item: [[ [id], .., .., title, [null, rating], .. 14: developer, 15: downloads ]].
inline json search_item(const std::string& id, const json& title, const json& rating = 4.5,
                        const json& developer = "Dev", const json& downloads = "1,000+") {
  json e = json::array();
  for (int i = 0; i < 16; ++i) e.push_back(nullptr);
  e[0] = json::array({id});
  e[3] = title;
  e[4] = json::array({nullptr, rating});
  e[14] = developer;
  e[15] = downloads;
  return json::array({e});
}

// Search data with `items` at [0, section, 22, 0] behind the ds:4 root [0][1].
inline json search_data(const json& items, int section = 1, int slot = 22) {
  json sec = json::array();
  for (int i = 0; i <= slot; ++i) sec.push_back(nullptr);
  sec[slot] = json::array({items});
  json sections = json::array({nullptr, nullptr});
  sections[section] = sec;
  return json::array({json::array({nullptr, sections})});
}

// App data d with the usual fields; `tweak` may change it before it is wrapped.
inline json detail_d() {
  json d = json::array();
  for (int i = 0; i < 80; ++i) d.push_back(nullptr);
  d[0] = json::array({"My App"});
  d[13] = json::array({"1,000,000+"});
  d[37] = json::array({"Dev Co"});
  d[51] = json::array({json::array({nullptr, 4.25}), nullptr, json::array({nullptr, 1500000})});
  d[72] = json::array({json::array({nullptr, "A long description."})});
  d[79] = json::array({json::array({json::array({"Tools"})})});
  return d;
}

inline json detail_data(const json& d) {
  return json::array({nullptr, json::array({nullptr, nullptr, d})});
}

}  // namespace kavrel::gp_http::testing
