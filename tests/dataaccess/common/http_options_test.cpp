/*
 * Checks comparing and copying of tunnel settings together with the proxy settings nested in them.
 * Both rest on one filled sample: it is changed in a single place to break equality, or copied and
 * then altered to show that the two objects stay independent.
 */
#include "dataaccess/common/http_options.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/sysexcept.h"

namespace {

using dataaccess::THttpOptions;
using dataaccess::TProxyOptions;

// Gives every compared setting a non-empty value, so clearing one is a change too.
void Fill(THttpOptions& o) {
  o.Url = u"http://tunnel/";
  o.Username = u"u";
  o.Password = u"p";
  o.ProxyOptions()->Hostname = u"proxy";
  o.ProxyOptions()->Port = 3128;
  o.ProxyOptions()->Username = u"pu";
  o.ProxyOptions()->Password = u"pp";
}

TEST(HttpOptions, EqualsComparesEverySettingExactly) {
  struct Case {
    const char* change;
    std::function<void(THttpOptions&)> apply;
  } cases[] = {
      {"url", [](THttpOptions& o) { o.Url = u"http://other/"; }},
      {"user name case", [](THttpOptions& o) { o.Username = u"U"; }},
      {"password", [](THttpOptions& o) { o.Password = u"x"; }},
      {"proxy host", [](THttpOptions& o) { o.ProxyOptions()->Hostname = u"Proxy"; }},
      {"proxy port", [](THttpOptions& o) { o.ProxyOptions()->Port = 8080; }},
      {"proxy user", [](THttpOptions& o) { o.ProxyOptions()->Username = u""; }},
      {"proxy password", [](THttpOptions& o) { o.ProxyOptions()->Password = u"x"; }},
  };
  THttpOptions a;
  Fill(a);
  EXPECT_FALSE(a.Equals(nullptr));
  for (const auto& c : cases) {
    // A fresh copy for each case, equal before the change, so a difference can come only from that
    // one setting.
    THttpOptions b;
    Fill(b);
    EXPECT_TRUE(a.Equals(&b));
    c.apply(b);
    EXPECT_FALSE(a.Equals(&b)) << c.change;
  }
}

TEST(HttpOptions, AssignCopiesTheProxyIntoTheTargetsOwnObject) {
  THttpOptions a, b;
  Fill(a);
  TProxyOptions* own_proxy = b.ProxyOptions();
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(&a));
  EXPECT_EQ(b.ProxyOptions(), own_proxy);
  // Changed after the copy: b must keep 3128, which it would not if both shared one proxy object.
  a.ProxyOptions()->Port = 1;
  EXPECT_EQ(b.ProxyOptions()->Port, 3128);
}

TEST(HttpOptions, AssigningUnrelatedClassesFails) {
  THttpOptions http;
  TProxyOptions proxy;
  try {
    // The message names the source class first, then the target.
    proxy.Assign(&http);
    FAIL() << "assigned";
  } catch (const platform::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Cannot assign a THttpOptions to a TProxyOptions");
  }
  EXPECT_THROW(http.Assign(&proxy), platform::EConvertError);
}

}  // namespace
