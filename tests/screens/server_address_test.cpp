#include "client/screens/server_address.h"

#include <gtest/gtest.h>

namespace elvane::screens {
namespace {

TEST(NormalizeServerAddressTest, Table) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"///", ""},
      {"elvane.example.com", "https://elvane.example.com"},
      {"  elvane.example.com/// ", "https://elvane.example.com"},
      {"localhost:8787/", "http://localhost:8787"},
      {"LOCALHOST", "http://LOCALHOST"},
      {"127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"[::1]:8787/", "http://[::1]:8787"},
      {"http://elvane.example.com/", "http://elvane.example.com"},
      {"HTTPS://Elvane.Example.com//", "HTTPS://Elvane.Example.com"},
      {"git+ssh://host/", "git+ssh://host"},
      {"https://a.example/base/", "https://a.example/base"},
      {"1http://x", "https://1http://x"},
      {"\t192.168.1.5:8787\n", "https://192.168.1.5:8787"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeServerAddress(c.input), c.expected) << "input: \"" << c.input << "\"";
  }
}

TEST(HostAndPortTest, Table) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"https://elvane.example.com", "elvane.example.com"},
      {"http://127.0.0.1:8787", "127.0.0.1:8787"},
      {"http://[::1]:8787/v1", "[::1]:8787"},
      {"https://user@a.example:8443/x?y", "a.example:8443"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostAndPort(c.input), c.expected) << "input: " << c.input;
}

TEST(WithoutUserInfoTest, Table) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"https://elvane.example.com", "https://elvane.example.com"},
      {"https://ada:secret@a.example:8443/x?y", "https://a.example:8443/x?y"},
      {"https://ada@a.example", "https://a.example"},
      {"https://a.example/path@not-user", "https://a.example/path@not-user"},
      {"https://a.example?q=a@b", "https://a.example?q=a@b"},
      {"ada:pw@host", "host"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutUserInfo(c.input), c.expected) << "input: " << c.input;
}

}  // namespace
}  // namespace elvane::screens
