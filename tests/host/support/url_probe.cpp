// Reads a JSON array of URL texts on standard input and prints, as a JSON
// array in the same order, what parse_url makes of each: the parts, or the
// failure. url_oracle.js compares the answer with node's URL.
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "support/url.h"

namespace {

nlohmann::json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json describe(const std::string& input) {
  const auto url = qv::support::parse_url(input);
  if (!url) return {{"ok", false}, {"error", url.error()}};
  return {{"ok", true},
          {"scheme", url->scheme},
          {"username", url->username},
          {"password", url->password},
          {"host", optional_text(url->host)},
          {"port", url->port ? nlohmann::json(*url->port) : nlohmann::json(nullptr)},
          {"path", url->path},
          {"query", optional_text(url->query)},
          {"fragment", optional_text(url->fragment)},
          {"href", url->href}};
}

}  // namespace

int main() {
  const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const auto inputs = nlohmann::json::parse(text, nullptr, false);
  if (!inputs.is_array()) {
    std::cerr << "url_probe: standard input is not a JSON array\n";
    return 2;
  }
  nlohmann::json results = nlohmann::json::array();
  for (const auto& input : inputs) {
    if (!input.is_string()) {
      std::cerr << "url_probe: every input must be a string\n";
      return 2;
    }
    results.push_back(describe(input.get<std::string>()));
  }
  std::cout << results.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  return 0;
}
