/*
 * Switches Qt between the system's proxy configuration and a fixed HTTP application proxy built
 * from CurrentProgramProxy; a port of zero or below becomes 80.
 */
#include "app/ui/programproxy.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include "app/optionsmodel.h"

void ApplyProgramProxy() {
  const auto proxy = CurrentProgramProxy();
  if (!proxy) {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return;
  }
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QNetworkProxy::setApplicationProxy(QNetworkProxy(
      QNetworkProxy::HttpProxy, QString::fromStdString(proxy->Host),
      static_cast<quint16>(proxy->Port > 0 ? proxy->Port : 80), QString::fromStdString(proxy->User),
      QString::fromStdString(proxy->Password)));
}
