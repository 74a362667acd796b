// The members that the window policies and the caller check read. The full
// parser is checked against node's URL on a table of inputs (url_oracle.js);
// these cases pin the values those checks compare and what the table can't
// carry: broken UTF-8, and the few inputs where node's parser strays from
// the standard that the web engine follows.
#include "support/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv::support {
namespace {

struct Parts {
  const char* input;
  const char* scheme;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  const char* path;
};

TEST(ParseUrl, GivesTheSchemeHostAndPortThatPoliciesCompare) {
  const Parts cases[] = {
      {"https://localhost/apply_1.aspx", "https", "localhost", std::nullopt, "/apply_1.aspx"},
      {"HTTPS://LocalHost:0443/apply_1.aspx", "https", "localhost", std::nullopt, "/apply_1.aspx"},
      {"https://localhost:8443/", "https", "localhost", 8443, "/"},
      {"http://localhost:443/", "http", "localhost", 443, "/"},
      {"https://user:pw@localhost/", "https", "localhost", std::nullopt, "/"},
      {"https://localhost./", "https", "localhost.", std::nullopt, "/"},
      {"https://sub.localhost/", "https", "sub.localhost", std::nullopt, "/"},
      {"https://127.1/", "https", "127.0.0.1", std::nullopt, "/"},
      // The backslash ends the host, so "@localhost/" is path, not a user name.
      {"https://evil.example\\@localhost/", "https", "evil.example", std::nullopt, "/@localhost/"},
      {"https://localhost/velstane/../x", "https", "localhost", std::nullopt, "/x"},
      {"http://velstane.localhost:1234/x", "http", "velstane.localhost", 1234, "/x"},
      {"velstane://localhost/pages/popup.html", "velstane", "localhost", std::nullopt, "/pages/popup.html"},
      // Hosts of other schemes are opaque: their case is kept, so this is not "localhost".
      {"VELSTANE://LOCALHOST/x", "velstane", "LOCALHOST", std::nullopt, "/x"},
      {"about:blank", "about", std::nullopt, std::nullopt, "blank"},
  };
  for (const Parts& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
  }
}

TEST(ParseUrl, FailsWithAReason) {
  for (const char* input : {"", "https://", "http://[::1", "https://a b/", "1http://x", "https://exa%mple.com",
                            "https://localhost:65536/", "localhost/apply_1.aspx"}) {
    SCOPED_TRACE(input);
    const auto url = parse_url(input);
    ASSERT_FALSE(url.has_value()) << url->href;
    EXPECT_FALSE(url.error().empty());
  }
}

TEST(ParseUrl, ReadsBrokenUtf8AsReplacementCharacters) {
  const auto url = parse_url("https://localhost/a\xFF" "b?\xC3");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href, "https://localhost/a%EF%BF%BDb?%EF%BF%BD");
  EXPECT_FALSE(parse_url("https://local\xFFhost/").has_value());
  EXPECT_FALSE(parse_url("https://local%FFhost/").has_value());
}

TEST(ParseUrl, KeepsTheRootWhenDotDotEndsThePath) {
  // ".." at the root removes nothing and leaves the path "/"; node drops the
  // path of a non-special URL altogether here.
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"velstane://localhost/..", "velstane://localhost/"},
      {"velstane://localhost/%2e%2E", "velstane://localhost/"},
      {"velstane:/..", "velstane:/"},
      {"https://localhost/..", "https://localhost/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->path, "/");
    EXPECT_EQ(url->href, c.href);
  }
}

TEST(ParseUrl, RejectsInternationalNamesThatNodeLetsThrough) {
  // A name holding right-to-left text must keep each label in one direction
  // and start it with a letter, and an "xn--" label must decode to more than
  // ASCII. node's parser skips both checks; the web engine's (ICU) makes them.
  for (const char* input : {"https://\xD9\xA1.example/",      // U+0661, an Arabic-Indic digit
                            "https://a\xD9\xA1.example/",     // a left-to-right label holding it
                            "https://1\xD7\x90.example/",     // a Hebrew label starting with a digit
                            "https://\xD7\x90" "a.example/",  // Hebrew and Latin in one label
                            "https://xn--e-.example/"}) {      // decodes to plain "e"
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_url(input).has_value());
  }
  const auto hebrew = parse_url("https://\xD7\x90" "1.example/");
  ASSERT_TRUE(hebrew.has_value()) << hebrew.error();
  EXPECT_EQ(hebrew->host, "xn--1-zhc.example");
}

}  // namespace
}  // namespace qv::support
