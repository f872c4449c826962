// The proxy chosen in the preferences carries the engine's transfers: a slot
// asks the proxy (a loopback server) for an address that no resolver knows,
// with the stored credentials, and saves what the proxy answers.
#include "app/optionsmodel.h"
#include "enginefixture.h"
#include "tasks/thxqitem.h"

namespace {

class OptionsProxyTest : public EngineFixture {};

TEST_F(OptionsProxyTest, TransfersGoThroughTheConfiguredProxy) {
  ScriptedResponse page;
  page.Body = "<html>through the proxy</html>";
  server.Route("http://harvix.invalid/page.html", page);

  OptionsValues v = LoadOptions();
  v.UseProxy = true;
  v.ProxyAddress = "http://127.0.0.1";
  v.ProxyPort = std::to_string(server.Port());
  v.ProxyUsername = "me";
  v.ProxyPassword = "pa:ss";
  ApplyOptions(v);
  ConfigureSlotsFromSettings();
  TThreadSocket::Settings().Offline = false;
  SocketList().SetSlotCount(1);

  bool done = false;
  std::string status;
  TThreadSocket::Arming a;
  a.URL = "http://harvix.invalid/page.html";
  a.LocalFile = box.Dir().Path() + "out/page.html";
  a.Item = std::make_unique<THXQItem>(&Task());
  a.OnDone = [&](TThreadSocket&, TThreadSocket::Outcome& o) {
    done = true;
    status = o.ResultCode;
  };
  SocketList()[0].Arm(std::move(a));
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(status.substr(0, 3), "200");
  EXPECT_EQ(ReadTextFile(box.Dir().Path() + "out/page.html"), "<html>through the proxy</html>");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Target, "http://harvix.invalid/page.html");
  // "me:pa:ss" in Basic form.
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic bWU6cGE6c3M=");
}

}  // namespace
